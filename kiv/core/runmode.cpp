// The run's identity and run-mode flags, defined in one place so that any
// layer can read them without pulling in the start-up code that sets them.

#include "core/runmode.h"

char program_name[PATH_LEN];
char version_line[PATH_LEN];
pid_t process_id;

int read_news_via_nntp;
int batch_mode;
int catchup_mode;
int update_in_background;
int verbose;
int check_new_groups = 1;
int newsrc_groups_only;
int purge_index;
int post_and_exit;
char mail_news_to[PATH_LEN];
int save_news;
int report_unread_status;
int start_if_unread;
int plain_output = 1;
int first_run;
char cmdline_printer[PATH_LEN];
int start_group;

int group_args_start;
int saved_argc;
char **saved_argv;
