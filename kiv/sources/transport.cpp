// The NNTP connection's byte stream.
//
// The socket is non-blocking and read in large pieces into a buffer of our
// own; lines are cut from that buffer, so a reply of many lines costs a few
// system calls rather than one per character.  Two layers can sit between
// the socket and the buffer: TLS (OpenSSL, certificates checked against
// the system's CA store and the server's name) and DEFLATE compression
// (zlib, raw streams in both directions).  Every wait goes through poll
// with a deadline, so a silent or trickling server cannot hold the reader
// for ever, and in full screen the keyboard is watched as well so that the
// user can break off a wait.
//
// OpenSSL talks to the socket through a small BIO of ours: it sends with
// MSG_NOSIGNAL (a server that hangs up must not kill us with SIGPIPE) and
// counts the bytes that arrive, so that compression can be measured on the
// wire.

#include "sources/transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <fcntl.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <zlib.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "core/signals.h"

char link_error_text[256];
unsigned long long link_bytes_in;

namespace {

constexpr size_t BUFFER_SIZE = 64 * 1024;   // plain text read ahead
constexpr int CTRL_C = 3;
constexpr int ESC_KEY = 27;

int sock = -1;
SSL_CTX *tls_context = nullptr;
SSL *tls = nullptr;
BIO_METHOD *bio_method = nullptr;

bool compressing = false;
z_stream inflater;
z_stream deflater;
char zbuf[BUFFER_SIZE];         // compressed bytes not yet inflated

char inbuf[BUFFER_SIZE];        // plain text read ahead
size_t in_start = 0;
size_t in_end = 0;

volatile sig_atomic_t interrupted = 0;

void set_error(const char *format, const char *arg) {
    snprintf(link_error_text, sizeof link_error_text, format, arg ? arg : "");
}

void note_interrupt(int) { interrupted = 1; }

/* Deadlines */

long long now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// When a wait must end (0: never).
long long deadline_after(int timeout_secs) {
    return timeout_secs > 0 ? now_ms() + static_cast<long long>(timeout_secs) * 1000 : 0;
}

struct wait_mode {
    long long deadline;   // 0: none
    bool watch_keys;      // q, Esc and Ctrl-C on the terminal break the wait
    bool interruptible;   // SIGINT breaks the wait
};

// Waits until the socket is ready for events.  The keyboard and SIGINT
// break the wait as the mode says.
link_status wait_for(short events, wait_mode &mode) {
    for (;;) {
        int timeout = -1;
        if (mode.deadline != 0) {
            long long left = mode.deadline - now_ms();
            if (left <= 0) {
                set_error("%s", "no answer in time");
                return LINK_TIMED_OUT;
            }
            timeout = static_cast<int>(left);
        }
        struct pollfd fds[2];
        fds[0] = {sock, events, 0};
        fds[1] = {STDIN_FILENO, POLLIN, 0};
        nfds_t count = mode.watch_keys ? 2 : 1;
        struct sigaction old_action;
        if (mode.interruptible) {
            struct sigaction action;
            memset(&action, 0, sizeof action);
            action.sa_handler = note_interrupt;
            sigemptyset(&action.sa_mask);
            interrupted = 0;
            sigaction(SIGINT, &action, &old_action);
        }
        int ready = poll(fds, count, timeout);
        int error = errno;
        if (mode.interruptible)
            sigaction(SIGINT, &old_action, nullptr);
        if (mode.interruptible && interrupted) {
            set_error("%s", "interrupted");
            return LINK_BROKEN_OFF;
        }
        if (ready < 0) {
            if (error == EINTR && exit_signal != 0) {
                set_error("%s", "interrupted by a signal");
                return LINK_BROKEN_OFF;   // the run is to end: stop waiting
            }
            if (error == EINTR)
                continue;
            set_error("%s", strerror(error));
            return LINK_FAILED;
        }
        if (count == 2 && fds[1].revents != 0) {
            unsigned char key;
            ssize_t got = read(STDIN_FILENO, &key, 1);
            if (got == 1 && (key == 'q' || key == 'Q' || key == ESC_KEY || key == CTRL_C)) {
                set_error("%s", "interrupted");
                return LINK_BROKEN_OFF;
            }
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
                mode.watch_keys = false;   // no terminal to watch any more
        }
        if (fds[0].revents != 0)
            return LINK_OK;
    }
}

/* The socket BIO under TLS */

int bio_write(BIO *bio, const char *data, int length) {
    BIO_clear_retry_flags(bio);
    ssize_t sent = send(sock, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_write(bio);
    return static_cast<int>(sent);
}

int bio_read(BIO *bio, char *data, int length) {
    BIO_clear_retry_flags(bio);
    ssize_t got = recv(sock, data, static_cast<size_t>(length), 0);
    if (got > 0)
        link_bytes_in += static_cast<unsigned long long>(got);
    else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_read(bio);
    return static_cast<int>(got);
}

long bio_ctrl(BIO *, int command, long, void *) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

int bio_create(BIO *bio) {
    BIO_set_init(bio, 1);
    return 1;
}

BIO *socket_bio() {
    if (bio_method == nullptr) {
        bio_method = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "nntp socket");
        if (bio_method == nullptr)
            return nullptr;
        BIO_meth_set_write(bio_method, bio_write);
        BIO_meth_set_read(bio_method, bio_read);
        BIO_meth_set_ctrl(bio_method, bio_ctrl);
        BIO_meth_set_create(bio_method, bio_create);
    }
    return BIO_new(bio_method);
}

// The text of OpenSSL's first queued error, or fallback.
void set_tls_error(const char *fallback) {
    unsigned long code = ERR_get_error();
    if (code != 0) {
        char text[200];
        ERR_error_string_n(code, text, sizeof text);
        // "error:0A000086:SSL routines::certificate verify failed": the
        // reason is what follows the last colon.
        const char *reason = strrchr(text, ':');
        set_error("%s", reason ? reason + 1 : text);
    } else {
        set_error("%s", fallback);
    }
    ERR_clear_error();
}

// Handles the outcome of an SSL call that returned result: LINK_OK to try
// again after waiting, or why it failed.
link_status tls_retry(int result, wait_mode &mode) {
    int error = SSL_get_error(tls, result);
    switch (error) {
    case SSL_ERROR_WANT_READ:
        return wait_for(POLLIN, mode);
    case SSL_ERROR_WANT_WRITE:
        return wait_for(POLLOUT, mode);
    case SSL_ERROR_ZERO_RETURN:
        set_error("%s", "connection closed");
        return LINK_CLOSED;
    case SSL_ERROR_SYSCALL:
        if (errno == 0 || result == 0) {
            set_error("%s", "connection closed");
            ERR_clear_error();
            return LINK_CLOSED;
        }
        set_error("%s", strerror(errno));
        ERR_clear_error();
        return LINK_FAILED;
    default:
        set_tls_error("TLS error");
        return LINK_FAILED;
    }
}

/* The network layer: the socket, or TLS over it */

// Reads what has arrived into data: the count, or a failure status.
long net_read(char *data, size_t size, wait_mode &mode) {
    for (;;) {
        if (tls != nullptr) {
            ERR_clear_error();
            int got = SSL_read(tls, data, static_cast<int>(size));
            if (got > 0)
                return got;
            link_status status = tls_retry(got, mode);
            if (status != LINK_OK)
                return status;
            continue;
        }
        ssize_t got = recv(sock, data, size, 0);
        if (got > 0) {
            link_bytes_in += static_cast<unsigned long long>(got);
            return static_cast<long>(got);
        }
        if (got == 0) {
            set_error("%s", "connection closed");
            return LINK_CLOSED;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            set_error("%s", strerror(errno));
            return LINK_FAILED;
        }
        link_status status = wait_for(POLLIN, mode);
        if (status != LINK_OK)
            return status;
    }
}

link_status net_write(const char *data, size_t size, wait_mode &mode) {
    while (size > 0) {
        if (tls != nullptr) {
            ERR_clear_error();
            int sent = SSL_write(tls, data, static_cast<int>(size));
            if (sent > 0) {
                data += sent;
                size -= static_cast<size_t>(sent);
                continue;
            }
            link_status status = tls_retry(sent, mode);
            if (status != LINK_OK)
                return status;
            continue;
        }
        ssize_t sent = send(sock, data, size, MSG_NOSIGNAL);
        if (sent > 0) {
            data += sent;
            size -= static_cast<size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            set_error("%s", strerror(errno));
            return errno == EPIPE || errno == ECONNRESET ? LINK_CLOSED : LINK_FAILED;
        }
        link_status status = wait_for(POLLOUT, mode);
        if (status != LINK_OK)
            return status;
    }
    return LINK_OK;
}

/* The plain text layer: inflated, or straight from the network */

// Refills the empty read-ahead buffer.
link_status fill(wait_mode &mode) {
    in_start = in_end = 0;
    if (!compressing) {
        long got = net_read(inbuf, sizeof inbuf, mode);
        if (got < 0)
            return static_cast<link_status>(got);
        in_end = static_cast<size_t>(got);
        return LINK_OK;
    }
    for (;;) {
        inflater.next_out = reinterpret_cast<Bytef *>(inbuf);
        inflater.avail_out = sizeof inbuf;
        int result = inflate(&inflater, Z_SYNC_FLUSH);
        in_end = sizeof inbuf - inflater.avail_out;
        if (in_end > 0)
            return LINK_OK;
        if (result == Z_STREAM_END) {
            set_error("%s", "compressed stream ended");
            return LINK_CLOSED;
        }
        if (result != Z_OK && result != Z_BUF_ERROR) {
            set_error("compressed data is damaged (%s)", inflater.msg ? inflater.msg : "zlib");
            return LINK_FAILED;
        }
        if (inflater.avail_in == 0) {
            long got = net_read(zbuf, sizeof zbuf, mode);
            if (got < 0)
                return static_cast<link_status>(got);
            inflater.next_in = reinterpret_cast<Bytef *>(zbuf);
            inflater.avail_in = static_cast<uInt>(got);
        }
    }
}

void end_compression() {
    if (compressing) {
        inflateEnd(&inflater);
        deflateEnd(&deflater);
    }
    compressing = false;
}

bool is_ip_literal(const char *host) {
    unsigned char address[sizeof(struct in6_addr)];
    return inet_pton(AF_INET, host, address) == 1 || inet_pton(AF_INET6, host, address) == 1;
}

}  // namespace

void link_attach(int fd) {
    link_close();
    sock = fd;
    fcntl(sock, F_SETFL, fcntl(sock, F_GETFL) | O_NONBLOCK);
    link_bytes_in = 0;
    link_error_text[0] = '\0';
}

bool link_is_open() { return sock >= 0; }

int link_fd() { return sock; }

bool link_encrypted() { return tls != nullptr; }

bool link_compressed() { return compressing; }

bool link_peer_is_loopback() {
    struct sockaddr_storage peer;
    socklen_t length = sizeof peer;
    if (sock < 0 || getpeername(sock, reinterpret_cast<sockaddr *>(&peer), &length) != 0)
        return false;
    if (peer.ss_family == AF_INET) {
        auto *v4 = reinterpret_cast<sockaddr_in *>(&peer);
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    if (peer.ss_family == AF_INET6) {
        auto *v6 = reinterpret_cast<sockaddr_in6 *>(&peer);
        if (IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr))
            return true;
        return IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr) && v6->sin6_addr.s6_addr[12] == 127;
    }
    return false;
}

bool link_start_tls(const char *host, const char *ca_file, int timeout_secs) {
    if (sock < 0) {
        set_error("%s", "not connected");
        return false;
    }
    // Whatever came before the handshake was sent in clear text and must
    // not pass for part of the encrypted session.
    if (in_end > in_start) {
        set_error("%s", "the server sent data before the TLS handshake");
        link_close();
        return false;
    }
    ERR_clear_error();
    tls_context = SSL_CTX_new(TLS_client_method());
    if (tls_context == nullptr) {
        set_tls_error("cannot set up TLS");
        link_close();
        return false;
    }
    SSL_CTX_set_min_proto_version(tls_context, TLS1_2_VERSION);
    SSL_CTX_set_verify(tls_context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_default_verify_paths(tls_context);
    if (ca_file != nullptr && ca_file[0] != '\0' &&
        SSL_CTX_load_verify_locations(tls_context, ca_file, nullptr) != 1) {
        set_error("cannot read the CA file %s", ca_file);
        ERR_clear_error();
        link_close();
        return false;
    }
    tls = SSL_new(tls_context);
    BIO *bio = tls ? socket_bio() : nullptr;
    if (bio == nullptr) {
        set_tls_error("cannot set up TLS");
        link_close();
        return false;
    }
    SSL_set_bio(tls, bio, bio);
    if (is_ip_literal(host)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(tls), host);
    } else {
        SSL_set_tlsext_host_name(tls, host);
        SSL_set_hostflags(tls, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        SSL_set1_host(tls, host);
    }
    wait_mode mode = {deadline_after(timeout_secs), false, true};
    for (;;) {
        ERR_clear_error();
        int result = SSL_connect(tls);
        if (result == 1)
            break;
        long verified = SSL_get_verify_result(tls);
        if (verified != X509_V_OK) {
            set_error("the server's certificate is not accepted: %s",
                      X509_verify_cert_error_string(verified));
            ERR_clear_error();
            link_close();
            return false;
        }
        link_status status = tls_retry(result, mode);
        if (status != LINK_OK) {
            if (status == LINK_CLOSED)
                set_error("%s", "the server closed the connection during the TLS handshake");
            link_close();
            return false;
        }
    }
    return true;
}

bool link_start_compression() {
    memset(&inflater, 0, sizeof inflater);
    memset(&deflater, 0, sizeof deflater);
    if (inflateInit2(&inflater, -MAX_WBITS) != Z_OK) {
        set_error("%s", "cannot start decompression");
        link_close();
        return false;
    }
    if (deflateInit2(&deflater, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        inflateEnd(&inflater);
        set_error("%s", "cannot start compression");
        link_close();
        return false;
    }
    // Bytes that arrived after the reply that started compression are
    // already compressed.
    size_t left = in_end - in_start;
    memcpy(zbuf, inbuf + in_start, left);
    in_start = in_end = 0;
    inflater.next_in = reinterpret_cast<Bytef *>(zbuf);
    inflater.avail_in = static_cast<uInt>(left);
    compressing = true;
    return true;
}

link_status link_write_line(const char *text, int timeout_secs) {
    if (sock < 0) {
        set_error("%s", "not connected");
        return LINK_CLOSED;
    }
    // The line may hold a password: every copy is wiped once sent.
    std::string line(text);
    line += "\r\n";
    wait_mode mode = {deadline_after(timeout_secs), false, true};
    link_status status = LINK_OK;
    if (!compressing) {
        status = net_write(line.data(), line.size(), mode);
        explicit_bzero(line.data(), line.size());
        return status;
    }
    deflater.next_in = reinterpret_cast<Bytef *>(line.data());
    deflater.avail_in = static_cast<uInt>(line.size());
    char out[4096];
    do {
        deflater.next_out = reinterpret_cast<Bytef *>(out);
        deflater.avail_out = sizeof out;
        if (deflate(&deflater, Z_SYNC_FLUSH) == Z_STREAM_ERROR) {
            set_error("%s", "compression failed");
            status = LINK_FAILED;
            break;
        }
        status = net_write(out, sizeof out - deflater.avail_out, mode);
    } while (status == LINK_OK && deflater.avail_out == 0);
    explicit_bzero(line.data(), line.size());
    explicit_bzero(out, sizeof out);
    return status;
}

bool link_line_buffered() {
    return in_end > in_start && memchr(inbuf + in_start, '\n', in_end - in_start) != nullptr;
}

link_status link_read_line(char *buffer, int size, int timeout_secs, bool watch_keys,
                           bool interruptible) {
    if (size <= 0)
        return LINK_FAILED;
    size_t room = static_cast<size_t>(size) - 1;
    size_t length = 0;
    buffer[0] = '\0';
    if (sock < 0) {
        set_error("%s", "not connected");
        return LINK_CLOSED;
    }
    // The clock is read only when the buffer runs dry: most lines of a
    // long reply are already there.
    wait_mode mode = {0, watch_keys, interruptible};
    bool armed = false;
    for (;;) {
        const char *start = inbuf + in_start;
        size_t available = in_end - in_start;
        const char *newline = static_cast<const char *>(memchr(start, '\n', available));
        size_t take = newline ? static_cast<size_t>(newline - start) + 1 : available;
        size_t copy = take < room - length ? take : room - length;
        memcpy(buffer + length, start, copy);
        length += copy;
        in_start += take;
        if (newline != nullptr)
            break;
        if (!armed) {
            mode.deadline = deadline_after(timeout_secs);
            armed = true;
        }
        link_status status = fill(mode);
        if (status != LINK_OK) {
            buffer[length] = '\0';
            return status;
        }
    }
    buffer[length] = '\0';
    char *end = static_cast<char *>(memchr(buffer, '\r', length));
    if (end == nullptr)
        end = static_cast<char *>(memchr(buffer, '\n', length));
    if (end != nullptr)
        *end = '\0';
    return LINK_OK;
}

void link_close() {
    if (tls != nullptr) {
        SSL_shutdown(tls);   // one close_notify, without waiting for the answer
        SSL_free(tls);
        tls = nullptr;
    }
    if (tls_context != nullptr) {
        SSL_CTX_free(tls_context);
        tls_context = nullptr;
    }
    ERR_clear_error();
    end_compression();
    if (sock >= 0)
        close(sock);
    sock = -1;
    in_start = in_end = 0;
}
