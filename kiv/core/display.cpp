// The message line and the terminal as the lower layers see them: calls go
// through the installed operations, which start as plain-line versions so
// that every layer below the screen works (and can be tested) without a
// terminal.

#include "core/display.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/signals.h"

namespace {

void plain_clear() {}

void plain_info(const char *text) {
    if (text != nullptr)
        fputs(text, stdout);
    fflush(stdout);
}

void plain_error(const char *format, const char *arg) {
    errno = 0;
    fprintf(stderr, format, arg != nullptr ? arg : "");
    fputc('\n', stderr);
    fflush(stderr);
}

void plain_perror(const char *format, const char *arg) {
    int error = errno;
    char text[1024];
    snprintf(text, sizeof text, format, arg != nullptr ? arg : "");
    fprintf(stderr, "%s: %s\n", text, strerror(error));
    fflush(stderr);
    errno = 0;
}

bool plain_yes_no(int, const char *question, int default_char) {
    printf("%s%c\n", question, default_char);
    fflush(stdout);
    int key = read_input_byte();
    int answer = key;
    if (key == '\n' || key == '\r' || key == 27 || key == -1)
        answer = default_char;
    return key != 27 && key != -1 && (answer == 'y' || answer == 'Y');
}

void plain_set_raw(bool) {}
bool plain_raw_state() { return false; }
void plain_nothing() {}
void plain_move_cursor(int, int) {}
void plain_center_line(int, bool, const char *text) { plain_info(text); }
bool plain_set_win_size() { return false; }

// A line of standard input without its newline; false (dest empty) when
// the input ends before anything was typed.
bool plain_prompt_string(const char *prompt, char *dest) {
    plain_info(prompt);
    int n = 0;
    int c = read_input_byte();
    if (c == -1) {
        dest[0] = '\0';
        return false;
    }
    for (; c != -1 && c != '\n'; c = read_input_byte())
        if (n < PROMPT_ANSWER_SIZE - 1)
            dest[n++] = static_cast<char>(c);
    dest[n] = '\0';
    return true;
}

}  // namespace

int read_input_byte() {
    unsigned char c;
    for (;;) {
        ssize_t got = read(STDIN_FILENO, &c, 1);
        if (got == 1)
            return c;
        if (got < 0 && errno == EINTR) {
            leave_if_signalled();   // a hang-up or termination ends the run here
            continue;
        }
        return -1;
    }
}

const message_ops plain_messages = {plain_clear, plain_info,   plain_info,
                                    plain_error, plain_perror, plain_yes_no};
message_ops message_line = plain_messages;

const terminal_ops plain_terminal = {
    plain_set_raw,      plain_raw_state,   read_input_byte,   plain_nothing,
    plain_nothing,      plain_move_cursor, plain_center_line, plain_nothing,
    plain_nothing,      plain_set_win_size, plain_prompt_string, plain_nothing};
terminal_ops terminal_link = plain_terminal;

void clear_message() { message_line.clear(); }
void info_message(const char *text) { message_line.info(text); }
void center_message(const char *text) { message_line.center(text); }
void error_message(const char *format, const char *arg) { message_line.error(format, arg); }
void perror_message(const char *format, const char *arg) { message_line.perror(format, arg); }
bool prompt_yn(int row, const char *question, int default_char) {
    return message_line.yes_no(row, question, default_char);
}
