// The article pager on a pseudo-terminal, reached the way the reader
// reaches it: selection page, group index, then an article.  The checks
// read the screen model and the newsrc left behind.  Articles that are not
// what a generator writes (long lines, NUL bytes, CR LF, no body, ...)
// replace spool files after the spool was built; the overview still lists
// them, so the group loads as usual.

#include "screen/page.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "articles/load.h"
#include "core/tables.h"
#include "level_fixture.h"
#include "page_fixture.h"
#include "core/options.h"
#include "screen/thread.h"
#include "sources/access.h"
#include "message_line.h"

using level_test::Session;
using level_test::Spool;
using level_test::run_keys;

namespace {

constexpr int ROWS = 24;
constexpr int COLS = 80;

/* Child settings */

void plain_settings() { page_test::reading_settings(); }

void last_line_settings() {
    plain_settings();
    show_last_line_prev_page = true;
}

void no_tab_unread_settings() {
    plain_settings();
    tab_goto_next_unread = false;
}

// Article 1 of comp.lang.c disappears once the group has been loaded (the
// kill rules run right after the articles are listed).
bool remove_after_listing(int) {
    std::string path = std::string(spool_dir) + "/comp/lang/c/1";
    remove(path.c_str());
    return false;
}

void vanish_settings() {
    plain_settings();
    apply_kill_rules_hook = remove_after_listing;
}

/* The parent's side */

std::string root_of(const Spool &spool) {
    std::string home = spool.home();
    return home.substr(0, home.size() - 5);
}

std::string article_path(const Spool &spool, const std::string &group_dir, int number) {
    return root_of(spool) + "/news/spool/" + group_dir + "/" + std::to_string(number);
}

void replace_article(const Spool &spool, const std::string &group_dir, int number,
                     const std::string &text) {
    FILE *fp = fopen(article_path(spool, group_dir, number).c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    fwrite(text.data(), 1, text.size(), fp);
    fclose(fp);
}

// A header with the generator's fields, then body.
std::string article(const std::string &subject, const std::string &body,
                    const std::string &extra_headers = "") {
    return "Path: demo.example!not-for-mail\n"
           "From: Alice Liddell <alice@example.org>\n"
           "Newsgroups: comp.lang.c\n"
           "Subject: " + subject + "\n"
           "Date: Tue, 01 Dec 2026 08:00:00 +0000\n"
           "Message-ID: <1.alice@demo.example>\n" +
           extra_headers + "\n" + body;
}

std::string numbered_lines(int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i)
        text += "line " + std::to_string(i) + "\n";
    return text;
}

Session read(const Spool &spool, const std::vector<std::string> &keys,
             void (*settings)() = plain_settings) {
    return run_keys(spool, ROWS, COLS, keys, settings);
}

std::string dump_of(const Session &run) { return run.dump(); }

const char *const one_thread =
    "author alice Alice Liddell <alice@example.org>\n"
    "group comp.lang.c y The C language\n"
    "body 30\n"
    "thread Pointer arithmetic | alice bob carol\n";

// A spool of one_thread whose root article's file is text; the reader
// opens the root and types keys.
// newsrc, when given, receives the newsrc left behind.
Session read_root(const std::string &text, std::vector<std::string> keys,
                  void (*settings)() = plain_settings, std::string *newsrc = nullptr) {
    Spool spool(one_thread, "comp.lang.c:\n");
    if (!spool.built())
        ADD_FAILURE() << "spool not built";
    replace_article(spool, "comp/lang/c", 1, text);
    keys.insert(keys.begin(), {"\r", "\r"});
    keys.push_back("Q");
    Session run = read(spool, keys, settings);
    if (newsrc != nullptr)
        *newsrc = spool.newsrc();
    return run;
}

/* The first page, the header block and the percentage */

TEST(PagerPage, HeaderBlockBodyAndPercentage) {
    Spool spool(one_thread, "comp.lang.c:\n");
    ASSERT_TRUE(spool.built());
    std::string text = article("Pointer arithmetic", numbered_lines(1, 30),
                               "Organization: Wonderland Ltd\nLines: 30\n");
    replace_article(spool, "comp/lang/c", 1, text);
    Session run = read(spool, {"\r", "\r", "Q"});
    ASSERT_EQ(run.result.status, 0) << run.result.output;

    std::string row0 = run.row(0);
    EXPECT_EQ(row0.find("Tue, 01 Dec 2026 08:00:00"), 0u) << dump_of(run);
    EXPECT_EQ(row0.find("comp.lang.c"), static_cast<size_t>((COLS - 11) / 2));
    EXPECT_EQ(row0.substr(COLS - 20), "Thread    1 of    1");
    std::string row1 = run.row(1);
    EXPECT_EQ(row1.find("Lines 30  "), 0u);
    size_t subject_col = (COLS - 18) / 2 - 2;
    EXPECT_EQ(row1.find("Pointer arithmetic"), subject_col);
    EXPECT_TRUE(run.inverse_at(1, static_cast<int>(subject_col)));
    EXPECT_EQ(row1.substr(COLS - 20), "2 Responses");
    std::string org = "Alice Liddell at Wonderland Ltd";
    EXPECT_EQ(run.row(2), "alice@example.org" +
                              std::string(COLS - 1 - 17 - org.size(), ' ') + org);
    EXPECT_EQ(run.row(3), "");
    // 19 body lines on 24 rows without the mini menu.
    for (int i = 1; i <= 19; ++i)
        EXPECT_EQ(run.row(3 + i), "line " + std::to_string(i)) << dump_of(run);
    EXPECT_EQ(run.row(23).find("line"), std::string::npos);
    size_t header_length = text.find("\n\n") + 2;
    long position = static_cast<long>(header_length + numbered_lines(1, 19).size());
    char more[96];
    snprintf(more, sizeof more, "--More--(%ld%%) [%ld/%zu]", position * 100 / (long)text.size(),
             position, text.size());
    EXPECT_EQ(run.row(23), std::string(COLS - strlen(more), ' ') + more) << dump_of(run);
    EXPECT_TRUE(run.inverse_at(23, COLS - 1));
}

TEST(PagerPage, SecondPageAndEndMarkers) {
    Session run = read_root(article("Pointer arithmetic", numbered_lines(1, 30)), {" "});
    EXPECT_EQ(run.row(0), "Thread 1 of 1 (page 2):  Pointer arithmetic") << dump_of(run);
    EXPECT_EQ(run.row(1), "");
    EXPECT_EQ(run.row(2), "line 20");
    EXPECT_EQ(run.row(12), "line 30");
    EXPECT_EQ(run.row(23), std::string(COLS - 20, ' ') + "-- Next response --");
    EXPECT_TRUE(run.inverse_at(23, COLS - 20));

    // The last article of the thread, on a response's continuation page.
    Spool spool(one_thread, "comp.lang.c:\n");
    ASSERT_TRUE(spool.built());
    replace_article(spool, "comp/lang/c", 3, article("Re: Pointer arithmetic",
                                                     numbered_lines(1, 30)));
    run = read(spool, {"\r", "\r", ">", " ", "Q"});
    EXPECT_EQ(run.row(0), "Thread 1 of 1, Resp 2/2 (page 2):  Re: Pointer arithmetic")
        << dump_of(run);
    EXPECT_EQ(run.row(23), std::string(COLS - 20, ' ') + "-- Last response --");
}

TEST(PagerPage, PagingBackAndBeginning) {
    const std::string text = article("Pointer arithmetic", numbered_lines(1, 60));
    Session run = read_root(text, {" ", " ", "b"});
    EXPECT_EQ(run.row(0), "Thread 1 of 1 (page 2):  Pointer arithmetic") << dump_of(run);
    EXPECT_EQ(run.row(2), "line 20");
    run = read_root(text, {"b"});
    EXPECT_EQ(run.row(23), "*** Beginning of article ***") << dump_of(run);
    // Last page, then first page again.
    run = read_root(text, {"G"});
    EXPECT_EQ(run.row(0), "Thread 1 of 1 (page 3):  Pointer arithmetic") << dump_of(run);
    EXPECT_EQ(run.row(2), "line 41");
    EXPECT_EQ(run.row(21), "line 60");
    EXPECT_NE(run.row(23).find("-- Next response --"), std::string::npos);
    run = read_root(text, {"G", "g"});
    EXPECT_EQ(run.row(4), "line 1") << dump_of(run);
}

TEST(PagerPage, LastLineOfPreviousPageRepeated) {
    Session run =
        read_root(article("Pointer arithmetic", numbered_lines(1, 60)), {" "}, last_line_settings);
    EXPECT_EQ(run.row(2), "line 19") << dump_of(run);
    EXPECT_TRUE(run.inverse_at(2, 0));
    EXPECT_EQ(run.row(3), "line 20");
    EXPECT_FALSE(run.inverse_at(3, 0));
}

TEST(PagerPage, FullHeaderShowsRawHeaderLines) {
    Session run = read_root(article("Pointer arithmetic", numbered_lines(1, 5)), {"\010"});
    EXPECT_EQ(run.row(4), "Path: demo.example!not-for-mail") << dump_of(run);
    EXPECT_EQ(run.row(10), "");
    EXPECT_EQ(run.row(11), "line 1");
}

/* Body line formatting and rot-13 */

TEST(PagerText, BodyLineFormatting) {
    struct Case {
        const char *name;
        std::string body;
        std::vector<std::string> rows;   // rows 4, 5, ... of the first page
    };
    const Case cases[] = {
        {"overstrike", "a\bb\n_\bu_\bn\n", {"b", "un"}},
        {"tab after three", "abc\tX\n", {"abc     X"}},
        {"control byte", std::string("x\001y\n"), {"x^Ay"}},
        {"backspace first", "\bz\n", {"^Hz"}},
        {"form feed ends the page", "one\n\ftwo\nthree\n", {"one", "^Ltwo", ""}},
        // A line that just fills the line buffer keeps its own line end.
        {"line of 1023 bytes", std::string(1023, 'z') + "\nnext\n", {std::string(COLS, 'z'), "next"}},
        {"CR LF after 1023 bytes", std::string(1023, 'z') + "\r\nnext\n",
         {std::string(COLS, 'z'), "next"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Session run = read_root(article("Pointer arithmetic", c.body), {});
        for (size_t i = 0; i < c.rows.size(); ++i)
            EXPECT_EQ(run.row(4 + static_cast<int>(i)), c.rows[i]) << dump_of(run);
    }
}

TEST(PagerText, Rot13Toggles) {
    const std::string text = article("Pointer arithmetic", "Uryyb, 123 jbeyq!\n");
    Session run = read_root(text, {"%"});
    EXPECT_EQ(run.row(4), "Hello, 123 world!") << dump_of(run);
    EXPECT_EQ(run.row(23), "Toggled rot13 encoding");
    run = read_root(text, {"%", "d"});
    EXPECT_EQ(run.row(4), "Uryyb, 123 jbeyq!") << dump_of(run);
}

/* Messy articles */

TEST(PagerMessy, ShownOrReportedWithoutBreakingTheScreen) {
    const std::string long_line(5000, 'x');
    const std::string huge_header = "X-Junk: " + std::string(9000, 'j') + "\n";
    const std::string page1 = "Thread 1 of 1 (page ";
    struct Case {
        const char *name;
        std::string text;                 // the whole article file
        std::vector<std::string> keys;    // typed in the pager
        // row, text expected in it; row -1: anywhere in the output
        std::vector<std::pair<int, std::string>> rows;
        void (*settings)() = plain_settings;
    };
    const Case cases[] = {
        // The first 1023 characters fill 13 rows; the rest waits for the next page.
        {"very long line", article("Pointer arithmetic", long_line + "\nafter\n"), {},
         {{1, "Lines"}, {4, std::string(COLS, 'x')}, {23, "--More--(23%) [1221/"}}},
        {"very long line, next page", article("Pointer arithmetic", "top\n" + long_line + "\n"),
         {" "}, {{0, page1 + "2)"}, {2, std::string(COLS, 'x')}}},
        {"no body", article("Pointer arithmetic", ""), {},
         {{1, "Lines"}, {4, ""}, {23, "-- Next response --"}}},
        {"only a header", "From: Alice Liddell <alice@example.org>\nSubject: Header only\n", {},
         {{1, "Header only"}, {4, ""}, {23, "-- Next response --"}}},
        {"header over the buffer",
         article("Pointer arithmetic", "body after a long header\n", huge_header), {},
         {{1, "Lines"}, {4, "body after a long header"}}},
        {"NUL bytes", article("Pointer arithmetic", std::string("a\0b\n", 4)), {},
         {{1, "Lines"}, {4, "a^@b"}}},
        {"CR LF line ends",
         "From: Alice Liddell <alice@example.org>\r\nSubject: Carriage returns\r\n\r\n"
         "first\r\nsecond\r\n",
         {}, {{1, "Carriage returns"}, {4, "first"}, {5, "second"}}},
        // Read as Windows-1252; the plain terminal of the test shows "?".
        {"8-bit and invalid UTF-8", article("Pointer arithmetic", "caf\xe9 \xff\xfe ok\n"), {},
         {{1, "Lines"}, {4, "caf? ?? ok"}}},
        // 19 lines on the first page and 21 on each later one: line 100000
        // is on page 4762, past the 1000 remembered page starts.
        {"100,000 lines", article("Pointer arithmetic", numbered_lines(1, 100000)),
         {"G", "b", "G"},
         {{0, page1 + "4762)"}, {2, "line 99980"}, {22, "line 100000"},
          {23, "-- Next response --"}}},
        // Gone since the group was loaded: reported, and back on the index.
        {"vanished file", article("Pointer arithmetic", "gone\n"), {},
         {{0, "comp.lang.c (1T"}, {-1, "Article 1 unavailable"}}, vanish_settings},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string newsrc;
        Session run = read_root(c.text, c.keys, c.settings, &newsrc);
        EXPECT_EQ(run.result.status, 0) << run.result.output;
        for (const auto &[row, want] : c.rows) {
            const std::string &text = row < 0 ? run.result.output : run.row(row);
            EXPECT_NE(text.find(want), std::string::npos) << "row " << row << "\n" << dump_of(run);
        }
        // Every one of them is read now.
        EXPECT_NE(newsrc.find("comp.lang.c: 1\n"), std::string::npos) << newsrc;
    }
}

/* Moving through the group */

const char *const two_threads =
    "group comp.lang.c y The C language\n"
    "body 3\n"
    "thread Pointer arithmetic | alice bob carol\n"
    "thread Arrays | dave erin\n"
    "group misc.test y Testing\n"
    "article Other group | frank\n";

// The subject on row 1 of the pager.
std::string subject_shown(const Session &run) {
    std::string row = run.row(1);
    size_t start = row.find_first_not_of(' ', row.find("Lines") + 8);
    size_t end = row.find("  ", start);
    return start == std::string::npos ? "" : row.substr(start, end - start);
}

TEST(PagerMoves, KeysTable) {
    struct Case {
        const char *name;
        std::vector<std::string> keys;   // after entering the group and opening thread 1
        std::string subject;             // shown at the end ("" when not in the pager)
        std::string message;             // on the last row, or ""
    };
    const Case cases[] = {
        {"n goes to the next response", {"n"}, "Re: Pointer arithmetic", ""},
        {"Return goes to the next thread", {"\r"}, "Arrays", ""},
        {"Space at the end goes on", {" "}, "Re: Pointer arithmetic", ""},
        {"> goes to the last of the thread", {">", "3"}, "", ""},
        {"number prompt", {"2", "\r"}, "Re: Pointer arithmetic", ""},
        {"< goes back to the root", {">", "<"}, "Pointer arithmetic", ""},
        {"- goes to the last one", {"\r", "-"}, "Pointer arithmetic", ""},
        {"no last message", {"-"}, "Pointer arithmetic", "No last message"},
        {"P at the start", {"P"}, "Pointer arithmetic", "No previous unread article"},
        {"N skips read ones", {"n", "n", "p", "p", "N"}, "Arrays", ""},
        {"z marks unread", {"z"}, "Pointer arithmetic", "Article marked as unread"},
        {"t tags", {"t"}, "Pointer arithmetic", "Tagged article"},
        {"t twice untags", {"t", "t"}, "Pointer arithmetic", "Untagged article"},
        {"unknown key", {"`"}, "Pointer arithmetic", "Bad command.  Type 'h' for help."},
        {"missing command", {"s"}, "Pointer arithmetic", "Bad command.  Type 'h' for help."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Spool spool(two_threads, "comp.lang.c:\nmisc.test:\n");
        ASSERT_TRUE(spool.built());
        std::vector<std::string> keys = {"\r", "\r"};
        keys.insert(keys.end(), c.keys.begin(), c.keys.end());
        if (std::string(c.name) == "> goes to the last of the thread")
            keys = {"\r", "\r", ">"};
        keys.push_back("Q");
        Session run = read(spool, keys);
        if (std::string(c.name) == "> goes to the last of the thread") {
            EXPECT_NE(run.row(1).find("Respno   2 of   2"), std::string::npos) << dump_of(run);
        } else if (!c.subject.empty()) {
            EXPECT_EQ(subject_shown(run), c.subject) << dump_of(run);
        }
        if (!c.message.empty()) {
            EXPECT_NE(run.row(23).find(c.message), std::string::npos) << dump_of(run);
        }
    }
}

TEST(PagerMoves, PreviousOnTheFirstArticleReturnsToTheIndex) {
    Spool spool(two_threads, "comp.lang.c:\nmisc.test:\n");
    ASSERT_TRUE(spool.built());
    Session run = read(spool, {"\r", "\r", "p", "Q"});
    EXPECT_NE(run.row(0).find("comp.lang.c (2T"), std::string::npos) << dump_of(run);
    EXPECT_TRUE(run.inverse_at(2, 5)) << dump_of(run);   // the cursor on thread 1
}

TEST(PagerMoves, SpaceReadsTheGroupInOrderAndMarksExactlyThoseRead) {
    Spool spool(two_threads, "comp.lang.c:\nmisc.test:\n");
    ASSERT_TRUE(spool.built());
    // Three articles of thread 1, then the first of thread 2; q back to the index.
    Session run = read(spool, {"\r", "\r", " ", " ", " ", "q", "q", "q"});
    EXPECT_EQ(run.result.status, 0) << run.result.output;
    EXPECT_NE(spool.newsrc().find("comp.lang.c: 1-4\n"), std::string::npos) << spool.newsrc();
    EXPECT_NE(spool.newsrc().find("misc.test:"), std::string::npos) << spool.newsrc();
}

TEST(PagerMoves, TabFollowsUnreadArticlesIntoTheNextGroup) {
    Spool spool(two_threads, "comp.lang.c: 2\nmisc.test:\n");
    ASSERT_TRUE(spool.built());
    // From the index, Tab reads 1, 3, 4, 5 (2 is read) and returns to the
    // index, whose Tab moves on to misc.test; the next Tab opens its article.
    Session run = read(spool, {"\r", "\t", "\t", "\t", "\t", "\t", "\t", "\t", "Q"});
    EXPECT_EQ(subject_shown(run), "Other group") << dump_of(run);
    EXPECT_NE(run.row(0).find("misc.test"), std::string::npos) << dump_of(run);
    EXPECT_NE(spool.newsrc().find("comp.lang.c: 1-5\n"), std::string::npos) << spool.newsrc();
}

TEST(PagerMoves, TabPagesFirstWhenAskedTo) {
    const std::string text = article("Pointer arithmetic", numbered_lines(1, 30));
    Session run = read_root(text, {"\t"}, no_tab_unread_settings);
    EXPECT_EQ(run.row(0), "Thread 1 of 1 (page 2):  Pointer arithmetic") << dump_of(run);
    run = read_root(text, {"\t", "\t"}, no_tab_unread_settings);
    EXPECT_EQ(subject_shown(run), "Re: Pointer arithmetic") << dump_of(run);
}

TEST(PagerMoves, CatchUpMarksAllAndEntersTheNextGroup) {
    Spool spool(two_threads, "comp.lang.c:\nmisc.test:\n");
    ASSERT_TRUE(spool.built());
    Session run = read(spool, {"\r", "\r", "C", "y", "Q"});
    EXPECT_NE(run.row(0).find("misc.test"), std::string::npos) << dump_of(run);
    EXPECT_NE(spool.newsrc().find("comp.lang.c: 1-5\n"), std::string::npos) << spool.newsrc();
}

TEST(PagerMoves, KillThreadGoesToTheNextUnread) {
    Spool spool(two_threads, "comp.lang.c:\nmisc.test:\n");
    ASSERT_TRUE(spool.built());
    Session run = read(spool, {"\r", "\r", "K", "Q"});
    EXPECT_EQ(subject_shown(run), "Arrays") << dump_of(run);
    EXPECT_NE(spool.newsrc().find("comp.lang.c: 1-4\n"), std::string::npos) << spool.newsrc();
}

TEST(PagerMoves, ReturningArticleRaisesTheHotCount) {
    Spool spool("group comp.lang.c y The C language\narticle Lonely | alice\n", "comp.lang.c:\n");
    ASSERT_TRUE(spool.built());
    // Select the thread on the index, read it, z, back to the index.
    Session run = read(spool, {"\r", "*", "\r", "z", "q", "Q"});
    EXPECT_NE(run.row(0).find(" 1H"), std::string::npos) << dump_of(run);
    EXPECT_EQ(run.row(2).substr(0, 9), "     1  -") << dump_of(run);   // the return mark
}

/* MIME articles */

TEST(PagerMime, HtmlShownAsItsTextWithoutAQuestion) {
    std::string html;
    for (int i = 1; i <= 30; ++i)
        html += "<p>line " + std::to_string(i) + "</p>\n";
    Session run = read_root(
        article("Pointer arithmetic", html,
                "Mime-Version: 1.0\nContent-Type: Text/HTML; charset=us-ascii\n"),
        {});
    EXPECT_EQ(run.result.output.find("(y/n)"), std::string::npos);
    EXPECT_EQ(run.row(4), "line 1") << dump_of(run);
    EXPECT_EQ(run.row(22), "line 19");
    EXPECT_EQ(run.row(0).find("Tue, 01 Dec 2026"), 0u);
    EXPECT_NE(run.row(23).find("--More--("), std::string::npos);
}

}  // namespace
