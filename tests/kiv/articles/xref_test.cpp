// Reading a crossposted article marks its copies read in the other groups.

#include "articles/xref.h"

#include <gtest/gtest.h>

#include "articles/newsrc.h"
#include "articles/ranges.h"
#include "newsrc_fixture.h"

namespace {

// Checks which copies mark_crossposts_read() marks, judging by each group's unread_count and its
// newsrc bitmap. SetUp() gives two groups a read state of 1-3 and leaves alt.unparsed without one.
// mark() hands over a bare article that carries just an xref, and the tests read the effect back
// from the global group_table.
class Xref : public NewsHome {
  protected:
    void SetUp() override {
        NewsHome::SetUp();
        load_active("comp.lang.c 0000000020 00001 y\n"
                    "misc.test 0000000010 00001 y\n"
                    "alt.unparsed 0000000010 00001 y\n");
        for (const char *line : {"comp.lang.c", "misc.test"}) {
            int g = group(line);
            group_table[g].unread_count = parse_read_ranges("1-3", g);
            // Cleared after parsing, so that a set flag later on can come only from the marking
            // under test.
            group_table[g].newsrc.changed = 0;
        }
    }
    static int unread(const char *name) { return group_table[group(name)].unread_count; }
    static bool is_unread(const char *name, int n) {
        return bitmap_bit(group_table[group(name)].newsrc, n) == 1;
    }
    static void mark(const char *xref) {
        article_rec a{};
        reset_article(&a);
        // The field is a plain char *, hence the cast. The text is a string literal, so it may be
        // read but not written through this pointer.
        a.xref = const_cast<char *>(xref);
        mark_crossposts_read(a);
    }
};

TEST_F(Xref, EntriesOfTheList) {
    const int clc = unread("comp.lang.c"), misc = unread("misc.test");
    struct {
        const char *xref;
        int clc_drop, misc_drop;   // unread counts lost
    } cases[] = {
        {"news.example comp.lang.c:7 misc.test:5", 1, 1},
        {"news.example  no.such.group:4 misc.test:6", 0, 1},   // unknown group: the next one still counts
        {"news.example misc.test:2", 0, 0},                    // already read there
        {"news.example misc.test:44", 0, 0},                   // above the active range
        {"news.example alt.unparsed:4 comp.lang.c:8", 1, 0},   // no read state yet: skipped
        {"news.example comp.lang.c: misc.test:7", 0, 0},       // no digits: the rest is not read
        {"news.example comp.lang.c:9x misc.test:8", 1, 0},     // the number stops at the first non-digit
        {"news.example", 0, 0},
    };
    // The cases share one state and their drops add up, so their order matters: comp.lang.c loses
    // 7, 8 and 9, misc.test loses 5 and 6.
    int clc_now = clc, misc_now = misc;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.xref);
        mark(c.xref);
        clc_now -= c.clc_drop;
        misc_now -= c.misc_drop;
        EXPECT_EQ(unread("comp.lang.c"), clc_now);
        EXPECT_EQ(unread("misc.test"), misc_now);
    }
    EXPECT_FALSE(is_unread("comp.lang.c", 7));
    EXPECT_FALSE(is_unread("misc.test", 5));
    // Still unread, because the entry before it, "comp.lang.c:" without digits, ended the reading
    // of that list.
    EXPECT_TRUE(is_unread("misc.test", 7));
    EXPECT_TRUE(is_unread("comp.lang.c", 10));
    EXPECT_EQ(group_table[group("alt.unparsed")].newsrc.bits, nullptr);
    EXPECT_TRUE(group_table[group("misc.test")].newsrc.changed);
}

TEST_F(Xref, NoXrefChangesNothing) {
    int before = unread("misc.test");
    mark(nullptr);
    EXPECT_EQ(unread("misc.test"), before);
    EXPECT_FALSE(group_table[group("misc.test")].newsrc.changed);
}

TEST_F(Xref, ChangedGroupReachesTheNewsrc) {
    batch_mode = 0;
    write_newsrc("comp.lang.c: 1-3\nmisc.test: 1-3\n");
    mark("news.example misc.test:5");
    EXPECT_TRUE(save_read_state());
    // 4 is still unread, so 5 can't extend 1-3 and is written as a range of its own.
    EXPECT_EQ(newsrc(), "comp.lang.c: 1-3\nmisc.test: 1-3,5\n");
}

}  // namespace
