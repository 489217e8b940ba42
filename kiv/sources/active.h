// The active file and new groups: reading the list of groups into
// group_table, finding groups that are new since the last run (and, locally,
// groups that went away), offering new groups for subscription, the group
// descriptions, the stamps that remember the last check, and the re-read of
// everything while the program runs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

/* Reading state */
extern int active_corrupt_lines;   // corrupt lines met by the last read of the active file
// True when the last read gave the group article numbers outside 0..2^31-1:
// it is kept as an empty group and its newsrc line is never rewritten.
bool numbers_refused(std::string_view name);

/* The newsrc work that new and bogus groups and the re-read need
   (articles/newsrc.h).  Installed at start-up (install_start_up_links in
   main); until then the stand-ins change nothing and add no group. */
struct newsrc_ops {
    void (*remove_group_line)(const char *name);   // drops a bogus group's line
    // Adds the group to selection_list: its position, or -1.
    int (*add_to_selection)(const char *name, int count_unread);
    void (*set_subscription)(const char *name, char marker, int group, int with_ranges);
    void (*load_newsrc)(int skip_unsubscribed);     // rebuilds selection_list from the newsrc
};
extern newsrc_ops newsrc_link;

/* Steps of the re-read done by the layers above; each is null until
   installed, and the step is then skipped.  Installed at start-up:
   read_attributes_hook (statically, same layer) and, through
   install_selection_links, the selection page's two.  Tests put their own
   in place (test seams). */
extern void (*read_attributes_hook)();   // re-reads the group attributes file
// Re-applies the selection page's view with the named group under the cursor.
extern void (*selection_view_hook)(bool only_unread, const char *group_name);
// Resets the selection page's position, re-arms the re-read alarm, redraws.
extern void (*reread_done_hook)();

// Fills group_table and group_hash from the active file (or, with
// newsrc_groups_only, from the server for each newsrc group), then detects
// new groups.  Leaves through exit_program when there is no usable group.
void read_active_file();
// Splits an active line in place (line keeps the group name); 1 with the
// fields, 0 for a comment, empty or corrupt line.  moderation holds PATH_LEN bytes.
int split_active_line(char *line, int32_t *high, int32_t *low, char *moderation);
// The next subscribed newsrc group as the server reports it; 0 at the end.
// name holds PATH_LEN bytes.
int parse_newsrc_active_line(FILE *newsrc, int32_t *high, int32_t *low, char *moderation,
                             char *name);
void detect_new_groups();
// Offers one new group; 0 when the user chose to stop, 1 otherwise.
int offer_new_group(const char *name, const char *autosubscribe, const char *autounsubscribe);
// 1 when the comma-separated list of (possibly '!'-negated) patterns selects name.
int match_group_list(const char *name, const char *list);
// Writes every group name to private_dir/active.
void write_known_groups(int only_if_missing);
void load_mailgroups_descriptions();
void load_newsgroups_descriptions();
// Re-reads the active file and everything built on it when reread_active_due is set.
void reload_active();

/* Stamps of the last new-group check: add_active_stamp and
   find_active_stamp live with active_size_list (core/tables.h). */
