// The terminal layer. The description of the user's terminal comes from the
// termcap library once, at set-up; after that every drawing operation sends
// its control sequence straight to standard output and flushes, so that the
// terminal is always up to date and nothing but screen_lines remembers what
// is shown. Input is read a byte at a time in raw mode (no line editing, no
// echo, signals still raised by the terminal's keys).
//
// The terminal is always given back: the exit path and the running of
// outside programs call end_win and set_raw(false), and a handler registered
// at set-up does the same for any other way the process ends through exit.

#include "screen/terminal.h"

#include <termcap.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "core/process.h"
#include "core/runmode.h"
#include "core/tables.h"
#include "core/textwidth.h"
#include "core/options.h"
#include "core/util.h"
#include "screen/prompt.h"

/* Screen geometry */
int list_rows = 1;
int cursor_row = 1;

/* Terminal description */
bool standout_glitch = false;

/* Line drawing */
bool line_drawing = false;
bool line_drawing_utf8 = false;

/* Terminal state */
bool in_inverse = false;
bool xterm_mouse = false;

/* Last decoded mouse report */
int mouse_button = 0;
int mouse_column = 0;
int mouse_row = 0;

void (*win_size_hook)() = nullptr;

namespace {

constexpr int TERM_NAME_SIZE = 40;   // bytes kept of TERM
constexpr int ENTRY_SIZE = 1024;     // bytes of the termcap entry
constexpr int CAP_AREA_SIZE = 1024;  // bytes of the capability strings
constexpr int PERROR_SIZE = 512;     // bytes of a perror_message text
constexpr int ERROR_PAUSE_SECS = 3;  // an error stays readable this long

const char *const mouse_on_seq = "\033[?9h";
const char *const mouse_off_seq = "\033[?9l";
constexpr int MOUSE_STATE_UNKNOWN = 999;

/* Terminal description, filled by setup_screen */
char term_name[TERM_NAME_SIZE];     // copy of TERM
char term_entry[ENTRY_SIZE];        // the entry as the library loaded it
char cap_area[CAP_AREA_SIZE];       // storage of the strings below
const char *cap_clear_screen;       // cl
const char *cap_cursor_motion;      // cm
const char *cap_clear_eol;          // ce
const char *cap_clear_eos;          // cd
const char *cap_inverse_on;         // so, or us without so
const char *cap_inverse_off;        // se, or ue without so
const char *cap_enter_screen;       // ti
const char *cap_leave_screen;       // te
const char *cap_line_drawing_on;    // as: start the alternate character set
const char *cap_line_drawing_off;   // ae: end it
const char *cap_line_drawing_enable;  // eA: make the alternate set usable, sent at set-up
char line_letters[128];             // ac: the terminal's byte for each VT100 letter, 0 none
int term_height = 24;               // li
int term_width = 80;                // co

/* Terminal state */
bool raw_mode = false;              // the raw settings are in force
struct termios saved_settings;      // input settings before raw mode
struct termios raw_settings;        // input settings of raw mode
int mouse_state = MOUSE_STATE_UNKNOWN;  // last mouse reporting state sent
bool full_screen = false;           // init_win was the last of init_win/end_win
pid_t restore_owner = 0;            // process whose exit gives the terminal back

// A control sequence as tputs expands it, gathered for write_control_sequence.
char sequence[256];
size_t sequence_length = 0;

int put_byte(int c) {
    if (sequence_length == sizeof sequence) {
        write_control_sequence(sequence, sequence_length);
        sequence_length = 0;
    }
    sequence[sequence_length++] = static_cast<char>(c);
    return c;
}

// Copies capability id into the capability area; null when the terminal
// lacks it or the area is full.
const char *fetch_string(const char *id, size_t *used) {
    const char *value = tgetstr(id, nullptr);
    if (value == nullptr)
        return nullptr;
    size_t length = strlen(value) + 1;
    if (length > sizeof cap_area - *used)
        return nullptr;
    char *stored = cap_area + *used;
    memcpy(stored, value, length);
    *used += length;
    return stored;
}

// Terminal control sequences are the program's own bytes: they pass the
// output guard (core/display.h), which no text from outside can.
void send(const char *capability) {
    if (capability == nullptr)
        return;
    sequence_length = 0;
    tputs(capability, 1, put_byte);
    write_control_sequence(sequence, sequence_length);
    sequence_length = 0;
}

void send_bytes(const char *bytes) { write_control_sequence(bytes, strlen(bytes)); }
// True when the character type of the locale (LC_ALL, LC_CTYPE, LANG: the
// first that is set) is UTF-8; every UTF-8 terminal draws box characters.
bool locale_is_utf8() {
    const char *name = nullptr;
    for (const char *variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        name = getenv(variable);
        if (name && *name)
            break;
    }
    if (!name)
        return false;
    for (const char *p = name; *p; ++p)
        if ((p[0] == 'U' || p[0] == 'u') && (p[1] == 'T' || p[1] == 't') &&
            (p[2] == 'F' || p[2] == 'f') && (p[3] == '8' || (p[3] == '-' && p[4] == '8')))
            return true;
    return false;
}

// Reads the ac pairs (VT100 letter, terminal byte) and decides whether
// trees can be drawn with lines.
void take_line_drawing(const char *pairs) {
    memset(line_letters, 0, sizeof line_letters);
    for (const char *p = pairs; p && p[0] && p[1]; p += 2) {
        unsigned char letter = static_cast<unsigned char>(p[0]);
        if (letter < sizeof line_letters)
            line_letters[letter] = p[1];
    }
    line_letters[static_cast<unsigned char>(' ')] = ' ';
    line_drawing_utf8 = locale_is_utf8();
    auto has = [](char letter) { return line_letters[static_cast<unsigned char>(letter)] != 0; };
    line_drawing = line_drawing_utf8 ||
                   (cap_line_drawing_on && cap_line_drawing_off && has('x') && has('q') &&
                    has('t') && has('m'));
}

// The UTF-8 box character for a VT100 line letter, or null.
const char *box_character(char letter) {
    switch (letter) {
    case 'x': return "\xe2\x94\x82";   // vertical
    case 'q': return "\xe2\x94\x80";   // horizontal
    case 't': return "\xe2\x94\x9c";   // left tee
    case 'm': return "\xe2\x94\x94";   // lower left corner
    case ' ': return " ";
    default: return nullptr;
    }
}

// Gives the terminal back when the process ends without the exit path
// having done so; a forked child that merely exits leaves it alone.
void restore_terminal_at_exit() {
    if (getpid() != restore_owner)
        return;
    if (full_screen)
        end_win();
    set_raw(false);
    fflush(stdout);
}

// Both error messages end alike: a newline while output is plain, else the
// cursor back to the message line and a pause so that it can be read.
void finish_error() {
    fflush(stderr);
    if (plain_output) {
        fputc('\n', stderr);
        fflush(stderr);
    } else {
        move_cursor(last_row, 0);
        sleep(ERROR_PAUSE_SECS);
    }
}

// Text that may hold outside text goes to the screen through the one filter.
void write_text(const char *text, const char *keep = nullptr) {
    if (text != nullptr)
        fputs(filter_control_chars(text, keep).c_str(), stdout);
}

// The text of a list row, or null when the row holds none.
const char *list_row_text(int row) {
    int line = row - 2;
    if (screen_lines == nullptr || line < 0 || line >= screen_lines_count)
        return nullptr;
    return screen_lines[line];
}

}  // namespace

/* Set-up and sizing */

bool setup_screen() {
    const char *term = getenv("TERM");
    if (term == nullptr) {
        fprintf(stderr, "%s: TERM variable must be set to use screen capabilities\n",
                program_name);
        return false;
    }
    // A name that does not fit the buffer cannot be looked up as typed.
    bool found = strlen(term) < sizeof term_name;
    if (found) {
        strcpy(term_name, term);
        found = tgetent(term_entry, term_name) == 1;
    }
    if (!found) {
        fprintf(stderr, "%s: Can't get entry for TERM\n", program_name);
        return false;
    }

    size_t used = 0;
    cap_clear_screen = fetch_string("cl", &used);
    cap_cursor_motion = fetch_string("cm", &used);
    cap_clear_eol = fetch_string("ce", &used);
    cap_clear_eos = fetch_string("cd", &used);
    term_height = tgetnum("li");
    term_width = tgetnum("co");
    cap_inverse_on = fetch_string("so", &used);
    cap_inverse_off = fetch_string("se", &used);
    const char *underline_on = fetch_string("us", &used);
    const char *underline_off = fetch_string("ue", &used);
    standout_glitch = tgetflag("xs") > 0;
    cap_enter_screen = fetch_string("ti", &used);
    cap_leave_screen = fetch_string("te", &used);
    cap_line_drawing_on = fetch_string("as", &used);
    cap_line_drawing_off = fetch_string("ae", &used);
    cap_line_drawing_enable = fetch_string("eA", &used);
    take_line_drawing(fetch_string("ac", &used));

    xterm_mouse = strcmp(term_name, "xterm") == 0;

    if (restore_owner == 0) {
        restore_owner = getpid();
        atexit(restore_terminal_at_exit);
    }
    init_win();

    const char *missing = nullptr;
    if (cap_clear_screen == nullptr)
        missing = "%s: Terminal must have clearscreen (cl) capability\n";
    else if (cap_cursor_motion == nullptr)
        missing = "%s: Terminal must have cursor motion (cm)\n";
    else if (cap_clear_eol == nullptr)
        missing = "%s: Terminal must have clear to end-of-line (ce)\n";
    else if (cap_clear_eos == nullptr)
        missing = "%s: Terminal must have clear to end-of-screen (cd)\n";
    if (missing != nullptr) {
        // Leave the terminal as it was found.
        end_win();
        fprintf(stderr, missing, program_name);
        return false;
    }

    if (term_height == -1)
        term_height = 24;
    if (term_width == -1)
        term_width = 80;
    if (cap_inverse_on == nullptr) {
        cap_inverse_on = underline_on;
        cap_inverse_off = underline_off;
        if (underline_on == nullptr)
            draw_arrow = true;
    }
    return true;
}

void init_screen() {
    cursor_row = 1;
    last_row = (term_height > 0 ? term_height : 24) - 1;
    columns = term_width > 0 ? term_width : 80;
    plain_output = 0;
    set_raw(true);
    set_win_size();
}

bool set_win_size() {
    int old_last_row = last_row;
    int old_columns = columns;
    free_screen_lines();
    struct winsize size;
    if (ioctl(STDIN_FILENO, TIOCGWINSZ, &size) == 0) {
        if (size.ws_row != 0)
            last_row = size.ws_row - 1;
        if (size.ws_col != 0)
            columns = size.ws_col;
    }
    alloc_screen_lines();
    if (win_size_hook != nullptr)
        win_size_hook();
    list_rows = beginner_level ? last_row - 7 : last_row - 3;
    if (list_rows < 1)
        list_rows = 1;
    return last_row != old_last_row || columns != old_columns;
}

void init_win() {
    send(cap_enter_screen);
    if (line_drawing && !line_drawing_utf8)
        send(cap_line_drawing_enable);
    full_screen = true;
    set_xterm_mouse(true);
    fflush(stdout);
}

void end_win() {
    send(cap_leave_screen);
    full_screen = false;
    set_xterm_mouse(false);
    fflush(stdout);
}

/* Output */

void clear_screen() {
    send(cap_clear_screen);
    cursor_row = 1;
    fflush(stdout);
}

void move_cursor(int row, int col) {
    if (cap_cursor_motion != nullptr)
        send(tgoto(cap_cursor_motion, col, row));
    cursor_row = row + 1;
    fflush(stdout);
}

void clear_to_eol() {
    send(cap_clear_eol);
    fflush(stdout);
}

void clear_to_eos() {
    send(cap_clear_eos);
    fflush(stdout);
}

void start_inverse() {
    in_inverse = true;
    if (inverse_okay)
        send(cap_inverse_on);
    fflush(stdout);
}

void end_inverse() {
    in_inverse = false;
    if (inverse_okay)
        send(cap_inverse_off);
    fflush(stdout);
}

void toggle_inverse() {
    if (in_inverse)
        end_inverse();
    else
        start_inverse();
}

void set_xterm_mouse(bool on) {
    if (!xterm_mouse || mouse_state == static_cast<int>(on))
        return;
    send_bytes(on ? mouse_on_seq : mouse_off_seq);
    mouse_state = on;
    fflush(stdout);
}

void ring_bell() { send_bytes("\a"); }

void write_screen_text(const char *text) {
    if (text == nullptr)
        return;
    bool drawing = false;
    // The text between the markers may come from outside: it goes out
    // through the one filter, a run at a time.
    std::string run;
    auto flush_run = [&run] {
        if (!run.empty())
            fputs(filter_control_chars(run).c_str(), stdout);
        run.clear();
    };
    for (const char *p = text; *p; ++p) {
        if (!drawing && *p != LINE_DRAWING_ON) {
            run += *p;
            continue;
        }
        flush_run();
        if (*p == LINE_DRAWING_ON) {
            if (!drawing && line_drawing && !line_drawing_utf8)
                send(cap_line_drawing_on);
            drawing = true;
        } else if (*p == LINE_DRAWING_OFF) {
            if (drawing && line_drawing && !line_drawing_utf8)
                send(cap_line_drawing_off);
            drawing = false;
        } else if (drawing && line_drawing_utf8) {
            const char *box = box_character(*p);
            fputs(box ? box : " ", stdout);
        } else if (drawing) {
            unsigned char letter = static_cast<unsigned char>(*p);
            char c = letter < sizeof line_letters ? line_letters[letter] : 0;
            putchar(line_drawing && c ? c : ' ');
        }
    }
    flush_run();
    if (drawing && line_drawing && !line_drawing_utf8)
        send(cap_line_drawing_off);
}

/* Input */

void set_raw(bool on) {
    if (on && !raw_mode) {
        if (tcgetattr(STDIN_FILENO, &saved_settings) != 0)
            return;  // not a terminal: there is nothing to switch
        raw_settings = saved_settings;
        raw_settings.c_lflag &= ~(ICANON | ECHO);
        raw_settings.c_cc[VMIN] = 1;
        raw_settings.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSADRAIN, &raw_settings);
        raw_mode = true;
    } else if (!on && raw_mode) {
        tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_settings);
        raw_mode = false;
    }
}

bool raw_state() { return raw_mode; }

int read_char() { return read_input_byte(); }

/* Message line and list marking */

void line_clear_message() {
    if (plain_output)
        return;
    move_cursor(last_row, 0);
    clear_to_eol();
}

void line_info_message(const char *text) {
    clear_message();
    write_text(text, "\n");
    fflush(stdout);
}

void line_center_message(const char *text) {
    clear_message();
    center_line(last_row, false, text);
    if (!plain_output)
        move_cursor(last_row, 0);
}

void line_error_message(const char *format, const char *arg) {
    errno = 0;
    clear_message();
    fprintf(stderr, format, arg != nullptr ? arg : "");
    finish_error();
}

void line_perror_message(const char *format, const char *arg) {
    int error = errno;
    clear_message();
    char text[PERROR_SIZE];
    snprintf(text, sizeof text, format, arg != nullptr ? arg : "");
    fprintf(stderr, "%s: %s", text, strerror(error));
    errno = 0;
    finish_error();
}

void center_line(int row, bool inverse, const char *raw_text) {
    std::string shown = filter_control_chars(raw_text != nullptr ? raw_text : "", "\n");
    const char *text = shown.c_str();
    if (!plain_output) {
        int col = (columns - text_cells(text)) / 2;
        move_cursor(row, col > 0 ? col : 0);
        if (inverse)
            start_inverse();
    }
    fputs(text, stdout);
    if (!plain_output && inverse)
        end_inverse();
    fflush(stdout);
}

void show_title(const char *raw_text) {
    const char *right = mail_arrived() ? "You have mail" : "h=help";
    int right_col = columns - static_cast<int>(strlen(right)) - 1;
    move_cursor(0, columns - 17);
    fputs(mail_arrived() ? "    You have mail\n" : "           h=help\n", stdout);
    // A title names groups and subjects: it is measured as it is shown.
    std::string shown = filter_control_chars(raw_text != nullptr ? raw_text : "");
    const char *text = shown.c_str();
    // Centred, but moved left (and cut) so that it ends a blank before the
    // right-hand text instead of writing over it.
    int length = text_cells(text);
    int room = right_col;
    if (plain_output || room <= 0 || length <= room) {
        int col = (columns - length) / 2;
        if (!plain_output && col + length > room && room > 0)
            col = room - length;
        if (plain_output || col < 0) {
            center_line(0, true, text);
            return;
        }
        move_cursor(0, col);
        start_inverse();
        fputs(text, stdout);
        end_inverse();
    } else {
        move_cursor(0, 0);
        start_inverse();
        fwrite(text, 1, cut_to_cells(text, room), stdout);
        end_inverse();
    }
    fflush(stdout);
}

void mark_row(int row) {
    move_cursor(row, 0);
    if (draw_arrow) {
        fputs("->", stdout);
    } else {
        start_inverse();
        write_screen_text(list_row_text(row));
        end_inverse();
    }
    move_cursor(last_row, 0);
}

void unmark_row(int row) {
    move_cursor(row, 0);
    if (draw_arrow) {
        fputs("  ", stdout);
    } else {
        end_inverse();
        write_screen_text(list_row_text(row));
    }
    fflush(stdout);
}

void toggle_inverse_video() {
    inverse_okay = !inverse_okay;
    if (inverse_okay) {
        draw_arrow = false;
        center_message("Inverse video enabled");
    } else {
        draw_arrow = true;
        center_message("Inverse video disabled");
    }
}

static_assert(line_editor::LINE_SIZE == PROMPT_ANSWER_SIZE, "prompt answers fit the editor line");

void install_message_line() {
    message_line = {line_clear_message, line_info_message,   line_center_message,
                    line_error_message, line_perror_message, line_prompt_yn};
    terminal_link = {set_raw,      raw_state,    read_char,     clear_screen,
                     clear_to_eol, move_cursor,  center_line,   end_win,
                     init_win,     set_win_size, prompt_string, continue_prompt};
}
