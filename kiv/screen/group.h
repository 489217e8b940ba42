// The group index page: one row per thread of the current group, with its
// number, mark or tag, response count, subject and author.  Entered from the
// selection page for one group; on leaving, the group's read state goes to
// the newsrc and index_point tells the selection page what to do next.
#pragma once

#include <cstddef>

#include "core/runmode.h"
#include "screen/listpage.h"

// The level's keys, their help lines and commands, in help-page order.
extern const key_command index_keys[];
extern const size_t index_key_count;

/* Index page state */
// The current thread; on return to the selection page the exit request:
// -2 quit, -3 / -4 enter the group now at current_group, else stay there.
extern int index_point;
extern int first_thread_on_page;    // thread shown on the first list row
extern int last_thread_on_page;     // one past the thread on the last list row
extern int author_mode;             // author column: 0 none, 1 address, 2 name, 3 both
extern int subject_width;           // subject column width (update_index_widths)
extern int author_width;            // author column width
extern int killed_count;            // K of the title: killed articles
extern int hot_count;               // H of the title: auto-selected articles
extern int last_read_article;       // art_table index shown last by the pager, -1 none
extern int previous_read_article;   // the one shown before it, -1 none
extern bool unselected_hidden;      // the X command is in force for this visit
extern char group_spool_path[PATH_LEN];  // the group's directory below the spool
// The group's name lives in current_group_name (sources/nntp.h).

/* Work of other modules; a key whose work is missing (a null hook) answers
   like an unknown key.  Installed at start-up (install_start_up_links in
   main): index_handlers_hook, open_article_hook, thread_level_hook, the
   search hooks, kill_menu_hook and mark_xref_read_hook;
   output_command_hook with the crosspost command alone (the other output
   commands answer that they are missing) until the output module exists. */
extern void (*index_handlers_hook)();   // suspend and resize handlers of this page
// The pager: the thread to put the cursor on, -5 when the article cannot be
// shown, or an exit request (-1 selection page, -2 quit, -4 next group).
extern int (*open_article_hook)(int article, const char *group, const char *path);
// The thread level: -2 quit, else 0 or 1 (index_point may have moved).
extern int (*thread_level_hook)(int root, const char *group, const char *path);
extern int (*search_author_hook)(int root, bool forward);    // article or -1
extern int (*search_body_hook)(int root);                    // article or -1
extern int (*search_subject_hook)(int thread, bool forward); // thread or -1
// Mail ('m'), print ('o'), save ('s'), crosspost ('x'), pipe ('|').
extern void (*output_command_hook)(int mode, const char *label, int article, const char *path);
extern bool (*kill_menu_hook)(int article);        // true: the rules changed
extern void (*mark_xref_read_hook)(int article);   // marks crossposted copies read

// Runs the level for the group at current_group, named name.
void group_index_level(const char *name);
void show_group_page();
void show_group_title(bool clear_first);
void format_index_line(int thread);
void draw_index_line(int thread, bool full);
void redraw_index_marks();
void draw_index_arrow();
void erase_index_arrow();
void update_index_widths(int width);
void count_group_unread(int position);
int find_thread_after_rethread(int old_top, int article_number, int fallback);
void clear_tag_numbers_above(int n);

