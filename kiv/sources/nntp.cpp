// The NNTP client.
//
// One TCP connection, one command outstanding at a time.  The socket is
// used as two stdio streams, one for reading and one for writing.  A
// server may drop a connection that stayed idle; before a command that
// follows a long pause the link is checked with "stat", and a read that
// finds the connection closed asks the user whether to reconnect, then
// re-selects the current group and sends the last command again.
//
// The server name may carry a port ("host:port", "[v6address]:port") so
// that test and private servers on other ports can be reached; without one
// the "nntp" service's port is used.  Addresses come from getaddrinfo, so
// IPv6 servers work too.

#include "sources/nntp.h"

#include <arpa/inet.h>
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
#include "core/tables.h"
#include "sources/access.h"

int can_post = 1;
FILE *nntp_read_fp;
FILE *nntp_write_fp;
time_t last_command_time;
char last_command[NNTP_LINE_LEN];
char last_status_line[NNTP_LINE_LEN];
char current_group_name[1024];
char nntp_server_name[SERVER_NAME_LEN];

int reader_mode_accepted;
int server_has_xover;
int server_indexes;
int server_has_xuser;
int overview_has_full_xref;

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

void close_streams() {
    if (nntp_read_fp != nullptr)
        fclose(nntp_read_fp);
    if (nntp_write_fp != nullptr)
        fclose(nntp_write_fp);
    nntp_read_fp = nullptr;
    nntp_write_fp = nullptr;
}

// Sends one command and returns the code of its one-line reply (-1 when
// the connection is gone).
int probe(const char *command) {
    char line[NNTP_LINE_LEN];
    send_command(command);
    if (read_reply_line(line, sizeof line) != 0)
        return -1;
    return atoi(line);
}

// Before each read: ask the kernel to acknowledge at once, so that the
// server's next reply is not held back by a delayed acknowledgement.
void quick_ack() {
    if (nntp_read_fp == nullptr)
        return;
#ifdef TCP_QUICKACK
    int one = 1;
    setsockopt(fileno(nntp_read_fp), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
#endif
}

// Writes one line, then flushes; false when the write failed.
bool write_line(const char *text) {
    if (nntp_write_fp == nullptr)
        return false;
    fputs(text, nntp_write_fp);
    fputs("\r\n", nntp_write_fp);
    return fflush(nntp_write_fp) == 0;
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

int server_init(const char *name, const char *service) {
    char host[SERVER_NAME_LEN];
    char port[32];
    if (!split_server_name(name, host, sizeof host, port, sizeof port)) {
        fprintf(stderr, "\n%s: Unknown host.\n", name);
        return -1;
    }
    if (port[0] == '\0') {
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
        sock = socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
        if (sock < 0) {
            perror_message("%s", "socket");
            freeaddrinfo(list);
            return -1;
        }
        if (tried++ > 0)
            fprintf(stderr, "Trying %s\n", text);
        if (connect(sock, ai->ai_addr, ai->ai_addrlen) == 0)
            break;
        int err = errno;
        fprintf(stderr, "\nConnection to %s: %s\n", text, strerror(err));
        close(sock);
        sock = -1;
    }
    freeaddrinfo(list);
    if (sock < 0) {
        fprintf(stderr, "Giving up...\n");
        return -1;
    }
    int one = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    nntp_read_fp = fdopen(sock, "r");
    if (nntp_read_fp == nullptr) {
        perror_message("%s", "server_init: fdopen #1");
        close(sock);
        return -1;
    }
    int dup_fd = dup(sock);
    nntp_write_fp = dup_fd < 0 ? nullptr : fdopen(dup_fd, "w");
    if (nntp_write_fp == nullptr) {
        perror_message("%s", "server_init: fdopen #2");
        if (dup_fd >= 0)
            close(dup_fd);
        close_streams();
        return -1;
    }
    last_command_time = 0;
    last_command[0] = '\0';
    if (read_reply_line(last_status_line, sizeof last_status_line) != 0)
        return -1;
    return atoi(last_status_line);
}

int nntp_open() {
    server_link.send_command = send_command;
    server_link.read_reply_line = read_reply_line;
    server_link.reader_mode_accepted = &reader_mode_accepted;
    server_link.server_has_xover = &server_has_xover;
    server_link.server_indexes = &server_indexes;
    server_link.server_has_xuser = &server_has_xuser;
    if (!read_news_via_nntp) {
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
        close_streams();
        sleep(2);
        return -1;
    }
    }
    reader_mode_accepted = probe("mode reader") != 500;
    server_has_xover = server_indexes = probe("xover") != 500;
    if (probe("xindex") != 500)
        server_indexes = 1;
    server_has_xuser = probe("xuser") != 500;
    send_credentials(nntp_server_name, user_name);
    overview_has_full_xref = check_overview_format_hook ? check_overview_format_hook() : 0;
    if (init_spooldir_hook) init_spooldir_hook();
    return 0;
}

void nntp_close() {
    if (read_news_via_nntp)
        end_connection();
}

void send_command(const char *command) {
    if (nntp_write_fp == nullptr) {
        snprintf(last_command, sizeof last_command, "%s", command);
        return;
    }
    time_t now = time(nullptr);
    if (last_command_time != 0 && now - last_command_time > NNTP_IDLE_SECS) {
        char line[NNTP_LINE_LEN];
        line[0] = '\0';
        bool alive = write_line("stat");
        if (alive) {
            quick_ack();
            alive = fgets(line, sizeof line, nntp_read_fp) != nullptr;
        }
        int code = alive ? atoi(line) : -1;
        if (code != 223 && code != 412 && code != 420) {
            close_streams();
            snprintf(last_command, sizeof last_command, "%s", command);
            last_command_time = 0;
            return;
        }
    }
    snprintf(last_command, sizeof last_command, "%s", command);
    write_line(command);
    last_command_time = now;
}

int read_reply_line(char *buffer, int size) {
    if (size <= 0)
        return -1;
    for (;;) {
        bool got = false;
        if (nntp_read_fp != nullptr) {
            quick_ack();
            int n = 0;
            int c = EOF;
            // Read one line; an over-long line is cut to the buffer and the
            // rest of it is consumed, so that it cannot pose as the next reply.
            for (;;) {
                c = getc(nntp_read_fp);
                if (c == EOF) {
                    if (ferror(nntp_read_fp) && errno == EINTR) {
                        clearerr(nntp_read_fp);
                        continue;
                    }
                    break;
                }
                if (n < size - 1)
                    buffer[n++] = static_cast<char>(c);
                if (c == '\n')
                    break;
            }
            buffer[n] = '\0';
            // A line without its end means the server hung up mid-reply.
            got = c == '\n';
        }
        if (got) {
            char *end = strchr(buffer, '\r');
            if (end == nullptr)
                end = strchr(buffer, '\n');
            if (end != nullptr)
                *end = '\0';
            return 0;
        }
        close_streams();
        clear_message();
        if (!prompt_yn(last_row, "Connection to news server has timed out. Reconnect? (y/n): ", 'y'))
            return -1;
        clear_message();
        char resend[NNTP_LINE_LEN];
        snprintf(resend, sizeof resend, "%s", last_command);
        if (nntp_open() != 0)
            return -1;
        if (current_group_name[0] != '\0') {
            char command[NNTP_LINE_LEN + 16];
            char discard[NNTP_LINE_LEN];
            int n = snprintf(command, sizeof command, "group %s", current_group_name);
            (void)n;
            write_line(command);
            quick_ack();
            if (fgets(discard, sizeof discard, nntp_read_fp) == nullptr)
                continue;
        }
        if (resend[0] != '\0') {
            snprintf(last_command, sizeof last_command, "%s", resend);
            write_line(resend);
            last_command_time = time(nullptr);
        }
    }
}

void end_connection() {
    if (nntp_read_fp != nullptr && nntp_write_fp != nullptr) {
        write_line("QUIT");
        quick_ack();
        if (fgets(last_status_line, sizeof last_status_line, nntp_read_fp) == nullptr)
            last_status_line[0] = '\0';
        char *end = strpbrk(last_status_line, "\r\n");
        if (end != nullptr)
            *end = '\0';
    }
    close_streams();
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
