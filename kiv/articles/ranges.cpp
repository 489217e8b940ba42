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

int64_t window_end(const newsrc_state &state) {   // one past the last bit
    return static_cast<int64_t>(state.bits_low) + state.bit_count;
}

int window_bit(const newsrc_state &state, int64_t i) { return (state.bits[i >> 3] >> (i & 7)) & 1; }

void put_window_bit(newsrc_state &state, int64_t i, int unread) {
    if (unread)
        state.bits[i >> 3] |= static_cast<unsigned char>(1u << (i & 7));
    else
        state.bits[i >> 3] &= static_cast<unsigned char>(~(1u << (i & 7)));
}

// A fresh set of bits for first..last (at least one byte).
unsigned char *new_bits(int64_t first, int64_t last) {
    size_t bytes = last >= first ? static_cast<size_t>((last - first + 1 + 7) / 8) : 1;
    auto *bits = static_cast<unsigned char *>(must_alloc(bytes));
    memset(bits, 0xff, bytes);
    return bits;
}

// Widens the bits to first..last (within low..high): numbers below the old
// bits were read, numbers above them unread, and stay so.
void widen(newsrc_state &state, int64_t first, int64_t last) {
    int64_t old_first = state.bits_low;
    first = std::min(first, old_first);
    last = std::max(last, window_end(state) - 1);
    unsigned char *bits = new_bits(first, last);
    newsrc_state fresh = state;
    fresh.bits = bits;
    fresh.bits_low = static_cast<int32_t>(first);
    fresh.bit_count = static_cast<int>(last - first + 1);
    for (int64_t n = first; n < old_first; ++n)
        put_window_bit(fresh, n - first, 0);
    if (state.bits != nullptr)
        for (int64_t n = state.bits_low; n < window_end(state); ++n)
            if (n >= first && n <= last)
                put_window_bit(fresh, n - first, window_bit(state, n - state.bits_low));
    free(state.bits);
    state = fresh;
}

// The first number from n up to last whose bit equals unread, or last + 1.
int64_t bitmap_next(const newsrc_state &state, int64_t n, int64_t last, int unread) {
    unsigned char skip = unread ? 0x00 : 0xff;
    int64_t end = window_end(state);
    while (n <= last) {
        if (n < state.low || n > state.high) {   // outside: unread
            if (unread)
                return n;
            if (n > state.high)
                return last + 1;
            n = state.low;
            continue;
        }
        if (n < state.bits_low) {      // all read down here
            if (!unread)
                return n;
            n = state.bits_low;
            continue;
        }
        if (n >= end)                  // all unread up here
            return unread ? n : last + 1;
        int64_t i = n - state.bits_low;
        if ((i & 7) == 0 && n + 7 < end && n + 7 <= last && state.bits[i >> 3] == skip) {
            n += 8;
            continue;
        }
        if (window_bit(state, i) == unread)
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

void bitmap_build(newsrc_state &state, int64_t low, int64_t high,
                  const std::vector<std::pair<int64_t, int64_t>> &read) {
    free(state.bits);
    state.low = static_cast<int32_t>(low);
    state.high = static_cast<int32_t>(high);
    // The bits run from the first unread number to the last read one.
    int64_t first_unread = low, last_read = low - 1;
    for (const auto &[first, last] : read) {
        if (last < low || first > high)
            continue;
        if (first <= first_unread && last >= first_unread)
            first_unread = last + 1;
        last_read = std::max(last_read, std::min(last, high));
    }
    first_unread = std::min(first_unread, high + 1);
    state.bits_low = static_cast<int32_t>(first_unread);
    state.bit_count = last_read >= first_unread ? static_cast<int>(last_read - first_unread + 1) : 0;
    state.bits = new_bits(first_unread, last_read);
    for (const auto &[first, last] : read) {
        int64_t from = std::max<int64_t>(first, first_unread), to = std::min(last, last_read);
        for (int64_t n = from; n <= to; ++n) {
            int64_t i = n - first_unread;
            if ((i & 7) == 0 && n + 7 <= to) {
                int64_t whole = (to - n + 1) / 8;
                memset(state.bits + (i >> 3), 0, static_cast<size_t>(whole));
                n += whole * 8 - 1;
                continue;
            }
            put_window_bit(state, i, 0);
        }
    }
}

// 1 when article n is unread (numbers outside the state count as unread).
int bitmap_bit(const newsrc_state &state, int64_t n) {
    if (state.bits == nullptr || n < state.low || n > state.high)
        return 1;
    if (n < state.bits_low)
        return 0;
    if (n >= window_end(state))
        return 1;
    return window_bit(state, n - state.bits_low);
}

void bitmap_set(newsrc_state &state, int64_t n, int unread) {
    if (state.bits == nullptr || n < state.low || n > state.high || bitmap_bit(state, n) == unread)
        return;
    if (n < state.bits_low || n >= window_end(state)) {
        // Grow by at least the present size, so that marking many articles
        // one by one costs linear time.
        int64_t slack = std::max<int64_t>(state.bit_count, 64);
        if (n < state.bits_low)
            widen(state, std::max<int64_t>(state.low, n - slack), n);
        else
            widen(state, n, std::min<int64_t>(state.high, n + slack));
    }
    put_window_bit(state, n - state.bits_low, unread);
}

void bitmap_mark_all(newsrc_state &state, int unread) {
    if (state.bits == nullptr)
        return;
    free(state.bits);
    state.bits = new_bits(1, 0);
    state.bit_count = 0;
    state.bits_low = unread ? state.low : state.high + 1;
}

void bitmap_move(newsrc_state &state, int64_t low, int64_t high) {
    if (state.bits == nullptr)
        return;
    int64_t old_low = state.low;
    // Bits that left the range must not come back as read state later.
    if (window_end(state) - 1 > high) {
        int64_t keep = high - state.bits_low + 1;
        state.bit_count = keep > 0 ? static_cast<int>(keep) : 0;
        if (keep <= 0)
            state.bits_low = static_cast<int32_t>(std::max<int64_t>(high + 1, low));
    }
    if (state.bits_low < low && state.bit_count == 0)
        state.bits_low = static_cast<int32_t>(low);
    state.high = static_cast<int32_t>(high);
    if (low < old_low) {
        // Articles that appeared below the old range are unread.
        state.low = static_cast<int32_t>(low);
        for (int64_t n = low; n < old_low && n <= high; ++n)
            bitmap_set(state, n, 1);
    }
    state.low = static_cast<int32_t>(low);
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


namespace {

// Walks a sorted list of disjoint intervals with ascending queries.
class interval_cursor {
  public:
    explicit interval_cursor(const std::vector<std::pair<int64_t, int64_t>> &items) : items_(items) {}
    bool contains(int64_t n) {
        while (at_ < items_.size() && items_[at_].second < n)
            ++at_;
        return at_ < items_.size() && items_[at_].first <= n;
    }

  private:
    const std::vector<std::pair<int64_t, int64_t>> &items_;
    size_t at_ = 0;
};

}  // namespace

std::string merge_read_ranges(const char *base, const char *ours, const char *theirs,
                              int64_t ours_high) {
    auto b = read_intervals(base), o = read_intervals(ours), t = read_intervals(theirs);
    // Membership is constant between consecutive boundaries of the three lists.
    std::vector<int64_t> cuts = {1, ours_high + 1};
    for (const auto *list : {&b, &o, &t})
        for (const auto &[first, last] : *list) {
            cuts.push_back(first);
            cuts.push_back(last + 1);
        }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    interval_cursor in_base(b), in_ours(o), in_theirs(t);
    std::string merged;
    int64_t run_first = 0, run_last = -1;
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        int64_t first = cuts[i], last = cuts[i + 1] - 1;
        if (first < 1)
            continue;
        bool mine = in_ours.contains(first), was = in_base.contains(first);
        bool other = in_theirs.contains(first);
        bool read = first <= ours_high && mine != was ? mine : other;
        if (!read)
            continue;
        if (run_last >= 0 && first == run_last + 1) {
            run_last = last;
            continue;
        }
        if (run_last >= 0)
            add_range(merged, run_first, run_last);
        run_first = first;
        run_last = last;
    }
    if (run_last >= 0)
        add_range(merged, run_first, run_last);
    return merged;
}
