// The toolkit the list levels and the pager share: the key constants,
// the one answer to a key a level does not have, paging by the scroll
// step, mouse rows, decoding of escape sequences, writing list rows and
// the current-row marking, and the "--More--" percentage.

#include "screen/listpage.h"

#include <cstdio>
#include <cstring>

#include "core/options.h"
#include "core/tables.h"
#include "core/util.h"
#include "screen/terminal.h"

void missing_command(int) { center_message(bad_command); }

void run_key_command(const key_command *table, size_t count, int key) {
    const key_command *entry = find_key(table, count, key);
    if (entry != nullptr)
        entry->handler(key);
    else
        missing_command(key);
}

namespace {

// The result is never below 1, because both paging functions below divide by it. With half-page
// scrolling and list_rows at 1, the half alone would be 0.
int scroll_step() {
    int step = full_page_scroll ? list_rows : list_rows / 2;
    return step > 0 ? step : 1;
}

}  // namespace

int page_down_target(int cursor, int count) {
    int step = scroll_step();
    // Moves to the next multiple of the step rather than ahead by a full step: with step 10,
    // cursor 13 gives 10 * (23 / 10) = 20, and cursor 20 gives 30.
    int target = step * ((cursor + step) / step);
    return target >= count ? count - 1 : target;
}

int page_up_target(int cursor) {
    int step = scroll_step();
    // From inside a step the cursor first goes back to the start of that step: with step 10, 13
    // goes to 10, and 10 goes to 0.
    int target = cursor % step != 0 ? cursor - cursor % step : cursor - step;
    return target < 0 ? 0 : target;
}

int mouse_list_entry(int first, int last, void (*page_up)(), void (*page_down)()) {
    if (mouse_row <= 1) {
        page_up();
        return -1;
    }
    // With entries 20 to 24 shown, last is 25: they stand on rows 2 to 6, and row 7 (25 - 20 + 2)
    // is the first that pages down.
    if (mouse_row >= last - first + 2) {
        page_down();
        return -1;
    }
    return first + mouse_row - 2;
}

int read_escape_key() {
    switch (read_escape_sequence()) {
    case KEYMAP_UP: return 'k';
    case KEYMAP_DOWN: return 'j';
    case KEYMAP_LEFT: return KEY_LEFT;
    case KEYMAP_RIGHT: return '\r';
    case KEYMAP_PAGE_UP: return 'b';
    case KEYMAP_PAGE_DOWN: return ' ';
    case KEYMAP_HOME: return KEY_HOME;
    case KEYMAP_END: return '$';
    case KEYMAP_MOUSE: return KEY_MOUSE;
    default: return KEY_UNKNOWN;
    }
}

void show_more_percent(long current, long total) {
    if (list_rows < 1 || (current <= 0 && total <= 0)) return;
    // Without a positive total there is nothing to divide by, so it counts as 100 percent.
    int percent = total > 0 ? (int)(current * 100 / total) : 100;
    char text[128];
    int n = snprintf(text, sizeof text, "%s(%d%%) [%ld/%ld]", "--More--", percent, current, total);
    int col = columns - n;
    move_cursor(last_row, col < 0 ? 0 : col);
    fputs(text, stdout);
    fflush(stdout);
}

int read_escape_sequence() {
    int ch = read_char();
    // Terminals send cursor keys as ESC [ letter or ESC O letter, depending on their mode;
    // dropping the introducer lets both share the cases below.
    if (ch == '[' || ch == 'O') ch = read_char();
    switch (ch) {
    case 'A': case 'i': return KEYMAP_UP;
    case 'B': return KEYMAP_DOWN;
    case 'D': return KEYMAP_LEFT;
    case 'C': return KEYMAP_RIGHT;
    case 'I': case 'S': case 'V': case 'v': return KEYMAP_PAGE_UP;
    // One more byte, normally '~', closes this sequence. It is read here so that it does not
    // arrive later as a typed key.
    case '5': read_char(); return KEYMAP_PAGE_UP;
    case 'G': case 'T': case 'U': return KEYMAP_PAGE_DOWN;
    case '6': read_char(); return KEYMAP_PAGE_DOWN;
    case 'H': return KEYMAP_HOME;
    case '1':
        // For a plain Home key this read takes the closing byte, so falling through to KEYMAP_HOME
        // leaves nothing behind.
        if (read_char() == '5') {
            int next = read_char();
            if (next == '0') { read_char(); return KEYMAP_PAGE_UP; }
            if (next == '4') { read_char(); return KEYMAP_PAGE_DOWN; }
        }
        return KEYMAP_HOME;
    case 'F': case 'Y': return KEYMAP_END;
    case '4': read_char(); return KEYMAP_END;
    case 'M': {
        int b = read_char(), x = read_char(), y = read_char();
        if (b < 0 || x < 0 || y < 0) return KEYMAP_NONE;
        // The report adds 32 to each byte and counts cells from 1, hence 33 for the coordinates: a
        // y byte of 35 becomes row 2.
        mouse_button = b - 32;
        mouse_column = x - 33;
        mouse_row = y - 33;
        return KEYMAP_MOUSE;
    }
    default: return KEYMAP_NONE;
    }
}

void write_list_line(char *line, int row, bool full, int marks_width) {
    if (full) {
        move_cursor(row, 0);
        if (slow_speed_terminal) {
            // The blanks are cut from the caller's own buffer. Since they no longer overwrite old
            // text on the row, the row is cleared first.
            size_t n = strlen(line);
            while (n > 0 && line[n - 1] == ' ')
                line[--n] = '\0';
            clear_to_eol();
        }
        write_screen_text(line);
    } else if (strlen(line) > static_cast<size_t>(5 + marks_width)) {
        // The length test above guarantees at least 6 + marks_width characters, so the piece taken
        // here stays inside the line.
        move_cursor(row, 6);
        fputs(filter_control_chars(std::string_view(line + 6, static_cast<size_t>(marks_width))).c_str(),
              stdout);
    }
    if (strlen(line) > 8 && line[8] == hot_art_mark) {
        move_cursor(row, 8);
        // Toggling rather than starting inverse makes the mark stand out on the current row too,
        // and the second toggle restores the row's own video.
        toggle_inverse();
        putchar(line[8]);
        toggle_inverse();
    }
    move_cursor(row + 1, 0);
    fflush(stdout);
}

void draw_list_arrow(int item, int row, void (*draw_line)(int, bool)) {
    if (draw_arrow) {
        move_cursor(row, 0);
        fputs("->", stdout);
    } else {
        start_inverse();
        draw_line(item, true);
        end_inverse();
    }
    move_cursor(last_row, 0);
    fflush(stdout);
}

void erase_list_arrow(int item, int row, void (*draw_line)(int, bool)) {
    if (draw_arrow) {
        move_cursor(row, 0);
        fputs("  ", stdout);
        fflush(stdout);
        return;
    }
    if (standout_glitch)
        end_inverse();
    draw_line(item, true);
}
