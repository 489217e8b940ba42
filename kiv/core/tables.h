// The newsreader's working tables: all known groups with their name hash,
// the user's ordered group list, the current group's articles and thread
// roots, the interned strings, and the small tables other modules fill.
// Callers keep indices, never pointers, across calls that may grow a table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

// Group types and subscription flags.
enum { GROUP_MAIL = 0, GROUP_NEWS = 1 };
enum { SUB_UNLISTED = 1, SUB_SUBSCRIBED = 2 };

// Article read status, and the thread_next value of an entry holding no article.
enum { ART_READ = 0, ART_UNREAD = 1, ART_WILL_RETURN = 2 };
constexpr int ART_ABSENT = -2;

constexpr int GROUP_HASH_SIZE = 1409;
constexpr int INITIAL_GROUP_CAPACITY = 1800;
constexpr int INITIAL_ART_CAPACITY = 1200;

// A group's read state: one bit per article number from low to high,
// 1 = unread, 0 = read.
struct newsrc_state {
    int32_t high;          // highest article number the state covers
    int32_t low;           // lowest article number the state covers
    // The read articles of low..high as runs, not one bit per article, so
    // that the state costs what the read pattern needs however wide the
    // active range is: bits holds bit_count pairs (first, last) of read
    // numbers, ascending, disjoint and not adjacent.
    int bit_count;         // number of runs
    int changed;           // read state changed since the newsrc line was written
    int32_t *bits;         // owned (malloc); null until the newsrc line is parsed
};

// Per-group settings; strings point at the shared defaults unless set.
struct group_attributes {
    const char *maildir;       // mailbox directory
    const char *savedir;       // save directory
    const char *sigfile;       // signature file
    const char *organization;  // Organization text or null
    char *followup_to;         // owned Followup-To text or null
    const char *printer;       // print command
    unsigned entered_this_run : 1;  // the group was entered during this run
    unsigned auto_save : 1;
    unsigned batch_save : 1;
    unsigned delete_tmp_files : 1;
    unsigned show_only_unread : 1;
    unsigned thread_arts : 1;
    unsigned show_author : 4;       // 0-3
    unsigned sort_art_type : 4;     // 0-6
    unsigned post_proc_type : 4;    // 0-6
    unsigned thread_by_refs : 1;    // threads follow References, else subjects alone
};

struct group_rec {
    char *name;                // owned group name
    char *description;         // owned one-line description or null
    char *spool_root;          // shared spool string for news groups, owned for mail
    char moderation;           // fourth active-file field (y, n, m, ...)
    int32_t active_high;       // highest article number
    int32_t active_low;        // lowest article number
    int group_type;            // GROUP_MAIL or GROUP_NEWS
    int hash_next;             // next index in the same hash bucket, -1 ends
    int subscription_flags;    // SUB_UNLISTED | SUB_SUBSCRIBED
    int unread_count;          // -1 = not counted yet
    struct newsrc_state newsrc;
    struct group_attributes attribute;
};

struct article_rec {
    int32_t number;
    int lines;                 // Lines value, -1 when absent
    const char *subject;       // interned, reply prefixes removed
    const char *from;          // interned address part of From
    const char *realname;      // interned full name or null
    time_t date;               // seconds; -1 when the Date text is invalid
    char *xref;                // owned Xref text or null
    const char *archive;       // interned Archive-name stem or null
    char *part;                // owned part text or null
    char *patch;               // owned patch text or null
    int tag_order;             // 0 = untagged, else 1-based tagging order
    int thread_next;           // next index in the thread, -1 last, ART_ABSENT
    unsigned in_thread : 1;    // follower in some thread, not a root
    unsigned status : 2;       // ART_READ, ART_UNREAD, ART_WILL_RETURN
    unsigned killed : 1;
    unsigned selected : 1;     // auto-selected or selected by the user
    unsigned unselected_read : 1;  // marked read by the mark-unselected command
    unsigned depth : 12;       // level in its thread's tree (0 the root), capped at DEPTH_MAX
    uint64_t msgid_key;        // key of the Message-ID (message_id_key), 0 when none
    uint64_t ref_keys[3];      // keys of References: first, next to last, last; 0 when absent
};

// Deepest level the depth field keeps; deeper articles keep this value.
constexpr unsigned DEPTH_MAX = 4095;
// Slots of article_rec::ref_keys.
enum { REF_FIRST = 0, REF_GRANDPARENT = 1, REF_PARENT = 2 };

struct kill_rule {
    unsigned char kill_type;   // 1 Subject, 2 From, 3 both; 0 empty entry
    unsigned char kill_hot;    // 1 auto-select, 0 kill
    int32_t kill_group;        // 0 for all groups, else the group name's key
    char *kill_subject;        // owned pattern or null
    char *kill_from;           // owned pattern or null
};

struct save_entry {
    char *subject;             // the article's subject (or a path)
    char *directory;           // directory of the file or mailbox
    char *name;                // file or mailbox name within the directory
    char *archive;             // archive stem or null
    char *part;                // part text or null
    char *patch;               // patch text or null
    int index;                 // index in art_table
    int saved;                 // 1 once written
    int mailbox;               // 1 when the name is a mailbox
};

struct spooldir_rec {
    int spooldir_state;        // number at the start of the server's line
    char *spooldir_alias;      // owned alias
    char *spooldir_comment;    // owned comment
};

struct active_size_rec {
    char *source;              // "local" or the server / spool alias
    char *stamp;               // stamp text
};

/* Groups */
extern group_rec *group_table;       // every group of the active file, in file order
extern int group_count;              // records in use; -1 before the first active read
extern int group_capacity;           // allocated records
extern int group_hash[GROUP_HASH_SIZE];  // first group_table index per bucket, -1 empty

/* The user's groups */
extern int *selection_list;          // group_table indices in newsrc order
extern int selection_count;          // entries in use
extern int current_group;            // index into selection_list

/* The current group's articles */
extern article_rec *art_table;       // articles, ascending by number after loading
extern int top;                      // entries in use
extern int art_capacity;             // allocated entries
extern int *thread_base;             // art_table index of each thread root
extern int top_base;                 // thread roots in use

/* Smaller tables */
extern kill_rule *kill_list;         // kill and auto-select rules
extern int kill_count, kill_capacity;
extern save_entry *save_list;        // pending saves of one command
extern int save_count, save_capacity;
extern spooldir_rec *spooldir_list;  // the server's spool directories
extern int spooldir_count, spooldir_capacity;
extern active_size_rec *active_size_list;  // new-group detection stamps
extern int active_size_count, active_size_capacity;
extern int last_row;                 // row of the message line (height - 1)
extern int columns;                  // screen width
extern char **screen_lines;          // one text line per screen row above the message line
extern int screen_lines_count;       // rows allocated in screen_lines

// Zero-filled allocation that ends the program when memory runs out.
void *must_alloc(size_t size);
void *must_realloc(void *block, size_t size);
// Owned copy of text (null in, null out), allocated with must_alloc.
char *must_strdup(const char *text);

void init_tables();
void grow_group_table();
void grow_art_table();
// Makes room for wanted articles at once (a group's known size), so that a
// big group's table is not grown step by step past what it needs.  The new
// room is zeroed without being touched.
void reserve_art_table(long wanted);
void grow_kill_list();
void grow_save_list();
void grow_spooldir_list();
void grow_active_size_list();
// Bytes of each screen_lines row: a row of columns cells of UTF-8 text
// (up to 4 bytes a cell, with room for combining marks) and its end.
size_t screen_line_size();
void alloc_screen_lines();
void free_screen_lines();

/* Stamps of the last new-group check (active_size_list) */
// Adds the pair from a "source[stamp]" text; a text without '[' is ignored.
void add_active_stamp(const char *text);
// Index of the pair for source, or -1.
int find_active_stamp(const char *source);

int group_hash_of(const char *name);
// Appends name to the hash chain of its bucket; idx is its group_table index.
void add_group_hash(int idx);
void clear_group_hash();
int find_group(const char *name);
int find_article(int32_t number);

const char *intern_string(const char *text);
// The integer slot stored just before an interned string's text; -1 in
// a new string.
int *interned_slot(const char *interned);
// Whether a slot may have been set since the table was last cleared: set
// by whoever sets one, false again once the table is cleared.
extern bool interned_slots_set;
void clear_string_table();

// A copy of length bytes of text (and a NUL) among the current group's
// record texts: held in large blocks, one allocation for thousands of
// records, and all given back by clear_art_table.  For the Xref texts of
// a big group read from overview data or an index file.
char *pool_record_text(const char *text, size_t length);
// Frees an owned text of an article record (xref, part, patch), whether
// it was allocated alone or in the record texts.
void release_record_text(char *text);

void clear_art_table();
void reset_article(article_rec *entry);
void free_group_table();
// True when a string attribute is one of the shared defaults (not the group's own copy).
bool is_default_string(const char *text);
// Frees the strings a group owns (those that are not the shared defaults).
void release_attribute_strings(group_attributes *a);
