// The article pager: the open article with its headers, the header block,
// paging through the body, rot-13, the MIME viewer hand-off and the
// pager's command loop with its moves through the group.
#pragma once

#include <cstddef>

#include "screen/help.h"   // the level numbers
#include "screen/listpage.h"

#include <cstddef>
#include <cstdio>
#include <functional>

#include "core/runmode.h"

constexpr int HEADER_FIELD_SIZE = 1024;  // each header value holds up to 1023 bytes
constexpr int PAGE_MARK_COUNT = 1000;    // remembered page starts
constexpr int BODY_LINE_SIZE = 1024;     // a formatted body line

/* The open article (read by posting, mail and output commands) */
extern FILE *note_fp;                            // article stream as shown (decoded), or null
// The article as the source gave it: note_fp itself unless the article
// needed MIME decoding; saving, piping and printing send this one on.
extern FILE *note_raw_fp;
extern char header_path[HEADER_FIELD_SIZE];      // "Path"
extern char header_subject[HEADER_FIELD_SIZE];   // "Subject"
extern char header_organization[HEADER_FIELD_SIZE];  // "Organization"
extern char header_date[HEADER_FIELD_SIZE];      // "Date"
extern char header_newsgroups[HEADER_FIELD_SIZE];  // "Newsgroups" (or the group)
extern char header_message_id[HEADER_FIELD_SIZE];  // "Message-ID" / "Message-Id"
extern char header_references[HEADER_FIELD_SIZE];  // "References"
extern char header_distribution[HEADER_FIELD_SIZE];  // "Distribution"
extern char header_followup_to[HEADER_FIELD_SIZE];   // "Followup-To"
extern char header_keywords[HEADER_FIELD_SIZE];  // "Keywords"
extern char header_summary[HEADER_FIELD_SIZE];   // "Summary"
extern char header_mime_version[HEADER_FIELD_SIZE];  // "Mime-Version"
extern char header_content_type[HEADER_FIELD_SIZE];  // "Content-Type", lower-cased
extern long body_offset;                         // stream offset of the first body line
extern long note_size;                           // article length in bytes
extern int note_page;                            // pages shown; -1 while none is open
extern long page_mark[PAGE_MARK_COUNT];          // stream offset where each page's text starts
extern bool note_end;                            // the end of the article was reached
extern int rot13_shift;                          // 0, or 13 while rot-13 is on
extern int rows_used;                            // rows of the current page written
extern bool repeat_last_line;                    // next page starts with the last line again
extern char last_line[BODY_LINE_SIZE];           // last formatted body line shown

/* What the window-size and suspend handlers redraw */
extern int pager_article;                  // art_table index last shown, -1 none
extern char pager_group_name[PATH_LEN];    // its group's name


// The pager's work for one call of show_article.
struct pager_run {
    int article;               // the article shown
    const char *group_name;    // its group
    const char *group_dir;     // the group's directory
    int entry_sort;            // sort_article_type at entry
};
// Where a command sends the pager.
struct pager_move {
    int kind;    // stay on the page, go to another article, or leave
    int value;   // the article to go to, or the result to leave with
};
// The pager's keys, their help lines and commands, in help-page order.
using pager_key_command = key_entry<pager_move (*)(pager_run &run, int key)>;
extern const pager_key_command pager_keys[];
extern const size_t pager_key_count;

/* Work of other modules.  A command whose work is missing says so on the
   message line.  Installed at start-up (install_start_up_links in main):
   pager_handlers_hook, post_followup_hook, search_article_hook,
   mail_reply_hook and cancel_article_hook. */
extern void (*pager_handlers_hook)();     // suspend and resize handlers of the pager
// Follow-up to art_table[article] of group, with or without its text;
// true when the screen needs a redraw.
extern bool (*post_followup_hook)(const char *group, int article, bool with_text);
// Mail reply to the author, with or without the text.
extern bool (*mail_reply_hook)(int article, bool with_text);
// Cancels the article; true when it reported a change.
extern bool (*cancel_article_hook)(const char *group, int article);
// Searches the open article's text onwards; true when the stream was
// positioned at the start of the page holding the match.
extern bool (*search_article_hook)(bool forward);

// The pager: >= 0 the thread for the caller's cursor, -1 back to the
// selection page, -2 quit, -4 catch-up done and enter the next group,
// -5 the article cannot be opened.  When position is given it receives the
// position in its thread of the article shown last (the thread level's
// cursor).
int show_article(int article, const char *group_name, const char *group_dir,
                 int *position = nullptr);
// Opens article number `number` and reads its headers: -1 when the source
// cannot supply it, else 0.
int open_article(long number, const char *group_dir);
void close_article();
void show_page(int article, const char *group_name);
void redraw_page(int article, const char *group_name);

// Walks the rest of the open article from the start of page note_page with
// the pager's page accounting, recording each page start: the page of the
// first formatted line test accepts (test may change the line), or -1 at
// the end of the article, with *last_started (when given) the last page
// that holds text.  The stream is left where the walk stopped.
int walk_pages(const std::function<bool(char *line)> &test, int *last_started = nullptr);
// The stream offset where page's text starts.
long page_start(int page);

// Points the index level's pager and thread-level hooks (screen/group.h)
// at this pager and the thread level.
void install_reading_hooks();

// Formats one body line of raw input (len bytes, up to its newline) into
// out (BODY_LINE_SIZE bytes); sets *form_feed when the line held one.
// Returns the number of input bytes used: less than len when the output
// line filled up first.
size_t format_body_line(const char *raw, size_t len, char *out, bool *form_feed);
