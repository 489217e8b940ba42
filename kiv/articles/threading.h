// Ordering the current group's articles and linking them into threads:
// chains of articles with one subject (or, for multi-part postings, one
// archive name) through thread_next, and the list of thread roots the
// group index shows in thread_base.
#pragma once

#include "core/tables.h"

// Values of a group's sort_art_type.
enum {
    SORT_BY_NUMBER = 0,         // article number, ascending
    SORT_BY_SUBJECT_DESCEND = 1,
    SORT_BY_SUBJECT_ASCEND = 2,
    SORT_BY_FROM_DESCEND = 3,
    SORT_BY_FROM_ASCEND = 4,
    SORT_BY_DATE_DESCEND = 5,
    SORT_BY_DATE_ASCEND = 6
};

// Sorts the loaded articles by the current group's sort_art_type and,
// when the group and the thread_articles option allow, threads them.
// rethread clears the old links even when threading is off.
void build_threads(int rethread);

// Sorts the loaded articles by the current group's sort_art_type only:
// what a batch walk needs, which reads art_table in order and never
// shows a thread.
void sort_group_articles();

// Rebuilds thread_base/top_base from the chains for group_table[group].
void collect_thread_roots(int group);

// Comparators: negative, 0 or positive.  Subject and author orders break
// ties by ascending date in both directions.
int compare_by_number(const article_rec &a, const article_rec &b);
int compare_by_subject(const article_rec &a, const article_rec &b, bool descending);
int compare_by_author(const article_rec &a, const article_rec &b, bool descending);
int compare_by_date(const article_rec &a, const article_rec &b, bool descending);

