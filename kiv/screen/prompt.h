// The single-line editor every prompt reads its text with, its history ring,
// and the prompts built on it: string, number, menu field, yes/no, ON/OFF
// toggle and the any-key pause.
#pragma once

#include "core/display.h"

// The editor lives in its own namespace: its name would otherwise collide
// with the C library's getline.
namespace line_editor {

constexpr int LINE_SIZE = 1024;      // line_buf bytes; at most 1023 characters
constexpr int HISTORY_SIZE = 100;    // slots of the history ring
constexpr int SCROLL_STEP = 30;      // columns the display shifts by
constexpr int CURSOR_AT_END = 1024;  // fixup cursor value: end of the text, no bell

/* Editor state, one instance reused by every call */
extern char line_buf[LINE_SIZE];      // the text being edited, NUL-terminated
extern const char *prompt;            // prompt written before the text
extern int width;                     // columns minus the prompt's length
extern int count;                     // length of the text
extern int pos;                       // cursor index in the text
extern int shift;                     // first text index on the display
extern bool off_left;                 // text hidden left of the display
extern bool off_right;                // text hidden right of the display
extern char *history[HISTORY_SIZE];   // ring of accepted lines, owned, or null
extern int history_last;              // slot for the next accepted line; empty
extern int history_pos;               // slot shown by the last history step

// Edits one line behind prompt (null counts as empty), starting with initial
// (may be null) as if typed. Returns line_buf on acceptance (valid until the
// next call), an empty text for Ctrl-D on an empty line, null for ESC.
char *getline(const char *prompt, bool number_only, const char *initial);

// The redisplay step: change is the first index whose display may differ
// (-1: only the cursor moves), cursor the new cursor index.
void fixup(int change, int cursor);

}  // namespace line_editor

// Every prompt below stops the active-file re-read alarm while it waits
// (stop_alarm_hook / resume_alarm_hook of core/process.h).

// dest holds at least line_editor::LINE_SIZE bytes. False (dest empty) on ESC.
bool prompt_string(const char *prompt, char *dest);
// The typed digit first_char starts the number; -1 on ESC, 0 for an empty text.
int prompt_num(int first_char, const char *prompt);
// Edits value (at least line_editor::LINE_SIZE bytes) in place at (row, col).
bool prompt_menu_string(int row, int col, char *value);
// prompt_yn (core/display.h) reaches this once install_message_line has run.
bool line_prompt_yn(int row, const char *question, int default_char);
void show_menu_help(const char *text);
void prompt_on_off(int row, int col, bool *value, const char *help_text, const char *label);
void continue_prompt();
