// Searching: group names on the selection page, thread subjects on the
// index page, authors and article bodies in the group, and the text of the
// open article in the pager.  Every search ignores case and remembers its
// text (default_group_search and the others, core/options.h).
#pragma once

// Copies source to dest (PATH_LEN bytes or more: the length of source plus
// one) with every upper-case letter made lower case (C locale).
void lower_copy(const char *source, char *dest);
void lower_in_place(char *text);

// The text author searches and kill rules match: "%s (%s)" with the
// address and full name of art_table[article], or the address alone;
// output holds PATH_LEN bytes.
void author_match_text(int article, char *output);

// The selection page's / and ?: the selection_list position found (the
// cursor's own when only it matches), or -1.
int search_group(bool forward);
// The index page's / and ?: the thread whose root's subject holds the
// text, searched from thread on, or -1.
int search_subject(int thread, bool forward);
// The author search from article in reading order, wrapping: the article
// found or -1.
int search_author(int article, bool forward);
// The body search of the articles after article (wrapping), in the group
// directory group_dir: the article found or -1.
int search_body(const char *group_dir, int article);
// The pager's /: true when the open article's stream was put at the start
// of the page holding the text, which is searched from the page after the
// one shown.
bool search_article(bool forward);
