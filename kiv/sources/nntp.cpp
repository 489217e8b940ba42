// The NNTP client.
//
// One connection, one command outstanding at a time (or a short queue of
// commands sent ahead while the first one's reply is read), over the transport
// module's byte stream (plain TCP, TLS from the start for "nntps://"
// servers, or TLS after STARTTLS; optionally compressed).  After the
// greeting the client asks for the server's capabilities, switches to TLS
// when the user asked for STARTTLS, enters reader mode where the server
// wants it, probes the older optional commands, logs in when a setting or
// the server asks for it, and starts compression when both sides offer it.
//
// A server may drop a connection that stayed idle; before a command that
// follows a long pause the link is checked with "stat".  A read that finds
// the connection closed, or that got no complete line within the time
// limit, asks the user whether to reconnect, then connects (and logs in)
// again, re-selects the current group, sends the last command again and
// reads past the lines of its reply that the caller already had; the
// commands queued behind it go out again after it.  A reply
// of 480 to any command starts a login, after which the command is sent
// again, so that callers never see the login.
//
// The server name may carry a port ("host:port", "[v6address]:port") so
// that test and private servers on other ports can be reached; without one
// the "nntp" (or "nntps") service's port is used.  Addresses come from
// getaddrinfo, so IPv6 servers work too.

#include "sources/nntp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/display.h"
#include "core/settings.h"
#include "core/runmode.h"
#include "core/signals.h"
#include "core/tables.h"
#include "core/util.h"
#include "sources/access.h"
#include "sources/auth.h"
#include "sources/transport.h"

int can_post = 1;
time_t last_command_time;
char last_command[NNTP_LINE_LEN];
char last_status_line[NNTP_LINE_LEN];
char current_group_name[1024];
char nntp_server_name[SERVER_NAME_LEN];
char nntp_server_host[SERVER_NAME_LEN];
char nntp_server_port[32];
int nntp_logged_in;

int reader_mode_accepted;
int server_has_xover;
int server_indexes;
int server_has_xuser;
int overview_has_full_xref;
int server_over_only;
server_capability_set server_capabilities;

int (*check_overview_format_hook)() = nullptr;
void (*init_spooldir_hook)() = nullptr;

namespace {

const char *const reply_texts[] = {
    "100  Help text on way",
    "180  Authorization capabilities",
    "199  Debug output",
    "200  Hello; you can post",
    "201  Hello; you can't post",
    "202  Slave status noted",
    "205  Closing connection",
    "211  Group selected",
    "215  Newsgroups follow",
    "217  News motd file follows",
    "218  Group index file follows",
    "220  Article (head & body) follows",
    "221  Head follows",
    "222  Body follows",
    "223  No text sent -- stat, next, last",
    "230  New articles by message-id follow",
    "231  New newsgroups follow",
    "235  Article transferred successfully",
    "240  Article posted successfully",
    "280  Authorization system ok",
    "281  Authorization (user/pass) ok",
    "282  binary data follows",
    "283  spooldir list follows",
    "284  Switching to a different spooldir",
    "285  Still using same spooldir",
    "286  Current spooldir",
    "287  Available spooldir",
    "288  Unavailable spooldir or invalid entry",
    "335  Continue to send article",
    "340  Continue to post article",
    "380  authorization is required",
    "381  <type> authorization data required",
    "400  Have to hang up for some reason",
    "411  No such newsgroup",
    "412  Not currently in newsgroup",
    "417  No news motd file",
    "418  No index file for this group",
    "420  No current article selected",
    "421  No next article in this group",
    "422  No previous article in this group",
    "423  No such article in this group",
    "430  No such article at all",
    "435  Already got that article, don't send",
    "436  Transfer failed",
    "437  Article rejected, don't resend",
    "440  Posting not allowed",
    "441  Posting failed",
    "480  authorization required for command",
    "481  Authorization system invalid",
    "482  Authorization data rejected",
    "483  Invalid alias on spooldir cmd",
    "484  No spooldir file found",
    "500  Command not recognized",
    "501  Command syntax error",
    "502  Access to server denied",
    "503  Program fault, command not performed",
    "580  Authorization Failed",
};

/* Bookkeeping of the reply to the last command of the user's operations */
bool awaiting_status = false;   // the next line read is last_command's status line
long data_lines_read = 0;       // lines of the current reply read after its status line
int last_status_code = 0;       // the current reply's code
bool login_refused = false;     // a login failed on this connection: further 480s pass on
bool logging_in = false;        // a login is under way (its 480s are not answered by another)
char pending_line[REPLY_TEXT_SIZE];  // a line read while reconnecting, handed out next
bool has_pending_line = false;
constexpr int QUEUE_MAX = 32;                  // commands sent ahead at most
char queued_commands[QUEUE_MAX][NNTP_LINE_LEN];  // sent ahead, replies not yet read, in order
int queued_first = 0;                          // the oldest of them
int queued_count = 0;                          // how many there are

constexpr int CAPABILITY_LINES_MAX = 1000;   // more is not a capability list

int reply_code(const char *line) {
    long code = strtol(line, nullptr, 10);
    return code < 0 || code > 999 ? 0 : static_cast<int>(code);
}

bool is_terminator(const char *line) { return line[0] == '.' && line[1] == '\0'; }

// In full screen the keyboard can break a wait; outside batch mode Ctrl-C can.
link_status read_line(char *buffer, int size) {
    return link_read_line(buffer, size, nntp_read_timeout_secs, !plain_output && terminal_link.raw_state(),
                          !batch_mode);
}

// After a command went out: acknowledge the server's packets at once, so
// that its reply is not held back by a delayed acknowledgement.
void quick_ack() {
#ifdef TCP_QUICKACK
    int one = 1;
    setsockopt(link_fd(), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
#endif
}

// Writes one line; false (and the link closed) when it could not be sent.
bool write_line(const char *text) {
    if (!link_is_open())
        return false;
    if (link_write_line(text, nntp_read_timeout_secs) != LINK_OK) {
        link_close();
        return false;
    }
    quick_ack();
    return true;
}

// The command as this server knows it: a server that lists OVER but
// refuses the older "xover" gets the standard name.
void wire_command(const char *command, char *out, size_t size) {
    if (server_over_only && strncasecmp(command, "xover", 5) == 0 &&
        (command[5] == ' ' || command[5] == '\0'))
        snprintf(out, size, "over%s", command + 5);
    else
        snprintf(out, size, "%s", command);
}

bool send_user_command(const char *command) {
    char wire[NNTP_LINE_LEN];
    wire_command(command, wire, sizeof wire);
    bool sent = write_line(wire);
    last_command_time = time(nullptr);
    awaiting_status = true;
    data_lines_read = 0;
    return sent;
}

// Sends one command and returns the code of its one-line reply (-1 when
// the connection is gone).
int probe(const char *command) {
    char line[NNTP_LINE_LEN];
    send_command(command);
    if (read_reply_line(line, sizeof line) != 0)
        return -1;
    return reply_code(line);
}

// The first word of a capability line and whether word is among the rest.
bool capability_has(const char *line, const char *word) {
    const char *p = strchr(line, ' ');
    size_t n = strlen(word);
    while (p != nullptr) {
        while (*p == ' ' || *p == '\t')
            p++;
        if (strncasecmp(p, word, n) == 0 && (p[n] == '\0' || p[n] == ' ' || p[n] == '\t'))
            return true;
        p = strpbrk(p, " \t");
    }
    return false;
}

bool capability_is(const char *line, const char *name) {
    size_t n = strlen(name);
    return strncasecmp(line, name, n) == 0 && (line[n] == '\0' || line[n] == ' ' || line[n] == '\t');
}

// Asks for the server's capabilities; false when the connection failed.
bool read_capabilities() {
    server_capabilities = server_capability_set{};
    char line[NNTP_LINE_LEN];
    int code = server_exchange("capabilities", line, sizeof line);
    if (code < 0)
        return false;
    if (code != 101)
        return true;   // an older server: the probes find out what it offers
    server_capabilities.known = 1;
    for (int count = 0;; count++) {
        if (count > CAPABILITY_LINES_MAX || read_line(line, sizeof line) != LINK_OK) {
            link_close();
            return false;
        }
        if (is_terminator(line))
            break;
        if (capability_is(line, "READER"))
            server_capabilities.reader = 1;
        else if (capability_is(line, "MODE-READER"))
            server_capabilities.mode_reader = 1;
        else if (capability_is(line, "STARTTLS"))
            server_capabilities.starttls = 1;
        else if (capability_is(line, "AUTHINFO"))
            server_capabilities.authinfo_user = capability_has(line, "USER");
        else if (capability_is(line, "COMPRESS"))
            server_capabilities.compress_deflate = capability_has(line, "DEFLATE");
        else if (capability_is(line, "OVER"))
            server_capabilities.over = 1;
    }
    return true;
}

void connection_failed(const char *what) {
    fprintf(stderr, "%s %s: %s\n", what, nntp_server_host, link_error_text);
    link_close();
}

// Starts TLS on the link with the extra-CA file of the options file, whose
// "~/" and $VARIABLE are expanded as in the file's other paths.
bool start_link_tls(const char *host) {
    char ca_file[PATH_LEN];
    if (expand_path(nntp_ca_file, ca_file, sizeof ca_file, home_dir, nullptr, nullptr) == 0)
        copy_text(ca_file, nntp_ca_file, sizeof ca_file);
    return link_start_tls(host, ca_file, nntp_read_timeout_secs);
}

// Switches the connection to TLS with STARTTLS; a refusal ends it.
bool start_tls() {
    if (server_capabilities.known && !server_capabilities.starttls) {
        error_message("The news server %s does not offer STARTTLS", nntp_server_host);
        link_close();
        return false;
    }
    char line[NNTP_LINE_LEN];
    int code = server_exchange("starttls", line, sizeof line);
    if (code != 382) {
        link_close();
        char text[SERVER_NAME_LEN + 64];
        snprintf(text, sizeof text, "%s (reply %d)", nntp_server_host, code);
        error_message("The news server %s refused STARTTLS", text);
        return false;
    }
    if (!start_link_tls(nntp_server_host)) {
        connection_failed("TLS connection to");
        return false;
    }
    return read_capabilities();
}

// Whether compression is worth asking for on this connection.
bool want_compression() {
    if (nntp_compression <= 0 || link_compressed() || !server_capabilities.compress_deflate)
        return false;
    return nntp_compression >= 2 || !link_peer_is_loopback();
}

// Starts COMPRESS DEFLATE; a server that will not compress is used as it
// is.  The algorithm goes in capitals: servers compare its name exactly.
bool start_compression() {
    char line[NNTP_LINE_LEN];
    int code = server_exchange("COMPRESS DEFLATE", line, sizeof line);
    if (code == 480 && !nntp_logged_in && nntp_login(nntp_server_host, nntp_server_port))
        code = server_exchange("COMPRESS DEFLATE", line, sizeof line);
    if (code < 0)
        return false;
    if (code != 206)
        return true;
    if (!link_start_compression()) {
        connection_failed("Compression with");
        return false;
    }
    return true;
}

// Brings a fresh connection to where the user's commands can start: TLS
// when asked for, the reader mode, the probes, the login and compression.
bool negotiate() {
    if (!read_capabilities())
        return false;
    if (nntp_use_starttls && !link_encrypted() && !start_tls())
        return false;
    if (server_capabilities.known) {
        reader_mode_accepted = server_capabilities.reader;
        if (server_capabilities.mode_reader && !server_capabilities.reader) {
            char line[NNTP_LINE_LEN];
            int code = server_exchange("mode reader", line, sizeof line);
            if (code < 0)
                return false;
            if (code == 200 || code == 201)
                can_post = code == 200;
            reader_mode_accepted = code != 500;
            if (!read_capabilities())
                return false;
        }
    } else {
        reader_mode_accepted = probe("mode reader") != 500;
    }
    if (nntp_login_at_connect && !nntp_login(nntp_server_host, nntp_server_port)) {
        link_close();
        return false;
    }
    int xover = probe("xover");
    server_has_xover = server_indexes = xover != 500;
    if (xover == 500 && server_capabilities.over)
        server_has_xover = server_indexes = server_over_only = 1;
    if (probe("xindex") != 500)
        server_indexes = 1;
    server_has_xuser = probe("xuser") != 500;
    if (!link_is_open())
        return false;
    if (!nntp_logged_in && (!server_capabilities.known || server_capabilities.authinfo_user))
        send_credentials(nntp_server_name, user_name);
    if (want_compression() && !start_compression())
        return false;
    return link_is_open();
}

// Connects with a time limit; the socket, or -1 with errno set.
int connect_within(const struct addrinfo *ai) {
    int sock = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (sock < 0)
        return -2;
    fcntl(sock, F_SETFL, fcntl(sock, F_GETFL) | O_NONBLOCK);
    if (connect(sock, ai->ai_addr, ai->ai_addrlen) == 0)
        return sock;
    if (errno != EINPROGRESS) {
        int error = errno;
        close(sock);
        errno = error;
        return -1;
    }
    struct pollfd pfd = {sock, POLLOUT, 0};
    int timeout = nntp_read_timeout_secs > 0 ? nntp_read_timeout_secs * 1000 : -1;
    int ready;
    do
        ready = poll(&pfd, 1, timeout);
    while (ready < 0 && errno == EINTR);
    int error = ETIMEDOUT;
    socklen_t length = sizeof error;
    if (ready > 0 && getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    if (error != 0) {
        close(sock);
        errno = error;
        return -1;
    }
    return sock;
}

// After the link was lost: connects again, re-selects the group, sends the
// last command again and, when the caller was inside the reply's lines,
// reads past the lines it already has.  False when the connection could
// not be made again (the caller gives up).
bool reconnect() {
    bool in_reply = !awaiting_status;
    long delivered = data_lines_read;
    int status = last_status_code;
    char resend[NNTP_LINE_LEN];
    snprintf(resend, sizeof resend, "%s", last_command);
    int queued_from = queued_first, queued = queued_count;   // connecting sends commands of its own
    if (nntp_open() != 0)
        return false;
    queued_first = queued_from;
    queued_count = queued;
    if (current_group_name[0] != '\0') {
        char command[NNTP_LINE_LEN + 16];
        char discard[NNTP_LINE_LEN];
        int n = snprintf(command, sizeof command, "group %s", current_group_name);
        (void)n;  // a name that long is cut, and the server says so
        if (server_exchange(command, discard, sizeof discard) < 0)
            return true;   // lost again: the caller's read offers again
    }
    if (resend[0] == '\0')
        return true;
    snprintf(last_command, sizeof last_command, "%s", resend);
    send_user_command(resend);
    for (int i = 0; i < queued_count; i++) {
        char wire[NNTP_LINE_LEN];
        wire_command(queued_commands[(queued_first + i) % QUEUE_MAX], wire, sizeof wire);
        write_line(wire);
    }
    if (!in_reply)
        return true;
    // The caller has the status line and some lines of the reply: the
    // repeated reply is read up to where the caller stopped.
    char line[REPLY_TEXT_SIZE];
    if (read_line(line, sizeof line) != LINK_OK)
        return true;
    awaiting_status = false;
    data_lines_read = delivered;
    last_status_code = reply_code(line);
    if (last_status_code != status) {
        snprintf(pending_line, sizeof pending_line, "%s", line);
        has_pending_line = true;
        return true;
    }
    for (long i = 0; i < delivered; i++) {
        if (read_line(line, sizeof line) != LINK_OK)
            return true;
    }
    return true;
}

}  // namespace

bool split_server_name(const char *name, char *host, int host_size, char *port, int port_size) {
    host[0] = port[0] = '\0';
    const char *h = name;
    size_t hlen;
    const char *p = nullptr;
    if (*name == '[') {
        const char *close = strchr(name, ']');
        if (close == nullptr)
            return false;
        h = name + 1;
        hlen = static_cast<size_t>(close - h);
        if (close[1] == ':')
            p = close + 2;
        else if (close[1] != '\0')
            return false;
    } else {
        const char *colon = strchr(name, ':');
        // More than one colon: a bare IPv6 address without a port.
        if (colon != nullptr && strchr(colon + 1, ':') == nullptr) {
            hlen = static_cast<size_t>(colon - name);
            p = colon + 1;
        } else {
            hlen = strlen(name);
        }
    }
    if (hlen == 0 || hlen >= static_cast<size_t>(host_size))
        return false;
    memcpy(host, h, hlen);
    host[hlen] = '\0';
    if (p != nullptr) {
        size_t plen = strlen(p);
        if (plen == 0 || plen >= static_cast<size_t>(port_size))
            return false;
        for (const char *c = p; *c; ++c)
            if (*c < '0' || *c > '9')
                return false;
        memcpy(port, p, plen + 1);
    }
    return true;
}

const char *find_server_name(const char *file) {
    static char name[SERVER_NAME_LEN];
    const char *env = getenv("NNTPSERVER");
    if (env != nullptr && *env != '\0') {
        snprintf(name, sizeof name, "%s", env);
        return name;
    }
    FILE *fp = fopen(file, "r");
    if (fp == nullptr)
        return nullptr;
    char line[SERVER_NAME_LEN];
    const char *found = nullptr;
    while (fgets(line, sizeof line, fp) != nullptr) {
        size_t len = strlen(line);
        bool whole = len > 0 && line[len - 1] == '\n';
        if (whole)
            line[--len] = '\0';
        else {
            // Skip the rest of an over-long line.
            int c;
            while ((c = getc(fp)) != EOF && c != '\n') {
            }
        }
        if (line[0] == '\0' || line[0] == '#')
            continue;
        snprintf(name, sizeof name, "%s", line);
        found = name;
        break;
    }
    fclose(fp);
    return found;
}

void strip_server_scheme(const char *name, char *rest, int size, bool *tls) {
    if (strncasecmp(name, "nntps://", 8) == 0) {
        *tls = true;
        name += 8;
    } else if (strncasecmp(name, "nntp://", 7) == 0) {
        name += 7;
    }
    snprintf(rest, static_cast<size_t>(size), "%s", name);
    size_t length = strlen(rest);
    if (length > 0 && rest[length - 1] == '/')
        rest[length - 1] = '\0';
}

int server_init(const char *name, const char *service) {
    char bare[SERVER_NAME_LEN];
    bool tls = nntp_use_tls;
    strip_server_scheme(name, bare, sizeof bare, &tls);
    char host[SERVER_NAME_LEN];
    char port[32];
    if (!split_server_name(bare, host, sizeof host, port, sizeof port)) {
        fprintf(stderr, "\n%s: Unknown host.\n", name);
        return -1;
    }
    snprintf(nntp_server_host, sizeof nntp_server_host, "%s", host);
    snprintf(nntp_server_port, sizeof nntp_server_port, "%s", port);
    if (port[0] == '\0') {
        if (tls)
            service = "nntps";
        struct servent *sp = getservbyname(service, "tcp");
        if (sp == nullptr) {
            fprintf(stderr, "%s/tcp: Unknown service.\n", service);
            return -1;
        }
        snprintf(port, sizeof port, "%d", ntohs(static_cast<uint16_t>(sp->s_port)));
    }
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *list = nullptr;
    if (getaddrinfo(host, port, &hints, &list) != 0 || list == nullptr) {
        fprintf(stderr, "\n%s: Unknown host.\n", host);
        return -1;
    }
    int sock = -1;
    int tried = 0;
    for (struct addrinfo *ai = list; ai != nullptr; ai = ai->ai_next) {
        char text[INET6_ADDRSTRLEN] = "?";
        getnameinfo(ai->ai_addr, ai->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
        if (tried++ > 0)
            fprintf(stderr, "Trying %s\n", text);
        sock = connect_within(ai);
        if (sock == -2) {
            perror_message("%s", "socket");
            freeaddrinfo(list);
            return -1;
        }
        if (sock >= 0)
            break;
        int err = errno;
        fprintf(stderr, "\nConnection to %s: %s\n", text, strerror(err));
    }
    freeaddrinfo(list);
    if (sock < 0) {
        fprintf(stderr, "Giving up...\n");
        return -1;
    }
    int one = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    link_attach(sock);
    last_command_time = 0;
    last_command[0] = '\0';
    awaiting_status = false;
    has_pending_line = false;
    login_refused = false;
    nntp_logged_in = 0;
    server_over_only = 0;
    server_capabilities = server_capability_set{};
    if (tls && !start_link_tls(host)) {
        connection_failed("TLS connection to");
        return -1;
    }
    link_status status = read_line(last_status_line, sizeof last_status_line);
    if (status != LINK_OK) {
        if (status == LINK_TIMED_OUT)
            snprintf(link_error_text, sizeof link_error_text,
                     "no greeting within %d seconds", nntp_read_timeout_secs);
        connection_failed("No greeting from");
        return -1;
    }
    return reply_code(last_status_line);
}

int nntp_open() {
    server_link.send_command = send_command;
    server_link.read_reply_line = read_reply_line;
    server_link.queue_command = queue_command;
    server_link.next_queued_reply = next_queued_reply;
    server_link.reader_mode_accepted = &reader_mode_accepted;
    server_link.server_has_xover = &server_has_xover;
    server_link.server_indexes = &server_indexes;
    server_link.server_has_xuser = &server_has_xuser;
    if (!read_news_via_nntp) {
        // A local spool's overview files carry Xref when its overview.fmt
        // says so, as a server's do: crossposts are marked from them.
        overview_has_full_xref = check_overview_format_hook ? check_overview_format_hook() : 0;
        if (init_spooldir_hook) init_spooldir_hook();
        return 0;
    }
    const char *name = find_server_name("/etc/nntpserver");
    if (name == nullptr) {
        error_message("Cannot find NNTP server name", "");
        error_message("Put the server name in the file %s,\nor set the environment variable NNTPSERVER",
                      "/etc/nntpserver");
        return -1;
    }
    snprintf(nntp_server_name, sizeof nntp_server_name, "%s", name);
    if (!batch_mode) {
        char text[SERVER_NAME_LEN + 32];
        snprintf(text, sizeof text, "Connecting to %s...", nntp_server_name);
        info_message(text);
    }
    int code = server_init(nntp_server_name, "nntp");
    if (code != -1 && plain_output && !batch_mode)
        fputc('\n', stdout);
    switch (code) {
    case 200:
        can_post = 1;
        break;
    case 201:
        can_post = 0;
        break;
    case -1:
        error_message("Failed to connect to NNTP server %s. Exiting...", nntp_server_name);
        sleep(2);
        return -1;
    default: {
        char text[2 * NNTP_LINE_LEN];
        int n = snprintf(text, sizeof text, "%s: %s", program_name, reply_text(code));
        (void)n;  // cut to the buffer
        error_message("%s", text);
        link_close();
        sleep(2);
        return -1;
    }
    }
    if (!negotiate()) {
        link_close();
        error_message("Failed to connect to NNTP server %s. Exiting...", nntp_server_name);
        return -1;
    }
    overview_has_full_xref = check_overview_format_hook ? check_overview_format_hook() : 0;
    if (init_spooldir_hook)
        init_spooldir_hook();
    return 0;
}

bool nntp_connected() { return link_is_open(); }

void nntp_close() {
    if (read_news_via_nntp)
        end_connection();
}

void send_command(const char *command) {
    snprintf(last_command, sizeof last_command, "%s", command);
    has_pending_line = false;
    queued_count = 0;
    if (!link_is_open()) {
        awaiting_status = true;   // the read finds the link closed and offers to reconnect
        data_lines_read = 0;
        return;
    }
    time_t now = time(nullptr);
    if (last_command_time != 0 && now - last_command_time > NNTP_IDLE_SECS) {
        char line[NNTP_LINE_LEN];
        int code = server_exchange("stat", line, sizeof line);
        if (code != 223 && code != 412 && code != 420) {
            link_close();
            last_command_time = 0;
            awaiting_status = true;
            data_lines_read = 0;
            return;
        }
    }
    send_user_command(command);
}

bool queue_command(const char *command) {
    if (queued_count == QUEUE_MAX || !link_is_open())
        return false;
    char *slot = queued_commands[(queued_first + queued_count) % QUEUE_MAX];
    snprintf(slot, NNTP_LINE_LEN, "%s", command);
    queued_count++;
    char wire[NNTP_LINE_LEN];
    wire_command(command, wire, sizeof wire);
    write_line(wire);   // a failed write closes the link: the read offers to reconnect
    return true;
}

void next_queued_reply() {
    if (queued_count == 0)
        return;
    snprintf(last_command, sizeof last_command, "%s", queued_commands[queued_first]);
    queued_first = (queued_first + 1) % QUEUE_MAX;
    queued_count--;
    has_pending_line = false;
    awaiting_status = true;
    data_lines_read = 0;
}

int read_reply_line(char *buffer, int size) {
    if (size <= 0)
        return -1;
    if (has_pending_line) {
        has_pending_line = false;
        snprintf(buffer, static_cast<size_t>(size), "%s", pending_line);
        return 0;
    }
    for (;;) {
        link_status status = link_is_open() ? read_line(buffer, size) : LINK_CLOSED;
        if (status == LINK_OK) {
            if (!awaiting_status) {
                data_lines_read++;
                return 0;
            }
            awaiting_status = false;
            data_lines_read = 0;
            last_status_code = reply_code(buffer);
            // The server wants a login first: log in and ask again.  Once
            // logged in, a 480 is the server's answer and passes on.
            // Replies to queued commands came before a login could go out:
            // then the 480 passes on.
            if (last_status_code == 480 && !logging_in && !login_refused && !nntp_logged_in &&
                queued_count == 0 &&
                strncasecmp(last_command, "authinfo", 8) != 0) {
                if (server_capabilities.known && !server_capabilities.authinfo_user) {
                    error_message("The news server %s wants a login but offers no AUTHINFO USER",
                                  nntp_server_host);
                    login_refused = true;
                    return 0;
                }
                logging_in = true;
                bool logged_in = nntp_login(nntp_server_host, nntp_server_port);
                logging_in = false;
                if (logged_in) {
                    send_user_command(last_command);
                    continue;
                }
                login_refused = true;
            }
            return 0;
        }
        link_close();
        if (exit_signal != 0)
            return -1;   // hang-up or termination: nobody to ask, the run ends
        clear_message();
        if (!prompt_yn(last_row, "Connection to news server has timed out. Reconnect? (y/n): ", 'y'))
            return -1;
        clear_message();
        if (!reconnect())
            return -1;
        if (has_pending_line) {
            has_pending_line = false;
            snprintf(buffer, static_cast<size_t>(size), "%s", pending_line);
            return 0;
        }
    }
}

int server_exchange(const char *command, char *reply, int size) {
    reply[0] = '\0';
    if (!write_line(command))
        return -1;
    if (read_line(reply, size) != LINK_OK) {
        link_close();
        return -1;
    }
    return reply_code(reply);
}

void end_connection() {
    if (link_is_open()) {
        if (server_exchange("QUIT", last_status_line, sizeof last_status_line) < 0)
            last_status_line[0] = '\0';
    }
    link_close();
}

const char *reply_text(int code) {
    if (code == 0)
        return "";
    if (atoi(last_status_line) == code && strlen(last_status_line) > 4)
        return last_status_line;
    for (const char *text : reply_texts)
        if (atoi(text) == code)
            return text;
    return "Unknown NNTP response code";
}
