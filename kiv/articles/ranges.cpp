// Read-range lists and read-state bitmaps.
//
// A newsrc line lists read numbers in ascending runs; in memory each group
// keeps one bit per article of its active range instead, which makes
// marking and counting cheap.  The writers turn a bitmap (or the loaded
// articles of the current group) back into the shortest list of runs,
// skipping whole bytes of equal bits so that long runs cost little.

#include "articles/ranges.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>

#include "core/process.h"

namespace {

// Appends "n" or "first-last" to a range list.
void add_range(std::string &ranges, int64_t first, int64_t last) {
    char buf[48];
    char *end = buf;
    if (!ranges.empty())
        *end++ = ',';
    end = std::to_chars(end, buf + sizeof buf, first).ptr;
    if (last != first) {
        *end++ = '-';
        end = std::to_chars(end, buf + sizeof buf, last).ptr;
    }
    ranges.append(buf, static_cast<size_t>(end - buf));
}

// The first number from n up to last whose bit equals unread, or last + 1.
int64_t bitmap_next(const newsrc_state &state, int64_t n, int64_t last, int unread) {
    unsigned char skip = unread ? 0x00 : 0xff;
    while (n <= last) {
        int64_t i = n - state.low;
        if (state.bits != nullptr && i >= 0 && (i & 7) == 0 && i + 8 <= state.bit_count &&
            n + 7 <= last && state.bits[i >> 3] == skip) {
            n += 8;
            continue;
        }
        if (bitmap_bit(state, n) == unread)
            return n;
        ++n;
    }
    return last + 1;
}

}  // namespace

// The read items as sorted, merged closed intervals (reversed ranges hold nothing).
std::vector<std::pair<int64_t, int64_t>> read_intervals(const char *text) {
    std::vector<std::pair<int64_t, int64_t>> items;
    for_each_read_item(text, [&](int64_t first, int64_t last, bool) {
        if (last >= first)
            items.emplace_back(first, last);
    });
    std::sort(items.begin(), items.end());
    std::vector<std::pair<int64_t, int64_t>> merged;
    for (auto &item : items) {
        if (!merged.empty() && item.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, item.second);
        else
            merged.push_back(item);
    }
    return merged;
}

bool in_read_intervals(const std::vector<std::pair<int64_t, int64_t>> &items, int64_t n) {
    auto it = std::upper_bound(items.begin(), items.end(), std::make_pair(n, INT64_MAX));
    return it != items.begin() && std::prev(it)->second >= n;
}

// Bits a range low..high needs: high - low + 1, at least 1; an absurd span
// (only a garbled active file gives one) is treated as empty.
int bitmap_bits(int64_t low, int64_t high) {
    int64_t count = high - low + 1;
    if (count <= 0 || count > INT_MAX - 8)
        return 1;
    return static_cast<int>(count);
}

size_t bitmap_bytes(int bits) { return (static_cast<size_t>(bits) + 7) / 8; }

// 1 when article n is unread in the state's bitmap (numbers outside it count as unread).
int bitmap_bit(const newsrc_state &state, int64_t n) {
    int64_t i = n - state.low;
    if (state.bits == nullptr || i < 0 || i >= state.bit_count)
        return 1;
    return (state.bits[i >> 3] >> (i & 7)) & 1;
}

void bitmap_set(newsrc_state &state, int64_t n, int unread) {
    int64_t i = n - state.low;
    if (state.bits == nullptr || i < 0 || i >= state.bit_count)
        return;
    if (unread)
        state.bits[i >> 3] |= static_cast<unsigned char>(1u << (i & 7));
    else
        state.bits[i >> 3] &= static_cast<unsigned char>(~(1u << (i & 7)));
}

// Clears (marks read) the bits of first..last that lie inside the bitmap.
void bitmap_clear(newsrc_state &state, int64_t first, int64_t last) {
    int64_t from = std::max<int64_t>(first - state.low, 0);
    int64_t to = std::min<int64_t>(last - state.low, state.bit_count - 1);
    if (state.bits == nullptr || from > to)
        return;
    for (; from <= to && (from & 7) != 0; ++from)
        state.bits[from >> 3] &= static_cast<unsigned char>(~(1u << (from & 7)));
    if (to - from + 1 >= 8) {
        int64_t whole = (to - from + 1) / 8;
        memset(state.bits + (from >> 3), 0, static_cast<size_t>(whole));
        from += whole * 8;
    }
    for (; from <= to; ++from)
        state.bits[from >> 3] &= static_cast<unsigned char>(~(1u << (from & 7)));
}

void bitmap_fill(newsrc_state &state, unsigned char value) {
    if (state.bits != nullptr)
        memset(state.bits, value, bitmap_bytes(state.bit_count));
}

std::string ranges_from_bitmap(int group) {
    std::string ranges;
    const group_rec &g = group_table[group];
    int64_t low = g.active_low, high = g.active_high;
    if (high < 1)
        return ranges;
    // Everything below the active range counts as read; a read run that
    // starts at the low end joins it.
    bool leading = low > 1;
    for (int64_t n = std::max<int64_t>(low, 1); n <= high;) {
        int64_t first = bitmap_next(g.newsrc, n, high, 0);
        if (first > high)
            break;
        int64_t end = bitmap_next(g.newsrc, first, high, 1) - 1;
        if (leading && first != low)
            add_range(ranges, 1, low - 1);
        add_range(ranges, leading && first == low ? 1 : first, end);
        leading = false;
        n = end + 1;
    }
    if (leading)
        add_range(ranges, 1, low - 1);
    return ranges;
}

std::string ranges_from_articles(int group) {
    KIV_ASSERT(top >= 0);
    std::vector<int64_t> unread;
    int64_t highest = group >= 0 ? group_table[group].active_high : 0;
    for (int i = 0; i < top; ++i) {
        const article_rec &art = art_table[i];
        highest = std::max<int64_t>(highest, art.number);
        if (art.status != ART_READ && art.number >= 1)
            unread.push_back(art.number);
    }
    std::sort(unread.begin(), unread.end());
    std::string ranges;
    int64_t next = 1;
    for (int64_t number : unread) {
        if (number > next)
            add_range(ranges, next, number - 1);
        next = std::max(next, number + 1);
    }
    if (highest >= next)
        add_range(ranges, next, highest);
    return ranges;
}

