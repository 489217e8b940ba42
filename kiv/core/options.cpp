// The settings of the options file and their defaults.  Every key of the
// file is one variable here; set_option_defaults gives each the value the
// newsreader starts with before the user's file is read.

#include "core/options.h"

#include <cstdio>

#include "core/util.h"

/* Saving */
bool auto_save;
bool batch_save;
bool mark_saved_read;
int post_process_type;
char default_savedir[PATH_LEN];
char default_maildir[PATH_LEN];
bool save_to_mmdf_mailbox;

/* Editing and posting */
bool start_editor_offset;
char default_editor_format[PATH_LEN];
bool unlink_article;
char default_sigfile[PATH_LEN];
char quote_chars[PATH_LEN];
bool use_builtin_inews;
char news_quote_format[PATH_LEN];
char mail_quote_format[PATH_LEN];
bool auto_cc;

/* Reading */
int kill_level;
bool pos_first_unread;
bool full_page_scroll;
bool catchup_read_groups;
bool confirm_action;
bool thread_articles;
bool show_only_unread_groups;
bool show_only_unread;
int sort_article_type;
bool show_last_line_prev_page;
bool tab_after_X_selection;
bool tab_goto_next_unread;
bool display_reading_prompt;
int reread_active_file_secs;

/* Display */
bool inverse_okay;
bool draw_arrow;
bool show_description;
int show_author;
char unread_art_mark;
char hot_art_mark;
char return_art_mark;
bool force_screen_redraw;
bool slow_speed_terminal;
int groupname_max_length;
bool beginner_level;

/* Printing */
bool print_header;
char default_printer[PATH_LEN];

/* Remembered prompt answers */
char default_spooldir_alias[PATH_LEN];
char default_author_search[PATH_LEN];
char default_goto_group[PATH_LEN];
char default_group_search[PATH_LEN];
char default_subject_search[PATH_LEN];
char default_art_search[PATH_LEN];
char default_crosspost_group[PATH_LEN];
char default_mail_address[PATH_LEN];
int default_move_group;
char default_pipe_command[PATH_LEN];
char default_post_newsgroups[PATH_LEN];
char default_post_subject[PATH_LEN];
char default_regex_pattern[PATH_LEN];
char default_save_file[PATH_LEN];
char default_select_pattern[PATH_LEN];
char default_shell_command[PATH_LEN];

/* Stamps */
char motd_file_info[PATH_LEN];

void set_option_defaults(const char *home) {
    auto_save = true;
    batch_save = false;
    mark_saved_read = true;
    post_process_type = 0;
    join_path(default_savedir, sizeof default_savedir, home, "News");
    join_path(default_maildir, sizeof default_maildir, home, "Mail");
    save_to_mmdf_mailbox = false;

    start_editor_offset = true;
    default_editor_format[0] = '\0';
    unlink_article = true;
    join_path(default_sigfile, sizeof default_sigfile, home, ".Sig");
    copy_text(quote_chars, ": ", sizeof quote_chars);
    use_builtin_inews = true;
    copy_text(news_quote_format, "%F wrote:", sizeof news_quote_format);
    copy_text(mail_quote_format, "In article %M you wrote:", sizeof mail_quote_format);
    auto_cc = false;

    kill_level = 1;
    pos_first_unread = true;
    full_page_scroll = true;
    catchup_read_groups = false;
    confirm_action = true;
    thread_articles = true;
    show_only_unread_groups = false;
    show_only_unread = true;
    sort_article_type = 6;
    show_last_line_prev_page = false;
    tab_after_X_selection = false;
    tab_goto_next_unread = true;
    display_reading_prompt = true;
    reread_active_file_secs = 600;

    inverse_okay = true;
    draw_arrow = false;
    show_description = true;
    show_author = 2;
    unread_art_mark = '+';
    hot_art_mark = '*';
    return_art_mark = '-';
    force_screen_redraw = false;
    slow_speed_terminal = false;
    groupname_max_length = 132;
    beginner_level = true;

    print_header = false;
    copy_text(default_printer, "/usr/bin/lpr", sizeof default_printer);

    copy_text(default_spooldir_alias, "news", sizeof default_spooldir_alias);
    char *prompts[] = {default_author_search,   default_goto_group,    default_group_search,
                       default_subject_search,  default_art_search,    default_crosspost_group,
                       default_mail_address,    default_pipe_command,  default_post_newsgroups,
                       default_post_subject,    default_regex_pattern, default_save_file,
                       default_select_pattern,  default_shell_command, motd_file_info};
    for (char *text : prompts) text[0] = '\0';
    default_move_group = 0;
}

// The file itself is read and written by the options-file module that
// replaces these two: until then the defaults stay in force and nothing
// is written.
bool read_config_file() { return false; }

void write_config_file() {}
