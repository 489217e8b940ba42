// The line editor and the prompts. Every text the user types goes through
// line_editor::getline, which edits in place on the current screen row with
// Emacs-style control keys. The display is one window onto the text: when
// the cursor nears the right edge the window shifts by 30 columns, and a "$"
// at either edge shows that text is hidden there. All changes go through one
// redisplay step, fixup, which rewrites only what may have changed using
// backspaces and the text itself, so no cursor addressing is needed.
//
// Accepted lines go into one history ring shared by all prompts. The prompt
// functions around the editor stop the active-file re-read alarm while they
// wait, so that no re-read interrupts typing.

#include "screen/prompt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/process.h"
#include "core/util.h"
#include "screen/terminal.h"

namespace line_editor {

/* Editor state */
char line_buf[LINE_SIZE];
const char *prompt = "";
int width = 0;
int count = 0;
int pos = 0;
int shift = 0;
bool off_left = false;
bool off_right = false;
char *history[HISTORY_SIZE];
int history_last = 0;
int history_pos = 0;

namespace {

constexpr int MAX_TEXT = LINE_SIZE - 2;  // longest text that may still grow
constexpr int TAB_STOP = 4;              // Tab goes to a multiple of this column
constexpr int MARGIN = 15;               // room kept left of the right edge when scrolled
constexpr int NUMBER_DIGITS = 6;         // digits a number prompt takes

enum {
    CTRL_A = 1, CTRL_B = 2, CTRL_D = 4, CTRL_E = 5, CTRL_F = 6, CTRL_H = 8,
    TAB = 9, LINE_FEED = 10, CTRL_K = 11, CTRL_L = 12, RETURN = 13,
    CTRL_N = 14, CTRL_P = 16, CTRL_R = 18, ESC = 27, DEL = 127
};

bool history_ready = false;  // the ring was cleared by the first call
int prompt_length = 0;       // strlen(prompt)

void put(int c) { putchar(c); }

// A text longer than the buffer allows ends the program.
void check_overflow() {
    if (static_cast<int>(strlen(line_buf)) > MAX_TEXT) {
        error_message("%s", "getline: input buffer overflow");
        exit_program(1);
    }
}

void insert_char(int c) {
    check_overflow();
    int length = static_cast<int>(strlen(line_buf));
    memmove(line_buf + pos + 1, line_buf + pos, length - pos + 1);
    line_buf[pos] = static_cast<char>(c);
    fixup(pos, pos + 1);
}

void insert_typed(int c, bool number_only) {
    if (number_only && (c < '0' || c > '9' || count >= NUMBER_DIGITS)) {
        ring_bell();
        return;
    }
    insert_char(c);
}

// Spaces up to the next tab stop, counted from the start of the prompt. The
// expansion stops short of the buffer limit rather than ending the program.
void insert_tab() {
    int spaces = TAB_STOP - (prompt_length + pos) % TAB_STOP;
    for (int i = 0; i < spaces; ++i) {
        if (count >= MAX_TEXT) {
            ring_bell();
            return;
        }
        insert_char(' ');
    }
}

void delete_at(int index) {
    memmove(line_buf + index, line_buf + index + 1, count - index);
    fixup(index, index);
}

void clear_history() {
    for (char *&slot : history) {
        free(slot);
        slot = nullptr;
    }
    history_last = 0;
    history_pos = 0;
}

void add_history() {
    if (line_buf[strspn(line_buf, " \t")] != '\0') {
        free(history[history_last]);
        history[history_last] = strdup(line_buf);
        history_last = (history_last + 1) % HISTORY_SIZE;
        free(history[history_last]);
        history[history_last] = nullptr;
    }
    history_pos = history_last;
}

void show_history_text(const char *text) {
    snprintf(line_buf, LINE_SIZE, "%s", text != nullptr ? text : "");
    fixup(0, CURSOR_AT_END);
}

void history_previous() {
    int slot = (history_pos + HISTORY_SIZE - 1) % HISTORY_SIZE;
    if (slot == history_last || history[slot] == nullptr) {
        ring_bell();
        return;
    }
    history_pos = slot;
    show_history_text(history[slot]);
}

void history_next() {
    if (history_pos == history_last) {
        ring_bell();
        return;
    }
    history_pos = (history_pos + 1) % HISTORY_SIZE;
    show_history_text(history[history_pos]);
}

void accept_line() {
    check_overflow();
    add_history();
    int cursor = count < width - 5 ? count : width - 5;
    fixup(-1, cursor > 0 ? cursor : 0);
    line_buf[count] = '\0';
}

}  // namespace

void fixup(int change, int cursor) {
    // Start of a new line: nothing is shown yet.
    if (change == -1 && cursor == 0 && line_buf[0] == '\0') {
        shift = 0;
        off_left = false;
        off_right = false;
        return;
    }
    int shown = off_right ? width - 1 : count - shift;  // cells the display occupies
    int at = pos - shift;                               // terminal cursor, display cell

    if (change >= 0) {
        count = static_cast<int>(strlen(line_buf));
        if (change > count)
            change = count;
    }
    if (cursor > count) {
        if (cursor != CURSOR_AT_END)
            ring_bell();
        cursor = count;
    }
    if (cursor < 0) {
        ring_bell();
        cursor = 0;
    }

    int extra = (off_right || (off_left && cursor < shift + width - MARGIN)) ? 2 : 0;
    int new_shift = cursor + extra + SCROLL_STEP - width;
    new_shift = new_shift > 0 ? new_shift / SCROLL_STEP * SCROLL_STEP : 0;

    int start = -1;  // first text index to redraw, -1 for none
    if (new_shift != shift) {
        shift = new_shift;
        off_left = shift != 0;
        off_right = count > shift + width - 1;
        start = shift;
    } else if (change >= 0) {
        start = change < shift + static_cast<int>(off_left) ? shift : change;
        off_right = count > shift + width - 1;
    }

    if (start >= 0) {
        int end = off_right ? shift + width - 2 : count;
        for (; at > start - shift; --at)
            put('\b');
        int index = start;
        if (index == shift && off_left) {
            put('$');
            ++index;
            ++at;
        }
        for (; index < end; ++index, ++at)
            put(line_buf[index]);
        if (off_right) {
            put('$');
            ++at;
        } else {
            for (; at < shown; ++at)
                put(' ');
        }
    }

    int target = cursor - shift;
    for (; at > target; --at)
        put('\b');
    for (; at < target; ++at)
        put(at == 0 && off_left ? '$' : line_buf[shift + at]);
    pos = cursor;
    fflush(stdout);
}

char *getline(const char *prompt_text, bool number_only, const char *initial) {
    set_xterm_mouse(false);
    if (!history_ready) {
        clear_history();
        history_ready = true;
    }
    // initial may be the text of the previous call, still in line_buf; a
    // default taken from an article or a server is edited as it is shown.
    char start[LINE_SIZE];
    filter_control_chars(initial != nullptr ? initial : "", start, sizeof start);
    static std::string shown_prompt;
    shown_prompt = filter_control_chars(prompt_text != nullptr ? prompt_text : "");
    prompt = shown_prompt.c_str();
    prompt_length = static_cast<int>(strlen(prompt));
    width = columns - prompt_length;
    fputs(prompt, stdout);
    line_buf[0] = '\0';
    count = 0;
    pos = 0;
    fixup(-1, 0);

    for (const char *p = start; *p != '\0'; ++p)
        insert_typed(static_cast<unsigned char>(*p), number_only);

    fflush(stdout);  // the prompt must be seen before the first key
    for (;;) {
        int c = read_char();
        if (c >= ' ' && c < DEL) {
            insert_typed(c, number_only);
            continue;
        }
        switch (c) {
        case CTRL_A:
            fixup(-1, 0);
            break;
        case CTRL_B:
            fixup(-1, pos - 1);
            break;
        case CTRL_D:
            if (count == 0) {
                line_buf[0] = '\0';
                put('\n');
                fflush(stdout);
                return line_buf;
            }
            if (pos < count)
                delete_at(pos);
            else
                ring_bell();
            break;
        case CTRL_E:
            fixup(-1, count);
            break;
        case CTRL_F:
            fixup(-1, pos + 1);
            break;
        case CTRL_H:
        case DEL:
            if (pos > 0)
                delete_at(pos - 1);
            else
                ring_bell();
            break;
        case TAB:
            insert_tab();
            break;
        case LINE_FEED:
        case RETURN:
            accept_line();
            return line_buf;
        case CTRL_K:
            if (pos < count) {
                line_buf[pos] = '\0';
                fixup(pos, pos);
            } else {
                ring_bell();
            }
            break;
        case CTRL_L:
        case CTRL_R:
            break;
        case CTRL_N:
            history_next();
            break;
        case CTRL_P:
            history_previous();
            break;
        case ESC:
            return nullptr;
        case -1:
            return line_buf;
        default:
            ring_bell();
            break;
        }
    }
}

}  // namespace line_editor

namespace {

const char *const press_any_key = "-- Press any key to continue --";

void wait_begin() {
    if (stop_alarm_hook != nullptr)
        stop_alarm_hook();
}

void wait_end() {
    if (resume_alarm_hook != nullptr)
        resume_alarm_hook();
}

// Copies an accepted text into a caller's buffer of LINE_SIZE bytes.
void copy_answer(char *dest, const char *text) {
    snprintf(dest, line_editor::LINE_SIZE, "%s", text);
}

void show_on_off(bool value) { fputs(value ? "ON " : "OFF", stdout); }

}  // namespace

bool prompt_string(const char *prompt, char *dest) {
    wait_begin();
    clear_message();
    const char *text = line_editor::getline(prompt, false, nullptr);
    if (text != nullptr)
        copy_answer(dest, text);
    else
        dest[0] = '\0';
    clear_message();
    wait_end();
    return text != nullptr;
}

int prompt_num(int first_char, const char *prompt) {
    wait_begin();
    clear_message();
    char first[2] = {static_cast<char>(first_char), '\0'};
    const char *text = line_editor::getline(prompt, true, first);
    int number = text != nullptr ? atoi(text) : -1;
    clear_message();
    wait_end();
    return number;
}

bool prompt_menu_string(int row, int col, char *value) {
    wait_begin();
    move_cursor(row, col);
    const char *text = line_editor::getline("", false, value);
    if (text != nullptr)
        copy_answer(value, text);
    wait_end();
    return text != nullptr;
}

bool line_prompt_yn(int row, const char *question, int default_char) {
    wait_begin();
    move_cursor(row, 0);
    clear_to_eol();
    printf("%s%c\b", question, default_char);
    fflush(stdout);
    int key = read_char();
    skip_rest_of_answer(key);
    int answer = key;
    if (key == '\n' || key == '\r' || key == 27 || key == -1)
        answer = default_char;
    // ESC, and the end of input, answer no whatever the default.
    bool yes = key != 27 && key != -1 && (answer == 'y' || answer == 'Y');
    if (row == last_row) {
        clear_message();
    } else {
        putchar(answer);
        fflush(stdout);
    }
    wait_end();
    return yes;
}

void show_menu_help(const char *text) {
    move_cursor(last_row - 2, 0);
    clear_to_eol();
    center_line(last_row - 2, false, text);
}

void prompt_on_off(int row, int col, bool *value, const char *help_text, const char *label) {
    wait_begin();
    bool entry_value = *value;
    show_menu_help(help_text);
    int value_col = col + static_cast<int>(strlen(label));
    for (;;) {
        move_cursor(row, value_col);
        int key = read_char();
        if (key == ' ') {
            *value = !*value;
            show_on_off(*value);
        } else if (key == '\n' || key == '\r' || key == -1) {
            break;
        } else if (key == 27) {
            *value = entry_value;
            show_on_off(*value);
            break;
        }
    }
    fflush(stdout);
    wait_end();
}

void continue_prompt() {
    wait_begin();
    center_message(press_any_key);
    read_char();
    wait_end();
}
