// The terminal layer on real pseudo-terminals with the system's xterm and
// vt100 descriptions, plus a few test descriptions compiled at run time for
// the capabilities those two have. Each case runs in a child process so that
// the terminal it leaves behind can be examined.

#include "screen/terminal.h"
#include "screen/listpage.h"

#include <gtest/gtest.h>
#include <termcap.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "core/process.h"
#include "core/runmode.h"
#include "core/tables.h"
#include "core/util.h"
#include "core/options.h"
#include "pty_session.h"
#include "message_line.h"

using pty_test::report;
using pty_test::Result;
using pty_test::Step;

namespace {

// Test descriptions: one complete terminal and variants that cancel one
// capability each.
const char *const test_terminals =
    "kiv-base|complete test terminal,\n"
    "\tcols#80, lines#24, clear=\\E[H\\E[2J, cup=\\E[%i%p1%d;%p2%dH, el=\\E[K, ed=\\E[J,\n"
    "\tsmcup=\\E[?1049h, rmcup=\\E[?1049l, smso=\\E[7m, rmso=\\E[27m,\n"
    "kiv-nocl|no clear screen, clear@, use=kiv-base,\n"
    "kiv-nocm|no cursor motion, cup@, use=kiv-base,\n"
    "kiv-noce|no clear to end of line, el@, use=kiv-base,\n"
    "kiv-nocd|no clear to end of screen, ed@, use=kiv-base,\n"
    "kiv-underline|underline only, smso@, rmso@, smul=\\E[4m, rmul=\\E[24m, use=kiv-base,\n"
    "kiv-plain|no highlighting, smso@, rmso@, use=kiv-base,\n"
    "kiv-glitch|standout glitch, xhp, use=kiv-base,\n";

std::string compiled_dir;  // where tic put the test descriptions
pid_t compiled_by = 0;     // the test program, not one of its children

// Children forked by the tests inherit this exit handler and end with exit(), so it runs in them
// too. Without the process check, the first child to finish would delete the descriptions that
// later tests still need.
void remove_compiled_dir() {
    if (getpid() == compiled_by && !compiled_dir.empty())
        std::filesystem::remove_all(compiled_dir);
}

// The compiled test descriptions, built once per test program.
const std::string &terminfo_dir() {
    std::string &dir = compiled_dir;
    if (dir.empty()) {
        // An array, not a pointer to a literal, because mkdtemp writes the chosen name over the X
        // characters.
        char name[] = "/tmp/kivterm.XXXXXX";
        if (mkdtemp(name) == nullptr)
            return dir;
        compiled_by = getpid();
        atexit(remove_compiled_dir);
        std::string source = std::string(name) + "/terminals.src";
        FILE *out = fopen(source.c_str(), "w");
        fputs(test_terminals, out);
        fclose(out);
        // The directory name is stored just when tic succeeds. An empty result therefore tells
        // callers that the test descriptions are unavailable.
        std::string command = "tic -o " + std::string(name) + " " + source + " 2>/dev/null";
        if (system(command.c_str()) == 0)
            dir = name;
    }
    return dir;
}

// Entries without "=" are removed from the child's environment by run(). LINES and COLUMNS could
// override the size of the pseudo-terminal, and TERMCAP could replace the description under test.
// A null term removes TERM itself. Setting TERMINFO adds a place to search, so the system's own
// xterm and vt100 are still found.
std::vector<std::string> env_for(const char *term) {
    std::vector<std::string> env = {"TERMINFO=" + terminfo_dir(), "LINES", "COLUMNS",
                                    "TERMCAP"};
    env.push_back(term != nullptr ? std::string("TERM=") + term : "TERM");
    return env;
}

// Child: the start of the interactive mode.
bool start_screen() {
    strcpy(program_name, "kiv");
    plain_output = 1;
    if (!setup_screen())
        return false;
    init_screen();
    return true;
}

// The search resumes one character after each match, so overlapping matches count as well: "aa" is
// found twice in "aaa".
size_t occurrences(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The two local modes that the tests compare before and after a run: line-at-a-time input and
// echo. Masking with them lets other mode bits differ.
constexpr tcflag_t CANON_ECHO = ICANON | ECHO;

}  // namespace

// The last row is the height less one. The list gets 7 rows fewer than that with the mini menu and
// 3 fewer without: 23 - 7 = 16 and 14 - 3 = 11. On 6 rows, 5 - 7 would be negative, and the list
// still keeps one row.
TEST(TerminalTest, GeometryFollowsThePtySize) {
    struct Case {
        const char *term;
        int rows, cols;
        bool mini_menu;
        const char *expected;  // last_row columns list_rows
    } cases[] = {
        {"xterm", 24, 80, true, "23 80 16"},
        {"xterm", 15, 100, true, "14 100 7"},
        {"vt100", 15, 100, false, "14 100 11"},
        {"vt100", 6, 40, true, "5 40 1"},
        {"vt100", 50, 132, false, "49 132 46"},
    };
    for (const Case &c : cases) {
        bool mini_menu = c.mini_menu;
        Result r = pty_test::run(c.rows, c.cols, env_for(c.term), {}, [&] {
            // The assignment happens in the forked child, so the parent's option is untouched and
            // the next case starts fresh.
            beginner_level = mini_menu;
            if (!start_screen())
                return 2;
            report("%d %d %d", last_row, columns, list_rows);
            return 0;
        });
        EXPECT_EQ(r.status, 0) << c.term;
        EXPECT_EQ(r.report, c.expected) << c.term << " " << c.rows << "x" << c.cols;
    }
}

// Each step resizes the terminal before it sends its key, so once read_char returns, the new size
// is in place. The first call must report a change, with 29 - 3 = 26 list rows. The second step
// sets the same size again, and the call must return 0.
TEST(TerminalTest, SetWinSizeFollowsAResize) {
    Result r = pty_test::run(24, 80, env_for("xterm"), {{"a", 30, 100}, {"b", 30, 100}}, [] {
        beginner_level = false;
        if (!start_screen())
            return 2;
        // Typing starts just after this call. Without it the resize could come before start_screen
        // has read the original size, and no change would be seen.
        pty_test::ready();
        read_char();
        bool changed = set_win_size();
        report("%d %d %d %d %d|", changed, last_row, columns, list_rows, screen_lines_count);
        read_char();
        report("%d", set_win_size());
        return 0;
    });
    EXPECT_EQ(r.report, "1 29 100 26 29|0");
}

// The sequences each terminal's keys send: those of its description, and the
// other forms the decoder knows.
TEST(TerminalTest, KeySequencesDecode) {
    struct Key {
        const char *sequence;
        int code;
    };
    const Key common[] = {
        {"\033[A", KEYMAP_UP},        {"\033[B", KEYMAP_DOWN},      {"\033[D", KEYMAP_LEFT},
        {"\033[C", KEYMAP_RIGHT},     {"\033OA", KEYMAP_UP},        {"\033OB", KEYMAP_DOWN},
        {"\033OD", KEYMAP_LEFT},      {"\033OC", KEYMAP_RIGHT},     {"\033[5~", KEYMAP_PAGE_UP},
        {"\033[6~", KEYMAP_PAGE_DOWN}, {"\033[H", KEYMAP_HOME},     {"\033OH", KEYMAP_HOME},
        {"\033[1~", KEYMAP_HOME},     {"\033[F", KEYMAP_END},       {"\033OF", KEYMAP_END},
        {"\033[4~", KEYMAP_END},      {"\033[150~", KEYMAP_PAGE_UP}, {"\033[154~", KEYMAP_PAGE_DOWN},
        {"\033[I", KEYMAP_PAGE_UP},   {"\033[G", KEYMAP_PAGE_DOWN}, {"\033x", KEYMAP_NONE},
    };
    const struct {
        const char *capability;
        int code;
    } described[] = {
        {"ku", KEYMAP_UP},      {"kd", KEYMAP_DOWN},     {"kl", KEYMAP_LEFT},
        {"kr", KEYMAP_RIGHT},   {"kP", KEYMAP_PAGE_UP},  {"kN", KEYMAP_PAGE_DOWN},
        {"kh", KEYMAP_HOME},    {"@7", KEYMAP_END},
    };
    // The capabilities are read in the test program itself, and the child then decodes the
    // sequences under the same terminal name.
    for (const char *term : {"xterm", "vt100"}) {
        std::vector<Key> keys(std::begin(common), std::end(common));
        std::vector<std::string> owned;
        char entry[1024];
        ASSERT_EQ(tgetent(entry, term), 1) << term;
        // The keys keep pointers into these strings. Growing the vector would move the strings and
        // leave the pointers dangling, so room for all of them is reserved before the first is
        // added.
        owned.reserve(std::size(described));
        for (const auto &d : described) {
            char area[256], *p = area;
            const char *value = tgetstr(d.capability, &p);
            if (value != nullptr) {
                // The value lies in a buffer that ends with this pass of the loop, so it is copied
                // before the key points to it.
                owned.push_back(value);
                keys.push_back({owned.back().c_str(), d.code});
            }
        }
        // All sequences in one stream, then each split after the escape and
        // before its last byte; a lone ESC before "q" decodes as nothing.
        std::vector<Step> steps(1);
        std::string expected;
        for (const Key &key : keys) {
            // The first step joins all sequences without a pause, so the decoder must stop exactly
            // at the end of each one. Reading a byte too many would spoil the next code.
            steps[0].keys += key.sequence;
            expected += std::to_string(key.code) + " ";
        }
        // Each sequence is sent twice more, in two parts. "\033[5~" goes as "\033" and "[5~", then
        // as "\033[5" and "~". The parts arrive about 10 ms apart, so the decoder has to wait for
        // the rest. Each key adds two codes to the expected text.
        for (const Key &key : keys) {
            std::string seq = key.sequence;
            steps.push_back({seq.substr(0, 1)});
            steps.push_back({seq.substr(1)});
            steps.push_back({seq.substr(0, seq.size() - 1)});
            steps.push_back({seq.substr(seq.size() - 1)});
            expected += std::to_string(key.code) + " " + std::to_string(key.code) + " ";
        }
        // The q after the lone escape must be used up together with it. If it were left in the
        // input, the child's loop would end there and the mouse event would go unreported.
        steps.push_back({"\033"});
        steps.push_back({"q"});
        expected += "0 ";
        // A mouse report is the prefix followed by three bytes: the button plus 32, then column
        // and row, each plus 33. Space (32) gives button 0, "!" (33) gives column 0 and the
        // apostrophe (39) gives row 6.
        steps.push_back({"\033[M !'"});  // first button at column 0, row 6
        expected += "9:0,0,6 ";
        steps.push_back({"q"});
        Result r = pty_test::run(24, 80, env_for(term), steps, [] {
            if (!start_screen())
                return 2;
            pty_test::ready();
            // An escape byte hands over to the decoder; other bytes outside a sequence are
            // skipped. The loop ends at q, or at -1 when the input ends, so a lost q cannot leave
            // it spinning.
            for (int c = read_char(); c != 'q' && c != -1; c = read_char()) {
                if (c != 27)
                    continue;
                int code = read_escape_sequence();
                if (code == KEYMAP_MOUSE)
                    report("9:%d,%d,%d ", mouse_button, mouse_column, mouse_row);
                else
                    report("%d ", code);
            }
            return 0;
        });
        EXPECT_EQ(r.status, 0) << term;
        EXPECT_EQ(r.report, expected) << term;
        // Capabilities that a description lacks are skipped above. This bound makes sure that at
        // least four were found, so the described keys are really exercised.
        EXPECT_GE(keys.size(), std::size(common) + 4) << term;
    }
}

TEST(TerminalTest, UnusableTerminalsAreRefusedAndLeftAsTheyWere) {
    // Without the compiled descriptions the kiv-* names would be unknown, and those cases would
    // fail with a misleading message.
    ASSERT_FALSE(terminfo_dir().empty()) << "tic could not compile the test descriptions";
    const std::string long_name(40, 'x');
    struct Case {
        const char *term;  // null: TERM unset
        const char *message;
    } cases[] = {
        {nullptr, "kiv: TERM variable must be set to use screen capabilities\r\n"},
        {"no-such-terminal", "kiv: Can't get entry for TERM\r\n"},
        {long_name.c_str(), "kiv: Can't get entry for TERM\r\n"},
        {"kiv-nocl", "kiv: Terminal must have clearscreen (cl) capability\r\n"},
        {"kiv-nocm", "kiv: Terminal must have cursor motion (cm)\r\n"},
        {"kiv-noce", "kiv: Terminal must have clear to end-of-line (ce)\r\n"},
        {"kiv-nocd", "kiv: Terminal must have clear to end-of-screen (cd)\r\n"},
    };
    for (const Case &c : cases) {
        // The statuses are reversed here: 1 is the expected refusal, and 0 means that the terminal
        // was accepted. The reported raw state must be 0, so a refusal may not leave raw mode on.
        Result r = pty_test::run(24, 80, env_for(c.term), {}, [] {
            if (start_screen())
                return 0;
            report("%d", raw_state());
            return 1;
        });
        std::string name = c.term ? c.term : "(unset)";
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.report, "0") << name;
        // The full-screen mode entered before the checks is left again.
        std::string message = r.output;
        // Some refusals come after full-screen mode was entered. Then the leave sequence must
        // follow the enter sequence directly, so that the message lands on the normal screen. Each
        // is 8 bytes long, hence the 16 removed before the exact comparison.
        if (occurrences(message, "\033[?1049h") == 1) {
            EXPECT_EQ(message.find("\033[?1049h\033[?1049l"), 0u) << name;
            message = message.substr(16);
        }
        EXPECT_EQ(message, c.message) << name;
        EXPECT_EQ(r.end_lflag & CANON_ECHO, r.start_lflag & CANON_ECHO) << name;
    }
}

TEST(TerminalTest, TheTerminalIsGivenBackAtExit) {
    // Raw mode and full-screen mode are left by whatever exit ends the
    // process, but not by the exit of a forked child.
    Result r = pty_test::run(24, 80, env_for("xterm"), {}, [] {
        if (!start_screen())
            return 2;
        struct termios now;
        tcgetattr(0, &now);
        report("raw=%d canon=%d ", raw_state(), (now.c_lflag & ICANON) != 0);
        // The forked child inherits the exit handlers and runs them in exit(0). They must see that
        // it is not the process that set up the terminal. The parent waits for it before reading
        // the modes, so any change it made would show.
        pid_t child = fork();
        if (child == 0)
            exit(0);
        waitpid(child, nullptr, 0);
        tcgetattr(0, &now);
        report("after child canon=%d", (now.c_lflag & ICANON) != 0);
        // The screen is left in use on purpose, so the clean-up has to come from the exit itself.
        // The status 3 must also come through unchanged.
        return 3;
    });
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.report, "raw=1 canon=0 after child canon=0");
    EXPECT_EQ(r.end_lflag & CANON_ECHO, r.start_lflag & CANON_ECHO);
    // The comparison of start and end means something just when both modes were on to begin with.
    ASSERT_EQ(r.start_lflag & CANON_ECHO, CANON_ECHO);
    // Entered once, left once, mouse reporting off last.
    EXPECT_EQ(occurrences(r.output, "\033[?1049h"), 1u);
    EXPECT_EQ(occurrences(r.output, "\033[?1049l"), 1u);
    EXPECT_EQ(occurrences(r.output, "\033[?9h"), 1u);
    const std::string last = "\033[?9l";
    // Keeps the subtraction in the next check from going below zero when the output is too short.
    ASSERT_GT(r.output.size(), last.size());
    EXPECT_EQ(r.output.substr(r.output.size() - last.size()), last);
    EXPECT_LT(r.output.find("\033[?1049l"), r.output.size() - last.size());
}

TEST(TerminalTest, OutsideProgramsGetTheNormalTerminal) {
    Result r = pty_test::run(24, 80, env_for("xterm"), {}, [] {
        if (!start_screen())
            return 2;
        // The screen is given up before raw mode ends, and the two are taken back in the opposite
        // order after the command.
        end_win();
        set_raw(false);
        // stty prints a disabled mode with a minus sign, as in "-icanon". The blank before each
        // name in the patterns therefore matches just the enabled form, and the status is 0 when
        // both modes are on.
        int status = system("stty -a | grep -q ' icanon ' && stty -a | grep -q ' echo '");
        set_raw(true);
        init_win();
        struct termios now;
        tcgetattr(0, &now);
        report("%d %d %d", status, raw_state(), (now.c_lflag & (ICANON | ECHO)) == 0);
        // The screen is closed here before the process exits. The counts of two below show that
        // the exit handler does not send the closing sequences a third time.
        end_win();
        set_raw(false);
        return 0;
    });
    EXPECT_EQ(r.report, "0 1 1");
    EXPECT_EQ(occurrences(r.output, "\033[?1049h"), 2u);
    EXPECT_EQ(occurrences(r.output, "\033[?9h"), 2u);
    EXPECT_EQ(occurrences(r.output, "\033[?9l"), 2u);
}

// The match is on the exact name: xterm-256color gets no mouse sequences either. Starting the
// screen already turns reporting on for xterm, so both calls with true must send nothing. Of the
// two calls with false, just the first may write.
TEST(TerminalTest, MouseReportingOnlyForXterm) {
    struct Case {
        const char *term;
        size_t on, off;
    } cases[] = {{"xterm", 1, 1}, {"xterm-256color", 0, 0}, {"vt100", 0, 0}};
    for (const Case &c : cases) {
        Result r = pty_test::run(24, 80, env_for(c.term), {}, [] {
            if (!start_screen())
                return 2;
            set_xterm_mouse(true);
            set_xterm_mouse(true);
            report("%d", xterm_mouse);
            set_xterm_mouse(false);
            set_xterm_mouse(false);
            return 0;
        });
        EXPECT_EQ(r.report, strcmp(c.term, "xterm") == 0 ? "1" : "0");
        // Exit gives the terminal back; mouse-off was already sent.
        EXPECT_EQ(occurrences(r.output, "\033[?9h"), c.on) << c.term;
        EXPECT_EQ(occurrences(r.output, "\033[?9l"), c.off) << c.term;
    }
}

TEST(TerminalTest, InverseVideoFallsBackToUnderlineThenArrow) {
    struct Case {
        const char *term;
        const char *on, *off;  // expected sequences, null for none
        int arrow;
        int glitch;
    } cases[] = {
        {"kiv-base", "\033[7m", "\033[27m", 0, 0},
        {"kiv-underline", "\033[4m", "\033[24m", 0, 0},
        {"kiv-plain", nullptr, nullptr, 1, 0},
        {"kiv-glitch", "\033[7m", "\033[27m", 0, 1},
    };
    for (const Case &c : cases) {
        Result r = pty_test::run(24, 80, env_for(c.term), {}, [] {
            // Set before the screen starts, because the setup itself switches to the arrow when
            // the terminal has neither standout nor underline.
            draw_arrow = false;
            inverse_okay = true;
            if (!start_screen())
                return 2;
            // The characters around the calls fix where the sequences must appear. On kiv-plain
            // the three have to come out directly together, as "<|>".
            fputs("<", stdout);
            start_inverse();
            fputs("|", stdout);
            end_inverse();
            fputs(">", stdout);
            fflush(stdout);
            report("%d %d", draw_arrow, standout_glitch);
            return 0;
        });
        std::string expected =
            std::string("<") + (c.on ? c.on : "") + "|" + (c.off ? c.off : "") + ">";
        EXPECT_NE(r.output.find(expected), std::string::npos) << c.term;
        EXPECT_EQ(r.report, std::to_string(c.arrow) + " " + std::to_string(c.glitch)) << c.term;
    }
}

// With inverse video off, the toggles still flip the state to 1, 0 and 1, but write nothing, so
// the two brackets stay adjacent. The states go through the report pipe and cannot come between
// them.
TEST(TerminalTest, InverseStateWithInverseVideoOff) {
    Result r = pty_test::run(24, 80, env_for("kiv-base"), {}, [] {
        if (!start_screen())
            return 2;
        inverse_okay = false;
        fputs("<", stdout);
        toggle_inverse();
        report("%d", in_inverse);
        toggle_inverse();
        report("%d", in_inverse);
        toggle_inverse();
        report("%d", in_inverse);
        fputs(">", stdout);
        fflush(stdout);
        return 0;
    });
    EXPECT_EQ(r.report, "101");
    EXPECT_NE(r.output.find("<>"), std::string::npos);
}

TEST(TerminalTest, MessageLine) {
    Result r = pty_test::run(10, 40, env_for("vt100"), {}, [] {
        if (!start_screen())
            return 2;
        clear_screen();
        info_message("Reading groups...");
        // Reads 10 on this ten-row screen, one past the last row, which is 9.
        report("%d|", cursor_row);
        move_cursor(3, 0);
        fputs("row three", stdout);
        center_message("centred");
        fputs("^", stdout);
        center_line(1, false, "centre row");
        // Set right before the call, since perror_message builds its text from errno. The report
        // shows that errno is 0 afterwards.
        errno = ENOENT;
        auto started = std::chrono::steady_clock::now();
        perror_message("Can't open %s", "/x");
        auto paused = std::chrono::steady_clock::now() - started;
        // On a live screen the error stays up for about three seconds; the limit of 2900 ms leaves
        // a little room for timing.
        report("%d %d", errno, paused >= std::chrono::milliseconds(2900));
        // Shows where the cursor was left: this character lands in column 0 and replaces the C of
        // "Can't" in the row checked below.
        fputs("<", stdout);
        fflush(stdout);
        return 0;
    });
    EXPECT_EQ(r.report, "10|0 1");
    pty_test::Screen screen = pty_test::screen_of(r, 10, 40);
    EXPECT_EQ(screen.text(3), "row three");
    // Ten characters in 40 columns start at (40 - 10) / 2 = 15, so 15 blanks come first.
    EXPECT_EQ(screen.text(1), "               centre row");
    // The error replaced the centred message; the cursor went back to the
    // start of the message line.
    EXPECT_EQ(screen.text(9), "<an't open /x: No such file or directory");
    // vt100 pads its cursor motion with NULs.
    std::string unpadded = r.output;
    unpadded.erase(std::remove(unpadded.begin(), unpadded.end(), '\0'), unpadded.end());
    // The centred text was overwritten, so it is looked for in the raw output. Seven characters in
    // 40 columns start at column 16, which the terminal counts from 1 as 17; row 9 likewise
    // becomes 10.
    EXPECT_NE(unpadded.find("\033[10;17Hcentred"), std::string::npos);
    EXPECT_EQ(screen.row, 9);
}

TEST(TerminalTest, PlainOutputMessages) {
    // Before the screen is set up messages are plain lines and errors do not
    // pause.
    Result r = pty_test::run(24, 80, env_for("xterm"), {}, [] {
        // The screen is never started in this child, so the functions have to work without any
        // terminal setup. Information and centred text get no line end and clearing writes
        // nothing, while errors end their line.
        plain_output = 1;
        info_message("Reading active file...");
        clear_message();
        center_message("centred");
        auto started = std::chrono::steady_clock::now();
        error_message("Group %s not found", "comp.x");
        errno = EACCES;
        perror_message("Can't write %s", "/etc/x");
        auto took = std::chrono::steady_clock::now() - started;
        // Two errors are shown, and a single pause of the kind used on a live screen would already
        // exceed this limit.
        report("%d %d", errno, took < std::chrono::seconds(2));
        return 0;
    });
    EXPECT_EQ(r.report, "0 1");
    EXPECT_EQ(r.output,
              "Reading active file...centredGroup comp.x not found\r\n"
              "Can't write /etc/x: Permission denied\r\n");
}

TEST(TerminalTest, ListRowMarking) {
    Result r = pty_test::run(10, 40, env_for("kiv-base"), {}, [] {
        beginner_level = false;
        draw_arrow = false;
        inverse_okay = true;
        if (!start_screen())
            return 2;
        clear_screen();
        // Entry rows begin at screen row 2, so screen_lines[0] belongs to row 2 and
        // screen_lines[1] to row 3. Both are filled before mark_row is called, and the same text
        // is printed at those rows.
        snprintf(screen_lines[0], columns, "  first entry");
        snprintf(screen_lines[1], columns, "  second entry");
        move_cursor(2, 0);
        fputs(screen_lines[0], stdout);
        move_cursor(3, 0);
        fputs(screen_lines[1], stdout);
        mark_row(3);
        report("%d|", cursor_row);
        unmark_row(3);
        mark_row(2);
        // Turning inverse video off turns the arrow on, and the second toggle reverses both. The
        // report checks the pair after each one, so the two marks are never both on or both off.
        toggle_inverse_video();
        report("%d %d|", inverse_okay, draw_arrow);
        mark_row(3);
        unmark_row(3);
        mark_row(2);
        toggle_inverse_video();
        report("%d %d", inverse_okay, draw_arrow);
        return 0;
    });
    EXPECT_EQ(r.report, "10|0 1|1 0");
    pty_test::Screen screen = pty_test::screen_of(r, 10, 40);
    // The arrow takes the place of the two leading blanks, so the text does not shift. It is still
    // there after the last toggle, which changes the options without redrawing the marked row.
    EXPECT_EQ(screen.text(2), "->first entry");
    EXPECT_EQ(screen.text(3), "  second entry");
    EXPECT_EQ(screen.text(9), "         Inverse video enabled");
    // The inverse mark on row 3 was removed again during the run, so it can be found just in the
    // raw output.
    EXPECT_NE(r.output.find("\033[7m  second entry\033[27m"), std::string::npos);
}

TEST(TerminalTest, ReadCharEndsAtEndOfInput) {
    Result r = pty_test::run(24, 80, env_for("xterm"), {}, [] {
        int fds[2];
        // The byte 0377 tests for sign extension: it must be read as 255, since -1 is kept for the
        // end of input.
        if (pipe(fds) != 0 || write(fds[1], "\377a", 2) != 2)
            return 2;
        // While a write end stays open, the third read would wait forever instead of reporting the
        // end.
        close(fds[1]);
        dup2(fds[0], 0);
        // Separate declarators are evaluated from left to right. As arguments of report the three
        // reads could run in any order.
        int a = read_char(), b = read_char(), c = read_char();
        report("%d %d %d", a, b, c);
        return 0;
    });
    EXPECT_EQ(r.report, "255 97 -1");
}

TEST(TerminalTest, TitleRow) {
    char mailbox[] = "/tmp/kivmail.XXXXXX";
    // Creates an empty mailbox, which the child reaches by its path. The parent removes it after
    // the run.
    int fd = mkstemp(mailbox);
    ASSERT_GE(fd, 0);
    close(fd);
    std::vector<std::string> env = env_for("kiv-base");
    env.push_back(std::string("MAIL=") + mailbox);
    Result r = pty_test::run(10, 40, env, {}, [&] {
        inverse_okay = true;
        if (!start_screen())
            return 2;
        // Called while the mailbox is still empty, so the text appended later counts as growth and
        // the second title reports mail.
        check_mail_size();
        clear_screen();
        show_title("Group Selection");
        FILE *box = fopen(mailbox, "a");
        fputs("From someone\n", box);
        // Closing writes the buffered text to the file, so the growth is visible when the next
        // title is drawn.
        fclose(box);
        move_cursor(3, 0);
        show_title("Group Selection");
        return 0;
    });
    unlink(mailbox);
    // Both texts end in the last column; the title is centred in inverse video.
    EXPECT_NE(r.output.find("           h=help\r\n"), std::string::npos);
    // Column 24, counted from 1, is column 23 from 0. The 17 characters, four blanks and the text,
    // fill columns 23 to 39, the last one.
    EXPECT_NE(r.output.find("\033[1;24H    You have mail\r\n"), std::string::npos);
    pty_test::Screen screen = pty_test::screen_of(r, 10, 40);
    // Where the centred title would reach the right-hand text it moves left
    // and keeps a blank before it.
    EXPECT_EQ(screen.text(0), "           Group Selection You have mail");
    // The title has 15 characters and would be centred at column 12, ending in 26, right against
    // the mail text that starts in 27. It moves to columns 11 to 25, and column 26 stays blank and
    // outside the inverse bar.
    EXPECT_EQ(screen.inverse_cells[0].substr(11, 16), std::string(15, 'i') + " ");
}
