// Display cells, cuts between characters and the terminal's character set.

#include "core/textwidth.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The character set is global and one test switches it to ASCII and Latin-1, so UTF-8 is set again
// both before and after each test.
class TextWidth : public ::testing::Test {
protected:
    void SetUp() override { init_terminal_charset("UTF-8"); }
    void TearDown() override { init_terminal_charset("UTF-8"); }
};

TEST_F(TextWidth, CellsOfWideAndCombiningCharacters) {
    struct Case {
        const char *text;
        int cells;
    };
    const Case cases[] = {
        {"abc", 3},
        {"日本語", 6},
        {"e\xcc\x81t\xc3\xa9", 3},          // e + combining acute, t, é
        {"\xf0\x9f\x98\x80!", 3},          // an emoji takes two cells
        {"\xff", 1},                        // a stray byte: one cell
    };
    for (const Case &c : cases)
        EXPECT_EQ(text_cells(c.text), c.cells) << c.text;
}

TEST_F(TextWidth, CutsFallBetweenCharacters) {
    struct Case {
        const char *text;
        int cells;
        const char *kept;
    };
    const Case cases[] = {
        {"abcdef", 4, "abcd"},
        {"日本語", 3, "日"},                          // never half of 本
        {"日本語", 4, "日本"},
        {"ae\xcc\x81x", 2, "ae\xcc\x81"},            // the accent stays with its letter
        {"\xf0\x9f\x98\x80\xf0\x9f\x98\x80", 3, "\xf0\x9f\x98\x80"},
        {"abc", 0, ""},
    };
    for (const Case &c : cases) {
        std::string text = c.text;
        // cut_to_cells returns a number of bytes, not cells: for "日本語" and 3 cells it is 3, the
        // length of 日 alone.
        EXPECT_EQ(text.substr(0, cut_to_cells(text, c.cells)), c.kept) << c.text << " " << c.cells;
    }
    // 日本 fills four cells and 語 would need two more, so one blank makes up the fifth.
    EXPECT_EQ(fit_cells("日本語", 5), "日本 ");     // padded to exactly the cells asked
    EXPECT_EQ(fit_cells("ab", 4), "ab  ");
    EXPECT_EQ(text_cells(fit_cells("\xf0\x9f\x98\x80x", 2)), 2);
}

TEST_F(TextWidth, ControlsAndUnshowableCharacters) {
    EXPECT_EQ(terminal_text("a\x1b[31mb"), "a^[[31mb");
    // The literal is in two parts because a hex escape would otherwise take the 2 as another
    // digit.
    EXPECT_EQ(terminal_text("\xc2\x9b" "2J"), "<9B>2J");
    EXPECT_EQ(terminal_text("ok \xff\xfe"), "ok ??");
    // The name the C library commonly reports for plain ASCII. Each character becomes one question
    // mark, whatever its bytes or cells, so 日本語 shrinks from six cells to three.
    init_terminal_charset("ANSI_X3.4-1968");
    EXPECT_FALSE(terminal_is_utf8);
    EXPECT_EQ(terminal_text("caf\xc3\xa9 日本"), "caf? ??");
    EXPECT_EQ(fit_cells("日本語", 4), "??? ");
    init_terminal_charset("ISO-8859-1");
    EXPECT_EQ(terminal_text("caf\xc3\xa9 日"), "caf\xe9 ?");
}

TEST_F(TextWidth, CopiesKeepWholeCharacters) {
    // Room for four bytes and the NUL. The second é would need bytes five and six, so it is
    // dropped whole; after "abc" only one byte is left for a character of three.
    char buf[5];
    copy_whole_chars(buf, "ab\xc3\xa9\xc3\xa9", sizeof buf);
    EXPECT_STREQ(buf, "ab\xc3\xa9");
    copy_whole_chars(buf, "abc\xe6\x97\xa5", sizeof buf);
    EXPECT_STREQ(buf, "abc");
    copy_whole_chars(buf, "ab", sizeof buf);
    EXPECT_STREQ(buf, "ab");
    EXPECT_TRUE(is_valid_utf8("caf\xc3\xa9"));
    EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));             // overlong
    EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));         // a surrogate
    EXPECT_FALSE(is_valid_utf8("\xe6\x97"));             // cut off
}

}  // namespace
