// Start-up of the newsreader: the command line (with extra arguments from
// KIVRC), the run-mode flags it sets, the usage and version texts, the
// batch lock file, the message of the day and the introduction page.
#pragma once

#include "core/runmode.h"   // PATH_LEN, the run's identity and run modes

#include <cstdio>

/* Work of the layers above that start-up drives: the server connection,
   the message of the day, the newsrc's unread counts and the index files.
   Installed at start-up (install_start_up_links in main); until then the
   stand-ins find no server, no message, nothing unread and nothing to
   update. */
struct start_up_ops {
    int (*nntp_open)();                  // connects to the news server; 0 on success
    const int *server_indexes;           // the server keeps the index
    FILE *(*open_motd_fp)(const char *date);  // the message of the day, or null
    int (*count_unread_in_newsrc)(const char *name, int group);  // unread articles of a group
    void (*update_index_files)();        // the batch update of every group's index file
};
extern start_up_ops start_up_link;

void build_version_line();
void set_mode_from_program_name();
// Inserts the words of the variable's value in front of the real arguments.
void merge_env_arguments(int *argc, char ***argv, const char *variable);
void parse_options(int argc, char **argv);
void show_usage(const char *program);
// What the introduction page may offer: the commands this build has
// (filled in by main before the command line is read, since -H shows it).
struct intro_offers {
    bool output;         // m, o, s, | send articles somewhere
    bool posting;        // w, f, F post
    bool mail_reply;     // r, R reply by mail
    bool options_menu;   // M
    bool bug_report;     // R at the selection page
};
extern intro_offers intro_offered;
void show_intro_page();
int select_command_line_groups();
void create_lock(const char *path);
void show_motd();
// Removes the lock file when this process created it (the exit path).
void remove_lock();
int owns_lock();
// The batch index update (and the -U background child).
void batch_update();
