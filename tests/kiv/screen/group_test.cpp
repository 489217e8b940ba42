// The group index page on a pseudo-terminal: thread rows with their marks
// and counts, the marking and tagging commands, moving between groups, and
// the newsrc line written on leaving.

#include "screen/group.h"

#include <gtest/gtest.h>

#include <string>

#include "level_fixture.h"
#include "message_line.h"

using level_test::Session;
using level_test::Spool;
using level_test::click;
using level_test::run_keys;
using level_test::WAIT;

namespace {

// Articles are numbered in order within a group: in comp.lang.c the Pointer arithmetic thread is
// 1-3, Arrays is 4 and Linkage is 5-6. The newsrc ranges in the tests rest on this, so a changed
// line here shifts their expected values.
const char *const spool_text =
    "author alice Alice Liddell <alice@example.org>\n"
    "author bob Bob Smith <bob@example.org>\n"
    "group comp.lang.c y The C language\n"
    "thread Pointer arithmetic | alice bob alice\n"
    "article Arrays | bob\n"
    "thread Linkage | bob alice\n"
    "group misc.test y Testing\n"
    "article One | alice\n"
    "article Two | bob\n";

// Enters the first group, runs keys there, and quits from the index page.
Session in_group(const Spool &spool, std::vector<std::string> keys, int rows = 24,
                 int cols = 80, void (*settings)() = nullptr) {
    // The pause must come before the caller's keys, since a key typed during loading would abandon
    // the group.
    keys.insert(keys.begin(), {"\r", WAIT});
    keys.push_back("Q");
    return run_keys(spool, rows, cols, keys, settings);
}

// Passed as the settings hook, so it runs in the child after the option defaults and leaves the
// test process's own options alone.
void show_all() { show_only_unread = false; }

TEST(IndexPage, ThreadRowsWithMarksCountsAndAuthors) {
    // Articles 1 and 2 are read, yet thread 1 keeps its "+" because article 3 is unread. The
    // number after the mark counts the articles after the first, read or not, so a thread of one
    // article shows a blank there.
    Spool spool(spool_text, "comp.lang.c: 1-2\nmisc.test:\n");
    Session run = in_group(spool, {}, 24, 80, show_all);
    EXPECT_NE(run.row(0).find("comp.lang.c (3T 6A 0K 0H)"), std::string::npos) << run.dump();
    EXPECT_EQ(run.row(2), "     1  + 2  Pointer arithmetic                              Alice Liddell");
    EXPECT_EQ(run.row(3), "     2  +    Arrays                                          Bob Smith");
    EXPECT_EQ(run.row(4), "     3  + 1  Linkage                                         Bob Smith");
    EXPECT_NE(run.row(23).find("*** End of Articles ***"), std::string::npos);
    EXPECT_TRUE(run.inverse_at(2, 0)) << run.dump();   // first thread with unread articles
    EXPECT_TRUE(run.inverse_at(2, 78));
}

TEST(IndexPage, ReadThreadsAreHiddenWhenShowingOnlyUnread) {
    // Reading 1-4 finishes the first two threads. Linkage is left as the only row, numbered 1, and
    // the title counts just its two articles and gains an "R".
    Spool spool(spool_text, "comp.lang.c: 1-4\nmisc.test:\n");
    Session run = in_group(spool, {});
    EXPECT_NE(run.row(0).find("comp.lang.c (1T 2A 0K 0H R)"), std::string::npos) << run.dump();
    EXPECT_EQ(run.row(2).substr(0, 20), "     1  + 2  Linkage");
}

TEST(IndexPage, RowsFitNarrowAndWideScreens) {
    Spool spool(spool_text, "comp.lang.c:\n");
    for (auto [rows, cols] : {std::pair{12, 40}, {24, 80}, {60, 200}}) {
        Session run = in_group(spool, {}, rows, cols);
        SCOPED_TRACE(cols);
        for (int r = 2; r <= 4; ++r) {
            EXPECT_EQ(run.screen.rows[r].find_last_not_of(' '),
                      run.row(r).size() - 1);
            // Text never reaches the last column, while the cursor bar checked below still extends
            // to the one before it, even on short rows.
            EXPECT_LE(static_cast<int>(run.row(r).size()), cols - 1) << run.dump();
            EXPECT_EQ(run.row(r).substr(0, 8), "     " + std::to_string(r - 1) + "  ") << run.dump();
        }
        EXPECT_TRUE(run.inverse_at(2, cols - 2)) << run.dump();
        EXPECT_NE(run.row(rows - 1).find("*** End of Articles ***"), std::string::npos);
    }
}

// The thread number on the row in inverse video (the cursor), or 0.
int cursor_thread(const Session &run) {
    // Thread rows start at row 2, and the last row is the message line. Column 5 holds the last
    // digit of the thread number, and atoi skips the blanks padding it on the left.
    for (int r = 2; r < static_cast<int>(run.screen.rows.size()) - 1; ++r)
        if (run.inverse_at(r, 5))
            return atoi(run.row(r).c_str() + 2);
    return 0;
}

TEST(IndexPage, CursorWrapsAroundTheThreads) {
    Spool spool(spool_text, "comp.lang.c:\n");
    struct Case {
        std::vector<std::string> keys;
        // All three threads fit on one page, so a page down from thread 1 goes to 3 and a second
        // one wraps to 1, while a page up from 1 wraps straight to 3.
        int cursor;
    } cases[] = {{{}, 1}, {{"$"}, 3}, {{"$", "j"}, 1}, {{"k"}, 3}, {{" "}, 3}, {{" ", " "}, 1},
                 {{"\033[B", "\033[B"}, 3}, {{"b"}, 3},
                 // mouse: a row, the title (page up), below the list (page down)
                 {{click(0, 10, 3)}, 2}, {{click(0, 10, 0)}, 3}, {{click(0, 10, 5)}, 3}};
    for (const Case &c : cases) {
        Session run = in_group(spool, c.keys, 24, 80, show_all);
        EXPECT_EQ(cursor_thread(run), c.cursor) << run.dump();
    }
}

// A session takes a single settings function, so this one has to include show_all.
void slow_terminal() {
    show_all();
    slow_speed_terminal = true;
}

TEST(IndexPage, SlowTerminalRowsHaveNoTrailingBlanks) {
    Spool spool(spool_text, "comp.lang.c:\n");
    Session run = in_group(spool, {"d"}, 24, 80, slow_terminal);   // no author column
    // The raw output is checked because the screen model cannot tell a written blank from an
    // erased cell. Terminal rows count from 1, so 4;1H is row 3 of the model, and the move to the
    // next row must follow the subject directly.
    EXPECT_NE(run.result.output.find("\033[4;1H\033[K     2  +    Arrays\033[5;1H"),
              std::string::npos);
}

TEST(IndexPage, LeavingWritesTheReadState) {
    Spool spool(spool_text, "comp.lang.c:\nmisc.test:\n");
    // K marks the first thread read; q returns and the newsrc has it.
    Session run = run_keys(spool, 24, 80, {"\r", WAIT, "K", "q", "q"}, show_all);
    // K took articles 1-3, so 3 of the 6 are left, which is the count the selection page shows
    // below. The first q leaves the index and the second the selection page.
    EXPECT_EQ(spool.newsrc(), "comp.lang.c: 1-3\nmisc.test:\n");
    EXPECT_EQ(run.row(2).substr(0, 16), "       1     3  ") << run.dump();
}

TEST(IndexPage, CatchUpOnTheLastGroupStaysThere) {
    Spool spool(spool_text, "comp.lang.c:\nmisc.test:\n");
    Session run = run_keys(spool, 24, 80, {"j", "\r", WAIT, "c", "y", "q"});
    EXPECT_EQ(spool.newsrc(), "comp.lang.c:\nmisc.test: 1-2\n");
    EXPECT_NE(run.row(0).find("Group Selection"), std::string::npos) << run.dump();
    // Row 3 is the second group. The cursor is still on it, and its unread count is now blank.
    EXPECT_TRUE(run.inverse_at(3, 5)) << run.dump();
    EXPECT_EQ(run.row(3).substr(0, 16), "       2        ");
}

TEST(IndexPage, TabMovesToTheNextGroupWithUnreadNews) {
    // With all six articles read, Tab finds nothing to stop at in this group. The pause after it
    // lets misc.test load before Q is typed.
    Spool spool(spool_text, "comp.lang.c: 1-6\nmisc.test:\n");
    Session run = run_keys(spool, 24, 80, {"\r", WAIT, "\t", WAIT, "Q"}, show_all);
    EXPECT_NE(run.row(0).find("misc.test (2T 2A 0K 0H)"), std::string::npos) << run.dump();
}

TEST(IndexPage, NextAndPreviousGroup) {
    Spool spool(spool_text, "comp.lang.c:\nmisc.test:\n");
    Session run = in_group(spool, {"p"});
    EXPECT_NE(run.row(23).find("No previous group"), std::string::npos) << run.dump();
    // The first n enters misc.test, which has to load before the second n can find that it is the
    // last group.
    run = in_group(spool, {"n", WAIT, "n"});
    EXPECT_NE(run.row(0).find("misc.test"), std::string::npos) << run.dump();
    EXPECT_NE(run.row(23).find("No more groups"), std::string::npos) << run.dump();
}

void unthreaded() {
    thread_articles = false;
    show_only_unread = false;
}

// Unthreaded, every article is its own row.
TEST(IndexPage, TaggingRenumbersAfterAnUntag) {
    Spool spool(spool_text, "comp.lang.c:\n");
    // Each t tags and steps down, so three of them tag rows 1 to 3 and leave the cursor on 4. Two
    // k go back to row 2, where t removes the tag, and row 3 moves up from tag 3 to tag 2.
    Session run = in_group(spool, {"\033[H", "t", "t", "t", "k", "k", "t"}, 24, 80, unthreaded);
    EXPECT_NE(run.row(0).find("comp.lang.c (6U 0K 0H)"), std::string::npos) << run.dump();
    EXPECT_EQ(run.row(2).substr(0, 9), "     1  1");
    EXPECT_EQ(run.row(3).substr(0, 9), "     2  +");
    EXPECT_EQ(run.row(4).substr(0, 9), "     3  2");
}

TEST(IndexPage, MarkUnselectedReadTwiceRestores) {
    Spool spool(spool_text, "comp.lang.c: 5\n");
    // Select thread 1, hide the rest, then bring them back.
    Session run = in_group(spool, {"\033[H", "*", "X"}, 24, 80, show_all);
    EXPECT_EQ(run.row(3).substr(0, 9), "     2   ") << run.dump();
    EXPECT_EQ(run.row(2).substr(0, 9), "     1  *") << run.dump();
    // A fresh spool is needed because the first session has already written 4-6 to its newsrc. The
    // second X gives back only what the first one marked, articles 4 and 6, so Linkage is unread
    // again through 6 alone.
    Spool again(spool_text, "comp.lang.c: 5\n");
    run = in_group(again, {"\033[H", "*", "X", "X"}, 24, 80, show_all);
    EXPECT_EQ(run.row(3).substr(0, 9), "     2  +") << run.dump();
    EXPECT_EQ(run.row(4).substr(0, 9), "     3  +") << run.dump();   // article 5 stays read
    EXPECT_EQ(again.newsrc(), "comp.lang.c: 5\n");
    EXPECT_EQ(spool.newsrc(), "comp.lang.c: 4-6\n");   // hidden ones count as read
}

TEST(IndexPage, MarkUnreadRaisesTheHotCount) {
    Spool spool(spool_text, "comp.lang.c:\n");
    // The thread is selected before it is marked read, because it is an unread article coming back
    // in a selected thread that counts as hot.
    Session run = in_group(spool, {"\033[H", "*", "k", "K", "k", "z"}, 24, 80, show_all);
    EXPECT_NE(run.row(0).find("(3T 6A 0K 1H)"), std::string::npos) << run.dump();
    EXPECT_NE(run.row(23).find("Article marked as unread"), std::string::npos);
    EXPECT_EQ(run.row(2).substr(0, 13), "     1  * 2  ") << run.dump();
}

TEST(IndexPage, AuthorColumnCycles) {
    Spool spool(spool_text, "comp.lang.c:\n");
    Session run = in_group(spool, {"d"}, 24, 80, show_all);   // show_author 2: off
    EXPECT_EQ(run.row(2), "     1  + 2  Pointer arithmetic");
    // The second d brings the author back, so the test does not depend on how the column is laid
    // out in that mode.
    run = in_group(spool, {"d", "d"}, 24, 80, show_all);
    EXPECT_NE(run.row(2).find("Alice Liddell"), std::string::npos) << run.dump();
}

TEST(IndexPage, SortedBySubject) {
    Spool spool(spool_text, "comp.lang.c:\n");
    // A lambda without captures converts to the plain function pointer that the settings argument
    // takes.
    Session run = in_group(spool, {}, 24, 80, [] {
        show_only_unread = false;
        sort_article_type = 2;   // subject, ascending
    });
    EXPECT_NE(run.row(2).find("Arrays"), std::string::npos) << run.dump();
    EXPECT_NE(run.row(3).find("Linkage"), std::string::npos);
    EXPECT_NE(run.row(4).find("Pointer arithmetic"), std::string::npos);
}

TEST(IndexPage, GroupWithoutArticles) {
    // The group is still listed in the newsrc, but both its articles are expired, so entering it
    // only gives the message.
    Spool spool("group comp.gone y Gone\narticle Old | alice\narticle Older | alice\nexpire 2\n",
                "comp.gone:\n");
    Session run = in_group(spool, {"\r"});
    EXPECT_NE(run.row(23).find("*** No Articles ***"), std::string::npos) << run.dump();
}

// In the cases from 40 columns up, subject and author together take the screen width less 17: 45 +
// 18 = 63 at 80 columns, 98 + 85 = 183 at 200. At 40 the subject gets all 23, and at 10 both stop
// at 0 instead of going negative.
TEST(IndexWidths, FollowTheAuthorMode) {
    struct Case {
        int mode, width, subject, author;
    } cases[] = {
        {2, 80, 45, 18}, {3, 80, 38, 25}, {0, 80, 45, 18}, {2, 200, 158, 25},
        {3, 200, 98, 85}, {2, 40, 23, 0}, {2, 10, 0, 0},
    };
    for (const Case &c : cases) {
        author_mode = c.mode;
        update_index_widths(c.width);
        EXPECT_EQ(subject_width, c.subject) << c.mode << " " << c.width;
        EXPECT_EQ(author_width, c.author) << c.mode << " " << c.width;
    }
}

}  // namespace
