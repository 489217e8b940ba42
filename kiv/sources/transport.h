// interface complete
// The byte stream under the NNTP client: a connected socket read through a
// buffer of our own, optionally encrypted with TLS and optionally
// compressed with DEFLATE, with a time limit on every read and a way for
// the user to break off a wait.
#pragma once

#include <cstddef>

// What a read or write of the link ended with.
enum link_status {
    LINK_OK = 0,
    LINK_CLOSED = -1,      // the server closed the connection
    LINK_FAILED = -2,      // a system, TLS or compression error (link_error_text says)
    LINK_TIMED_OUT = -3,   // nothing complete arrived within the time limit
    LINK_BROKEN_OFF = -4,  // the user pressed q, Esc or Ctrl-C while waiting, or a
                           // hang-up or termination came
};

/* Link state */
extern char link_error_text[256];          // why the last operation failed
extern unsigned long long link_bytes_in;   // bytes received from the network layer (after TLS,
                                           // before decompression) since link_attach

// Takes over a connected socket (closing any earlier link).
void link_attach(int fd);
bool link_is_open();
// The socket, or -1.
int link_fd();
// True when the peer's address is a loopback address.
bool link_peer_is_loopback();
bool link_encrypted();
bool link_compressed();

// Negotiates TLS on the open link as a client: the server's certificate
// must verify against the system's CA store (and ca_file when not empty)
// and name host.  False with link_error_text set otherwise; the link is
// then closed, never left in clear text.
bool link_start_tls(const char *host, const char *ca_file, int timeout_secs);
// From now on both directions are DEFLATE streams.  False when zlib
// cannot start (the link is closed).
bool link_start_compression();

// Sends text followed by CR LF.
link_status link_write_line(const char *text, int timeout_secs);
// Reads one line into buffer (at most size - 1 bytes, NUL-terminated),
// without its line end: the line is cut at its first CR, or without one at
// its LF.  The rest of an over-long line is consumed.  The whole line must
// arrive within timeout_secs (0: no limit).  With watch_keys the terminal
// is watched too (q, Q, Esc, Ctrl-C break the wait); Ctrl-C as a signal
// breaks it whenever interruptible is set.
link_status link_read_line(char *buffer, int size, int timeout_secs, bool watch_keys,
                           bool interruptible);
// True when a complete line is already buffered (reading it cannot block).
bool link_line_buffered();
// Closes the link; nothing is said to the server.
void link_close();
