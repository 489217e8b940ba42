// The group selection page: the program's top level.  One row per group of
// selection_list with its position, subscription mark, unread count, name
// and description; single keys move, enter groups, subscribe, catch up,
// move groups within the newsrc and switch between subscribed and all
// groups.
#pragma once

#include "core/options.h"   // show_only_unread_groups, the default view

/* Page state */
extern int first_group_on_screen;   // selection_list index on the first list row
extern int last_group_on_screen;    // one past the index on the last list row
extern int groupname_width;         // width of the name column
extern bool all_groups_shown;       // the y command has added every group
extern bool start_at_unread;        // index cursor on the first unread thread (else the last)

/* Work of other modules; a key whose work is missing (a null hook) answers
   like an unknown key.  Installed at start-up (install_start_up_links in
   main): selection_handlers_hook, show_mini_menu_hook, spooldir_page_hook,
   help_page_hook, options_menu_hook, search_group_hook,
   refresh_after_posting_hook and post_article_hook.  Not built yet (null
   until the mail module exists): the others. */
extern void (*selection_handlers_hook)();        // suspend and resize handlers of this page
extern void (*refresh_after_posting_hook)();     // re-reads the active file after a posting
extern void (*show_mini_menu_hook)(int level);   // the mini menu above the message line
extern bool (*spooldir_page_hook)();             // spool-directory page; true: redraw
extern void (*help_page_hook)(int level);        // the level's help pages
extern int (*options_menu_hook)(const char *group);  // the options menu (group: current, or "")
extern int (*search_group_hook)(bool forward);   // group-name search: position or -1
extern bool (*post_article_hook)(const char *group);  // posts to group; true: redraw
extern bool (*posted_history_hook)();            // posted-articles history; true: shown
extern void (*bug_report_hook)();                // mails a bug report

#include <cstddef>

#include "screen/help.h"   // the level numbers
#include "screen/listpage.h"

// The level's keys, their help lines and commands, in help-page order.
extern const key_command selection_keys[];
extern const size_t selection_key_count;


// Points the active file's re-read steps (sources/active.h) and the
// terminal's resize hook at this level; installed at start-up.
void install_selection_links();
// The level's entry from start-up; ends only through the exit path.
[[noreturn]] void selection_level(int start);
void show_selection_page();
void set_groupname_width(bool all);
// Rebuilds selection_list from the newsrc's subscribed groups (with
// only_unread, only those with unread news), keeping the named group (or
// the one under the cursor when the name is empty) under the cursor.
void set_selection_view(bool only_unread = show_only_unread_groups,
                        const char *group_name = "");
// The goto prompt shared with the index level: a selection_list position or -1.
int goto_group_prompt();
void erase_group_arrow();
void draw_group_arrow();

// The commands every list level shares (help, mini menu, inverse video,
// posted history, bug report, shell escape, Ctrl-L redraw, banner); true
// when key was one of them.  redraw draws the level's page, erase_marking
// removes its cursor marking.
bool shared_level_command(int key, int level, void (*redraw)(), void (*erase_marking)());
// Enters the group under the cursor (and the groups the index level moves on to).
void enter_selected_group();
