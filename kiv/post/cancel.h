// Withdrawing an article: a cancel message for the user's own articles in
// news groups, removing the article's file in mail groups.
#pragma once

// Cancels art_table[article] of group (open in the pager): 1 when the
// screen must be redrawn, else 0.
int cancel_article(const char *group, int article);
