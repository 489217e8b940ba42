// Thread navigation over hand-made threads, and the thread page on a
// pseudo-terminal: its rows and keys over hand-made threads, and reached
// from the index page of a generated spool.

#include "screen/thread.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/process.h"
#include "core/runmode.h"
#include "core/tables.h"
#include "level_fixture.h"
#include "page_fixture.h"
#include "core/options.h"
#include "screen/group.h"
#include "screen/page.h"
#include "screen/terminal.h"
#include "message_line.h"

using level_test::Session;
using level_test::Spool;
using level_test::click;
using level_test::run_keys;

namespace {

// Expectations further down depend on this size: the footer is looked for on row 23, the last one,
// and at column 29, because its 21 characters centred in 80 columns start at (80 - 21) / 2.
constexpr int ROWS = 24;
constexpr int COLS = 80;

// One article of a hand-made group: its thread, status and flags.
struct Art {
    // Thread numbers must first appear in the order 0, 1, 2 and so on. make_group sets a thread's
    // base only when its number first appears, so a skipped number would leave its thread_base
    // entry unset.
    int thread;
    int status = ART_UNREAD;
    bool selected = false;
    // An absent article is first chained like any other and then has its thread_next replaced by
    // ART_ABSENT, so articles listed after it in the same thread can't be reached from the root.
    bool absent = false;
    // Null stands for the default address that make_group fills in.
    const char *from = nullptr;
};

// Hand-made groups live in fixed arrays, so that a child that sets up the
// real tables (the spool cases) leaves nothing behind.
article_rec hand_articles[64];
// Both arrays have 64 entries and make_group does not check the size, so a hand-made group may
// hold at most 64 articles.
int hand_bases[64];

// Fills art_table and thread_base: articles in order, each thread's
// articles chained in the order given.
void make_group(const std::vector<Art> &arts) {
    // The globals are pointed at the fixed arrays on each call, so a test may call this again to
    // replace the group that its fixture built.
    art_table = hand_articles;
    thread_base = hand_bases;
    top = 0;
    top_base = 0;
    // Holds the index of the latest article of each thread, which is the one the next article of
    // that thread is linked from. Its size is also the number of threads met so far.
    std::vector<int> last;
    for (size_t i = 0; i < arts.size(); ++i) {
        article_rec &a = art_table[i];
        memset(&a, 0, sizeof a);
        a.number = static_cast<int32_t>(i + 1);
        a.subject = intern_string("Knots");
        a.from = intern_string(arts[i].from ? arts[i].from : "someone@example.org");
        a.date = 0;
        // The line count differs per article, 10 for the first, 11 for the second, which lets the
        // page tests tell rows apart by their bracketed number.
        a.lines = static_cast<int>(10 + i);
        a.status = static_cast<unsigned>(arts[i].status);
        a.selected = arts[i].selected;
        a.thread_next = -1;
        int t = arts[i].thread;
        // A thread number not met before makes this article a root: it becomes the thread's base
        // and top_base grows to cover it. Otherwise the article is linked behind the latest one of
        // its thread and flagged as a reply.
        if (t >= static_cast<int>(last.size())) {
            last.resize(t + 1, -1);
            thread_base[t] = static_cast<int>(i);
            top_base = t + 1;
        } else {
            art_table[last[t]].thread_next = static_cast<int>(i);
            a.in_thread = 1;
        }
        last[t] = static_cast<int>(i);
        ++top;
    }
    // This needs a pass of its own after all links are made. Set in the loop above, ART_ABSENT
    // would be overwritten as soon as a later article of the same thread was linked behind this
    // one.
    for (size_t i = 0; i < arts.size(); ++i)
        if (arts[i].absent)
            art_table[i].thread_next = ART_ABSENT;   // absent entries end their chain
}

/* Navigation */

class Navigation : public ::testing::Test {
  protected:
    void SetUp() override {
        plain_output = 1;
        // thread 0: 0 1 2, thread 1: 3, thread 2: 4 5
        make_group({{0}, {0}, {0}, {1}, {2}, {2}});
    }
    // Sets statuses from article 0 on. Articles beyond the end of the list keep what they had, so
    // three values change thread 0 and leave the other two threads unread.
    void set_status(std::initializer_list<int> statuses) {
        int i = 0;
        for (int s : statuses)
            art_table[i++].status = static_cast<unsigned>(s);
    }
};

TEST_F(Navigation, PositionsAndThreads) {
    struct Case {
        int article, thread, position;
    };
    for (const Case &c : {Case{0, 0, 0}, Case{2, 0, 2}, Case{3, 1, 0}, Case{5, 2, 1}}) {
        EXPECT_EQ(which_thread(c.article), c.thread) << c.article;
        EXPECT_EQ(which_response(c.article), c.position) << c.article;
    }
    // The root is not counted as a response: thread 0 has three articles and two responses, and
    // the lone article of thread 1 gives 0.
    EXPECT_EQ(num_of_responses(0), 2);
    EXPECT_EQ(num_of_responses(1), 0);
    EXPECT_EQ(choose_response(0, 1), 1);
    EXPECT_EQ(choose_response(0, 9), 2);   // past the end: the last one
    EXPECT_EQ(choose_response(2, -1), 4);  // the root
}

TEST_F(Navigation, NextAndPrevious) {
    std::vector<int> forward, backward;
    // The walk crosses from one thread to the next, from 2 to 3 and from 3 to 4, and a negative
    // result ends it after the last article.
    for (int i = 0; i >= 0; i = next_response(i))
        forward.push_back(i);
    for (int i = 5; i >= 0; i = prev_response(i))
        backward.push_back(i);
    EXPECT_EQ(forward, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(backward, (std::vector<int>{5, 4, 3, 2, 1, 0}));
    // The result is the root article of the following thread, not a thread number: article 1 is in
    // thread 0, and thread 1 starts at article 3.
    EXPECT_EQ(next_thread(1), 3);
    EXPECT_EQ(next_thread(5), -1);
    EXPECT_EQ(prev_response(4), 3);   // a root: the last of the thread before
    EXPECT_EQ(next_unread(-1), -1);   // "none" in, "none" out, without a message
}

TEST_F(Navigation, UnreadSearches) {
    struct Case {
        const char *name;
        std::vector<int> statuses;
        int from;
        // Both searches start from the same article. The forward one wraps, so from 3 it finds the
        // unread article 1, while the backward one gives -1 once it has passed article 0.
        int next, prev;
    };
    const int R = ART_READ, U = ART_UNREAD, W = ART_WILL_RETURN;
    const Case cases[] = {
        {"starts at the article itself", {U, U, U, U, U, U}, 2, 2, 2},
        {"wraps to the first unread", {R, U, R, R, R, R}, 3, 1, 1},
        {"nothing unread", {R, R, R, R, R, R}, 2, -1, -1},
        {"returning counts forward only", {R, R, R, W, R, R}, 5, 3, -1},
        {"previous does not wrap", {R, R, R, R, U, U}, 1, 4, -1},
        {"from the first article", {R, R, U, R, R, R}, 0, 2, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t i = 0; i < c.statuses.size(); ++i)
            art_table[i].status = static_cast<unsigned>(c.statuses[i]);
        EXPECT_EQ(next_unread(c.from), c.next);
        EXPECT_EQ(prev_unread(c.from), c.prev);
    }
}

TEST_F(Navigation, AbsentArticlesAreSkipped) {
    make_group({{0}, {0, ART_UNREAD, false, true}, {1, ART_READ}});
    // Article 0 is unread by default. Once it is read, the absent article 1 is the only unread
    // entry left, so a result of -1 shows that it was passed over.
    art_table[0].status = ART_READ;
    EXPECT_EQ(next_unread(0), -1);
    EXPECT_EQ(prev_unread(2), -1);
}

TEST_F(Navigation, StatsAndMarks) {
    set_status({ART_UNREAD, ART_WILL_RETURN, ART_READ});
    art_table[0].selected = 1;
    art_table[1].selected = 1;
    int counts[6];
    char mark = 0;
    EXPECT_EQ(thread_stats(0, counts, &mark), 3);
    // The leading 3 is the length of the thread, and the 2 agrees with its two selected articles,
    // one unread and one to return to.
    EXPECT_EQ(std::vector<int>(counts, counts + 6), (std::vector<int>{3, 1, 1, 2, 1, 1}));
    EXPECT_EQ(mark, hot_art_mark);
    // An article that will return counts as unread here, so articles 0 and 1 make 2.
    EXPECT_EQ(thread_unread_count(0), 2);
    struct Case {
        std::vector<int> statuses;
        char mark;
    };
    // The selections have to go first, since the selected mark was chosen above even though the
    // thread also had unread and returning articles.
    art_table[0].selected = art_table[1].selected = 0;
    for (const Case &c : {Case{{ART_UNREAD, ART_READ, ART_READ}, unread_art_mark},
                          Case{{ART_READ, ART_WILL_RETURN, ART_READ}, return_art_mark},
                          Case{{ART_READ, ART_READ, ART_READ}, ' '}}) {
        for (int i = 0; i < 3; ++i)
            art_table[i].status = static_cast<unsigned>(c.statuses[i]);
        // A null counts array is accepted when only the mark is wanted.
        thread_stats(0, nullptr, &mark);
        EXPECT_EQ(mark, c.mark);
    }
}

TEST_F(Navigation, ArticleInNoThreadIsReported) {
    make_group({{0}, {0}});
    art_table[1].thread_next = -1;
    // Article 0 is the only base, so cutting its link leaves article 1 out of reach of any chain
    // that which_thread could follow.
    art_table[0].thread_next = -1;   // article 1 is in no chain now
    testing::internal::CaptureStderr();
    EXPECT_EQ(which_thread(1), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't find base article 1\n");
}

/* The thread page over hand-made threads */

struct LevelRun {
    pty_test::Result result;
    pty_test::Screen screen{ROWS, COLS};
    std::string row(int r) const { return screen.text(r); }
    std::string dump() const {
        std::string all;
        for (int r = 0; r < ROWS; ++r)
            all += screen.text(r) + "\n";
        return all;
    }
};

std::vector<Art> level_arts;    // the group the child builds
bool level_start_unread = true; // start_at_unread for the child

// Child: the hand-made group, the screen, thread 0's page; then reports
// the level's result and the marks.
int run_level() {
    // run_level takes no arguments, so the group and the starting mode reach it through level_arts
    // and level_start_unread, which run_thread_page sets beforehand.
    strcpy(program_name, "kiv");
    plain_output = 1;
    set_option_defaults("/tmp");
    beginner_level = false;
    make_group(level_arts);
    if (!setup_screen())
        return 3;
    init_screen();
    plain_output = 0;
    author_mode = 2;
    // Has to follow setup_screen, as the widths are worked out from the real screen's columns.
    update_index_widths(columns);
    index_point = 0;
    start_at_unread = level_start_unread;
    // Counting starts at zero even when the group already holds selected articles, so the reported
    // value shows only what the keys on this page added or removed.
    hot_count = 0;
    pty_test::ready();
    int result = thread_level(thread_base[0], "comp.lang.c", "comp/lang/c");
    std::string marks;
    // Builds one word per article: a status letter, a star if selected, and the tag number if
    // there is one. "U1" is an unread article tagged first, "R*" a read one that is selected.
    // Indexing "RUW" relies on the numeric values of the status constants.
    for (int i = 0; i < top; ++i)
        marks += "RUW"[art_table[i].status] + std::string(art_table[i].selected ? "*" : "") +
                 (art_table[i].tag_order ? std::to_string(art_table[i].tag_order) : "") + " ";
    pty_test::report("result %d cursor %d hot %d marks %s", result, thread_cursor, hot_count,
                     marks.c_str());
    end_win();
    return 0;
}

LevelRun run_thread_page(const std::vector<Art> &arts, const std::vector<std::string> &keys,
                         bool start_unread = true) {
    // These globals must be set before pty_test::run starts run_level, which reads them to build
    // its group.
    level_arts = arts;
    level_start_unread = start_unread;
    std::vector<pty_test::Step> steps;
    for (const std::string &k : keys)
        steps.push_back({k});
    LevelRun run;
    run.result = pty_test::run(ROWS, COLS, {"TERM=xterm", "LINES", "COLUMNS", "TERMCAP", "TERMINFO"},
                               steps, run_level);
    // The rows are taken from the picture as it was before the page was left, so tests can still
    // check them after the final key has ended the level.
    run.screen = page_test::before_leaving(run.result.output, ROWS, COLS);
    return run;
}

const std::vector<Art> three = {{0, ART_UNREAD, false, false, "ann@example.org"},
                                {0, ART_UNREAD, false, false, "ben@example.org"},
                                {0, ART_UNREAD, false, false, "cid@example.org"}};

TEST(ThreadPage, RowsAndTitle) {
    LevelRun run = run_thread_page(three, {"q"});
    EXPECT_NE(run.result.report.find("result 1 cursor 0"), std::string::npos) << run.result.report;
    EXPECT_NE(run.row(0).find("Thread (Knots)"), std::string::npos) << run.dump();
    // "  %4d%3s  [%s]  " then the author column, 45 + 18 - 8 + 5 wide.
    EXPECT_EQ(run.row(2), "     0  +  [  10]  ann@example.org") << run.dump();
    EXPECT_EQ(run.row(3), "     1  +  [  11]  ben@example.org");
    EXPECT_EQ(run.row(4), "     2  +  [  12]  cid@example.org");
    EXPECT_EQ(run.row(23).find("*** End of Thread ***"), 29u) << run.dump();
    // The root is on screen row 2, below the title, so a thread position p is drawn on row p + 2.
    EXPECT_TRUE(run.screen.inverse_cells[2][0] == 'i');   // the cursor on the root
}

TEST(ThreadPage, KeysTable) {
    const int R = ART_READ;
    struct Case {
        const char *name;
        std::vector<Art> arts;
        std::vector<std::string> keys;
        std::string report;    // expected in the child's report
        std::string message;   // on the last row, or ""
    };
    // With nothing unread the cursor starts on the last article, so in the z case "j" wraps to the
    // root and z acts there, giving "U* R* R" and raising hot_count to 1.
    const std::vector<Art> read_two_selected = {{0, R, true}, {0, R, true}, {0, R}};
    // Some cases rely on keys that also move the cursor. In "tag and untag", the two t keys tag
    // articles 0 and 1 and leave the cursor on 2, k goes back to 1, and the last t removes that
    // tag, so only "U1" remains. Mouse rows count from the top of the screen: row 3 is position 1.
    const Case cases[] = {
        {"down, down, down wraps", three, {"j", "j", "j", "q"}, "result 1 cursor 0", ""},
        {"up wraps", three, {"k", "q"}, "result 1 cursor 2", ""},
        {"end and home", three, {"$", "q"}, "result 1 cursor 2", ""},
        {"number prompt", three, {"2", "\r", "q"}, "result 1 cursor 2", ""},
        {"number limited", three, {"9", "\r", "q"}, "result 1 cursor 2", ""},
        {"select moves down", three, {"*", "q"}, "cursor 1 hot 0 marks U* U U", ""},
        {"flip selection", three, {"*", "k", ".", "q"}, "marks U U U", ""},
        {"flip all", three, {"@", "q"}, "marks U* U* U*", ""},
        {"deselect all", three, {"@", "~", "q"}, "marks U U U", ""},
        {"tag and untag", three, {"t", "t", "k", "t", "q"}, "marks U1 U U ", "Untagged article"},
        {"z on a read selected one", read_two_selected, {"j", "z", "q"}, "hot 1 marks U* R* R",
         "Article marked as unread"},
        {"Z raises hot by the selected read ones", read_two_selected, {"Z", "q"},
         "hot 2 marks U* U* U", "Thread marked as unread"},
        {"K marks all read and leaves", three, {"K"}, "result 1 cursor 0 hot 0 marks R R R", ""},
        {"c asks first", three, {"c", "n", "q"}, "result 1 cursor 0 hot 0 marks U U U", ""},
        {"c confirmed", three, {"c", "y"}, "marks R R R", ""},
        {"Q quits", three, {"Q"}, "result -2", ""},
        {"unknown key", three, {"~", "#", "q"}, "result 1", "Bad command.  Type 'h' for help."},
        {"mouse on a row moves there", three, {click(0, 10, 3), "q"}, "result 1 cursor 1", ""},
        {"mouse on the title pages up", three, {click(0, 10, 0), "q"}, "result 1 cursor 2", ""},
        {"mouse below the list pages down", three, {click(0, 10, 3), click(0, 10, 5), "q"},
         "result 1 cursor 2", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LevelRun run = run_thread_page(c.arts, c.keys);
        // The expected text is only a part of the report, so each case names just the fields it
        // cares about.
        EXPECT_NE(run.result.report.find(c.report), std::string::npos) << run.result.report;
        if (!c.message.empty()) {
            // Searches everything the child wrote rather than the final screen, because keys sent
            // after the message may already have cleared it.
            EXPECT_NE(run.result.output.find(c.message), std::string::npos) << run.dump();
        }
    }
}

TEST(ThreadPage, SingleArticleThread) {
    LevelRun run = run_thread_page({{0}}, {"1", "q"});
    EXPECT_EQ(run.row(2).substr(0, 9), "     0  +") << run.dump();
    EXPECT_EQ(run.row(3), "");
    EXPECT_NE(run.result.output.find("No responses"), std::string::npos);
    // The number key must be refused before any prompt appears, as there is no response to choose.
    EXPECT_EQ(run.result.output.find("Read article> "), std::string::npos);
}

TEST(ThreadPage, StartsAtTheFirstUnread) {
    const int R = ART_READ, U = ART_UNREAD;
    LevelRun run = run_thread_page({{0, R}, {0, U}, {0, U}}, {"q"});
    EXPECT_NE(run.result.report.find("cursor 1"), std::string::npos) << run.result.report;
    // With start_at_unread off, the same thread opens on its last article instead of the first
    // unread one.
    run = run_thread_page({{0, R}, {0, U}, {0, U}}, {"q"}, false);
    EXPECT_NE(run.result.report.find("cursor 2"), std::string::npos) << run.result.report;
    // The first unread one is absent: it is marked read, the cursor stays last.
    run = run_thread_page({{0, R}, {0, R}, {0, U, false, true}}, {"q"});
    EXPECT_NE(run.result.report.find("cursor 2 hot 0 marks R R R"), std::string::npos)
        << run.result.report;
}

/* Reached from the index page of a spool */

const char *const one_thread =
    "author alice Alice Liddell <alice@example.org>\n"
    "group comp.lang.c y The C language\n"
    "body 3\n"
    "thread Pointer arithmetic | alice bob carol\n"
    "thread Arrays | dave\n";

TEST(ThreadFromIndex, ListsResponsesAndOpensTheChosenOne) {
    Spool spool(one_thread, "comp.lang.c:\n");
    ASSERT_TRUE(spool.built());
    // Return opens the group, l opens the thread page of the article under the cursor, and Q
    // leaves everything from there.
    Session run = run_keys(spool, ROWS, COLS, {"\r", "l", "Q"}, page_test::reading_settings);
    pty_test::Screen screen = page_test::before_leaving(run.result.output, ROWS, COLS);
    EXPECT_NE(screen.text(0).find("Thread (Pointer arithmetic)"), std::string::npos) << run.dump();
    EXPECT_EQ(screen.text(2).substr(0, 19), "     0  +  [   3]  ");
    EXPECT_NE(screen.text(2).find("Alice Liddell (alice@example.org)"), std::string::npos);
    EXPECT_NE(screen.text(3).find("bob@example.org"), std::string::npos);
    EXPECT_EQ(screen.text(4).substr(0, 9), "     2  +");

    // Down one, open it: the response is shown; q returns to this page.
    run = run_keys(spool, ROWS, COLS, {"\r", "l", "j", "\r", "Q"}, page_test::reading_settings);
    // Position 1 is the first reply; the total of 2 leaves out the root, as num_of_responses does.
    EXPECT_NE(run.row(1).find("Respno   1 of   2"), std::string::npos) << run.dump();
    // Only article 2 is recorded as read: opening a response directly leaves the root and the
    // other reply unread.
    EXPECT_NE(spool.newsrc().find("comp.lang.c: 2\n"), std::string::npos) << spool.newsrc();

    // Tab reads the unread ones from the cursor; the pager's q comes back here.
    run = run_keys(spool, ROWS, COLS, {"\r", "l", "\t", "q", "Q"}, page_test::reading_settings);
    screen = page_test::before_leaving(run.result.output, ROWS, COLS);
    EXPECT_NE(screen.text(0).find("Thread (Pointer arithmetic)"), std::string::npos)
        << run.result.output;
    // The column that held "+" in the first run is blank now, since Tab showed the root and so
    // marked it read.
    EXPECT_EQ(screen.text(2).substr(0, 9), "     0   ") << run.dump();
}

}  // namespace
