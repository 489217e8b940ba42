// The toolkit every list level (selection, index, thread) and the pager
// share: key constants, the one answer to a missing command, paging by the
// scroll step, mouse rows, escape-sequence decoding, list-row writing and
// the current-row marking.
#pragma once

constexpr int ESC = 27;
constexpr int ctrl(int c) { return c & 0x1f; }

// The answer to a key the level does not have, or whose work is not built.
inline const char *const bad_command = "Bad command.  Type 'h' for help.";

#include <cstddef>

// What a level or the pager tells its caller when it ends (index_point,
// the pager's and the thread level's results); other results are positions.
enum level_result {
    LEVEL_SELECTION = -1,     // back to the selection page
    LEVEL_QUIT = -2,          // save the read state and end the program
    LEVEL_ENTER_GROUP = -3,   // enter the group now at current_group
    LEVEL_NEXT_GROUP = -4,    // caught up: enter the group now at current_group
    LEVEL_UNAVAILABLE = -5,   // the article cannot be shown
};

/* Keys as data: each level keeps one table of its commands, which both
   runs them and gives its help page, so that a key and its help line
   cannot disagree. */
template <typename Handler>
struct key_entry {
    int key;            // a byte, ctrl(c), a KEY_ code, or -1 (end of input)
    // The help-page line this key starts: its keys in a 9-column field,
    // the text and "\r\n".  Null when an earlier line names the key too,
    // or the key is an unlisted synonym.
    const char *help;
    Handler handler;    // the command; it gets the key it was run for
};
// A command of a level whose commands only act.
using key_command = key_entry<void (*)(int key)>;
// A command of a level whose commands may end it: the level's result.
using key_result_command = key_entry<int (*)(int key)>;

// The entry of key in the table of count entries, or null.
template <typename Handler>
const key_entry<Handler> *find_key(const key_entry<Handler> *table, size_t count, int key) {
    for (size_t i = 0; i < count; ++i)
        if (table[i].key == key)
            return &table[i];
    return nullptr;
}
// Runs the command of key from the table of count entries; a key the
// table lacks gets the one answer, bad_command on the message line.
void run_key_command(const key_command *table, size_t count, int key);
// The missing command's answer, for handlers whose work is not built.
void missing_command(int key);

// Paging of the list levels: the cursor target of page down from cursor
// among count entries, the next multiple of the scroll step (full_page_scroll:
// list_rows, else half of it) limited to the last entry; of page up, the
// previous multiple, at least 0.
int page_down_target(int cursor, int count);
int page_up_target(int cursor);
// A mouse report on a list page whose rows from 2 show the entries first to
// last (one past): on row 0 or 1 page_up, below the last shown row
// page_down, and -1; otherwise the entry on the reported row.
int mouse_list_entry(int first, int last, void (*page_up)(), void (*page_down)());
// Keys of the list levels beyond the bytes typed: what read_escape_key
// gives for sequences that have no single-key synonym.
enum { KEY_LEFT = 256, KEY_HOME = 257, KEY_MOUSE = 258, KEY_UNKNOWN = 259 };

// Reads the rest of an escape sequence (after ESC) and returns the key of
// the same command: the letter synonym of a cursor or paging key, Return
// for Right, '$' for End, or one of the KEY_ codes above.
int read_escape_key();

/* Escape sequences */
// Decodes the bytes after an ESC into a key code (KEYMAP_NONE..KEYMAP_MOUSE,
// screen/terminal.h); a mouse report goes to mouse_button, mouse_column and
// mouse_row there.
int read_escape_sequence();
// "--More--(%d%%) [%ld/%ld]" at the right end of the last line.
void show_more_percent(long current, long total);

/* Row writing of the list pages that keep their rows in screen_lines (this
   page and the thread page). */
// Writes line to screen row row: with full the whole text from column 0,
// otherwise only its marks_width characters from column 6; a hot mark at
// column 8 is then written again in the opposite video.
void write_list_line(char *line, int row, bool full, int marks_width);
// The current-row marking of item on screen row row: the arrow, or the row
// redrawn in inverse video through draw_line.
void draw_list_arrow(int item, int row, void (*draw_line)(int, bool));
void erase_list_arrow(int item, int row, void (*draw_line)(int, bool));
