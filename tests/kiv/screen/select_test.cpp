// The group selection page on a pseudo-terminal: the rows, paging, and the
// commands that change the newsrc, checked on the screen and in the file.

#include "screen/select.h"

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

// Group comp.lang.c holds four articles, three in the Pointers thread (one per author) and one in
// Arrays, so a newsrc range of 1-4 means fully read. Group misc.test holds one and alt.empty none.
// The unread counts and ranges expected below rest on these totals.
const char *const three_groups =
    "group comp.lang.c y The C language\n"
    "thread Pointers | alice bob carol\n"
    "article Arrays | dave\n"
    "group misc.test y Testing\n"
    "article One | alice\n"
    "group alt.empty y Nothing here\n";

// n groups g01 .. gNN with one article each, all subscribed and unread.
std::string numbered_groups(int n, std::string *newsrc) {
    // The newsrc lines are appended to *newsrc, so the caller passes an empty string. Both texts
    // are built in the same loop, which keeps the newsrc order equal to the numbering: entry 7 on
    // the page is test.g07.
    std::string text;
    for (int i = 1; i <= n; ++i) {
        char name[32];
        snprintf(name, sizeof name, "test.g%02d", i);
        text += std::string("group ") + name + " y Group " + name + "\narticle Hello | alice\n";
        *newsrc += std::string(name) + ":\n";
    }
    return text;
}

// The number shown on the row in inverse video (the cursor), or 0.
int cursor_entry(const Session &run) {
    // List entries start at screen row 2. The number is right-aligned up to column 7, so parsing
    // from offset 3 steps over the "u" mark in column 2, and atoi skips the blanks before the
    // digits. Zero cannot be mistaken for an entry, because entries count from 1.
    for (int r = 2; r < static_cast<int>(run.screen.rows.size()); ++r)
        if (run.inverse_at(r, 5))
            return atoi(run.row(r).c_str() + 3);
    return 0;
}

// The newsrc lists misc.test before comp.lang.c, the reverse of the group text, so the rows prove
// which order wins. Articles 1-2 of four are read, leaving 2 unread; misc.test is fully read and
// its count stays blank. The unsubscribed alt.empty is left out of the total.
TEST(SelectionPage, ListsSubscribedGroupsInNewsrcOrder) {
    Spool spool(three_groups, "misc.test: 1\ncomp.lang.c: 1-2\nalt.empty! \n");
    ASSERT_TRUE(spool.built());
    Session run = run_keys(spool, 24, 80, {"q"});
    EXPECT_EQ(run.result.status, 0) << run.result.output;
    EXPECT_NE(run.row(0).find("Group Selection (2)"), std::string::npos) << run.dump();
    EXPECT_EQ(run.row(2), "       1        misc.test    Testing");
    EXPECT_EQ(run.row(3), "       2     2  comp.lang.c  The C language");
    // The message has 21 characters, so centring it in 80 columns starts it at (80 - 21) / 2 = 29,
    // rounded down.
    EXPECT_EQ(run.row(23).find("*** End of Groups ***"), 29u) << run.dump();
    EXPECT_TRUE(run.inverse_at(2, 0));   // the bar spans the whole row
    EXPECT_TRUE(run.inverse_at(2, 78));
}

// The one newsrc line ends in "!", which marks the group unsubscribed, so the list is empty. Enter
// is pressed with no entry under the cursor; the page must survive that and still take q.
TEST(SelectionPage, EmptyNewsrcShowsNoGroups) {
    Spool spool(three_groups, "comp.lang.c! \n");
    Session run = run_keys(spool, 24, 80, {"\r", "q"});
    EXPECT_NE(run.row(0).find("Group Selection (0)"), std::string::npos) << run.dump();
    EXPECT_NE(run.row(23).find("*** No Groups ***"), std::string::npos) << run.dump();
}

// Enter on a group with no articles must give the message and stay on the page, which the
// unchanged title with its count of 1 confirms.
TEST(SelectionPage, GroupWithEmptyRangeIsNotEntered) {
    Spool spool(three_groups, "alt.empty:\n");
    Session run = run_keys(spool, 24, 80, {"\r", "q"});
    EXPECT_NE(run.row(23).find("*** No Articles ***"), std::string::npos) << run.dump();
    EXPECT_NE(run.row(0).find("Group Selection (1)"), std::string::npos) << run.dump();
}

// The percent key has no command here. The session must go on after the message, or q would not
// end it with status 0.
TEST(SelectionPage, UnknownKey) {
    Spool spool(three_groups, "misc.test:\n");
    Session run = run_keys(spool, 24, 80, {"%", "q"});
    EXPECT_EQ(run.result.status, 0);
    EXPECT_NE(run.row(23).find("Bad command.  Type 'h' for help."), std::string::npos);
}

// 25 groups on 18 rows: list_rows is 10 with the mini menu rows kept free.
TEST(SelectionPage, PagesOfTenWithFullPageScrolling) {
    // With 18 rows the last row is 17, and the mini menu layout leaves 17 - 7 = 10 rows for the
    // list. The 25 groups therefore make pages 1-10, 11-20 and 21-25.
    std::string newsrc;
    std::string groups = numbered_groups(25, &newsrc);
    Spool spool(groups, newsrc.c_str());
    struct Case {
        std::vector<std::string> keys;
        int first_shown, last_shown, cursor;
        bool end_shown;
    } cases[] = {
        {{}, 1, 10, 1, false},
        {{" "}, 11, 20, 11, false},
        {{" ", " "}, 21, 25, 21, true},
        {{" ", " ", " "}, 21, 25, 25, true},        // from 21 to the last
        {{" ", " ", " ", " "}, 1, 10, 1, false},    // and on to the first
        {{"b"}, 21, 25, 25, true},                  // page up from the first wraps
        {{"k"}, 21, 25, 25, true},
        {{"$"}, 21, 25, 25, true},
        {{"$", "j"}, 1, 10, 1, false},
        {{"j", "j", "\033[H"}, 1, 10, 1, false},    // Home
        {{"7", "\033"}, 1, 10, 1, false},           // ESC leaves the cursor alone
    };
    // Each case is a new session on the same spool, so the cursor starts at entry 1 again. This
    // works because the keys used only move about and leave the newsrc as it was.
    for (const Case &c : cases) {
        std::vector<std::string> keys = c.keys;
        keys.push_back("q");
        Session run = run_keys(spool, 18, 80, keys);
        // The final q is common to all cases, so the trace names the key before it.
        SCOPED_TRACE(keys.size() > 1 ? keys[keys.size() - 2] : "start");
        EXPECT_EQ(atoi(run.row(2).c_str() + 3), c.first_shown) << run.dump();
        // Entry first_shown sits on row 2. For entries 21 to 25 the last one is on row 2 + 25 - 21
        // = 6, and row 7 must be blank, which catches rows left over from a fuller page.
        int last_row = 2 + c.last_shown - c.first_shown;
        EXPECT_EQ(atoi(run.row(last_row).c_str() + 3), c.last_shown) << run.dump();
        EXPECT_EQ(run.row(last_row + 1), "") << run.dump();
        EXPECT_EQ(cursor_entry(run), c.cursor) << run.dump();
        EXPECT_EQ(run.row(17).find("*** End of Groups ***") != std::string::npos, c.end_shown)
            << run.dump();
    }
}

// The arguments of click are button, column and row. Entry 1 is on row 2, so a click on row 4
// selects entry 3. The ten entries end on row 11, so row 12 is already below them. Button 2 on row
// 5 both selects entry 4 and opens it.
TEST(SelectionPage, MouseMovesPagesAndEnters) {
    std::string newsrc;
    std::string groups = numbered_groups(25, &newsrc);
    Spool spool(groups, newsrc.c_str());
    Session run = run_keys(spool, 18, 80, {click(0, 10, 4), "q"});
    EXPECT_EQ(cursor_entry(run), 3) << run.dump();
    run = run_keys(spool, 18, 80, {click(0, 10, 12), "q"});   // below the list: page down
    EXPECT_EQ(cursor_entry(run), 11) << run.dump();
    run = run_keys(spool, 18, 80, {click(2, 10, 5), WAIT, "Q"});
    EXPECT_NE(run.row(0).find("test.g04 ("), std::string::npos) << run.dump();
}

// Passed to run_keys by the half-page test, so that its sessions scroll by half a page.
void half_page_scrolling() { full_page_scroll = false; }

TEST(SelectionPage, HalfPageScrollingMovesInPlaceThenRedraws) {
    std::string newsrc;
    std::string groups = numbered_groups(25, &newsrc);
    Spool spool(groups, newsrc.c_str());
    // Titles are counted in the raw output because the screen model keeps just the final picture.
    // A second title there means that the page was drawn again.
    auto titles = [](const Session &run) {
        return level_test::occurrences(run.result.output, "Group Selection (25)");
    };
    // Half of the ten list rows is 5. The first space moves from entry 1 to 6, which is still
    // visible, so no redraw is needed. The second goes from 6 to 11, past the page, and the page
    // is redrawn with 11 at the top.
    Session run = run_keys(spool, 18, 80, {" ", "q"}, half_page_scrolling);
    EXPECT_EQ(cursor_entry(run), 6);
    EXPECT_EQ(titles(run), 1u);   // moved in place
    run = run_keys(spool, 18, 80, {" ", " ", "q"}, half_page_scrolling);
    EXPECT_EQ(cursor_entry(run), 11);
    EXPECT_EQ(titles(run), 2u);
    EXPECT_EQ(atoi(run.row(2).c_str() + 3), 11) << run.dump();
}

// Entry 7 is beyond the five groups, so the number is cut to 5. The group's own title then shows
// that test.g05 was the one opened.
TEST(SelectionPage, NumberPromptIsLimitedToTheList) {
    std::string newsrc;
    std::string groups = numbered_groups(5, &newsrc);
    Spool spool(groups, newsrc.c_str());
    Session run = run_keys(spool, 24, 80, {"7", "\r", WAIT, "Q"});
    EXPECT_NE(run.row(0).find("test.g05 (1T 1A 0K 0H R)"), std::string::npos) << run.dump();
}

// Accepting extends the read range from 1 to 1-4, blanks the unread count and moves the cursor on
// to the next group. The second spool checks that answering n leaves the file exactly as it was.
TEST(SelectionPage, CatchUpAsksAndWritesTheNewsrc) {
    Spool spool(three_groups, "comp.lang.c: 1\nmisc.test:\n");
    Session run = run_keys(spool, 24, 80, {"c", "y", "q"});
    EXPECT_EQ(spool.newsrc(), "comp.lang.c: 1-4\nmisc.test:\n");
    EXPECT_EQ(run.row(2), "       1        comp.lang.c  The C language") << run.dump();
    EXPECT_EQ(cursor_entry(run), 2);

    Spool declined(three_groups, "comp.lang.c: 1\nmisc.test:\n");
    run_keys(declined, 24, 80, {"c", "n", "q"});
    EXPECT_EQ(declined.newsrc(), "comp.lang.c: 1\nmisc.test:\n");
}

// Passed to run_keys so that the command acts at once; the key lists that use it hold no "y"
// answer.
void no_confirm() { confirm_action = false; }

// The capital C catches up and then looks for the next group with unread articles. From entry 1 it
// passes over alt.empty and lands on entry 3. The second session starts from the newsrc left by
// the first and catches up the last group, so the search finds nothing.
TEST(SelectionPage, CatchUpAndNextWithoutConfirmation) {
    std::string groups = std::string(three_groups) + "group misc.two y Two\narticle Two | bob\narticle Three | bob\n";
    Spool spool(groups, "comp.lang.c: 1\nalt.empty:\nmisc.two:\n");
    Session run = run_keys(spool, 24, 80, {"C", "q"}, no_confirm);
    EXPECT_EQ(cursor_entry(run), 3) << run.dump();   // alt.empty has nothing unread
    EXPECT_EQ(spool.newsrc(), "comp.lang.c: 1-4\nalt.empty:\nmisc.two:\n");
    run = run_keys(spool, 24, 80, {"j", "j", "C", "q"}, no_confirm);
    EXPECT_NE(run.row(23).find("No more groups to read"), std::string::npos) << run.dump();
    EXPECT_EQ(spool.newsrc(), "comp.lang.c: 1-4\nalt.empty:\nmisc.two: 1-2\n");
}

// Unsubscribing changes just the ":" to "!" and keeps the read range 1, so a later subscribe gets
// it back. The row stays on the page with a "u" mark until the next session. The sessions share
// one spool, so their order matters.
TEST(SelectionPage, SubscribeAndUnsubscribe) {
    Spool spool(three_groups, "comp.lang.c: 1\nmisc.test:\n");
    Session run = run_keys(spool, 24, 80, {"u", "q"});
    EXPECT_EQ(spool.newsrc(), "comp.lang.c! 1\nmisc.test:\n");
    EXPECT_EQ(run.row(2).substr(0, 4), "  u ");
    EXPECT_NE(run.row(23).find("Unsubscribed from comp.lang.c"), std::string::npos);
    EXPECT_EQ(cursor_entry(run), 2);
    run = run_keys(spool, 24, 80, {"s", "q"});   // comp.lang.c is no longer listed
    EXPECT_NE(run.row(0).find("Group Selection (1)"), std::string::npos) << run.dump();
    EXPECT_EQ(spool.newsrc(), "comp.lang.c! 1\nmisc.test:\n");
    // The unsubscribed group is off the page at the start; y brings it in so that s can act on it.
    run = run_keys(spool, 24, 80, {"y", "s", "q"});
    EXPECT_NE(run.row(23).find("Subscribed to comp.lang.c"), std::string::npos) << run.dump();
    EXPECT_EQ(spool.newsrc(), "comp.lang.c: 1\nmisc.test:\n");
}

// The pattern comp.* matches three groups, two of them subscribed already, and the count is of
// matches, not of changes. The y before it puts comp.c on the page. A pattern without a match must
// leave the file alone, which the last comparison also covers.
TEST(SelectionPage, PatternSubscriptionCountsEveryMatch) {
    const char *groups =
        "group comp.a y A\narticle x | a\ngroup comp.b y B\narticle x | a\n"
        "group comp.c y C\narticle x | a\ngroup misc.d y D\narticle x | a\n";
    Spool spool(groups, "comp.a:\ncomp.b:\ncomp.c! \nmisc.d:\n");
    Session run = run_keys(spool, 24, 80, {"y", "S", "comp.*\r", "q"});
    EXPECT_NE(run.row(23).find("subscribed to 3 groups"), std::string::npos) << run.dump();
    EXPECT_EQ(spool.newsrc(), "comp.a:\ncomp.b:\ncomp.c: \nmisc.d:\n");
    run = run_keys(spool, 24, 80, {"U", "alt.*\r", "q"});
    EXPECT_NE(run.row(23).find("No match"), std::string::npos) << run.dump();
    run = run_keys(spool, 24, 80, {"U", "*.d\r", "q"});
    EXPECT_NE(run.row(23).find("unsubscribed from 1 groups"), std::string::npos) << run.dump();
    EXPECT_EQ(spool.newsrc(), "comp.a:\ncomp.b:\ncomp.c: \nmisc.d!\n");
}

// At the position prompt "$" stands for the end of the list. The cursor follows the moved group:
// test.g01 goes to entry 4, on screen row 5. In the second session j reaches test.g03, and moving
// it to 1 pushes test.g02 down.
TEST(SelectionPage, MoveGroupWithinTheNewsrc) {
    std::string newsrc;
    std::string groups = numbered_groups(4, &newsrc);
    Spool spool(groups, newsrc.c_str());
    Session run = run_keys(spool, 24, 80, {"m", "$\r", "q"});
    EXPECT_EQ(spool.newsrc(), "test.g02:\ntest.g03:\ntest.g04:\ntest.g01:\n");
    EXPECT_EQ(cursor_entry(run), 4);
    EXPECT_NE(run.row(5).find("test.g01"), std::string::npos) << run.dump();
    run = run_keys(spool, 24, 80, {"j", "m", "1\r", "q"});
    EXPECT_EQ(spool.newsrc(), "test.g03:\ntest.g02:\ntest.g04:\ntest.g01:\n");
    EXPECT_EQ(cursor_entry(run), 1);
}

// The first y adds the two groups that the newsrc lacks, marked "u" after the subscribed one. The
// second y takes them out again. Looking at them must not write them to the newsrc.
TEST(SelectionPage, YankInAndOut) {
    Spool spool(three_groups, "misc.test:\n");
    Session run = run_keys(spool, 24, 80, {"y", "q"});
    EXPECT_NE(run.row(23).find("Added 2 groups"), std::string::npos) << run.dump();
    EXPECT_NE(run.row(0).find("Group Selection (3)"), std::string::npos);
    EXPECT_EQ(run.row(3).substr(0, 4), "  u ");
    run = run_keys(spool, 24, 80, {"y", "y", "q"});
    EXPECT_NE(run.row(0).find("Group Selection (1)"), std::string::npos) << run.dump();
    EXPECT_EQ(cursor_entry(run), 1);
    EXPECT_EQ(spool.newsrc(), "misc.test:\n");
}

// An unknown name gives an error. The next name is typed with a leading blank, which must be
// ignored, and the following "1" answers the question about the position, putting the group ahead
// of misc.test.
TEST(SelectionPage, GotoGroup) {
    Spool spool(three_groups, "misc.test:\n");
    Session run = run_keys(spool, 24, 80, {"g", "no.such\r", "q"});
    EXPECT_NE(run.row(23).find("Group no.such not found in active file"), std::string::npos)
        << run.dump();
    // An unsubscribed group is subscribed and placed where the user says.
    run = run_keys(spool, 24, 80, {"g", " comp.lang.c\r", "1\r", "q"});
    EXPECT_EQ(spool.newsrc(), "comp.lang.c:\nmisc.test:\n");
    EXPECT_EQ(cursor_entry(run), 1);
    EXPECT_NE(run.row(2).find("comp.lang.c"), std::string::npos) << run.dump();
}

// Control-K deletes the group after a confirming y. The deleted entry was the last, so the cursor
// has to fall back to entry 1. The undelete runs in a second session, so the removed line and its
// range must outlast the first. Its new place in the file is left open by searching for the line.
TEST(SelectionPage, DeleteAndUndelete) {
    Spool spool(three_groups, "misc.test:\ncomp.lang.c: 1\n");
    Session run = run_keys(spool, 24, 80, {"$", "\013", "y", "q"});
    EXPECT_NE(run.row(23).find("Group comp.lang.c deleted"), std::string::npos) << run.dump();
    EXPECT_EQ(cursor_entry(run), 1);
    EXPECT_EQ(spool.newsrc(), "misc.test:\n");
    run = run_keys(spool, 24, 80, {"Z", "q"});
    EXPECT_NE(run.row(23).find("Group undeleted"), std::string::npos) << run.dump();
    EXPECT_NE(spool.newsrc().find("comp.lang.c: 1\n"), std::string::npos);
}

// Control-R asks first: n keeps the range 1-4, and y empties it while the group stays subscribed.
TEST(SelectionPage, ResetMarksEverythingUnread) {
    Spool spool(three_groups, "comp.lang.c: 1-4\n");
    run_keys(spool, 24, 80, {"\022", "n", "q"});
    EXPECT_EQ(spool.newsrc(), "comp.lang.c: 1-4\n");
    Session run = run_keys(spool, 24, 80, {"\022", "y", "q"});
    EXPECT_EQ(spool.newsrc(), "comp.lang.c:\n");
}

// All four articles were read, so the count goes from blank to 4. It ends in column 13, and the
// name begins in column 16.
TEST(SelectionPage, MarkGroupUnread) {
    Spool spool(three_groups, "comp.lang.c: 1-4\n");
    Session run = run_keys(spool, 24, 80, {"z", "q"});
    EXPECT_EQ(run.row(2).substr(0, 16), "       1     4  ") << run.dump();
}

// With everything in comp.lang.c read, misc.test is the one group left, and the title adds R to
// the count to show the filter is on.
TEST(SelectionPage, ToggleUnreadGroupsOnly) {
    Spool spool(three_groups, "comp.lang.c: 1-4\nmisc.test:\n");
    Session run = run_keys(spool, 24, 80, {"r", "q"});
    EXPECT_NE(run.row(0).find("Group Selection (1 R)"), std::string::npos) << run.dump();
    EXPECT_NE(run.row(2).find("misc.test"), std::string::npos);
}

// Narrow and wide screens: every row fits in columns - 1 characters.
TEST(SelectionPage, RowsFitNarrowAndWideScreens) {
    const char *groups =
        "group comp.sources.a.very.long.group.name.that.goes.on y A description that is long\n"
        "article x | a\n"
        "group misc.b y B\narticle x | a\n";
    // The long name has 48 characters and starts in column 16, so it cannot fit in 40 columns and
    // has to be cut there.
    Spool spool(groups, "comp.sources.a.very.long.group.name.that.goes.on:\nmisc.b:\n");
    for (auto [rows, cols] : {std::pair{12, 40}, {24, 80}, {60, 200}}) {
        Session run = run_keys(spool, rows, cols, {"q"});
        SCOPED_TRACE(cols);
        EXPECT_NE(run.row(0).find("Group Selection (2)"), std::string::npos) << run.dump();
        std::string first = run.row(2), second = run.row(3);
        // An index of at most columns - 2 means at most columns - 1 characters: at width 40 the
        // last one may stand in column 38. This keeps the row out of the final column.
        EXPECT_LE(static_cast<int>(run.screen.rows[2].find_last_not_of(' ')), cols - 2);
        // The number and count keep their columns at each width; shortening affects just the name
        // and description after them.
        EXPECT_EQ(first.substr(0, 16), "       1     1  ");
        EXPECT_EQ(second.substr(0, 22), "       2     1  misc.b");
        EXPECT_NE(first.find("comp.sources.a"), std::string::npos) << run.dump();
    }
}

}  // namespace
