// Cross-reference marking.
//
// An Xref value is a host name followed by group:number entries.  When an
// article is read, each entry's number is marked read in that group's read
// state, so that the copy in the other group does not show up as unread
// there; the changed groups' newsrc lines go out with the next newsrc
// rewrite.  The Xref text comes from the article's header, the index file
// or the overview data (articles/load.h, articles/index.h).

#include "articles/xref.h"

#include <cstring>
#include <string>

#include "articles/newsrc.h"
#include "articles/ranges.h"

namespace {

bool is_space(char c) { return c == ' ' || c == '\t'; }

void mark_entry(const std::string &name, int64_t number) {
    int group = find_group(name.c_str());
    if (group < 0)
        return;
    group_rec &g = group_table[group];
    if (g.newsrc.bits == nullptr)
        return;
    realign_bitmap(group);
    if (number < g.active_low || number > g.active_high)
        return;
    if (bitmap_bit(g.newsrc, number) != 1 || g.unread_count <= 0)
        return;
    bitmap_set(g.newsrc, number, 0);
    --g.unread_count;
    g.newsrc.changed = 1;
}

}  // namespace

void mark_crossposts_read(const article_rec &article) {
    const char *p = article.xref;
    if (p == nullptr)
        return;
    while (is_space(*p))
        ++p;
    while (*p != '\0' && !is_space(*p))   // the host name
        ++p;
    while (is_space(*p))
        ++p;
    for (;;) {
        const char *colon = strchr(p, ':');
        if (colon == nullptr)
            return;
        std::string name(p, static_cast<size_t>(colon - p));
        const char *digits = colon + 1;
        if (!is_range_digit(*digits))
            return;
        int64_t number = read_range_number(digits);
        mark_entry(name, number);
        p = digits;
        while (is_space(*p))
            ++p;
    }
}
