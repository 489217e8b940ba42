// The working tables of the newsreader and the helpers that keep them.
//
// Every table is a plain array with a count and a capacity that grows by
// half of its size at a time, so that indices held by callers stay valid.
// Group names are found through a small chained hash of group_table
// indices; Subject, address and name texts of the current group are
// interned once, so that threading compares them by pointer.

#include "core/tables.h"

#include <sys/mman.h>

#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/runmode.h"
#include "core/options.h"
#include "core/settings.h"

group_rec *group_table = nullptr;
int group_count = -1;
int group_capacity = 0;
int group_hash[GROUP_HASH_SIZE];

int *selection_list = nullptr;
int selection_count = 0;
int current_group = 0;

article_rec *art_table = nullptr;
int top = 0;
int art_capacity = 0;
int *thread_base = nullptr;
int top_base = 0;

kill_rule *kill_list = nullptr;
int kill_count = 0, kill_capacity = 0;
save_entry *save_list = nullptr;
int save_count = 0, save_capacity = 0;
spooldir_rec *spooldir_list = nullptr;
int spooldir_count = 0, spooldir_capacity = 0;
active_size_rec *active_size_list = nullptr;
int active_size_count = 0, active_size_capacity = 0;
int last_row = 23;
int columns = 80;
char **screen_lines = nullptr;
int screen_lines_count = 0;

namespace {

// One interned string: its hash, then the integer slot immediately
// followed by the text, all in one block.
struct string_node {
    uint32_t hash;
    int slot;
    char text[1];
};

// One place of the string table: the node and its hash (0 node: free).
struct string_place {
    string_node *node;
    uint32_t hash;
};

// The string table: a power-of-two array of places, found by the hash
// and the places after it (open addressing), and doubled when half of
// them are taken.  A look-up reads the table and, when the hashes agree,
// one node: a big group's strings are mostly new to the table, and
// placing one reads nothing else (a chain of nodes would be read node by
// node, each from memory).  Growing needs no rehashing.
constexpr size_t STRING_TABLE_START = 2048;
string_place *string_table;
size_t string_buckets;  // places in the table
size_t string_count;    // strings in it

// The strings interned last, by the low bits of their hashes: a poster or
// a subject seen again soon is found in this small array, which stays in
// the processor's cache, and the big table is not read.
constexpr size_t RECENT_STRINGS = 256;
string_place recent_strings[RECENT_STRINGS];

// FNV-1a over the text; also gives its length.
uint32_t string_hash(const char *text, size_t *length) {
    uint32_t h = 2166136261u;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    for (; *p; ++p)
        h = (h ^ *p) * 16777619u;
    *length = static_cast<size_t>(p - reinterpret_cast<const unsigned char *>(text));
    return h;
}

void grow_string_table() {
    size_t places = string_buckets ? string_buckets * 2 : STRING_TABLE_START;
    auto table = static_cast<string_place *>(must_alloc(sizeof(string_place) * places));
    memset(table, 0, sizeof(string_place) * places);
    for (size_t b = 0; b < string_buckets; ++b) {
        if (string_table[b].node == nullptr)
            continue;
        size_t to = string_table[b].hash & (places - 1);
        while (table[to].node != nullptr)
            to = (to + 1) & (places - 1);
        table[to] = string_table[b];
    }
    free(string_table);
    string_table = table;
    string_buckets = places;
}

// Texts allocated in blocks and given back all at once: the interned
// strings and the records' texts of a group.  Blocks double in size, so
// that a big group takes few of them and a small one little memory.  The
// blocks are chained through their first bytes (no destructor: texts stay
// valid while the program ends).
struct text_blocks {
    struct block {
        block *older;   // the block filled before this one
        size_t size;    // bytes of the block, this header included
    };
    block *newest;      // the block being filled, null when none
    char *next;         // its first free byte
    size_t left;        // its free bytes
};

constexpr size_t FIRST_TEXT_BLOCK = 16 * 1024;
constexpr size_t LARGEST_TEXT_BLOCK = 4 << 20;

// Room for size bytes in blocks, aligned for a pointer.
void *take_text(text_blocks &t, size_t size) {
    size = (size + alignof(void *) - 1) & ~(alignof(void *) - 1);
    if (size > t.left) {
        size_t bytes = t.newest ? t.newest->size * 2 : FIRST_TEXT_BLOCK;
        if (bytes > LARGEST_TEXT_BLOCK)
            bytes = LARGEST_TEXT_BLOCK;
        while (bytes < size + sizeof(text_blocks::block))
            bytes *= 2;
        auto fresh = static_cast<text_blocks::block *>(must_alloc(bytes));
        fresh->older = t.newest;
        fresh->size = bytes;
        t.newest = fresh;
        t.next = reinterpret_cast<char *>(fresh + 1);
        t.left = bytes - sizeof(text_blocks::block);
    }
    void *room = t.next;
    t.next += size;
    t.left -= size;
    return room;
}

bool blocks_hold(const text_blocks &t, const void *p) {
    auto at = reinterpret_cast<uintptr_t>(p);
    for (const text_blocks::block *b = t.newest; b; b = b->older) {
        auto start = reinterpret_cast<uintptr_t>(b);
        if (at >= start && at < start + b->size)
            return true;
    }
    return false;
}

void clear_blocks(text_blocks &t) {
    for (text_blocks::block *b = t.newest, *older; b; b = older) {
        older = b->older;
        free(b);
    }
    t = text_blocks{};
}

text_blocks string_blocks;   // the interned strings' nodes
text_blocks record_texts;    // texts of the current group's records

[[noreturn]] void out_of_memory() {
    // The exit path may allocate; report plainly and leave with status 1.
    fprintf(stderr, "%s: out of memory\n", program_name[0] ? program_name : "kiv");
    fflush(stderr);
    exit(1);
}

template <typename T>
void grow(T *&table, int &capacity, int initial) {
    int old = capacity;
    capacity = capacity ? capacity + capacity / 2 : initial;
    table = static_cast<T *>(must_realloc(table, sizeof(T) * capacity));
    memset(table + old, 0, sizeof(T) * (capacity - old));
}

unsigned hash_text(const char *text, unsigned buckets) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    if (*p == '\0')
        return 0;
    unsigned h = *p++;
    for (; *p; ++p)
        h = ((h << 1) ^ *p) % buckets;
    return h % buckets;
}

}  // namespace

void *must_alloc(size_t size) {
    void *block = calloc(1, size ? size : 1);
    if (block == nullptr)
        out_of_memory();
    return block;
}

void *must_realloc(void *block, size_t size) {
    if (block == nullptr)
        return must_alloc(size);
    void *grown = realloc(block, size ? size : 1);
    if (grown == nullptr)
        out_of_memory();
    return grown;
}

char *must_strdup(const char *text) {
    if (text == nullptr)
        return nullptr;
    size_t len = strlen(text);
    char *copy = static_cast<char *>(must_alloc(len + 1));
    memcpy(copy, text, len + 1);
    return copy;
}

void init_tables() {
    group_capacity = INITIAL_GROUP_CAPACITY;
    group_table = static_cast<group_rec *>(must_alloc(sizeof(group_rec) * group_capacity));
    selection_list = static_cast<int *>(must_alloc(sizeof(int) * group_capacity));
    active_size_capacity = 10;
    active_size_list =
        static_cast<active_size_rec *>(must_alloc(sizeof(active_size_rec) * active_size_capacity));
    art_capacity = INITIAL_ART_CAPACITY;
    art_table = static_cast<article_rec *>(must_alloc(sizeof(article_rec) * art_capacity));
    thread_base = static_cast<int *>(must_alloc(sizeof(int) * art_capacity));
    kill_capacity = 30;
    kill_list = static_cast<kill_rule *>(must_alloc(sizeof(kill_rule) * kill_capacity));
    save_capacity = 30;
    save_list = static_cast<save_entry *>(must_alloc(sizeof(save_entry) * save_capacity));
    spooldir_capacity = 10;
    spooldir_list = static_cast<spooldir_rec *>(must_alloc(sizeof(spooldir_rec) * spooldir_capacity));
    for (int &bucket : group_hash)
        bucket = -1;
}

void grow_group_table() {
    if (group_table == nullptr) {
        if (group_capacity <= 0)
            group_capacity = INITIAL_GROUP_CAPACITY;
        group_capacity += group_capacity / 2;
        group_table = static_cast<group_rec *>(must_alloc(sizeof(group_rec) * group_capacity));
        free(selection_list);
        selection_list = static_cast<int *>(must_alloc(sizeof(int) * group_capacity));
        return;
    }
    int old = group_capacity;
    group_capacity += group_capacity / 2;
    group_table = static_cast<group_rec *>(must_realloc(group_table, sizeof(group_rec) * group_capacity));
    memset(group_table + old, 0, sizeof(group_rec) * (group_capacity - old));
    selection_list = static_cast<int *>(must_realloc(selection_list, sizeof(int) * group_capacity));
    memset(selection_list + old, 0, sizeof(int) * (group_capacity - old));
}

void grow_art_table() {
    int old = art_capacity;
    grow(art_table, art_capacity, INITIAL_ART_CAPACITY);
    int cap = old;
    grow(thread_base, cap, INITIAL_ART_CAPACITY);
}

namespace {

// Asks for large pages under a big table: filling a 100,000-article table
// page by page costs some thousands of page faults, a fair part of
// entering the group.  Only whole large pages inside the block are
// marked, so the block's memory is what it was.
void prefer_large_pages(void *block, size_t size) {
    constexpr uintptr_t LARGE = 2 << 20;
    if (size < 2 * LARGE)
        return;
    uintptr_t start = (reinterpret_cast<uintptr_t>(block) + LARGE - 1) & ~(LARGE - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(LARGE - 1);
    if (end > start)
        madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace

void reserve_art_table(long wanted) {
    if (wanted <= art_capacity || wanted > INT_MAX)
        return;
    size_t cap = static_cast<size_t>(wanted);
    auto *articles = static_cast<article_rec *>(must_alloc(sizeof(article_rec) * cap));
    prefer_large_pages(articles, sizeof(article_rec) * cap);
    if (art_table)
        memcpy(articles, art_table, sizeof(article_rec) * art_capacity);
    free(art_table);
    art_table = articles;
    int *bases = static_cast<int *>(must_alloc(sizeof(int) * cap));
    if (thread_base)
        memcpy(bases, thread_base, sizeof(int) * art_capacity);
    free(thread_base);
    thread_base = bases;
    art_capacity = static_cast<int>(cap);
}

void grow_kill_list() { grow(kill_list, kill_capacity, 30); }
void grow_save_list() { grow(save_list, save_capacity, 30); }
void grow_spooldir_list() { grow(spooldir_list, spooldir_capacity, 10); }
void grow_active_size_list() { grow(active_size_list, active_size_capacity, 10); }

size_t screen_line_size() {
    return static_cast<size_t>(columns > 0 ? columns : 0) * 6 + 8;
}

void alloc_screen_lines() {
    free_screen_lines();
    int rows = last_row > 0 ? last_row : 0;
    screen_lines = static_cast<char **>(must_alloc(sizeof(char *) * (rows + 1)));
    for (int i = 0; i < rows; ++i)
        screen_lines[i] = static_cast<char *>(must_alloc(screen_line_size()));
    screen_lines_count = rows;
}

void free_screen_lines() {
    if (screen_lines == nullptr)
        return;
    for (int i = 0; i < screen_lines_count; ++i)
        free(screen_lines[i]);
    free(screen_lines);
    screen_lines = nullptr;
    screen_lines_count = 0;
}

int group_hash_of(const char *name) { return static_cast<int>(hash_text(name, GROUP_HASH_SIZE)); }

void clear_group_hash() {
    for (int &bucket : group_hash)
        bucket = -1;
}

void add_group_hash(int idx) {
    group_table[idx].hash_next = -1;
    int bucket = group_hash_of(group_table[idx].name);
    if (group_hash[bucket] == -1) {
        group_hash[bucket] = idx;
        return;
    }
    int i = group_hash[bucket];
    while (group_table[i].hash_next != -1)
        i = group_table[i].hash_next;
    group_table[i].hash_next = idx;
}

int find_group(const char *name) {
    if (group_count <= 0 || name == nullptr)
        return -1;
    for (int i = group_hash[group_hash_of(name)]; i != -1; i = group_table[i].hash_next)
        if (strcmp(group_table[i].name, name) == 0)
            return i;
    return -1;
}

int find_article(int32_t number) {
    int n = top;
    if (n <= 0)
        return -1;
    int s = 1;
    for (int h = n / 2; h > 0; h /= 2)
        s *= 2;
    int p = s - 1;
    s /= 2;
    if (p > n - 1)
        p = n - 1;
    for (;;) {
        if (art_table[p].number == number)
            return p;
        int next = art_table[p].number < number ? p + s : p - s;
        if (next == p)
            return -1;
        s /= 2;
        if (next > n - 1)
            next = n - 1;
        if (next < 0)
            next = 0;
        p = next;
    }
}

const char *intern_string(const char *text) {
    if (text == nullptr)
        return nullptr;
    if (2 * (string_count + 1) > string_buckets)
        grow_string_table();
    size_t len;
    uint32_t hash = string_hash(text, &len);
    string_place &recent = recent_strings[hash & (RECENT_STRINGS - 1)];
    if (recent.node != nullptr && recent.hash == hash && memcmp(recent.node->text, text, len + 1) == 0)
        return recent.node->text;
    size_t mask = string_buckets - 1;
    size_t at = hash & mask;
    for (; string_table[at].node != nullptr; at = (at + 1) & mask) {
        string_node *node = string_table[at].node;
        if (string_table[at].hash == hash && memcmp(node->text, text, len + 1) == 0) {
            recent = string_table[at];
            return node->text;
        }
    }
    auto node = static_cast<string_node *>(take_text(string_blocks, offsetof(string_node, text) + len + 1));
    node->hash = hash;
    node->slot = -1;
    memcpy(node->text, text, len + 1);
    string_table[at] = {node, hash};
    recent = string_table[at];
    ++string_count;
    return node->text;
}

int *interned_slot(const char *interned) {
    // The slot field lies immediately before the text in every node.
    static_assert(offsetof(string_node, text) == offsetof(string_node, slot) + sizeof(int));
    return reinterpret_cast<int *>(const_cast<char *>(interned) - sizeof(int));
}

bool interned_slots_set = false;

void clear_string_table() {
    if (string_count == 0)
        return;
    interned_slots_set = false;
    memset(string_table, 0, sizeof(string_place) * string_buckets);
    memset(recent_strings, 0, sizeof recent_strings);
    clear_blocks(string_blocks);
    string_count = 0;
}

char *pool_record_text(const char *text, size_t length) {
    auto copy = static_cast<char *>(take_text(record_texts, length + 1));
    memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

void release_record_text(char *text) {
    if (text != nullptr && !blocks_hold(record_texts, text))
        free(text);
}

void clear_art_table() {
    for (int i = 0; i < top; ++i) {
        article_rec &a = art_table[i];
        a.number = 0;
        a.thread_next = ART_ABSENT;
        a.in_thread = 0;
        a.status = ART_UNREAD;
        a.killed = 0;
        a.selected = 0;
        a.tag_order = 0;
        a.date = 0;
        free(a.part);
        free(a.patch);
        release_record_text(a.xref);
        a.part = a.patch = a.xref = nullptr;
    }
    clear_blocks(record_texts);
}

void reset_article(article_rec *entry) {
    entry->subject = nullptr;
    entry->from = nullptr;
    entry->realname = nullptr;
    entry->date = 0;
    entry->xref = nullptr;
    entry->lines = -1;
    entry->archive = nullptr;
    entry->part = nullptr;
    entry->patch = nullptr;
    entry->in_thread = 0;
    entry->status = ART_UNREAD;
    entry->killed = 0;
    entry->selected = 0;
    entry->unselected_read = 0;
    entry->tag_order = 0;
    entry->depth = 0;
    entry->msgid_key = 0;
    entry->ref_keys[0] = entry->ref_keys[1] = entry->ref_keys[2] = 0;
}

bool is_default_string(const char *text) {
    return text == default_maildir || text == default_savedir || text == default_sigfile ||
           text == default_organization || text == default_printer;
}

void release_attribute_strings(group_attributes *a) {
    for (const char **s : {&a->maildir, &a->savedir, &a->sigfile, &a->organization, &a->printer}) {
        if (*s != nullptr && !is_default_string(*s))
            free(const_cast<char *>(*s));
        *s = nullptr;
    }
    free(a->followup_to);
    a->followup_to = nullptr;
}

void free_group_table() {
    free(selection_list);
    selection_list = nullptr;
    selection_count = 0;
    if (group_table != nullptr) {
        for (int i = 0; i < group_count; ++i) {
            group_rec &g = group_table[i];
            free(g.name);
            free(g.description);
            if (g.group_type == GROUP_MAIL)
                free(g.spool_root);
            release_attribute_strings(&g.attribute);
            free(g.newsrc.bits);
        }
        free(group_table);
        group_table = nullptr;
    }
    group_count = -1;
}

/* Stamps of the last new-group check */

void add_active_stamp(const char *text) {
    std::string value(text);
    size_t close = value.find(']');
    if (close != std::string::npos)
        value.resize(close);
    size_t open = value.find('[');
    if (open == std::string::npos)
        return;
    if (active_size_count >= active_size_capacity)
        grow_active_size_list();
    active_size_rec &pair = active_size_list[active_size_count++];
    pair.source = must_strdup(value.substr(0, open).c_str());
    pair.stamp = must_strdup(value.substr(open + 1).c_str());
}

int find_active_stamp(const char *source) {
    for (int i = 0; i < active_size_count; ++i)
        if (active_size_list[i].source != nullptr &&
            strcmp(active_size_list[i].source, source) == 0)
            return i;
    return -1;
}
