// Who the user is, which ids the process runs under, and where the user's
// files and the news system's files live.  Everything here is set once by
// init_settings at start-up; set_spool_paths runs again when the user moves
// to another spool directory.
#pragma once

#include <sys/types.h>

#include <string>

#include "core/runmode.h"

// The part of the password entry the newsreader keeps (copied at start-up).
struct user_entry {
    int found;                 // 1 when the password database knew the user
    char name[PATH_LEN];       // login name
    char gecos[PATH_LEN];      // comment field (full name and more)
    char dir[PATH_LEN];        // home directory
    uid_t uid;                 // user id of the entry
    gid_t gid;                 // group id of the entry
};

/* Identity */
extern uid_t real_uid;            // real user id at start
extern gid_t real_gid;            // real group id at start
extern uid_t effective_uid;       // effective user id at start (the program's owner when set-id)
extern gid_t effective_gid;       // effective group id at start
extern mode_t saved_umask;        // the file-creation mask the process started with
extern int same_ids;              // 1 when real and effective user ids are equal
extern user_entry user_password;  // copy of the user's password entry
extern char user_name[PATH_LEN];  // login name
extern char home_dir[PATH_LEN];   // KIV_HOMEDIR, HOME, the entry's directory or "/tmp"

/* News system locations */
extern char news_lib_dir[PATH_LEN];     // KIV_LIBDIR or "/usr/lib/news"
extern char overview_root[PATH_LEN];    // KIV_NOVROOTDIR or "/var/spool/news"
extern char spool_dir[PATH_LEN];        // KIV_SPOOLDIR or "/var/spool/news"
extern char mailer[PATH_LEN];           // MAILER or "/usr/sbin/sendmail"
extern char active_file_path[PATH_LEN]; // the active file (with the fixed fallbacks)
extern char motd_path[PATH_LEN];        // news_lib_dir/motd
extern char newsgroups_path[PATH_LEN];  // news_lib_dir/newsgroups
extern char subscriptions_path[PATH_LEN];  // news_lib_dir/subscriptions

/* The user's files */
extern char private_dir[PATH_LEN];      // ~/.kiv, or ~/.kiv/alias for another spool
extern char options_file_path[PATH_LEN];   // private_dir/kivrc (main spool)
extern char kill_file_path[PATH_LEN];   // private_dir/kill (main spool)
extern char posted_file_path[PATH_LEN]; // private_dir/posted (main spool)
extern char newsrc_path[PATH_LEN];      // ~/.newsrc (or -f) / private_dir/.newsrc
extern char new_newsrc_path[PATH_LEN];  // temporary name used while rewriting the newsrc
extern char local_newsgroups_path[PATH_LEN];  // private_dir/newsgroups (server's list copy)
extern char mail_index_dir[PATH_LEN];   // private_dir/.mailidx
extern char index_dir[PATH_LEN];        // where the index files live
extern char attributes_file_path[PATH_LEN];  // private_dir/attributes
extern char article_file_path[PATH_LEN];  // ~/.article, the article being composed
extern char dead_article_path[PATH_LEN];  // ~/dead.article
extern char delgroups_path[PATH_LEN];   // ~/.delgroups
extern char mailbox_path[PATH_LEN];     // /var/spool/mail/user
extern char signature_path[PATH_LEN];   // ~/.signature
extern char mailgroups_path[PATH_LEN];  // private_dir/mailgroups
extern char lock_path[PATH_LEN];        // <private dir>/kiv.user.LCK

/* Identity texts for posting and mail */
extern char default_organization[PATH_LEN];  // ORGANIZATION or the first organization file
extern char reply_to[PATH_LEN];         // REPLYTO or private_dir/replyto
extern char distribution[PATH_LEN];     // DISTRIBUTION
extern char add_address[PATH_LEN];      // ADD_ADDRESS or private_dir/add_address
extern char bug_address[PATH_LEN];      // BUG_ADDRESS, private_dir/bug_address or the built-in one
extern const char *builtin_bug_address;  // the built-in bug-report address (a setting)
extern char bug_report_help_line[PATH_LEN];  // pager help line naming bug_address

/* Bounds on what one server reply may bring (the options max_reply_articles
   and max_reply_bytes; KIV_MAX_REPLY_ARTICLES and KIV_MAX_REPLY_BYTES
   override them): a reply that goes past one is taken as hostile. */
extern int max_reply_articles;    // 1,000,000: article numbers or records of one group reply
extern int max_reply_bytes;       // 512 MiB: bytes of one multi-line reply

/* News server connection (options-file keys) */
extern int nntp_read_timeout_secs;      // 60: a reply line must arrive within this; 0 waits for ever
extern bool nntp_use_tls;               // OFF: implicit TLS ("nntps", port 563), as nntps:// does
extern bool nntp_use_starttls;          // OFF: switch the connection to TLS with STARTTLS
extern char nntp_ca_file[PATH_LEN];     // "": extra CA certificates (PEM) for private servers
extern bool nntp_login_at_connect;      // OFF: log in at once, not only when the server asks
extern bool nntp_allow_clear_password;  // OFF: send the password unencrypted to other hosts
extern int nntp_compression;            // 1: COMPRESS DEFLATE 0 never, 1 except on loopback, 2 always

/* Spool state */
extern int main_spool;            // 1 while the spool alias is "news"
extern int reread_active_due;     // the selection level should re-read the active file
extern int local_newsgroups_written;  // the local copy of the server's descriptions was written

// The start-up sequence: ids, identity, option defaults, paths, first-use
// directories and files, the options file, identity texts.
void init_settings();
// The paths that depend on default_spooldir_alias.
void set_spool_paths();
// Creates the default mailbox and save directories; 1 when one was created.
int create_default_dirs();
// "organization": fills and returns default_organization (possibly empty);
// "fromhost" and "server": null.
const char *lookup_identity(const char *kind);

// Writes a fresh attributes file on first use.  Installed at start-up
// (install_start_up_links in main); null until then: the file is then not
// created here.
extern void (*write_attributes_hook)();

// The mail transport as a command line: mailer, and for the system's
// sendmail "-oi" as well, without which a line holding a lone "." would
// end the letter there.  A transport the user named is taken as written.
std::string mailer_command();
