// Messages, yes/no questions and the few terminal operations that the lower
// layers need, behind operations records so that core, sources and articles
// never include a screen header.  The defaults write plain lines, as the
// program does before the screen starts, and answer questions from standard
// input; the terminal layer installs its message-line versions
// (install_message_line, screen/terminal.h) at start-up.
#pragma once

#include <cstddef>

/* The message line */
struct message_ops {
    void (*clear)();                                     // clear_message
    void (*info)(const char *text);                      // info_message
    void (*center)(const char *text);                    // center_message
    void (*error)(const char *format, const char *arg);  // error_message
    void (*perror)(const char *format, const char *arg); // perror_message
    // prompt_yn: true for yes; ESC and the end of input answer no.
    bool (*yes_no)(int row, const char *question, int default_char);
};
extern message_ops message_line;         // the installed operations
extern const message_ops plain_messages; // the defaults: plain lines on stdout and stderr

void clear_message();
void info_message(const char *text);
void center_message(const char *text);
// format holds at most one conversion, filled from arg.
void error_message(const char *format, const char *arg);
// As error_message, followed by ": " and the text of errno.
void perror_message(const char *format, const char *arg);
bool prompt_yn(int row, const char *question, int default_char);

/* The terminal as the lower layers drive it */
constexpr int PROMPT_ANSWER_SIZE = 1024;   // bytes of a prompt_string answer buffer
struct terminal_ops {
    void (*set_raw)(bool on);          // raw (single-key) input on or off
    bool (*raw_state)();               // raw input is on
    int (*read_char)();                // one byte of input, -1 at its end
    void (*clear_screen)();
    void (*clear_to_eol)();
    void (*move_cursor)(int row, int col);
    void (*center_line)(int row, bool inverse, const char *text);
    void (*end_win)();                 // hands the screen back to the terminal
    void (*init_win)();                // takes it again
    bool (*set_win_size)();            // true when the size changed
    // dest holds PROMPT_ANSWER_SIZE bytes; false (dest empty) on ESC.
    bool (*prompt_string)(const char *prompt, char *dest);
    void (*continue_prompt)();         // "press any key" and wait
};
extern terminal_ops terminal_link;          // the installed operations
extern const terminal_ops plain_terminal;   // the defaults: no screen, plain input

// One byte of standard input as 0-255, or -1 at its end or on an error
// (an interrupted read is retried).
int read_input_byte();
// Outside raw mode an answer is a whole line: reads what follows the
// answer's first byte key, up to the newline, which would otherwise answer
// the next question.
void skip_rest_of_answer(int key);

/* The output guard */
// Puts standard output and standard error behind the one control-character
// filter (core/util.h): every byte written there passes it, keeping only the
// layout controls the program writes itself (newline, carriage return,
// backspace), so that no escape sequence, C1 or bidi control from outside
// text reaches the terminal even through a writer that forgot to filter.
// Called once, first thing, by main.
void install_output_guard();
// Writes bytes of the program's own (terminal control sequences, the bell)
// to standard output past the guard, after the text written before them.
void write_control_sequence(const char *bytes, size_t length);
