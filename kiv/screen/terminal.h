// The terminal layer: the terminal description from the termcap library,
// screen geometry, raw and normal input, cursor motion, line clearing,
// inverse video, single-key input, xterm mouse reporting and the bottom
// message line. Every operation writes at once and flushes; there is no
// screen image other than screen_lines (core/tables.h).
#pragma once

#include "core/display.h"
#include "core/tables.h"   // last_row, columns, screen_lines

// Key codes of cursor, paging and mouse keys, as decoded from the escape
// sequences terminals send (read_escape_sequence).
enum {
    KEYMAP_NONE = 0,
    KEYMAP_UP = 1,
    KEYMAP_DOWN = 2,
    KEYMAP_LEFT = 3,
    KEYMAP_RIGHT = 4,
    KEYMAP_PAGE_UP = 5,
    KEYMAP_PAGE_DOWN = 6,
    KEYMAP_HOME = 7,
    KEYMAP_END = 8,
    KEYMAP_MOUSE = 9
};

/* Screen geometry */
// last_row and columns live with the screen image (core/tables.h).
extern int list_rows;    // rows available to list pages, at least 1
extern int cursor_row;   // row last addressed by move_cursor, plus 1

/* Terminal description */
extern bool standout_glitch;  // xs: end inverse video before redrawing a row

/* Line drawing: box characters in a UTF-8 locale, else the terminal's
   alternate character set where it has one */
extern bool line_drawing;       // trees can be drawn with lines
extern bool line_drawing_utf8;  // ... as UTF-8 box characters (the locale is UTF-8)
// Markers in a row text: the bytes between them are VT100 line-drawing
// letters ('x' vertical, 'q' horizontal, 't' left tee, 'm' lower left
// corner, ' ' blank), drawn by write_screen_text in the alternate
// character set.  Article text never holds them (control bytes are
// blanked before they reach a row).
constexpr char LINE_DRAWING_ON = '\016';
constexpr char LINE_DRAWING_OFF = '\017';

/* Terminal state */
extern bool in_inverse;   // start_inverse was the last of start/end_inverse
extern bool xterm_mouse;  // TERM is exactly "xterm": mouse reporting is used

/* Last decoded mouse report (read_escape_sequence, core/util.h) */
extern int mouse_button;  // 0 is the first button
extern int mouse_column;  // 0-based screen column
extern int mouse_row;     // 0-based screen row

// Called by set_win_size after the size is known, so that levels with
// derived widths (the index columns, the pager's widths) follow it.
// Installed at start-up (install_selection_links); null until then.
extern void (*win_size_hook)();

// Puts the message-line versions of the messages and the question, and the
// terminal operations, behind message_line and terminal_link (core/display.h).
void install_message_line();

/* Set-up and sizing */
// Reads the terminal description; prints the reason and returns false when
// the terminal cannot be used (the terminal is then left as it was).
bool setup_screen();
void init_screen();
// Re-reads the window size; true when the row or column count changed.
bool set_win_size();
void init_win();
void end_win();

/* Output: each writes to standard output and flushes */
void clear_screen();
void move_cursor(int row, int col);
void clear_to_eol();
void clear_to_eos();
void start_inverse();
void end_inverse();
void toggle_inverse();
void set_xterm_mouse(bool on);
void ring_bell();

// Writes a row text, drawing the part between the line-drawing markers
// with the terminal's line characters.
void write_screen_text(const char *text);

/* Input */
void set_raw(bool on);
bool raw_state();
// One byte of standard input as 0-255, or -1 at end of input or on error.
int read_char();

/* Message line and list marking */
// clear_message, info_message, center_message, error_message and
// perror_message (core/display.h) reach these once installed.
void line_clear_message();
void line_info_message(const char *text);
void line_center_message(const char *text);
void line_error_message(const char *format, const char *arg);
void line_perror_message(const char *format, const char *arg);
void center_line(int row, bool inverse, const char *text);
void show_title(const char *text);
void mark_row(int row);
void unmark_row(int row);
// The I command of the list levels.
void toggle_inverse_video();
