// Threading by References.
//
// Every article names its parent (the last id of its References) and,
// further up, the thread's first article; ids that no loaded article has
// (expired, never arrived, or killed) get a placeholder, so that two
// replies to one missing article stay together.  The walk is the usual
// container algorithm, in date order:
//
//  1. every article's Message-ID is entered in a table of ids (the first
//     of two articles with one id keeps it, the other is an article
//     without id);
//  2. each article's parent is its last reference, and the references
//     before it become the parents of the placeholders they name; an
//     article's place is set by its own References only;
//  3. loops (an article naming itself, two naming each other, longer
//     rings through placeholders) are cut at their oldest article;
//  4. placeholders are passed over: an article hangs from its nearest
//     loaded ancestor; articles that meet only at a placeholder root stay
//     siblings under it, and a placeholder with one such article drops;
//  5. the trees whose top names nothing loaded join the first tree with
//     the same subject (or archive name, for the parts of a posting);
//  6. each tree becomes one thread_next chain, depth first, siblings in
//     date order, with every article's depth.
//
// Each step is linear in the number of articles and ids (the date order
// is one sort), so a group of any size threads quickly and no References,
// however odd, can make it loop.

#include "articles/reference_threads.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int NONE = -1;

// Message-id keys to nodes, open addressing; keys are never 0.  A slot
// holds the node and the key's high half; the whole key is the node's own
// (an article's Message-ID, or the id a placeholder was made for), so a
// slot takes 8 bytes and a probe rarely leaves it.
class id_table {
public:
    id_table(const article_rec *articles, int count, size_t expected)
        : a_(articles), count_(count) {
        size_t slots = 16;
        while (slots < 2 * expected)
            slots *= 2;
        slots_.assign(slots, slot{0, NONE});
    }

    int find(uint64_t key) const { return slots_[slot_of(key)].node; }

    // Starts loading the slot where a probe for key begins: a big group's
    // table is far larger than a cache, and the walks know their next keys.
    void prefetch(uint64_t key) const {
        __builtin_prefetch(&slots_[static_cast<size_t>(key) & (slots_.size() - 1)]);
    }

    // Enters key for node unless it is there; returns the node it has.
    // Nodes from count on are placeholders, entered in order.
    int insert(uint64_t key, int node) {
        slot &s = slots_[slot_of(key)];
        if (s.node != NONE)
            return s.node;
        if (node >= count_)
            placeholder_keys_.push_back(key);
        s.tag = tag_of(key);
        s.node = node;
        if (++used_ * 2 > slots_.size())
            grow();
        return node;
    }

private:
    struct slot {
        uint32_t tag;  // the key's high half
        int node;      // NONE marks an empty slot
    };

    static uint32_t tag_of(uint64_t key) { return static_cast<uint32_t>(key >> 32); }

    uint64_t key_of(int node) const {
        return node < count_ ? a_[node].msgid_key
                             : placeholder_keys_[static_cast<size_t>(node - count_)];
    }

    size_t slot_of(uint64_t key) const {
        size_t mask = slots_.size() - 1;
        size_t at = static_cast<size_t>(key) & mask;
        uint32_t tag = tag_of(key);
        while (slots_[at].node != NONE &&
               (slots_[at].tag != tag || key_of(slots_[at].node) != key))
            at = (at + 1) & mask;
        return at;
    }

    void grow() {
        std::vector<slot> old;
        old.swap(slots_);
        slots_.assign(old.size() * 2, slot{0, NONE});
        size_t mask = slots_.size() - 1;
        for (const slot &s : old) {
            if (s.node == NONE)
                continue;
            size_t at = static_cast<size_t>(key_of(s.node)) & mask;
            while (slots_[at].node != NONE)
                at = (at + 1) & mask;
            slots_[at] = s;
        }
    }

    const article_rec *a_;
    int count_;
    std::vector<uint64_t> placeholder_keys_;  // by node - count_
    std::vector<slot> slots_;
    size_t used_ = 0;
};

// Interned pointers (subjects, archive names) to tree numbers.  It grows
// with the distinct texts entered, which are often far fewer than trees.
class pointer_table {
public:
    pointer_table() {
        keys_.assign(16, nullptr);
        values_.assign(16, NONE);
    }

    int find(const void *key) const { return key ? values_[slot_of(key)] : NONE; }

    void insert_new(const void *key, int value) {
        if (!key)
            return;
        size_t slot = slot_of(key);
        if (!keys_[slot]) {
            keys_[slot] = key;
            values_[slot] = value;
            if (++used_ * 2 > keys_.size())
                grow();
        }
    }

private:
    size_t slot_of(const void *key) const {
        size_t mask = keys_.size() - 1;
        size_t slot = (reinterpret_cast<uintptr_t>(key) >> 3) * 0x9E3779B97F4A7C15ULL & mask;
        while (keys_[slot] && keys_[slot] != key)
            slot = (slot + 1) & mask;
        return slot;
    }

    void grow() {
        std::vector<const void *> keys;
        std::vector<int> values;
        keys.swap(keys_);
        values.swap(values_);
        keys_.assign(keys.size() * 2, nullptr);
        values_.assign(keys.size() * 2, NONE);
        for (size_t i = 0; i < keys.size(); ++i) {
            if (keys[i]) {
                size_t slot = slot_of(keys[i]);
                keys_[slot] = keys[i];
                values_[slot] = values[i];
            }
        }
    }

    std::vector<const void *> keys_;
    std::vector<int> values_;
    size_t used_ = 0;
};

class reference_threader {
public:
    reference_threader(article_rec *articles, int count, bool skip_killed)
        : a_(articles), count_(count), skip_killed_(skip_killed) {}

    void run() {
        take_date_order();
        if (order_.empty())
            return;
        enter_ids();
        link_parents();
        cut_loops();
        find_loaded_parents();
        build_trees();
        join_by_subject();
        build_child_lists();
        write_chains();
    }

private:
    bool takes_part(int i) const {
        return a_[i].thread_next != ART_ABSENT && !(skip_killed_ && a_[i].killed);
    }
    // A node that stands for a loaded, threaded article (not a placeholder).
    bool is_article(int node) const { return node >= 0 && node < count_ && rank_[node] != INT_MAX; }

    void take_date_order() {
        // One pass over the records, which also finds whether they are in
        // date order already: a big group's do not fit in a cache.
        order_.reserve(static_cast<size_t>(count_));
        bool in_order = true;
        for (int i = 0; i < count_; ++i) {
            if (takes_part(i)) {
                if (in_order && !order_.empty()) {
                    const article_rec &before = a_[order_.back()];
                    in_order = a_[i].date > before.date ||
                               (a_[i].date == before.date && a_[i].number >= before.number);
                }
                order_.push_back(i);
            } else if (a_[i].msgid_key) {
                passed_over_.push_back(i);
            }
        }
        auto earlier = [this](int x, int y) {
            if (a_[x].date != a_[y].date)
                return a_[x].date < a_[y].date;
            return a_[x].number != a_[y].number ? a_[x].number < a_[y].number : x < y;
        };
        if (!in_order)
            std::sort(order_.begin(), order_.end(), earlier);
        rank_.assign(count_, INT_MAX);
        for (size_t k = 0; k < order_.size(); ++k)
            rank_[order_[k]] = static_cast<int>(k);
    }

    void enter_ids() {
        ids_ = std::make_unique<id_table>(a_, count_, order_.size());
        parent_.assign(count_, NONE);
        for (size_t k = 0; k < order_.size(); ++k) {
            if (k + PREFETCH_AHEAD < order_.size())
                ids_->prefetch(a_[order_[k + PREFETCH_AHEAD]].msgid_key);
            int i = order_[k];
            if (a_[i].msgid_key)
                ids_->insert(a_[i].msgid_key, i);
        }
        // A killed article, or one no longer in the group whose record is
        // still loaded, keeps its id and its References: it becomes a
        // placeholder that knows its own parent.
        for (int i : passed_over_)
            ids_->insert(a_[i].msgid_key, i);
    }

    // The node of a referenced id, a new placeholder when nothing has it.
    int node_of(uint64_t key) {
        int node = ids_->find(key);
        if (node != NONE)
            return node;
        node = static_cast<int>(parent_.size());
        parent_.push_back(NONE);
        ids_->insert(key, node);
        return node;
    }

    // The parents named by the References of article i (a node).
    void link_references(int i) {
        int chain[3];
        int n = 0;
        for (uint64_t key : a_[i].ref_keys) {
            if (!key || key == a_[i].msgid_key)
                continue;
            int node = node_of(key);
            if (node != i && (n == 0 || chain[n - 1] != node))
                chain[n++] = node;
        }
        for (int k = 1; k < n; ++k)
            if (!is_article(chain[k]) && parent_[chain[k]] == NONE)
                parent_[chain[k]] = chain[k - 1];
        if (n > 0)
            parent_[i] = chain[n - 1];
    }

    void link_parents() {
        for (int i : passed_over_)
            link_references(i);
        for (size_t k = 0; k < order_.size(); ++k) {
            if (k + PREFETCH_AHEAD < order_.size()) {
                for (uint64_t key : a_[order_[k + PREFETCH_AHEAD]].ref_keys)
                    if (key)
                        ids_->prefetch(key);
            }
            link_references(order_[k]);
        }
        ids_.reset();
    }

    // Each node has at most one parent, so every loop is a ring met by
    // walking up; it is cut above its oldest article (or a placeholder).
    void cut_loops() {
        std::vector<unsigned char> state(parent_.size(), 0);  // 0 new, 1 on the walk, 2 done
        std::vector<int> path;
        for (size_t s = 0; s < parent_.size(); ++s) {
            path.clear();
            int v = static_cast<int>(s);
            while (v != NONE && state[v] == 0) {
                state[v] = 1;
                path.push_back(v);
                v = parent_[v];
            }
            if (v != NONE && state[v] == 1) {
                int cut = v;
                for (int w = parent_[v]; w != v; w = parent_[w])
                    if (node_rank(w) < node_rank(cut))
                        cut = w;
                parent_[cut] = NONE;
            }
            for (int w : path)
                state[w] = 2;
        }
    }

    int node_rank(int node) const { return is_article(node) ? rank_[node] : INT_MAX; }

    // The nearest article above node, or -2 - root for a placeholder root.
    int resolve(int node) {
        path_.clear();
        int result;
        for (int v = node;;) {
            if (v == NONE) {
                result = path_.empty() ? NONE : -2 - path_.back();
                break;
            }
            if (is_article(v)) {
                result = v;
                break;
            }
            if (anchor_[v] != UNSET) {
                result = anchor_[v];
                break;
            }
            path_.push_back(v);
            v = parent_[v];
        }
        for (int w : path_)
            anchor_[w] = result;
        return result;
    }

    void find_loaded_parents() {
        nodes_ = parent_.size();
        anchor_.assign(nodes_, UNSET);
        up_.assign(count_, NONE);
        group_.assign(count_, NONE);
        for (int i : order_) {
            int r = parent_[i] == NONE ? NONE : resolve(parent_[i]);
            if (r >= 0)
                up_[i] = r;
            else if (r != NONE)
                group_[i] = -2 - r;
        }
        // The links are all read: what follows needs only up_ and group_.
        release(parent_);
        release(anchor_);
        release(path_);
        release(rank_);
        std::vector<int> members(nodes_, 0);
        for (int i : order_)
            if (group_[i] != NONE)
                ++members[group_[i]];
        // A placeholder over one article only is no thread of its own.
        for (int i : order_)
            if (group_[i] != NONE && members[group_[i]] < 2)
                group_[i] = NONE;
    }

    // The trees in the date order of their first article.
    struct tree {
        int top;       // the root article, or the placeholder node of a group
        bool group;    // top is a placeholder whose articles are siblings
        int first;     // the tree's first article
        int head;      // the tree this one joined, or its own number
    };

    void build_trees() {
        std::vector<int> tree_of_group(nodes_, NONE);
        size_t roots = 0;   // each tree's first article is one
        for (int i : order_)
            roots += up_[i] == NONE;
        trees_.reserve(roots);
        for (int i : order_) {
            if (up_[i] != NONE)
                continue;
            if (group_[i] == NONE) {
                trees_.push_back({i, false, i, static_cast<int>(trees_.size())});
            } else if (tree_of_group[group_[i]] == NONE) {
                tree_of_group[group_[i]] = static_cast<int>(trees_.size());
                trees_.push_back({group_[i], true, i, static_cast<int>(trees_.size())});
            }
        }
    }

    bool has_archive_key(int i) const { return (a_[i].part || a_[i].patch) && a_[i].archive; }

    void join_by_subject() {
        pointer_table subjects, archives;
        redirect_.assign(nodes_, NONE);
        for (size_t t = 0; t < trees_.size(); ++t) {
            tree &tr = trees_[t];
            const article_rec &first = a_[tr.first];
            bool by_archive_name = has_archive_key(tr.first);
            int head = subjects.find(first.subject);
            if (by_archive_name) {
                int by_archive = archives.find(first.archive);
                if (by_archive != NONE && (head == NONE || by_archive < head))
                    head = by_archive;
            }
            int owner = head == NONE ? static_cast<int>(t) : head;
            subjects.insert_new(first.subject, owner);
            if (by_archive_name)
                archives.insert_new(first.archive, owner);
            if (head == NONE)
                continue;
            tr.head = head;
            const tree &h = trees_[head];
            // Redirections are read when the child lists are built.
            if (!h.group) {
                if (tr.group)
                    redirect_[tr.top] = h.top;
                else
                    up_[tr.top] = h.top;
            } else {
                if (tr.group)
                    redirect_[tr.top] = -2 - h.top;
                else
                    group_[tr.top] = h.top;
            }
        }
    }

    void build_child_lists() {
        first_child_.assign(nodes_, NONE);
        std::vector<int> last_child(nodes_, NONE);
        next_sibling_.assign(count_, NONE);
        for (int i : order_) {
            if (up_[i] == NONE && group_[i] != NONE) {
                int to = redirect_[group_[i]];
                if (to >= 0) {
                    up_[i] = to;
                    group_[i] = NONE;
                } else if (to != NONE) {
                    group_[i] = -2 - to;
                }
            }
            int list = up_[i] != NONE ? up_[i] : group_[i];
            if (list == NONE)
                continue;
            if (last_child[list] == NONE)
                first_child_[list] = i;
            else
                next_sibling_[last_child[list]] = i;
            last_child[list] = i;
        }
        release(redirect_);
        release(group_);
    }

    void emit(int article, int depth) {
        article_rec &a = a_[article];
        a.depth = depth > static_cast<int>(DEPTH_MAX) ? DEPTH_MAX : static_cast<unsigned>(depth);
        a.thread_next = -1;
        if (previous_ == NONE) {
            a.in_thread = 0;
        } else {
            a.in_thread = 1;
            a_[previous_].thread_next = article;
        }
        previous_ = article;
        emitted_[article] = 1;
    }

    // The subtree of start, depth first; start's own siblings are not walked.
    void emit_subtree(int start, int depth) {
        int v = start;
        for (;;) {
            emit(v, depth);
            if (first_child_[v] != NONE) {
                v = first_child_[v];
                ++depth;
                continue;
            }
            while (v != start && next_sibling_[v] == NONE) {
                v = up_[v];
                --depth;
            }
            if (v == start)
                break;
            v = next_sibling_[v];
        }
    }

    void write_chains() {
        emitted_.assign(count_, 0);
        for (size_t k = 0; k < trees_.size(); ++k) {
            const tree &t = trees_[k];
            if (t.head != static_cast<int>(k))
                continue;
            previous_ = NONE;
            if (!t.group) {
                emit_subtree(t.top, 0);
            } else {
                for (int m = first_child_[t.top]; m != NONE; m = next_sibling_[m])
                    emit_subtree(m, 1);
            }
        }
        // Nothing is left out, whatever went before: an article no tree
        // reached stands alone.
        for (int i : order_) {
            if (!emitted_[i]) {
                previous_ = NONE;
                emit(i, 0);
            }
        }
    }

    static constexpr int UNSET = INT_MIN;
    static constexpr size_t PREFETCH_AHEAD = 16;  // articles between a prefetch and its probe

    // Gives a table's memory back once its step is done: a big group's
    // threading should not hold every table at once.
    template <typename T>
    static void release(std::vector<T> &table) {
        std::vector<T>().swap(table);
    }

    article_rec *a_;
    int count_;
    bool skip_killed_;
    std::vector<int> order_;         // taking part, by date and number
    std::vector<int> rank_;          // position in order_, INT_MAX for others
    std::vector<int> passed_over_;   // loaded but not threaded (killed, gone), with an id
    std::unique_ptr<id_table> ids_;  // while parents are linked
    size_t nodes_ = 0;               // articles and placeholders
    std::vector<int> parent_;        // per node (articles, then placeholders)
    std::vector<int> anchor_;        // resolve's answers for placeholders
    std::vector<int> path_;          // resolve's walk
    std::vector<int> up_;            // per article: the loaded parent
    std::vector<int> group_;         // per article: the placeholder root it hangs from
    std::vector<tree> trees_;
    std::vector<int> redirect_;      // per group: the article (>= 0) or the group
                                     // (-2 - node) its members join, or NONE
    std::vector<int> first_child_;   // per node
    std::vector<int> next_sibling_;  // per article
    std::vector<unsigned char> emitted_;
    int previous_ = NONE;
};

}  // namespace

void link_reference_threads(article_rec *articles, int count, bool skip_killed) {
    if (count <= 0)
        return;
    reference_threader threader(articles, count, skip_killed);
    threader.run();
}
