// The list-page toolkit: escape-sequence decoding and the "--More--" text.

#include "screen/listpage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "core/runmode.h"
#include "screen/terminal.h"
#include "../core/stdin_feed.h"
#include "message_line.h"

namespace {

// Feeds bytes to standard input for the key decoder.
class KeyInput : public ::testing::Test {
protected:
    // A copy of the original standard input, kept because the tests replace descriptor 0. TearDown
    // puts it back and closes the copy, so later tests read the real input and no descriptor is
    // left open.
    int saved_stdin = -1;
    void SetUp() override { saved_stdin = dup(0); }
    void TearDown() override {
        dup2(saved_stdin, 0);
        close(saved_stdin);
    }
};

TEST_F(KeyInput, EscapeSequences) {
    struct {
        const char *bytes;   // what follows ESC; a '#' after it must stay unread
        int key;
    } cases[] = {
        {"[A", KEYMAP_UP},        {"OA", KEYMAP_UP},         {"[i", KEYMAP_UP},
        {"[B", KEYMAP_DOWN},      {"[D", KEYMAP_LEFT},       {"OC", KEYMAP_RIGHT},
        {"[5~", KEYMAP_PAGE_UP},  {"[I", KEYMAP_PAGE_UP},    {"[v", KEYMAP_PAGE_UP},
        {"[6~", KEYMAP_PAGE_DOWN}, {"[G", KEYMAP_PAGE_DOWN}, {"[U", KEYMAP_PAGE_DOWN},
        {"[H", KEYMAP_HOME},      {"[1~", KEYMAP_HOME},      {"[15x", KEYMAP_HOME},
        {"[150~", KEYMAP_PAGE_UP}, {"[154~", KEYMAP_PAGE_DOWN}, {"[F", KEYMAP_END},
        {"[Y", KEYMAP_END},       {"[4~", KEYMAP_END},       {"Z", KEYMAP_NONE},
        {"[M !!", KEYMAP_MOUSE},
    };
    for (const auto &c : cases) {
        feed_stdin(std::string(c.bytes) + "#");
        EXPECT_EQ(read_escape_sequence(), c.key) << c.bytes;
        // Reading the "#" next proves that the decoder took the whole sequence and nothing beyond
        // it, also for "Z", which maps to no key.
        EXPECT_EQ(read_char(), '#') << c.bytes;
    }
    // The button is sent with 32 added, column and row with 33: '"' is 34, giving 2; '%' is 37,
    // giving 4; '*' is 42, giving 9.
    feed_stdin("[M\"%*");
    EXPECT_EQ(read_escape_sequence(), KEYMAP_MOUSE);
    EXPECT_EQ(mouse_button, 2);
    EXPECT_EQ(mouse_column, 4);
    EXPECT_EQ(mouse_row, 9);
    feed_stdin("[M ");   // cut short by the end of input
    EXPECT_EQ(read_escape_sequence(), KEYMAP_NONE);
    feed_stdin("");
    EXPECT_EQ(read_escape_sequence(), KEYMAP_NONE);
}

TEST(ShowMorePercent, EndsAtTheRightEdge) {
    plain_output = 1;
    list_rows = 20;
    testing::internal::CaptureStdout();
    show_more_percent(50, 200);
    // A total of zero prints nothing, so the captured text is the first call's alone, where 50 of
    // 200 makes 25%.
    show_more_percent(0, 0);   // nothing to show
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "--More--(25%) [50/200]");
    // Without list rows nothing is printed, even for counts that gave a message above.
    list_rows = 0;
    testing::internal::CaptureStdout();
    show_more_percent(50, 200);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
