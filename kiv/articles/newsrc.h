// The newsrc file and the read state of every group: reading the file into
// selection_list and each group's bitmap, marking the current group's
// articles read, and every rewrite of the file (after reading a group,
// subscribing, catching up, resetting, deleting, undeleting and moving).
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>

constexpr int NEWSRC_LINE_LEN = 8192;   // line buffer of the classic newsrc readers

/* Read state */
extern time_t newsrc_load_time;   // when load_group_read_state last read the whole newsrc; 0 never

// Builds selection_list from the newsrc (creating the file when it is
// missing); groups not in the active file are removed from the newsrc.
void load_newsrc(int skip_unsubscribed);
// Copies the newsrc to ~/.oldnewsrc; nothing when there is no newsrc.
void save_newsrc_backup();
// Rebuilds the bitmap of group_table[group] from the ranges in text and
// returns the estimated number of unread articles.
int parse_read_ranges(const char *text, int group);
// Moves a group's bitmap onto the active file's current range.
void realign_bitmap(int group);
// The read numbers of a group, as newsrc ranges, from its bitmap or from the
// loaded articles of the current group.
void write_ranges_from_bitmap(FILE *out, int group);
void write_ranges_from_articles(FILE *out, int group);
// parse_read_ranges of the group's newsrc line; -1 without a newsrc or line.
int count_unread_in_newsrc(const char *name, int group);
// Marks the loaded articles of the current group read from the newsrc.
void load_group_read_state(const char *name);
// Writes the current group's line from its articles (or all unread), and the
// lines of every group whose bitmap changed.
void write_group_line(const char *name, int group, int all_unread);
// Writes what is still unsaved before the program ends: the line of the
// group being read and every changed bitmap (interactive), or the pending
// catch-ups of a batch run.  False when any newsrc write of this run failed.
bool save_read_state();
// marker ':' subscribes, '!' unsubscribes; a group without a line gets one.
void set_subscription(const char *name, char marker, int group, int with_ranges);
// The group's line becomes "name: 1-high" (the catch-up of the selection page).
void mark_group_line_read(const char *name, int group);
// Drops every read range from the newsrc (the reset command).
void clear_newsrc_ranges();
// Moves the group's line to the end of .delgroups.
void remove_group_line(const char *name);
// Restores the last line of .delgroups at current_group (a group already
// listed keeps its place): 1 when restored, 0 otherwise.
int restore_group_line();
// Moves a subscribed line before the position-th subscribed line (1-based).
int reposition_group_line(const char *name, int position);

// Puts a group into selection_list (clearing SUB_UNLISTED) and returns its
// position, or -1 when it is not in the active file; its unread count comes
// from the newsrc when count_unread is set, else -1.  The selection level
// calls this too.
int add_to_selection(const char *name, int count_unread);
