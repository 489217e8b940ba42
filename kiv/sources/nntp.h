// The news server connection: finding the server, connecting (in clear
// text, with TLS, or switching to TLS with STARTTLS), the greeting, the
// server's capabilities and the probes of optional commands, the login,
// compression, sending commands and reading reply lines (with the offer to
// reconnect when the server dropped the connection or did not answer in
// time), reply-code texts, and the goodbye at exit.
#pragma once

#include <cstdio>
#include <ctime>

constexpr int NNTP_LINE_LEN = 512;      // last_command, last_status_line
constexpr int SERVER_NAME_LEN = 256;    // server name buffer
constexpr int NNTP_IDLE_SECS = 300;     // idle time after which a command checks the link

/* Connection */
extern int can_post;                          // greeting was 200 (posting allowed)
extern time_t last_command_time;              // when the last command went out; 0 when none
extern char last_command[NNTP_LINE_LEN];      // the last command, resent after a reconnect
extern char last_status_line[NNTP_LINE_LEN];  // the greeting, later the reply to QUIT
extern char current_group_name[1024];         // group being read, re-selected on reconnect
extern char nntp_server_name[SERVER_NAME_LEN];  // the server in use, as the user gave it
extern char nntp_server_host[SERVER_NAME_LEN];  // its host part (for TLS and the login)
extern char nntp_server_port[32];               // its port as given, or ""
extern int nntp_logged_in;                      // the server accepted a login on this connection

/* What the server offers */
extern int reader_mode_accepted;   // "mode reader" was not answered 500
extern int server_has_xover;       // "xover" was not answered 500
extern int server_indexes;         // the server keeps the index (xover or xindex)
extern int server_has_xuser;       // "xuser" was not answered 500
extern int overview_has_full_xref; // the overview format lists "Xref:full"
extern int server_over_only;       // OVER is listed but "xover" is refused: xover goes out as over

// What CAPABILITIES listed (all 0 when the server does not know the command).
struct server_capability_set {
    int known;            // the server answered CAPABILITIES with 101
    int reader;           // READER
    int mode_reader;      // MODE-READER: "mode reader" is needed first
    int starttls;         // STARTTLS
    int authinfo_user;    // AUTHINFO with USER
    int compress_deflate; // COMPRESS with DEFLATE
    int over;             // OVER
};
extern server_capability_set server_capabilities;

/* Work of the layers above that connecting starts; installed at start-up
   (install_start_up_links in main), null until then (skipped). */
extern int (*check_overview_format_hook)();   // 1 when the overview format has a full Xref field
extern void (*init_spooldir_hook)();          // builds the spool-directory list

int nntp_open();
// True while a connection is open.
bool nntp_connected();
void nntp_close();
// NNTPSERVER, else the first line of file that is neither empty nor a comment.
const char *find_server_name(const char *file);
// Connects and returns the greeting's code, or -1.  name may carry a port
// (host:port, [v6address]:port); otherwise service names the port.  With
// "nntps://" before the name, or nntp_use_tls, the connection is TLS from
// the start, on the "nntps" port unless a port is given.
int server_init(const char *name, const char *service);
void send_command(const char *command);
// One reply line without its line end; 0, or -1 when the connection was lost
// and the user declined to reconnect.
int read_reply_line(char *buffer, int size);
// Sends command at once, its reply to be read after the current one's
// (and those of commands queued before it); false, with nothing sent, when
// the queue is full or the link closed.  A reconnect sends the queued
// commands again after the current one.
bool queue_command(const char *command);
// The current reply was read to its end: the next reply read is the
// oldest queued command's.
void next_queued_reply();
void end_connection();
// Sends command and reads one reply line into reply, apart from the
// commands the user's operations sent: nothing is kept for a resend, a 480
// does not start a login and a lost connection is not offered again.  The
// code, or -1 when the connection failed (it is then closed).
int server_exchange(const char *command, char *reply, int size);
const char *reply_text(int code);

// Copies name into rest (size bytes) without a leading "nntps://" (which
// sets *tls) or "nntp://" and without a trailing "/".
void strip_server_scheme(const char *name, char *rest, int size, bool *tls);
// Parses a server name with an optional port: "host", "host:port",
// "[v6]:port", "[v6]".  host gets the address part; port is empty when
// none was given.  False when the text is malformed.
bool split_server_name(const char *name, char *host, int host_size, char *port, int port_size);
