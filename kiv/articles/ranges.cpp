// Read-range lists and the read state kept in memory.
//
// A newsrc line lists read numbers in ascending runs, and memory keeps the
// same: each group holds the runs of read numbers within its active range.
// A bit per article would cost 128 MB for a group whose active range claims
// 2^30 articles; runs cost what the user's read pattern needs.  The writers
// turn the runs (or the loaded articles of the current group) back into
// the shortest list, and a three-way merge joins our changes with those
// another writer made to the same line.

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

// The runs of a state as a vector, and back.
using run_list = std::vector<std::pair<int64_t, int64_t>>;

run_list runs_of(const newsrc_state &state) {
    run_list runs;
    runs.reserve(static_cast<size_t>(std::max(state.bit_count, 0)));
    for (int i = 0; i < state.bit_count; ++i)
        runs.emplace_back(state.bits[2 * i], state.bits[2 * i + 1]);
    return runs;
}

// Stores sorted, merged runs clipped to the state's range.
void store_runs(newsrc_state &state, const run_list &runs) {
    size_t count = 0;
    for (const auto &[first, last] : runs)
        if (last >= state.low && first <= state.high)
            ++count;
    free(state.bits);
    state.bits = static_cast<int32_t *>(must_alloc(std::max<size_t>(count, 1) * 2 * sizeof(int32_t)));
    int i = 0;
    for (const auto &[first, last] : runs) {
        if (last < state.low || first > state.high)
            continue;
        state.bits[2 * i] = static_cast<int32_t>(std::max<int64_t>(first, state.low));
        state.bits[2 * i + 1] = static_cast<int32_t>(std::min<int64_t>(last, state.high));
        ++i;
    }
    state.bit_count = i;
}

// Index of the first run that ends at or after n.
int run_at(const newsrc_state &state, int64_t n) {
    int lo = 0, hi = state.bit_count;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (state.bits[2 * mid + 1] < n)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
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

void bitmap_build(newsrc_state &state, int64_t low, int64_t high, const run_list &read) {
    state.low = static_cast<int32_t>(low);
    state.high = static_cast<int32_t>(high);
    store_runs(state, read);
}

// 1 when article n is unread (numbers outside the state count as unread).
int bitmap_bit(const newsrc_state &state, int64_t n) {
    if (state.bits == nullptr || n < state.low || n > state.high)
        return 1;
    int i = run_at(state, n);
    return i < state.bit_count && state.bits[2 * i] <= n ? 0 : 1;
}

void bitmap_set(newsrc_state &state, int64_t n, int unread) {
    if (state.bits == nullptr || n < state.low || n > state.high || bitmap_bit(state, n) == unread)
        return;
    run_list runs = runs_of(state), changed;
    changed.reserve(runs.size() + 1);
    if (unread) {
        for (const auto &[first, last] : runs) {
            if (n < first || n > last) {
                changed.emplace_back(first, last);
                continue;
            }
            if (first < n)
                changed.emplace_back(first, n - 1);
            if (n < last)
                changed.emplace_back(n + 1, last);
        }
    } else {
        runs.emplace_back(n, n);
        std::sort(runs.begin(), runs.end());
        for (const auto &run : runs) {
            if (!changed.empty() && run.first <= changed.back().second + 1)
                changed.back().second = std::max(changed.back().second, run.second);
            else
                changed.push_back(run);
        }
    }
    store_runs(state, changed);
}

void bitmap_mark_all(newsrc_state &state, int unread) {
    if (state.bits == nullptr)
        return;
    run_list runs;
    if (!unread && state.high >= state.low)
        runs.emplace_back(state.low, state.high);
    store_runs(state, runs);
}

void bitmap_move(newsrc_state &state, int64_t low, int64_t high) {
    if (state.bits == nullptr)
        return;
    // Numbers outside the old range were never read here: they stay out of
    // the runs, so new articles are unread and expired ones drop out.
    run_list runs = runs_of(state);
    state.low = static_cast<int32_t>(low);
    state.high = static_cast<int32_t>(high);
    store_runs(state, runs);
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
    const newsrc_state &state = g.newsrc;
    for (int i = 0; i < state.bit_count; ++i) {
        int64_t first = std::max<int64_t>({state.bits[2 * i], low, 1});
        int64_t last = std::min<int64_t>(state.bits[2 * i + 1], high);
        if (first > last)
            continue;
        if (leading && first != low)
            add_range(ranges, 1, low - 1);
        add_range(ranges, leading && first == low ? 1 : first, last);
        leading = false;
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
