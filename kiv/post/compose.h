// Writing articles: a new article, a follow-up, a crosspost and the
// command-line post each write a template into the article file, run the
// editor, check the result and offer the posting menu.
#pragma once

#include <cstdio>

/* Composition state */
extern int editor_start_line;   // line the editor opens the article file at
extern bool article_posted;     // an article went out; the selection level re-reads the active file

// Answers a follow-up by mail when the article asks for replies to the
// poster; the mailed flag.  Installed at start-up (install_start_up_links
// in main: mail_to_poster); while null the follow-up says that mail is
// not available.
extern bool (*mail_to_poster_hook)(int article);

// New article to group; returns 1 when the screen must be redrawn and sets
// *posted when the article went out.
int post_article(const char *group, bool *posted);
// The -w run: asks for groups and subject on the plain terminal, posts,
// and ends the program.
[[noreturn]] void post_from_command_line();
// Follow-up to art_table[article] (open in the pager) of group, quoting it
// with with_text: 0 nothing shown, 1 redraw, 2 posted.
int post_followup(const char *group, int article, bool with_text);
// Crosspost of art_table[article] (open in the pager) to groups: 0, 1 or 2
// as for post_followup.
int crosspost_article(const char *groups, int article);
// Re-reads the active file once after a posting (the selection level's
// loop calls it).
void refresh_after_posting();
/* Pieces every composition command shares */
// The composition file at path, made anew (mode 0600, never through a
// link); null (reported) on failure.
FILE *create_composition_file(const char *path);
// Flushes and closes it; false (reported) on a write error.
bool close_composition_file(FILE *fp, const char *path);
// Writes "Name: value\n" and moves editor_start_line down by one.
void optional_line(FILE *fp, const char *name, const char *value);
// Shows prompt with default_key behind it and waits for one of allowed
// (Enter takes the default); ESC and the end of input answer ESC (27).
int ask_menu_key(const char *prompt, int default_key, const char *allowed);
// The open article's body from its start, copied with prefix before each line.
void copy_open_body(FILE *fp, const char *prefix);
// The open article quoted for an answer: its attribution line by format,
// then its body behind quote_chars; remembers what is answered.
void quote_open_article(FILE *fp, const char *group, int article, const char *format);
// True on the news system's own spool; elsewhere says the command is not allowed.
bool on_main_spool();
