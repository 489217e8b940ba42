// Loading a group: the article numbers the group holds, what the overview
// data or the index file already knows, the headers of the articles that
// are new since, the read state and the kill rules, and the threads.
// Also the parser of one article's header text.
#pragma once

#include <cstddef>

#include "core/tables.h"

constexpr int HEADER_VALUE_SIZE = 2048;   // value buffer of one header line

// Whether load_group links the articles into threads (true, the default).
// The batch walks (the unread count, saving and mailing, updating the
// index files) read art_table in order and never show a thread: they
// clear it, and a group's articles are then only sorted.
extern bool load_links_threads;

// 1 when the group was loaded (also when name is not a known group), 0 when
// the user abandoned it.
int load_group(const char *name, const char *group_path);
// 1 when an article number above last_indexed was met, 0 when none, -1 when
// the user abandoned indexing.
int read_group(const char *name, const char *group_path);
// Fills article from the header text (which is changed in place); 1 when
// it held a From (or To) and a Date header, else 0 (article then owns
// nothing).
int parse_header(char *text, article_rec *article);
// The same for a text of length bytes (text[length] is its NUL).
int parse_header(char *text, size_t length, article_rec *article);
// 1 when line is "name: value"; value gets the value without its leading
// spaces, cut to size - 1 bytes.
int header_value(const char *line, const char *name, char *value, size_t size);
// 1 when a key can be read from standard input without waiting.
int key_pending();
// 1 when some loaded article is not present in the group.
int any_article_absent();

/* Work of other modules; while a hook is null loading skips that step.
   Each is labelled: not built yet (null until its module exists),
   installed at start-up (install_start_up_links in main), test seam. */
// Applies the kill and auto-select rules to group_table[group]; true when
// some rule was tried on an article.  Installed at start-up; a test seam.
extern bool (*apply_kill_rules_hook)(int group);
// Installs the suspend and resize handling used while a group is indexed.
// Installed at start-up; a test seam.
extern void (*install_loading_handlers_hook)();
