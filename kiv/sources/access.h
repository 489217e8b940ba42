// The source access layer: articles, article headers, the list of a
// group's article numbers and a few news-system files, each either from
// the local spool or from the news server, so that callers need not know
// which.  Multi-line server replies reach callers as ordinary read streams
// over unnamed temporary files, or, for the big replies of a group load,
// line by line as they arrive; every reply is bounded.  Also the usage log
// and the server login.
#pragma once

#include <cstdio>

constexpr int HEADER_BUFFER_SIZE = 65536;  // header_buffer: room for a References of 1,000 ids
constexpr int REPLY_LINE_SIZE = 512;       // one reply line (code lines)
constexpr int REPLY_TEXT_SIZE = 65536;     // one line of a multi-line reply (an overview
                                           // line with a References of 1,000 ids fits)

/* The news server link: the NNTP client's line operations and what the
   server offers.  The client installs it when it connects; until then the
   operations are null, and a server operation finds the connection lost
   (which ends the program), while a null flag counts as 0. */
struct server_link_ops {
    void (*send_command)(const char *command);        // one command line
    int (*read_reply_line)(char *buffer, int size);   // 0, or -1 when lost
    const int *reader_mode_accepted;   // "mode reader" was not answered 500
    const int *server_has_xover;       // "xover" was not answered 500
    const int *server_indexes;         // the server keeps the index
    const int *server_has_xuser;       // "xuser" was not answered 500
    bool (*queue_command)(const char *command);   // sent ahead; false when not sent
    void (*next_queued_reply)();                  // the oldest queued command's reply follows
};
extern server_link_ops server_link;

/* Article access state */
extern char header_buffer[HEADER_BUFFER_SIZE];  // header text of the article being indexed
extern size_t header_length;     // bytes of that text, before its terminating NUL
extern long next_available;      // lowest number the server may still have; -1 unknown
extern long last_article_size;   // bytes of the last article or reply file opened

// True when lists come from the server.
bool lists_via_server();
// True when the current group's articles come from the server.
bool group_via_server();

/* Files and lists: a read stream, or null */
FILE *open_motd_fp(const char *date);
FILE *open_overview_fmt_fp();
FILE *open_xover_fp(const char *group_path, long first, long last);
// The group's index file: index_path locally, the server's when it keeps it.
FILE *open_xindex_fp(const char *group, const char *index_path);
FILE *open_art_fp(const char *group_path, long number);
// Sends command and returns its multi-line reply as a stream when the
// reply code is code; null otherwise (or when the copy fails).
FILE *open_server_list(const char *command, int code);

/* Articles */
// 1 when article number of the group exists.
int stat_article(long number, const char *group_path);
// header_buffer holding the article's header text, or null.  Locally the
// article is looked up in the current directory (the group's).
char *open_art_header(long number);
// thread_base/top_base = the group's article numbers, ascending.
void setup_base(const char *group, const char *group_path);

/* Reading a group from the server */
// True when the current group comes from a server whose overview data
// names the group's articles (it gives overview data and lists groups),
// so that the separate list need not be asked for.
bool overview_names_articles();
// Sends "group" and gets its article range; 1 when the reply was 211 with
// a valid range, else 0 (first and last then 0).
int select_group(const char *group, long *first, long *last);
// thread_base/top_base = the numbers "listgroup" lists, ascending.
void list_group_articles(const char *group);
// Sends "xover" for the range; the reply's code (its lines follow a 224:
// read them with begin_reply and next_reply_line), 0 when not sent.
int open_xover_reply(long first, long last);
// Sends "xover" for the range ahead, its reply to follow the one being
// read; false when it could not be queued.
bool queue_xover(long first, long last);
// The reply read to its end: the next queued command's reply follows.
void follow_queued_reply();

/* Server replies */
// Starts reading a multi-line reply: its byte count starts at 0.
void begin_reply();
// The reply's next line, its leading dot removed, into buffer (at most
// size - 1 bytes, the rest of a longer line skipped); 1, or 0 at the final
// ".".  A lost connection, or a reply past max_reply_bytes, ends the
// program with a message.
int next_reply_line(char *buffer, int size);
// Ends the program: the reply held more than records articles.
[[noreturn]] void reply_too_long(long records);
// Reads one reply line into buffer (at most size - 1 bytes) and returns
// its leading number; a lost connection ends the program.
int read_reply_code(char *buffer, int size);
int get_respcode();
// Copies a multi-line reply into a new temporary file named into path
// (PATH_LEN bytes); 1 on success, 0 when the file cannot be made.
int stuff_nntp(char *path);
// The rest of a multi-line reply as a read stream over an unnamed file.
FILE *nntp_to_fp();

/* Usage log and login */
void log_user();
// Logs in with ~/.newsauth's password for server (defined in the auth module).
void send_credentials(const char *server, const char *user);
// The usage log's path ("/tmp/.kiv_log"); tests may point it elsewhere.
extern char usage_log_path[1024];
// Directory of the temporary reply files, with a trailing slash ("/tmp/").
extern char reply_file_dir[1024];
