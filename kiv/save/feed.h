// The output commands of the index page and the pager: mail, pipe, print,
// save and crosspost the current article, its thread, the hot articles,
// the articles matching a pattern or the tagged ones.
#pragma once

enum { FEED_MAIL = 1, FEED_PIPE = 2, FEED_PRINT = 3, FEED_SAVE = 4, FEED_CROSSPOST = 5 };
enum { FEED_LEVEL_INDEX = 3, FEED_LEVEL_PAGER = 5 };

// Pipe, print and save write the decoded text (headers decoded, the body
// as the pager shows it, UTF-8) instead of the article as it is; the E
// key of the index page and the pager switches it.
extern bool output_decoded;

/* Work of the posting and mail modules, installed at start-up; a null hook
   makes the command say that it is not available. */
// Forwards art_table[article] to address; *mailed tells whether it went
// out.  True when the screen needs a redraw.
extern bool (*feed_mail_hook)(int article, const char *address, bool confirm, bool *mailed);
// Crossposts art_table[article] (open) to groups; true when the screen
// needs a redraw.
extern bool (*feed_crosspost_hook)(const char *groups, int article);

// The whole command: asks which articles and where, walks them, reports.
void feed_articles(int command, int level, const char *title, int article, const char *group_dir);
// Prints the open article art_table[article] through command; 1 when printed.
int print_article(const char *command, int article, int sequence);
// Makes article number ready for command: 1 on success.
int open_for_output(int command, long number, const char *group_dir);
// The output_command_hook of the index page and the pager (key m, |, o, s,
// x; E switches output_decoded).
void output_command(int key, const char *label, int article, const char *group_dir);
