// The server's spool-directory list lines and their rows on the page.

#include "screen/spooldir.h"

#include <gtest/gtest.h>

#include <string>

#include "core/options.h"
#include "core/tables.h"

namespace {

// The spool-directory list is global, so it is emptied before and after each test. Indexes then
// start at 0, and no entries pass from one test to the next.
class SpooldirList : public ::testing::Test {
protected:
    void SetUp() override {
        // The tables outlast a single test, so they are built just when the list has not been
        // allocated yet.
        if (spooldir_list == nullptr)
            init_tables();
        clear_spooldir_list();
    }
    void TearDown() override { clear_spooldir_list(); }
};

TEST_F(SpooldirList, ListLines) {
    struct Case {
        const char *line;
        bool kept;
        int state;
        const char *alias, *comment;
    };
    const Case cases[] = {
        {"1 archive [Old articles]", true, 1, "archive", "Old articles"},
        {"3 locked", true, 3, "locked", ""},
        {"0 news [Usenet news", true, 0, "news", ""},     // no closing bracket
        {"7 mail.box []", true, 7, "mail.box", ""},
        // Aliases become directory names: nothing that leaves the directory.
        {"2 ../../etc [up]", false, 0, nullptr, nullptr},
        {"2 .. [up]", false, 0, nullptr, nullptr},
        {"2 a/b", false, 0, nullptr, nullptr},
        {"2 ", false, 0, nullptr, nullptr},
        {"2 bell\x07 [x]", false, 0, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // The cases share one growing list. Comparing with the count before the call shows that a
        // refused line adds nothing, not even a partial entry.
        int before = spooldir_count;
        EXPECT_EQ(add_spooldir_line(c.line), c.kept);
        ASSERT_EQ(spooldir_count, before + (c.kept ? 1 : 0));
        if (!c.kept)
            continue;
        // A kept line is appended, so its record is the last one.
        const spooldir_rec &rec = spooldir_list[spooldir_count - 1];
        EXPECT_EQ(rec.spooldir_state, c.state);
        EXPECT_STREQ(rec.spooldir_alias, c.alias);
        EXPECT_STREQ(rec.spooldir_comment, c.comment);
    }
}

// Finding alias99 at index 99 shows that entries keep their order while the storage grows.
TEST_F(SpooldirList, GrowsPastItsFirstCapacity) {
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(add_spooldir_line(("1 alias" + std::to_string(i)).c_str()));
    EXPECT_STREQ(spooldir_list[99].spooldir_alias, "alias99");
}

TEST_F(SpooldirList, PageRows) {
    // The comment carries an escape sequence that would clear the screen if it reached the
    // terminal unchanged.
    ASSERT_TRUE(add_spooldir_line("1 archive [Old \x1b[2J articles]"));
    columns = 60;
    char row[256];
    slow_speed_terminal = false;
    format_spooldir_line(0, row, sizeof row);
    // The server's control bytes are blanked; the text is cut and padded
    // to the width less eleven columns.
    std::string text = "archive           Old  [2J articles";
    // The text field is 60 - 11 = 49 characters wide. The text itself has 35, so 14 blanks follow.
    // The blanked escape byte accounts for the second space after "Old".
    text.resize(49, ' ');
    EXPECT_EQ(std::string(row), "      1  " + text + "\r\n");
    // A slow terminal gets the same text without the padding, which saves sending the blanks.
    slow_speed_terminal = true;
    format_spooldir_line(0, row, sizeof row);
    EXPECT_EQ(std::string(row), "      1  archive           Old  [2J articles\r\n");
    // The option is global and the fixture does not restore it, so the test resets it for those
    // that follow.
    slow_speed_terminal = false;
}

}  // namespace
