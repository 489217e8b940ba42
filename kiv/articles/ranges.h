// Lists of read article numbers ("1-1041,1043,1050-1062") and the read
// state they become in memory: the runs of read numbers within a group's
// active range (named bitmaps after what they stand for: 1 = unread).  Numbers are kept in 64 bits here so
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

// Builds the state of low..high from sorted, merged read intervals (as
// read_intervals gives them).
void bitmap_build(newsrc_state &state, int64_t low, int64_t high,
                  const std::vector<std::pair<int64_t, int64_t>> &read);
// 1 when article n is unread (numbers outside low..high count as unread).
int bitmap_bit(const newsrc_state &state, int64_t n);
// Marks n read or unread.
void bitmap_set(newsrc_state &state, int64_t n, int unread);
// Marks every article of the state read or unread.
void bitmap_mark_all(newsrc_state &state, int unread);
// Moves the state onto the range low..high: numbers that were outside the
// old range are unread, numbers that left it drop out.
void bitmap_move(newsrc_state &state, int64_t low, int64_t high);

// A group's read numbers as a range list: from its bitmap (everything below
// the active range counts as read), or, for the current group, from the
// loaded articles.
std::string ranges_from_bitmap(int group);
std::string ranges_from_articles(int group);

// Three-way merge of read lists.  base is the list ours was made from, theirs
// what another writer put in the file since.  Where ours differs from base
// ours wins, elsewhere theirs does; above ours_high ours knows nothing and
// theirs is kept.
std::string merge_read_ranges(const char *base, const char *ours, const char *theirs,
                              int64_t ours_high);
