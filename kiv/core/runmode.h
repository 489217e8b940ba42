// The run's identity and mode: the buffer size every fixed text uses, the
// program's name and version line, and the flags the command line and the
// program name set.  Every layer reads these; start-up sets them.
#pragma once

#include <sys/types.h>

constexpr int PATH_LEN = 1024;   // buffer size for lines, names and paths

/* Identity of this run */
extern char program_name[PATH_LEN];   // last path component of argv[0]
extern char version_line[PATH_LEN];   // "%s %s PL%s %s"
extern pid_t process_id;              // our pid; the background child's own in the child

/* Run modes */
extern int read_news_via_nntp;    // -r, or a program name r... / cd...
extern int batch_mode;            // no full-screen interface
extern int catchup_mode;          // -c: batch update marks everything read
extern int update_in_background;  // -U: a child updates index files
extern int verbose;               // -v: batch modes report progress
extern int check_new_groups;      // starts 1; -q clears it
extern int newsrc_groups_only;    // -n: query only the newsrc's groups
extern int purge_index;           // -P: drop expired articles from index files
extern int post_and_exit;         // -w: post one article and end
extern char mail_news_to[PATH_LEN];  // -M user (empty when not given)
extern int save_news;             // -S
extern int report_unread_status;  // -Z
extern int start_if_unread;       // -z
extern int plain_output;          // messages as plain lines, no screen yet
extern int first_run;             // the private directory had to be created
extern char cmdline_printer[PATH_LEN];  // -p: print command overriding the setting
extern int start_group;           // -z: selection_list entry to start in

/* Command-line group patterns */
extern int group_args_start;      // argv index of the first group pattern
extern int saved_argc;            // argument vector after merging KIVRC
extern char **saved_argv;
