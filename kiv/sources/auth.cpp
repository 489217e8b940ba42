// Logging in to the news server.
//
// Credentials come from ~/.newsauth (a server name and a password for the
// login name), from ~/.netrc (machine, login and password entries, the
// format other programs read too), or from a prompt on the terminal when
// neither file has them.  Files that others may read are refused, as a
// file with passwords should be.  The password is kept only in fixed
// buffers that are wiped after use; it never goes into the command kept
// for a resend, nor to the screen, and it is sent unencrypted only to a
// loopback address unless the user allows more.

#include "sources/auth.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/settings.h"
#include "core/startup.h"
#include "core/display.h"
#include "core/runmode.h"
#include "sources/access.h"
#include "sources/nntp.h"
#include "sources/transport.h"

namespace {

constexpr int AUTH_LINE_LEN = 1024;   // one line of .newsauth, one command

// explicit_bzero is used because a plain memset of a buffer that is not read again may be
// optimized away, leaving the password in memory.
void wipe(void *data, size_t size) { explicit_bzero(data, size); }

// A netrc token: words split by white space, or a double-quoted string
// with backslash escapes.  False at the end of the file.
bool next_token(FILE *fp, char *token, size_t size) {
    // Has to be an int: EOF must stay distinct from the byte values, and isspace needs a
    // non-negative argument.
    int c;
    do
        c = getc(fp);
    while (c != EOF && isspace(c));
    if (c == EOF)
        return false;
    size_t n = 0;
    bool quoted = c == '"';
    if (quoted)
        c = getc(fp);
    while (c != EOF && (quoted ? c != '"' : !isspace(c))) {
        // The escaped character is stored without being compared with the closing quote, so "a\"b"
        // in quotes yields a"b. This also works in unquoted words, where a backslash can keep a
        // blank.
        if (c == '\\') {
            int next = getc(fp);
            if (next != EOF)
                c = next;
        }
        // An over-long token is cut to size - 1 characters but still read to its end, so its tail
        // is not mistaken for the next keyword.
        if (n + 1 < size)
            token[n++] = static_cast<char>(c);
        c = getc(fp);
    }
    token[n] = '\0';
    return true;
}

// Skips a macro definition: everything up to the next empty line.
void skip_macro(FILE *fp) {
    // previous holds the last character read, so two newlines in a row mark the empty line; a
    // macro without one runs to the end of the file.
    int c, previous = 0;
    while ((c = getc(fp)) != EOF) {
        if (c == '\n' && previous == '\n')
            return;
        previous = c;
    }
}

// Reads one line from the terminal, without echo when secret.  False when
// there is no terminal or nothing was typed.
bool ask(const char *prompt, char *answer, size_t size, bool secret) {
    answer[0] = '\0';
    if (batch_mode || !isatty(STDIN_FILENO))
        return false;
    info_message(prompt);
    if (plain_output)
        fflush(stdout);
    // saved is put back at the end, so the terminal returns to whatever mode the caller had set.
    struct termios saved, quiet;
    bool have_terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (have_terminal) {
        quiet = saved;
        // Line input and the translation of Return to newline are switched on explicitly, since
        // the screen code may have left the terminal in another mode.
        quiet.c_lflag |= ICANON;
        quiet.c_iflag |= ICRNL;
        if (secret)
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
        else
            quiet.c_lflag |= ECHO;
        // TCSAFLUSH also throws away input typed before the prompt, which would otherwise become
        // part of the answer.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    size_t n = 0;
    bool ended = false;
    for (;;) {
        char c;
        // Reading straight from the descriptor keeps the password out of stdin's buffer, which the
        // wipes here would not reach.
        ssize_t got = read(STDIN_FILENO, &c, 1);
        // A signal that interrupts the read must not end the prompt.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        if (c == '\n' || c == '\r') {
            ended = true;
            break;
        }
        // Characters beyond size - 1 are read and dropped, so the rest of a long answer does not
        // reach the next prompt.
        if (n + 1 < size)
            answer[n++] = c;
    }
    answer[n] = '\0';
    if (have_terminal)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // With echo off the user's Return is not shown, so the line break is written here.
    if (secret || plain_output)
        fputc('\n', stdout);
    clear_message();
    // Input that ended before a Return counts as no answer, even when some characters had arrived.
    return ended && n > 0;
}

// Examines the open descriptor, not the path, so the file that was checked is the one later read
// even if the path is replaced in between. The path serves the messages.
bool private_file_ok(int fd, const char *path) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error_message("Not using %s: it is not a regular file", path);
        return false;
    }
    if (st.st_uid != getuid()) {
        error_message("Not using %s: it belongs to another user", path);
        return false;
    }
    // A permission bit for group or others is enough to refuse: mode 0640 leaves 040 and is
    // refused, 0600 leaves 0 and passes.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        error_message("Not using %s: others may read it (chmod 600 it)", path);
        return false;
    }
    return true;
}

// The text of a refused login, for the codes the standard gives.
const char *login_refusal(int code) {
    switch (code) {
    case 481:
        return "the user name or password was not accepted (481)";
    case 482:
        return "the server did not expect the login (482)";
    case 483:
        return "the server accepts a login only over an encrypted connection (483)";
    case 502:
        return "the server refuses the login (502)";
    // server_exchange returns -1 when the command could not be sent or no reply was read.
    case -1:
        return "the connection was lost";
    default:
        return "the server gave an unexpected reply";
    }
}

void login_failed(const char *host, int code) {
    char text[SERVER_NAME_LEN + 128];
    snprintf(text, sizeof text, "Login to %s failed: %s", host, login_refusal(code));
    error_message("%s", text);
}

// snprintf returns the length it needed, so a result equal to size already means the name was cut.
// The path is then emptied, and callers test path[0] before using it, so a shortened name is not
// opened.
void home_file(char *path, size_t size, const char *name) {
    if (snprintf(path, size, "%s/%s", home_dir, name) >= static_cast<int>(size))
        path[0] = '\0';
}

}  // namespace

FILE *open_private_file(const char *path) {
    // O_NOFOLLOW makes the open fail on a symbolic link, and O_NONBLOCK keeps a FIFO under this
    // name from blocking the program before private_file_ok can refuse it.
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Having no such file is normal and stays silent, as the callers have other sources to
        // try.
        if (errno != ENOENT)
            perror_message("Not using %s", path);
        return nullptr;
    }
    if (!private_file_ok(fd, path)) {
        close(fd);
        return nullptr;
    }
    FILE *fp = fdopen(fd, "r");
    // fdopen takes over the descriptor only on success; after a failure it still has to be closed
    // here.
    if (fp == nullptr)
        close(fd);
    return fp;
}

bool newsauth_password(const char *path, const char *server, char *password, size_t size) {
    FILE *fp = open_private_file(path);
    if (fp == nullptr)
        return false;
    char io_buffer[BUFSIZ];   // stdio's copy of the file, wiped below
    // Must come before the first read. The array has to stay alive until fclose, which is why it
    // is wiped after the stream is closed.
    setvbuf(fp, io_buffer, _IOFBF, sizeof io_buffer);
    char line[AUTH_LINE_LEN];
    bool found = false;
    while (!found && fgets(line, sizeof line, fp)) {
        line[strcspn(line, "\n")] = '\0';
        // Comparing the length of the first word as well as its bytes keeps server "news" from
        // matching a line for "news2", where word is 5 and not 4.
        size_t word = strcspn(line, " \t");
        // The password starts after the last space, so it cannot contain one itself: "news joe
        // secret" gives "secret". A line separated by tabs alone has no space and is passed over.
        char *last_space = strrchr(line, ' ');
        if (!last_space || word != strlen(server) || strncmp(line, server, word) != 0)
            continue;
        snprintf(password, size, "%s", last_space + 1);
        found = true;
    }
    wipe(line, sizeof line);
    fclose(fp);
    wipe(io_buffer, sizeof io_buffer);
    return found;
}

bool netrc_credentials(const char *path, const char *host, const char *port,
                       news_credentials *found) {
    // Clearing the result first means that a false return for an unusable file leaves no older
    // credentials in it.
    forget_credentials(found);
    FILE *fp = open_private_file(path);
    if (fp == nullptr)
        return false;
    char io_buffer[BUFSIZ];   // stdio's copy of the file, wiped below
    setvbuf(fp, io_buffer, _IOFBF, sizeof io_buffer);
    char with_port[SERVER_NAME_LEN + 40];
    snprintf(with_port, sizeof with_port, "%s:%s", host, port);
    char token[AUTH_LINE_LEN];
    // The entry being read: 0 none, 1 a matching machine, 2 a default,
    // -1 another machine.
    int entry = 0;
    bool have_match = false;
    news_credentials fallback{};
    bool have_fallback = false;
    news_credentials current{};
    // Closes the entry read so far. It runs when another entry or a macro starts and once after
    // the loop; the first matching machine and the first default are kept, and clearing current
    // stops a login from leaking into the next entry.
    auto finish = [&]() {
        if (entry == 1 && !have_match) {
            *found = current;
            have_match = true;
        } else if (entry == 2 && !have_fallback) {
            fallback = current;
            have_fallback = true;
        }
        forget_credentials(&current);
    };
    // A match is stored when the following keyword closes its entry, so the loop ends one entry
    // after the match.
    while (!have_match && next_token(fp, token, sizeof token)) {
        if (strcmp(token, "machine") == 0) {
            finish();
            if (!next_token(fp, token, sizeof token))
                break;
            // Host names are compared without regard to case. The test of port keeps an empty one
            // from matching an entry written as "host:".
            bool same = strcasecmp(token, host) == 0 ||
                        (port[0] != '\0' && strcasecmp(token, with_port) == 0);
            entry = same ? 1 : -1;
        } else if (strcmp(token, "default") == 0) {
            finish();
            entry = 2;
        } else if (strcmp(token, "login") == 0 || strcmp(token, "password") == 0 ||
                   strcmp(token, "account") == 0) {
            bool login = token[0] == 'l';
            bool password = token[0] == 'p';
            // The value is read right away, so a password that happens to be "machine" or
            // "default" is not taken for a keyword. An account's value is read and dropped.
            if (!next_token(fp, token, sizeof token))
                break;
            if (login)
                snprintf(current.user, sizeof current.user, "%s", token);
            else if (password)
                snprintf(current.password, sizeof current.password, "%s", token);
        } else if (strcmp(token, "macdef") == 0) {
            finish();
            entry = 0;
            skip_macro(fp);
        }
    }
    // The last entry has no keyword after it to close it, so it is stored here.
    finish();
    wipe(token, sizeof token);
    fclose(fp);
    wipe(io_buffer, sizeof io_buffer);
    // A matching machine wins over a default wherever they stand in the file. A match without a
    // login name still hides the default, and the function then returns false.
    if (!have_match && have_fallback)
        *found = fallback;
    forget_credentials(&fallback);
    return (have_match || have_fallback) && found->user[0] != '\0';
}

void forget_credentials(news_credentials *credentials) { wipe(credentials, sizeof *credentials); }

bool send_login(const char *host, const news_credentials *credentials) {
    // Tested before anything goes out, so on a refused connection the login name is not sent
    // either.
    if (!link_encrypted() && !link_peer_is_loopback() && !nntp_allow_clear_password) {
        error_message("Not sending the password to %s over an unencrypted connection (use nntps:// "
                      "or STARTTLS, or set nntp_allow_clear_password)",
                      host);
        return false;
    }
    char command[AUTH_LINE_LEN];
    char reply[NNTP_LINE_LEN];
    snprintf(command, sizeof command, "authinfo user %s", credentials->user);
    // server_exchange does not touch last_command, so reconnect and the resend after a 480 repeat
    // the user's command and not a line with the password.
    int code = server_exchange(command, reply, sizeof reply);
    // 381 asks for the password. A server content with the name alone answers 281 at once and the
    // password stays unsent.
    if (code == 381) {
        // The longest command is 14 characters of text plus 255 of password and the final null,
        // 270 bytes, so it fits in the buffer uncut.
        snprintf(command, sizeof command, "authinfo pass %s", credentials->password);
        code = server_exchange(command, reply, sizeof reply);
        wipe(command, sizeof command);
    }
    if (code == 281) {
        // Keeps read_reply_line from starting another login on a later 480; server_init clears it
        // for each new connection.
        nntp_logged_in = 1;
        return true;
    }
    login_failed(host, code);
    return false;
}

bool nntp_login(const char *host, const char *port) {
    news_credentials credentials{};
    char path[PATH_LEN];
    home_file(path, sizeof path, ".newsauth");
    // .newsauth is searched by the server name as configured, which may include a scheme or port,
    // while .netrc is searched by the separate host and port.
    bool found = path[0] != '\0' &&
                 newsauth_password(path, nntp_server_name, credentials.password,
                                   sizeof credentials.password);
    if (found) {
        snprintf(credentials.user, sizeof credentials.user, "%s", user_name);
    } else {
        home_file(path, sizeof path, ".netrc");
        found = path[0] != '\0' && netrc_credentials(path, host, port, &credentials);
    }
    // The prompt is the last resort. ask fails in batch mode or without a terminal, so an
    // unattended run ends with the message below instead of waiting.
    if (!found) {
        char prompt[SERVER_NAME_LEN + 64];
        snprintf(prompt, sizeof prompt, "Login name for %s: ", host);
        if (ask(prompt, credentials.user, sizeof credentials.user, false)) {
            snprintf(prompt, sizeof prompt, "Password for %s@%s: ", credentials.user, host);
            found = ask(prompt, credentials.password, sizeof credentials.password, true);
        }
    }
    if (!found) {
        forget_credentials(&credentials);
        error_message("The news server %s needs a login: put it in ~/.netrc "
                      "(machine, login and password)",
                      host);
        return false;
    }
    bool ok = send_login(host, &credentials);
    forget_credentials(&credentials);
    return ok;
}

void send_credentials(const char *server, const char *user) {
    if (!read_news_via_nntp)
        return;
    char reply[NNTP_LINE_LEN];
    // A bare "authinfo" finds out whether the server knows the command at all; 500 means it does
    // not, and a negative code means the connection is gone.
    int code = server_exchange("authinfo", reply, sizeof reply);
    if (code == 500 || code < 0)
        return;
    char path[PATH_LEN];
    home_file(path, sizeof path, ".newsauth");
    // Checked first so that a user without this file gets no complaint about a missing password.
    if (path[0] == '\0' || access(path, F_OK) != 0)
        return;
    news_credentials credentials{};
    if (!newsauth_password(path, server, credentials.password, sizeof credentials.password)) {
        forget_credentials(&credentials);
        error_message("NNTP authorization password not found for %s", user);
        return;
    }
    snprintf(credentials.user, sizeof credentials.user, "%s", user);
    // The result is not needed here: success shows in nntp_logged_in, and send_login reports a
    // refusal itself.
    send_login(nntp_server_host, &credentials);
    forget_credentials(&credentials);
}
