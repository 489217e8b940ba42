// Thread navigation (reading order through the current group's threads)
// and the thread level, which lists one thread's articles for reading,
// marking and tagging.
#pragma once

#include <cstddef>

#include "screen/help.h"   // the level numbers
#include "screen/listpage.h"

// The level's keys, their help lines and commands, in help-page order.
extern const key_result_command thread_keys[];
extern const size_t thread_key_count;

/* Thread level state */
extern int thread_respnum;          // art_table index the level was entered with (the root)
extern int thread_index;            // the thread's index in thread_base
extern int thread_count;            // number of articles in the thread
extern int thread_cursor;           // position (0 = root) of the article under the cursor
extern int first_thread_on_screen;  // position shown on the first list row
extern int last_thread_on_screen;   // one past the position shown on the last list row
extern bool subject_in_title;       // title shows the subject, rows show authors


// Suspend and resize handlers of the thread page; installed at start-up
// (null until then: none are installed).
extern void (*thread_handlers_hook)();

// Navigation; all indices are art_table indices unless named thread.
int which_thread(int article);           // -1 (and a message) when no thread holds it
int which_response(int article);         // position in its thread, 0 for the root
int num_of_responses(int thread);        // articles in the thread minus one
int choose_response(int thread, int n);  // article at position n (clamped)
int next_response(int article);          // next in reading order, -1 at the end
int next_thread(int article);            // root of the following thread, -1 none
int prev_response(int article);          // previous in reading order, -1 none
int next_unread(int article);            // first unread from article on, wrapping; -1 none
int prev_unread(int article);            // first ART_UNREAD from article backwards; -1 none
int thread_unread_count(int thread);     // articles not ART_READ
// Fills counts[6] (articles, unread, returning, selected, selected unread,
// selected returning) when counts is not null, *mark with the thread's mark
// when mark is not null; returns the article count.
int thread_stats(int thread, int *counts, char *mark);

// The thread level: -2 quit the program, 0 the thread holds no article,
// 1 otherwise (index_point may name another thread).
int thread_level(int root, const char *group_name, const char *group_dir);
void show_thread_page();
// Formats the row for position p (article at it) into screen_lines[row].
void format_thread_line(int position, int article);
void draw_thread_line(int position, bool full);
void redraw_thread_marks();
void draw_thread_arrow();
void erase_thread_arrow();
// The t command on one article, here and in the pager: removes its tag
// ("Untagged article"; the other numbers stay) or gives it tag_count + 1.
void toggle_article_tag(int article);
