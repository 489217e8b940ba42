// Sorting and threading of the current group.
//
// After a group is loaded its articles are put in the group's sort order
// and chained into threads, by References (reference_threads.cpp) or, when
// the group asks for it, by subject alone.  By subject, each article is
// followed by the next article
// in table order that has the same subject (or, for an article that is
// one part or patch of a posting, the same archive name) and is not yet
// in a thread.  Subjects and archive names are interned, so that equal
// texts are equal pointers.  Rather than scanning forward from every
// article, each distinct subject and archive name keeps a cursor into the
// ascending list of its articles; cursors only move forward, so a group is
// threaded in time proportional to its size.  The chains' first articles
// are the thread roots that collect_thread_roots lists for the index.

#include "articles/threading.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "articles/reference_threads.h"
#include "core/display.h"
#include "core/runmode.h"
#include "core/settings.h"
#include "core/util.h"
#include "core/options.h"

namespace {

// The attributes of the group being read, or null when there is none.
group_attributes *current_attributes() {
    if (current_group < 0 || current_group >= selection_count || !selection_list ||
        !group_table)
        return nullptr;
    int group = selection_list[current_group];
    if (group < 0 || group >= group_count)
        return nullptr;
    return &group_table[group].attribute;
}

bool is_hidden(const article_rec &article) { return article.killed && kill_level > 0; }

int sign_of(long long difference) { return difference < 0 ? -1 : difference > 0 ? 1 : 0; }

int compare_texts(const char *a, const char *b, bool descending) {
    if (!a)
        a = "";
    if (!b)
        b = "";
    return descending ? compare_nocase(b, a) : compare_nocase(a, b);
}

// Articles that share a key (a subject or an archive name), in ascending
// table order, each key with a cursor that only moves forward.  The keys
// are interned pointers, kept in an open-addressing table of at least
// twice as many slots as articles.
class key_chains {
public:
    explicit key_chains(int count) : next_(count, -1) {
        size_t slots = 16;
        while (slots < 2 * static_cast<size_t>(count))
            slots *= 2;
        keys_.assign(slots, nullptr);
        cursor_.assign(slots, -1);
    }

    // Adds index; indices must come in descending order.
    void add(const void *key, int index) {
        size_t slot = find_slot(key);
        if (keys_[slot]) {
            next_[index] = cursor_[slot];
        } else {
            keys_[slot] = key;
        }
        cursor_[slot] = index;
    }

    // The first article of key after position that is not yet in a thread,
    // or -1.  Articles passed over are never wanted again: later questions
    // ask about later positions, and a follower stays one.
    int first_free_after(const void *key, int position, const article_rec *articles) {
        size_t slot = find_slot(key);
        if (!keys_[slot])
            return -1;
        int j = cursor_[slot];
        while (j != -1 && (j <= position || articles[j].in_thread))
            j = next_[j];
        cursor_[slot] = j;
        return j;
    }

private:
    // The slot holding key, or the empty slot where it would go.
    size_t find_slot(const void *key) const {
        size_t mask = keys_.size() - 1;
        size_t slot = (reinterpret_cast<uintptr_t>(key) >> 3) * 0x9E3779B97F4A7C15ULL & mask;
        while (keys_[slot] && keys_[slot] != key)
            slot = (slot + 1) & mask;
        return slot;
    }

    std::vector<int> next_;            // next index with the same key
    std::vector<const void *> keys_;   // key of each slot, null when empty
    std::vector<int> cursor_;          // first index of the slot's key not yet passed
};

void link_threads(article_rec *articles, int count) {
    key_chains subjects(count), archives(count);
    for (int j = count - 1; j >= 0; j--) {
        const article_rec &a = articles[j];
        if (a.thread_next == ART_ABSENT || is_hidden(a))
            continue;
        subjects.add(a.subject, j);
        if (a.archive)
            archives.add(a.archive, j);
    }
    for (int i = 0; i < count; i++) {
        article_rec &a = articles[i];
        if (a.thread_next != -1 || is_hidden(a))
            continue;
        int follower = subjects.first_free_after(a.subject, i, articles);
        // An archive name joins the parts of one posting whatever their
        // subjects; an article without one is joined by subject alone.
        if ((a.part || a.patch) && a.archive) {
            int by_archive = archives.first_free_after(a.archive, i, articles);
            if (by_archive != -1 && (follower == -1 || by_archive < follower))
                follower = by_archive;
        }
        if (follower != -1) {
            a.thread_next = follower;
            articles[follower].in_thread = 1;
        }
    }
}

// Sorts art_table stably by less.  Records are large, so a table that
// is out of order is sorted as a list of indices, whose order is then
// applied to the records in place, one cycle of the permutation at a time.
// visit sees every record, before the sort, in the pass that finds
// whether the table is in order already.
template <typename Less, typename Visit>
void sort_table(Less less, Visit visit) {
    bool in_order = true;
    for (int i = 0; i < top; i++) {
        visit(art_table[i]);
        if (in_order && i > 0 && less(art_table[i], art_table[i - 1]))
            in_order = false;
    }
    if (in_order)
        return;
    std::vector<int> order(static_cast<size_t>(top));
    for (int i = 0; i < top; i++)
        order[static_cast<size_t>(i)] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](int x, int y) { return less(art_table[x], art_table[y]); });
    // order[k] is the index of the record that belongs at k.
    for (int i = 0; i < top; i++) {
        if (order[static_cast<size_t>(i)] == i)
            continue;
        article_rec held = art_table[i];
        int j = i;
        for (;;) {
            int from = order[static_cast<size_t>(j)];
            order[static_cast<size_t>(j)] = j;
            if (from == i) {
                art_table[j] = held;
                break;
            }
            art_table[j] = art_table[from];
            j = from;
        }
    }
}

// Sorts by sort_type; visit sees every record before the sort.
template <typename Visit>
void sort_articles(int sort_type, Visit visit) {
    auto by = [](int (*compare)(const article_rec &, const article_rec &, bool), bool down) {
        return [compare, down](const article_rec &a, const article_rec &b) {
            return compare(a, b, down) < 0;
        };
    };
    switch (sort_type) {
    case SORT_BY_NUMBER:
        sort_table([](const article_rec &a, const article_rec &b) { return a.number < b.number; },
                   visit);
        return;
    case SORT_BY_SUBJECT_DESCEND:
    case SORT_BY_SUBJECT_ASCEND:
        sort_table(by(compare_by_subject, sort_type == SORT_BY_SUBJECT_DESCEND), visit);
        return;
    case SORT_BY_FROM_DESCEND:
    case SORT_BY_FROM_ASCEND:
        sort_table(by(compare_by_author, sort_type == SORT_BY_FROM_DESCEND), visit);
        return;
    case SORT_BY_DATE_DESCEND:
    case SORT_BY_DATE_ASCEND:
        sort_table(by(compare_by_date, sort_type == SORT_BY_DATE_DESCEND), visit);
        return;
    default:
        break;
    }
    for (int i = 0; i < top; i++)
        visit(art_table[i]);
}

// The current group's sort_art_type, or the default without a group.
int group_sort_type() {
    const group_attributes *attr = current_attributes();
    return attr ? static_cast<int>(attr->sort_art_type) : sort_article_type;
}

// Puts the current group in its sort order; visit sees every record
// first.  A sort type out of range leaves the order as it is.
template <typename Visit>
void sort_group_articles(Visit visit) {
    int sort_type = group_sort_type();
    if (sort_type < SORT_BY_NUMBER || sort_type > SORT_BY_DATE_ASCEND)
        sort_type = -1;
    sort_articles(sort_type, visit);
}

}  // namespace

int compare_by_number(const article_rec &a, const article_rec &b) {
    return sign_of(static_cast<long long>(a.number) - b.number);
}

// Equal subjects (or authors) fall back to ascending date in both
// directions; articles equal in both keep their table order, since the
// sort is stable.
int compare_by_subject(const article_rec &a, const article_rec &b, bool descending) {
    int c = compare_texts(a.subject, b.subject, descending);
    return c ? sign_of(c) : sign_of(static_cast<long long>(a.date) - b.date);
}

int compare_by_author(const article_rec &a, const article_rec &b, bool descending) {
    int c = compare_texts(a.from, b.from, descending);
    return c ? sign_of(c) : sign_of(static_cast<long long>(a.date) - b.date);
}

int compare_by_date(const article_rec &a, const article_rec &b, bool descending) {
    int c = sign_of(static_cast<long long>(a.date) - b.date);
    return descending ? -c : c;
}

void sort_group_articles() {
    sort_group_articles([](article_rec &) {});
}

void build_threads(int rethread) {
    const group_attributes *attr = current_attributes();
    bool group_threaded = attr ? attr->thread_arts : thread_articles;
    bool by_references = attr ? attr->thread_by_refs : thread_by_references;

    if (!plain_output)
        info_message(group_threaded ? "Threading articles..." : "Unthreading articles...");

    // The links are cleared in the pass that checks the order: a big
    // group's records are read once for both.
    if (rethread || group_threaded) {
        sort_group_articles([](article_rec &a) {
            if (a.thread_next != ART_ABSENT) {
                a.thread_next = -1;
                a.in_thread = 0;
                a.depth = 0;
            }
        });
    } else {
        sort_group_articles();
    }
    if (group_threaded && thread_articles) {
        if (by_references)
            link_reference_threads(art_table, top, kill_level > 0);
        else
            link_threads(art_table, top);
    }
}

void collect_thread_roots(int group) {
    bool only_unread = group >= 0 && group < group_count && group_table
                           ? group_table[group].attribute.show_only_unread
                           : show_only_unread;
    top_base = 0;
    for (int i = 0; i < top; i++) {
        const article_rec &a = art_table[i];
        if (a.thread_next == ART_ABSENT || is_hidden(a) || a.in_thread)
            continue;
        bool listed = !only_unread;
        // A read root still stands for its thread while a later article is
        // unread or will return; the walk is bounded in case a chain was
        // left broken.
        for (int j = i, steps = 0; !listed && j >= 0 && j < top && steps <= top;
             j = art_table[j].thread_next, steps++) {
            if (art_table[j].status != ART_READ)
                listed = true;
        }
        if (!listed)
            continue;
        if (top_base >= art_capacity)
            grow_art_table();
        thread_base[top_base++] = i;
    }
}
