// Lists of read article numbers ("1-1041,1043,1050-1062") and the
// bitmaps of read state they become: one bit per article number of a
// group's active range, 1 = unread.  Numbers are kept in 64 bits here so
// that no list, however wild, overflows on the way.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/tables.h"

// Reads a decimal number, saturating far above any article number.
inline int64_t read_range_number(const char *&p) {
    int64_t value = 0;
    while (*p >= '0' && *p <= '9') {
        if (value < (int64_t{1} << 40))
            value = value * 10 + (*p - '0');
        ++p;
    }
    return value;
}

inline bool is_range_digit(char c) { return c >= '0' && c <= '9'; }

// Calls item(start, end, is_range) for every item of a range list; items
// are found by skipping to the next digit.  "a-" without an end is a.
template <typename F>
void for_each_read_item(const char *text, F item) {
    const char *p = text;
    for (;;) {
        while (*p != '\0' && !is_range_digit(*p))
            ++p;
        if (*p == '\0')
            return;
        int64_t first = read_range_number(p);
        int64_t last = first;
        bool range = false;
        if (*p == '-' && is_range_digit(p[1])) {
            ++p;
            last = read_range_number(p);
            range = true;
        }
        item(first, last, range);
    }
}

// The read items as sorted, merged closed intervals (reversed ranges hold nothing).
std::vector<std::pair<int64_t, int64_t>> read_intervals(const char *text);
bool in_read_intervals(const std::vector<std::pair<int64_t, int64_t>> &items, int64_t n);

// Bits a range low..high needs (at least 1), and the bytes that hold them.
int bitmap_bits(int64_t low, int64_t high);
size_t bitmap_bytes(int bits);
// 1 when article n is unread (numbers outside the bitmap count as unread).
int bitmap_bit(const newsrc_state &state, int64_t n);
void bitmap_set(newsrc_state &state, int64_t n, int unread);
// Marks first..last read, as far as they lie inside the bitmap.
void bitmap_clear(newsrc_state &state, int64_t first, int64_t last);
void bitmap_fill(newsrc_state &state, unsigned char value);

// A group's read numbers as a range list: from its bitmap (everything below
// the active range counts as read), or, for the current group, from the
// loaded articles.
std::string ranges_from_bitmap(int group);
std::string ranges_from_articles(int group);
