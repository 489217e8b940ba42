// The article check: every error and warning it gives, each on a prepared
// file, with the exact text the user sees and the verdict.

#include "post/check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/runmode.h"
#include "core/tables.h"

namespace {

// Joins the names g1 to gn with commas and no spaces, since a space in the Newsgroups line is an
// error: 3 gives "g1,g2,g3". Zero or less gives an empty string.
std::string group_list(int n) {
    std::string list;
    for (int i = 1; i <= n; ++i)
        list += (i > 1 ? "," : "") + std::string("g") + std::to_string(i);
    return list;
}

struct check_case {
    const char *what;
    std::string article;
    // 1 accepts the article, even when warnings were printed; 0 refuses it.
    int result;
    std::string expected;   // everything it prints
};

// Gives each test a two-group table and a scratch file of its own. The table is global state, so
// it is rebuilt before and released after each test.
class Check : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init_tables(); }
    void SetUp() override {
        plain_output = 1;
        // init_tables runs once for the whole suite, but TearDown releases the group table after
        // each test, so a later test may have to grow it again.
        if (group_table == nullptr) {
            group_capacity = INITIAL_GROUP_CAPACITY;
            grow_group_table();
        }
        group_count = 0;
        clear_group_hash();
        // The null description is deliberate: comp.lang.c must be listed with nothing after its
        // tab.
        const char *names[][2] = {{"misc.test", "Testing"}, {"comp.lang.c", nullptr}};
        for (auto &n : names) {
            group_table[group_count].name = must_strdup(n[0]);
            group_table[group_count].description = n[1] ? must_strdup(n[1]) : nullptr;
            // The hash is given only the row's index, so the name must be in the row first. The
            // count goes up after the old value is passed: misc.test is row 0, comp.lang.c row 1.
            add_group_hash(group_count++);
        }
        // A writable array, because mkstemp replaces the X's in place. Only the name is kept;
        // run() reopens the file by it.
        char name[] = "/tmp/kivcheck.XXXXXX";
        int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        path_ = name;
    }
    void TearDown() override {
        unlink(path_.c_str());
        free_group_table();
    }
    // Runs the check on text: the result and what it printed.
    int run(const std::string &text, std::string &output) {
        // The unnamed stream is destroyed at the end of this statement, so the text is flushed and
        // the file closed before check_article opens it. Opening also truncates, so nothing of the
        // previous case remains.
        std::ofstream(path_, std::ios::binary) << text;
        testing::internal::CaptureStderr();
        int result = check_article(path_.c_str());
        output = testing::internal::GetCapturedStderr();
        return result;
    }
    std::string path_;
};

const std::string ok_tail = "Your article will be posted to the following newsgroup:\n  misc.test\tTesting\n";

TEST_F(Check, FindingsAndVerdicts) {
    // 68 digits, a tab that moves to column 72, and 8 letters reach column 80, yet the string has
    // only 77 bytes: counting bytes would miss the 78-column limit. The expected warning pads the
    // line to 100 bytes, here with 23 spaces.
    const std::string long_line = "12345678901234567890123456789012345678901234567890123456789012345678\tabcdefgh";
    // The expected text of a refused article has no group listing, while an accepted one has it
    // after any long-line warning. The heading's singular or plural is part of the exact match:
    // the double comma leaves one name, hence ok_tail.
    const check_case cases[] = {
        {"a good article", "Subject: s\nNewsgroups: misc.test\n\nbody\n", 1, ok_tail},
        {"blank first line stops the header; Subject and Newsgroups errors follow",
         "\nSubject: s\nNewsgroups: misc.test\n", 0,
         "Error: Article starts with blank line instead of header\n\n"
         "Error: the \"Subject:\" line is missing from the articles header.\n\n"
         "Error: the \"Newsgroups:\" line is missing from the articles header.\n\n"},
        {"missing colon", "Subject: s\nNewsgroups: misc.test\nKeywords\n\nbody\n", 0,
         "Error: Header on line 3 does not have a colon after the header name:\nKeywords\n\n"},
        {"missing space", "Subject:s\nNewsgroups: misc.test\n\nbody\n", 0,
         "Error: Header on line 1 does not have a space after the colon:\nSubject:s\n\n"},
        {"a From line is refused even when all else is right",
         "Subject: s\nNewsgroups: misc.test\nFrom: me@example.org\n\nbody\n", 0,
         "Error on line 3: \"From:\" header not allowed (it will be added for you)\n"},
        {"a lower-case subject does not count",
         "subject: s\nNewsgroups: misc.test\n\nbody\n", 0,
         "Error: the \"Subject:\" line is missing from the articles header.\n\n"},
        {"spaces in Newsgroups", "Subject: s\nNewsgroups: misc.test, comp.lang.c\n\nbody\n", 0,
         "Error: the \"Newsgroups:\" line has spaces in it that MUST be removed. The\n"
         "only allowable space is the one separating the colon (:) from the contents.\n"
         "Use a comma (,) to separate multiple newsgroup names.\n\n"},
        {"an empty Newsgroups line", "Subject: s\nNewsgroups: \n\nbody\n", 0,
         "Error: the \"Newsgroups:\" line lists no newsgroups.\n\n"},
        {"two names: both listed, the one without description with an empty one",
         "Subject: s\nNewsgroups: misc.test,comp.lang.c\n\nbody\n", 1,
         "Your article will be posted to the following newsgroups:\n  misc.test\tTesting\n"
         "  comp.lang.c\t\n"},
        {"a double comma ends the list", "Subject: s\nNewsgroups: misc.test,,comp.lang.c\n\nbody\n", 1,
         ok_tail},
        {"a tab at column 70 makes 80 columns: a warning only",
         "Subject: s\nNewsgroups: misc.test\n\nshort\n" + long_line + "\n" + long_line + "x\n", 1,
         "Warning: posting exceeds 78 columns.  Line 5 is the first long one:\n" + long_line +
             std::string(100 - long_line.size(), ' ') + "\n\n" + ok_tail},
        {"no blank line after the header", "Subject: s\nNewsgroups: misc.test\n", 0,
         "Error: No blank line found after header.\n\n"},
        {"an unknown group is a warning", "Subject: s\nNewsgroups: no.such.group\n\nbody\n", 1,
         "Your article will be posted to the following newsgroup:\n"
         "Warning: \"no.such.group\" is not a valid newsgroup at this site!\n\n"},
        {"continuation lines are skipped",
         "Subject: s\n  continued without colon\nNewsgroups: misc.test\n\nbody\n", 1, ok_tail},
    };
    // All cases share one fixture, hence one file and one group table. EXPECT lets the remaining
    // cases run after a mismatch, and the trace names the case that failed.
    for (const check_case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string output;
        EXPECT_EQ(run(c.article, output), c.result);
        EXPECT_EQ(output, c.expected);
    }
}

// None of these names is in the table, so each one looked up gives a warning without changing the
// verdict. A warning for g20 and none for g21 places the cut exactly after the twentieth name.
TEST_F(Check, TwentyOneGroupsListOnlyTwenty) {
    std::string output;
    EXPECT_EQ(run("Subject: s\nNewsgroups: " + group_list(21) + "\n\nbody\n", output), 1);
    EXPECT_NE(output.find("\"g20\" is not a valid"), std::string::npos);
    EXPECT_EQ(output.find("\"g21\""), std::string::npos);
    EXPECT_NE(output.find("following newsgroups:\n"), std::string::npos);
}

TEST_F(Check, UnreadableFile) {
    std::string output;
    // Removes the file SetUp made, so the open fails. The second unlink in TearDown then fails
    // too, and its result is ignored.
    unlink(path_.c_str());
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(check_article(path_.c_str()), 0);
    // Both streams are joined, so the test holds whichever of them carries the message.
    output = testing::internal::GetCapturedStderr() + testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("Can't open " + path_), std::string::npos) << output;
}

}  // namespace
