// Writing articles: a new article, a follow-up, a crosspost and the
// command-line post each write a template into the article file, run the
// editor, check the result and offer the posting menu.
#pragma once

/* Composition state */
extern int editor_start_line;   // line the editor opens the article file at
extern bool article_posted;     // an article went out; the selection level re-reads the active file

// Answers a follow-up by mail when the article asks for replies to the
// poster; the mailed flag.  Installed by the mail module, null until then
// (the follow-up then says that mail is not available).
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
// The crosspost command of the index level and the pager (key 'x') until
// the output commands take the key over; other keys say they are missing.
void crosspost_command(int key, const char *label, int article, const char *group_dir);
