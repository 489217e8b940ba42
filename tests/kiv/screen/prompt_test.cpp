// The line editor and the prompts, typed into on a pseudo-terminal: each
// case gives the keys, the text the editor returns, and the screen row and
// cursor it leaves.

#include "screen/prompt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/process.h"
#include "core/runmode.h"
#include "core/options.h"
#include "screen/terminal.h"
#include "pty_session.h"
#include "message_line.h"

using pty_test::report;
using pty_test::Result;
using pty_test::Screen;
using pty_test::Step;

namespace {

// Each constant holds one byte, the code of Ctrl plus its letter, so H (octal 010) is also the
// backspace. They are strings rather than chars so that `A + "x"` joins text; a char plus a
// literal would be pointer arithmetic.
const std::string A = "\001", B = "\002", D = "\004", E = "\005", F = "\006", H = "\010",
                  K = "\013", L = "\014", N = "\016", P = "\020", R = "\022", ESC = "\033",
                  DEL = "\177";

constexpr int ROWS = 10;
constexpr int COLS = 80;
constexpr int EDIT_ROW = 5;

const std::vector<std::string> vt100 = {"TERM=vt100", "LINES", "COLUMNS", "TERMINFO",
                                        "TERMCAP"};

// Child: the screen as the interactive levels have it.
bool start_screen() {
    strcpy(program_name, "kiv");
    beginner_level = false;
    if (!setup_screen())
        return false;
    init_screen();
    clear_screen();
    return true;
}

// Child: reports what getline returned: "[text]" or "<null>".
void report_line(const char *text) {
    if (text == nullptr)
        report("<null>");
    else
        report("[%s]", text);
}

std::string repeat(const std::string &text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

// The 70-character text of the scrolling cases: index i holds 'a' + i % 26.
std::string long_text(int length) {
    std::string text;
    for (int i = 0; i < length; ++i)
        text += static_cast<char>('a' + i % 26);
    return text;
}

struct EditCase {
    const char *name;
    const char *prompt;
    const char *initial;
    bool number_only;
    std::string keys;
    std::string result;   // "[text]" or "<null>"
    std::string row;      // the edit row afterwards, trailing blanks cut
    // Screen column counted from 0 and including the prompt: "> abc" with the cursor behind the
    // text gives 2 + 3 = 5.
    int cursor_col;
    int bells;
};

// Runs one table row. The lambda edits on the pseudo-terminal and reports the returned text, then
// the parent rebuilds the screen from the output and compares text, row, cursor and bells. The
// case name goes into each failure message because the cases share these lines.
void run_edit_case(const EditCase &c) {
    Result r = pty_test::run(ROWS, COLS, vt100, {{c.keys}}, [&] {
        if (!start_screen())
            return 2;
        // getline edits on the row where it finds the cursor, so the cursor has to be placed
        // before the call for the checks on EDIT_ROW to hold.
        move_cursor(EDIT_ROW, 0);
        pty_test::ready();
        report_line(line_editor::getline(c.prompt, c.number_only, c.initial));
        return 0;
    });
    Screen screen = pty_test::screen_of(r, ROWS, COLS);
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.report, c.result) << c.name;
    EXPECT_EQ(screen.text(EDIT_ROW), c.row) << c.name;
    // A lone Ctrl-D is the one case that leaves the edit row: the line comes back empty and the
    // cursor stands at column 0 of row 6. Enter and Escape leave it on row 5.
    EXPECT_EQ(screen.row, EDIT_ROW + (c.keys == D ? 1 : 0)) << c.name;
    EXPECT_EQ(screen.col, c.cursor_col) << c.name;
    EXPECT_EQ(screen.bells, c.bells) << c.name;
}

}  // namespace

TEST(PromptTest, GetlineEditing) {
    // Enter moves the cursor behind the text wherever it stood, hence column 5 after `A + "a\r"`.
    // Tab stops count screen columns with the prompt: behind "abc" the first tab adds one blank to
    // reach column 4, x goes there, and the next tab adds three to reach column 8. The number
    // field stops at six digits: from "1", the keys 2a34567 give 123456, with one bell for the 'a'
    // and one for the 7.
    const EditCase cases[] = {
        {"insert", "> ", nullptr, false, "abc\n", "[abc]", "> abc", 5, 0},
        {"insert behind cursor", "> ", nullptr, false, "acd" + B + B + "b\n", "[abcd]",
         "> abcd", 6, 0},
        {"start of line", "> ", nullptr, false, "bc" + A + "a\r", "[abc]", "> abc", 5, 0},
        {"end of line", "> ", nullptr, false, "bc" + A + E + "d\n", "[bcd]", "> bcd", 5, 0},
        {"one right", "> ", nullptr, false, "abc" + A + F + "X\n", "[aXbc]", "> aXbc", 6, 0},
        {"delete left", "> ", nullptr, false, "abx" + DEL + "\n", "[ab]", "> ab", 4, 0},
        {"backspace inside", "> ", nullptr, false, "abc" + B + H + "\n", "[ac]", "> ac", 4, 0},
        {"delete under cursor", "> ", nullptr, false, "abc" + A + D + "\n", "[bc]", "> bc", 4, 0},
        {"kill to end", "> ", nullptr, false, "hello world" + A + repeat(F, 5) + K + "\n",
         "[hello]", "> hello", 7, 0},
        {"bells at the ends", "> ", nullptr, false,
         "ab" + F + K + D + A + B + H + L + R + "\007\n", "[ab]", "> ab", 4, 6},
        {"ctrl-d on empty line", "> ", nullptr, false, D, "[]", ">", 0, 0},
        {"escape abandons", "> ", nullptr, false, "abc" + ESC, "<null>", "> abc", 5, 0},
        {"null prompt", nullptr, nullptr, false, "x\n", "[x]", "x", 1, 0},
        {"initial text", "> ", "init", false, "X\n", "[initX]", "> initX", 7, 0},
        {"tab to multiples of four", "abc", nullptr, false, "\tx\ty\n", "[ x   y]", "abc x   y",
         9, 0},
        {"tab at cursor one", "abc", nullptr, false, "a\tb\n", "[a    b]", "abca    b", 9, 0},
        {"number field", "Num: ", "1", true, "2a34567\n", "[123456]", "Num: 123456", 11, 2},
        {"number field edits", "Num: ", nullptr, true, "12" + DEL + "3\n", "[13]", "Num: 13",
         7, 0},
    };
    for (const EditCase &c : cases)
        run_edit_case(c);
}

TEST(PromptTest, GetlineScrollsLongLines) {
    // Behind a 10-character prompt on 80 columns the text has 70 cells.
    const char *prompt = "0123456789";
    const std::string t = long_text(200);
    const std::string p = prompt;
    // With 69 characters the cursor is at column 79, the last one. The 70th would push it off, so
    // the text moves 30 cells: '$' at column 10 stands for index 30, indexes 31 to 69 follow, and
    // the cursor lands on 10 + 70 - 30 = 50. 200 characters need five such shifts, 150 in all,
    // giving column 60. A line cut on the right shows 68 characters and '$', with the last column
    // blank. Accepting a long line shows its start again and puts the cursor at column 75.
    const EditCase cases[] = {
        {"69 characters fit", prompt, nullptr, false, t.substr(0, 69) + ESC, "<null>",
         p + t.substr(0, 69), 79, 0},
        {"the 70th shifts by 30", prompt, nullptr, false, t.substr(0, 70) + ESC, "<null>",
         p + "$" + t.substr(31, 39), 50, 0},
        {"deleting keeps the shift", prompt, nullptr, false, t.substr(0, 70) + DEL + ESC,
         "<null>", p + "$" + t.substr(31, 38), 49, 0},
        {"back to the start", prompt, nullptr, false, t.substr(0, 70) + A + ESC, "<null>",
         p + t.substr(0, 68) + "$", 10, 0},
        {"accepting shows the start", prompt, nullptr, false, t.substr(0, 70) + "\n",
         "[" + t.substr(0, 70) + "]", p + t.substr(0, 68) + "$", 75, 0},
        {"a long line comes back whole", prompt, nullptr, false, t + ESC + "", "<null>",
         p + "$" + t.substr(151, 49), 60, 0},
        {"long line accepted", prompt, nullptr, false, t + "\n", "[" + t + "]",
         p + t.substr(0, 68) + "$", 75, 0},
        {"editing in the middle of a shifted line", prompt, nullptr, false,
         t.substr(0, 100) + A + repeat(F, 40) + "XYZ" + ESC, "<null>",
         p + t.substr(0, 40) + "XYZ" + t.substr(40, 25) + "$", 53, 0},
    };
    for (const EditCase &c : cases)
        run_edit_case(c);
}

// The blank line is returned but not stored, so the next Ctrl-P finds "two". A recalled line is
// stored again when accepted: after [two] the history is x, one, two, two, and three Ctrl-P reach
// "one". By the last recall it holds x, one, two, two, one, and the fifth Ctrl-P reaches "x".
TEST(PromptTest, GetlineHistory) {
    Result r = pty_test::run(
        ROWS, COLS, vt100,
        {{P + "x\n"},
         {"one\n"},
         {"two\n"},
         {"   \n"},
         {P + "\n"},
         {P + P + P + "\n"},
         {P + N + N + "\n"},
         {repeat(P, 6) + "\n"},
         {ESC}},
        [] {
            if (!start_screen())
                return 2;
            pty_test::ready();
            // The loop has no count; the final Escape makes getline return null, which is reported
            // and ends the child.
            for (;;) {
                move_cursor(EDIT_ROW, 0);
                // The calls share one row, so the text of the previous line must be wiped before
                // the next prompt is drawn.
                clear_to_eol();
                const char *text = line_editor::getline("> ", false, nullptr);
                report_line(text);
                if (text == nullptr)
                    return 0;
            }
        });
    EXPECT_EQ(r.report, "[x][one][two][   ][two][one][][x]<null>");
    // A fresh Ctrl-P, Ctrl-N at the newest slot, and a sixth Ctrl-P over five lines.
    EXPECT_EQ(pty_test::screen_of(r, ROWS, COLS).bells, 3);
}

// Lines l0 to l99 are entered. Of the 100 Ctrl-P that follow, 99 walk back from l99 to l1 and the
// last one rings, because l0 has been dropped.
TEST(PromptTest, GetlineHistoryKeeps99Lines) {
    std::string lines;
    for (int i = 0; i < 100; ++i)
        lines += "l" + std::to_string(i) + "\n";
    Result r = pty_test::run(ROWS, COLS, vt100, {{lines}, {repeat(P, 100) + "\n"}}, [] {
        if (!start_screen())
            return 2;
        pty_test::ready();
        for (int i = 0; i < 100; ++i) {
            move_cursor(EDIT_ROW, 0);
            line_editor::getline("> ", false, nullptr);
        }
        report_line(line_editor::getline("> ", false, nullptr));
        // A separate call, so the indexes are read after the recalled line has been accepted. That
        // was the 101st line, and an index of 1 fits a ring of 100 slots with one kept free.
        report(" %d %d", line_editor::history_last, line_editor::history_pos);
        return 0;
    });
    EXPECT_EQ(r.report, "[l1] 1 1");
    EXPECT_EQ(pty_test::screen_of(r, ROWS, COLS).bells, 1);
}

TEST(PromptTest, GetlineBufferLimit) {
    // 1022 characters are accepted; typing the 1024th ends the program.
    Result fits = pty_test::run(ROWS, COLS, vt100, {{std::string(1022, 'a') + "\n"}}, [] {
        if (!start_screen())
            return 2;
        pty_test::ready();
        report("%zu", strlen(line_editor::getline("> ", false, nullptr)));
        return 0;
    });
    EXPECT_EQ(fits.report, "1022");

    // The 1030 characters have no Enter behind them, so the child can end only through the
    // overflow. Status 1 and the empty report show that getline did not return.
    Result over = pty_test::run(ROWS, COLS, vt100, {{std::string(1030, 'a')}}, [] {
        set_raw(true);  // messages stay plain: no pause
        pty_test::ready();
        line_editor::getline("> ", false, nullptr);
        report("returned");
        return 0;
    });
    EXPECT_EQ(over.status, 1);
    EXPECT_EQ(over.report, "");
    EXPECT_NE(over.output.find("getline: input buffer overflow\r\n"), std::string::npos);
    // The program exits from inside the editor, so this checks that line mode and echo are back as
    // they were before the start; otherwise the user's shell would be left without them.
    EXPECT_EQ(over.end_lflag & (ICANON | ECHO), over.start_lflag & (ICANON | ECHO));

    // Tab stops short of the limit instead of running past it.
    Result tabs = pty_test::run(ROWS, COLS, vt100, {{std::string(1019, 'a') + "\t\t\n"}}, [] {
        set_raw(true);
        pty_test::ready();
        report("%zu", strlen(line_editor::getline("", false, nullptr)));
        return 0;
    });
    EXPECT_EQ(tabs.report, "1022");
}

// Input that ends without a newline counts as accepted: the three characters come back as a line,
// not as null.
TEST(PromptTest, GetlineAtEndOfInput) {
    Result r = pty_test::run(ROWS, COLS, vt100, {}, [] {
        int fds[2];
        if (pipe(fds) != 0 || write(fds[1], "abc", 3) != 3)
            return 2;
        // The child holds the write end itself. Left open, it would keep the pipe from ever
        // reporting end of input, and getline would wait after "abc".
        close(fds[1]);
        dup2(fds[0], 0);
        report_line(line_editor::getline("> ", false, nullptr));
        return 0;
    });
    EXPECT_EQ(r.report, "[abc]");
}

// Enter takes the default. Escape means no even when the default is 'y', and leaves that 'y' on
// the screen. Another key such as 'x' also means no, but is echoed.
TEST(PromptTest, PromptYesNo) {
    struct Case {
        int default_char;
        const char *key;
        bool answer;
        char echo;  // shown in place of the default off the message line
    } cases[] = {
        {'n', "\n", false, 'n'}, {'y', "\n", true, 'y'},   {'n', "Y", true, 'Y'},
        {'y', "\033", false, 'y'}, {'n', "y", true, 'y'}, {'y', "x", false, 'x'},
    };
    for (const Case &c : cases) {
        for (bool on_message_line : {false, true}) {
            int default_char = c.default_char;
            Result r = pty_test::run(ROWS, COLS, vt100, {{c.key}}, [&] {
                if (!start_screen())
                    return 2;
                int row = on_message_line ? last_row : 3;
                pty_test::ready();
                report("%d", prompt_yn(row, "Mark everything read? (y/n): ", default_char));
                return 0;
            });
            std::string what = std::string("default ") + static_cast<char>(c.default_char) +
                               " key " + (c.key[0] == 27 ? "ESC" : c.key);
            EXPECT_EQ(r.report, c.answer ? "1" : "0") << what;
            Screen screen = pty_test::screen_of(r, ROWS, COLS);
            // On the message line the question is wiped after the answer; on another row it stays,
            // with the echoed character behind it.
            if (on_message_line) {
                EXPECT_EQ(screen.text(ROWS - 1), "") << what;
            } else {
                EXPECT_EQ(screen.text(3), std::string("Mark everything read? (y/n): ") + c.echo)
                    << what;
            }
        }
    }
}

// Space flips the value, so three from OFF give ON, and other keys such as 'x' change nothing.
// Escape restores the starting value: one space and Escape from OFF must give OFF, where keeping
// the flip would give ON.
TEST(PromptTest, PromptOnOff) {
    struct Case {
        std::string keys;
        bool start, result;
        const char *shown;
    } cases[] = {
        {" \n", false, true, "ON"},
        {"   \n", false, true, "ON"},
        {"x \n", true, false, "OFF"},
        {"  " + ESC, true, true, "ON"},
        {" " + ESC, false, false, "OFF"},
    };
    for (const Case &c : cases) {
        bool start = c.start;
        Result r = pty_test::run(ROWS, COLS, vt100, {{c.keys}}, [&] {
            if (!start_screen())
                return 2;
            bool value = start;
            move_cursor(4, 0);
            // The menu row is drawn first, as prompt_on_off works on an existing entry. "ON " is
            // padded to the width of "OFF" so that either word covers the other.
            printf("1. Draw arrow      : %s", value ? "ON " : "OFF");
            pty_test::ready();
            prompt_on_off(4, 0, &value, "Use -> instead of a highlighted bar", "1. Draw arrow      : ");
            report("%d", value);
            return 0;
        });
        EXPECT_EQ(r.report, c.result ? "1" : "0") << c.keys;
        Screen screen = pty_test::screen_of(r, ROWS, COLS);
        EXPECT_EQ(screen.text(4), std::string("1. Draw arrow      : ") + c.shown) << c.keys;
        // The help text is centred on the third row from the bottom: 35 characters on 80 columns
        // leave (80 - 35) / 2 = 22 blanks in front.
        EXPECT_EQ(screen.text(ROWS - 3), std::string(22, ' ') + "Use -> instead of a highlighted bar");
    }
}

TEST(PromptTest, PromptsAroundTheEditor) {
    Result r = pty_test::run(
        ROWS, COLS, vt100,
        {{"comp.lang.c\n"}, {ESC}, {"2\n"}, {ESC}, {DEL + "\n"},
         {DEL + DEL + DEL + "new\n"}, {"x" + ESC}, {"k"}},
        [] {
            if (!start_screen())
                return 2;
            // Static, so that the hook lambdas can count without capturing anything. The eight
            // prompts below must each stop and resume the alarm once, including those left with
            // Escape.
            static int stops, resumes;
            stop_alarm_hook = [] { ++stops; };
            resume_alarm_hook = [] { ++resumes; };
            pty_test::ready();
            // The old content shows that prompt_string does not offer it for editing: the first
            // answer has no "junk" in front, and Escape leaves the buffer empty.
            char text[line_editor::LINE_SIZE] = "junk";
            bool ok = prompt_string("Goto newsgroup []> ", text);
            report("%d[%s] ", ok, text);
            ok = prompt_string("Goto newsgroup []> ", text);
            report("%d[%s] ", ok, text);
            // The character given is the start of the number: '4' and a typed 2 make 42. Escape
            // gives -1, and deleting the 4 before Enter gives 0.
            report("%d ", prompt_num('4', "Select group> "));
            report("%d ", prompt_num('4', "Select group> "));
            report("%d ", prompt_num('4', "Select group> "));
            char value[line_editor::LINE_SIZE] = "old";
            move_cursor(3, 0);
            printf("Printer : %s", value);
            // The current value is offered for editing, so three deletes remove "old" before "new"
            // is typed. Column 10 is the width of "Printer : ".
            ok = prompt_menu_string(3, 10, value);
            report("%d[%s] ", ok, value);
            ok = prompt_menu_string(3, 10, value);
            report("%d[%s] ", ok, value);
            continue_prompt();
            report("%d %d", stops, resumes);
            return 0;
        });
    EXPECT_EQ(r.report, "1[comp.lang.c] 0[] 42 -1 0 1[new] 0[new] 8 8");
    Screen screen = pty_test::screen_of(r, ROWS, COLS);
    // Escape left value at "new", but the abandoned 'x' is still on the screen; the prompt does
    // not redraw the old text.
    EXPECT_EQ(screen.text(3), "Printer : newx");
    EXPECT_EQ(screen.text(ROWS - 1), std::string(24, ' ') + "-- Press any key to continue --");
    EXPECT_EQ(screen.row, ROWS - 1);
    EXPECT_EQ(screen.col, 0);
}

TEST(PromptTest, PromptsAtEndOfInput) {
    // No prompt waits for ever once input has ended; a yes/no question is
    // answered no.
    Result r = pty_test::run(ROWS, COLS, vt100, {}, [] {
        if (!start_screen())
            return 2;
        int fds[2];
        if (pipe(fds) != 0)
            return 3;
        // With the write end closed and nothing written, the first read already finds the end of
        // input.
        close(fds[1]);
        dup2(fds[0], 0);
        bool value = true;
        prompt_on_off(4, 0, &value, "help", "label: ");
        report("%d %d ", prompt_yn(last_row, "Really? ", 'y'), value);
        continue_prompt();
        char text[line_editor::LINE_SIZE];
        // text is passed as a pointer and formatted only after the arguments have been evaluated,
        // so it shows what prompt_string stored. End of input accepts the line as it stands: an
        // empty string with result 1, and the 7 that was given.
        report("%d[%s] %d", prompt_string("> ", text), text, prompt_num('7', "> "));
        return 0;
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.report, "0 1 1[] 7");
}

// The 30-character prompt leaves no cell for text on 20 columns. Only the returned line is
// checked, not the screen: x goes in before the c, and moving to both ends must neither hang nor
// damage the text.
TEST(PromptTest, GetlineWithAPromptWiderThanTheScreen) {
    Result r = pty_test::run(ROWS, 20, vt100, {{"abc" + B + "x" + A + E + "\n"}}, [] {
        if (!start_screen())
            return 2;
        pty_test::ready();
        report_line(line_editor::getline("a prompt of thirty characters:", false, nullptr));
        return 0;
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.report, "[abxc]");
}
