// The message line and the terminal as the lower layers see them: calls go
// through the installed operations, which start as plain-line versions so
// that every layer below the screen works (and can be tested) without a
// terminal.

#include "core/display.h"

#include <unistd.h>

#include <string>
#include <string_view>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/signals.h"
#include "core/util.h"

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
    skip_rest_of_answer(key);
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

void skip_rest_of_answer(int key) {
    while (!terminal_link.raw_state() && key != '\n' && key != -1)
        key = read_input_byte();
}

const message_ops plain_messages = {plain_clear, plain_info,   plain_info,
                                    plain_error, plain_perror, plain_yes_no};
message_ops message_line = plain_messages;

const terminal_ops plain_terminal = {
    plain_set_raw,      plain_raw_state,   read_input_byte,   plain_nothing,
    plain_nothing,      plain_move_cursor, plain_center_line, plain_nothing,
    plain_nothing,      plain_set_win_size, plain_prompt_string, plain_nothing};
terminal_ops terminal_link = plain_terminal;

// Messages carry outside text (group names, server replies, file names):
// each passes the one filter here, whichever operations are installed.
// Texts and arguments keep the program's own newlines (outside text comes
// in single lines); a question keeps nothing.
void clear_message() { message_line.clear(); }
void info_message(const char *text) {
    message_line.info(text != nullptr ? filter_control_chars(text, "\n").c_str() : nullptr);
}
void center_message(const char *text) {
    message_line.center(text != nullptr ? filter_control_chars(text, "\n").c_str() : nullptr);
}
void error_message(const char *format, const char *arg) {
    message_line.error(format, arg != nullptr ? filter_control_chars(arg, "\n").c_str() : nullptr);
}
void perror_message(const char *format, const char *arg) {
    int error = errno;   // the text it names is the caller's error
    std::string shown = filter_control_chars(arg != nullptr ? arg : "", "\n");
    errno = error;
    message_line.perror(format, shown.c_str());
}
bool prompt_yn(int row, const char *question, int default_char) {
    return message_line.yes_no(row, filter_control_chars(question != nullptr ? question : "").c_str(),
                               default_char);
}

/* The output guard */

namespace {

// The layout controls of the program's own output that pass the guard.
const char *const layout_controls = "\n\r\b";

// A guarded stream: the descriptor it writes to and the start of a UTF-8
// character cut by the end of the last write, held back until its other
// bytes come (so that a character split by the stream buffer stays whole).
struct guarded_stream {
    int fd;
    char held[4];
    size_t held_count;
};

guarded_stream guarded_stdout = {STDOUT_FILENO, {}, 0};
guarded_stream guarded_stderr = {STDERR_FILENO, {}, 0};
bool guard_installed = false;

// Filters one piece of at most CHUNK bytes and writes it; nothing is
// allocated, as the guard may run inside a signal handler.
constexpr size_t CHUNK = 1024;
bool write_filtered(int fd, std::string_view text) {
    char shown[4 * CHUNK];
    return write_all(fd, shown, filter_to_buffer(text, shown, layout_controls));
}

ssize_t guard_write(void *cookie, const char *buf, size_t size) {
    auto *g = static_cast<guarded_stream *>(cookie);
    std::string_view rest(buf, size);
    // The held bytes go first, with the bytes of this write that complete
    // their character.
    if (g->held_count > 0) {
        auto lead = static_cast<unsigned char>(g->held[0]);
        size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        size_t used = 0;
        while (g->held_count + used < need && used < rest.size() &&
               (static_cast<unsigned char>(rest[used]) & 0xC0) == 0x80)
            used++;
        memcpy(g->held + g->held_count, rest.data(), used);
        g->held_count += used;
        if (g->held_count < need && used == rest.size())
            return static_cast<ssize_t>(size);   // still cut: hold on
        size_t n = g->held_count;
        g->held_count = 0;
        if (!write_filtered(g->fd, std::string_view(g->held, n)))
            return -1;
        rest.remove_prefix(used);
    }
    size_t tail = utf8_partial_tail(rest);
    std::string_view whole = rest.substr(0, rest.size() - tail);
    while (!whole.empty()) {
        size_t n = whole.size() < CHUNK ? whole.size() : CHUNK;
        // Never cut a character between two pieces.
        if (n < whole.size())
            n -= utf8_partial_tail(whole.substr(0, n));
        if (!write_filtered(g->fd, whole.substr(0, n)))
            return -1;
        whole.remove_prefix(n);
    }
    memcpy(g->held, rest.data() + rest.size() - tail, tail);
    g->held_count = tail;
    return static_cast<ssize_t>(size);
}

// Writes what is held back as it is (filtered): nothing will complete it.
void release_held(guarded_stream *g) {
    if (g->held_count > 0)
        write_filtered(g->fd, std::string_view(g->held, g->held_count));
    g->held_count = 0;
}

int guard_close(void *cookie) {
    release_held(static_cast<guarded_stream *>(cookie));
    return 0;
}

FILE *open_guard(guarded_stream *g, int mode) {
    cookie_io_functions_t io = {nullptr, guard_write, nullptr, guard_close};
    FILE *fp = fopencookie(g, "w", io);
    if (fp != nullptr)
        setvbuf(fp, nullptr, mode, mode == _IONBF ? 0 : 16384);
    return fp;
}

}  // namespace

void install_output_guard() {
    if (guard_installed)
        return;
    fflush(stdout);
    fflush(stderr);
    FILE *out = open_guard(&guarded_stdout, isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF);
    FILE *err = open_guard(&guarded_stderr, _IONBF);
    if (out == nullptr || err == nullptr) {
        if (out != nullptr)
            fclose(out);
        if (err != nullptr)
            fclose(err);
        return;
    }
    stdout = out;
    stderr = err;
    guard_installed = true;
}

void write_control_sequence(const char *bytes, size_t length) {
    if (!guard_installed) {
        fwrite(bytes, 1, length, stdout);
        fflush(stdout);
        return;
    }
    fflush(stdout);
    release_held(&guarded_stdout);
    write_all(STDOUT_FILENO, bytes, length);
}
