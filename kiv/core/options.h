// The settings kept in the options file, one process-wide variable per key,
// with the default init_settings gives each.  Reading and writing the file
// live here too.
#pragma once

#include "core/runmode.h"

/* Saving */
extern bool auto_save;               // ON: save by Archive-name and part/patch number
extern bool batch_save;              // OFF: save (-S) or mail (-M) in batch mode
extern bool mark_saved_read;         // ON: saved articles are marked read
extern int post_process_type;        // 0: after saving 0 none .. 6 uudecode and extract zip
extern char default_savedir[PATH_LEN];   // ~/News: save directory
extern char default_maildir[PATH_LEN];   // ~/Mail: mailbox save directory
extern bool save_to_mmdf_mailbox;    // OFF: mailboxes in MMDF form

/* Editing and posting */
extern bool start_editor_offset;     // ON: editor starts at a line offset
extern char default_editor_format[PATH_LEN];  // "": editor format, %E %F %N
extern bool unlink_article;          // ON: article file removed after posting
extern char default_sigfile[PATH_LEN];   // ~/.Sig: signature file or directory
extern char quote_chars[PATH_LEN];   // ": ": quote prefix (written with spaces as "_")
extern bool use_builtin_inews;       // ON: built-in submitter instead of inews
extern char news_quote_format[PATH_LEN];  // "%F wrote:": follow-up attribution
extern char mail_quote_format[PATH_LEN];  // "In article %M you wrote:": reply attribution
extern bool auto_cc;                 // OFF: own address in Cc of mailed articles

/* Reading */
extern int kill_level;               // 1: 0 killed marked read, 1 removed
extern bool pos_first_unread;        // ON: index cursor on first unread thread
extern bool full_page_scroll;        // ON: page by a full page, else half
extern bool catchup_read_groups;     // OFF: offer catch-up of read groups on quit
extern bool confirm_action;          // ON: some commands ask y/n
extern bool thread_articles;         // ON: groups are threaded
extern bool thread_by_references;    // ON: threads follow References, OFF: subjects alone
extern char reply_prefixes[PATH_LEN];  // "AW Sv Antw Odp R\u00e9f": prefixes ignored in
                                       // subjects besides Re (each before ':' or "[n]:")
extern bool show_only_unread_groups; // OFF: selection shows only groups with unread news
extern bool show_only_unread;        // ON: index shows only unread articles
extern int sort_article_type;        // 6: 0 none .. 6 date ascending
extern bool show_last_line_prev_page;  // OFF: pager repeats the previous last line
extern bool tab_after_X_selection;   // OFF: stored and written back only
extern bool tab_goto_next_unread;    // ON: Tab goes to the next unread at once
extern bool display_reading_prompt;  // ON: "Reading..." while fetching from a server
extern int reread_active_file_secs;  // 600: seconds between active-file re-reads

/* Display */
extern bool inverse_okay;            // ON: inverse video for headers and the bar
extern bool draw_arrow;              // OFF: "->" instead of a highlighted bar
extern bool show_description;        // ON: group descriptions on the selection page
extern int show_author;              // 2: 0 none, 1 address, 2 full name, 3 both
extern char unread_art_mark;         // '+': mark of unread articles
extern char hot_art_mark;            // '*': mark of auto-selected articles
extern char return_art_mark;         // '-': mark of articles that will return
extern bool force_screen_redraw;     // OFF: redraw after some outside commands
extern bool slow_speed_terminal;     // OFF: trailing blanks are not sent
extern int groupname_max_length;     // 132: widest group name column
extern bool beginner_level;          // ON: mini menu at each level
extern char display_charset[PATH_LEN];   // "": terminal character set, else the locale's

/* Printing */
extern bool print_header;            // OFF: print the whole header
extern char default_printer[PATH_LEN];   // "/usr/bin/lpr": print command

/* Remembered prompt answers */
extern char default_spooldir_alias[PATH_LEN];   // "news": current spool alias
extern char default_author_search[PATH_LEN];    // "": last author search
extern char default_goto_group[PATH_LEN];       // "": last group jumped to
extern char default_group_search[PATH_LEN];     // "": last group search
extern char default_subject_search[PATH_LEN];   // "": last subject search
extern char default_art_search[PATH_LEN];       // "": last article-body search
extern char default_crosspost_group[PATH_LEN];  // "": last crosspost target
extern char default_mail_address[PATH_LEN];     // "": last mail address
extern int default_move_group;                  // 0: last move target position
extern char default_pipe_command[PATH_LEN];     // "": last pipe command
extern char default_post_newsgroups[PATH_LEN];  // "": last posting groups
extern char default_post_subject[PATH_LEN];     // "": last posting subject
extern char default_regex_pattern[PATH_LEN];    // "": last pattern
extern char default_save_file[PATH_LEN];        // "": last save file
extern char default_select_pattern[PATH_LEN];   // "": last select pattern
extern char default_shell_command[PATH_LEN];    // "": last shell command

/* Stamps */
extern char motd_file_info[PATH_LEN];  // "": stamp of the last message of the day shown
// (active_file_info lines go to active_size_list, see the tables module.)

/* The table of the options file: every key with its kind, variable,
   default and the comment written before it, in the order the file is
   written; the defaults, the file's reader and writer and the options
   menu all work from it. */
enum class option_kind {
    boolean,    // bool, written "ON" or "OFF"
    integer,    // int, in decimal
    character,  // char, one character
    text,       // char[PATH_LEN]
    stamps      // active_file_info: one line per active_size_list pair
};
struct option_entry {
    const char *name;           // the key
    option_kind kind;
    void *variable;             // the setting (by kind); null for the stamps
    // ON or OFF, a decimal number, one character, or a text; a text
    // starting "~/" is below home_dir.
    const char *default_value;
    const char *comment;        // comment lines written before the key (each ending "\n"), or null
    bool blank_after;           // an empty line follows the key's line in the file
    int max_value;              // integers that cycle on the menu or have a range: the highest; 0 none
    int menu_entry;             // number on the options menu: 1-18 on its first page, 19-25
                                // (the news server connection) on the second; 0 when not there
    const char *menu_label;     // the entry's label on the menu, value written behind it
    const char *menu_help;      // the menu's help line while the entry is edited
    const char *const *value_names;  // cycling integers: the menu's name of each value, null-ended
};
extern const option_entry option_table[];
extern const int option_count;

// Gives every key its default (called by init_settings; home is home_dir).
void set_option_defaults(const char *home);
// Reads the options file over the current values; false when it cannot be
// opened.  Lines of unknown keys are ignored.
bool read_config_file();
// Writes the options file in full through a temporary file beside it, mode
// 0600; on any failure the old file stays and the message line says so.
void write_config_file();

/* Derived from the settings */
// The kinds of post-processing after a save, indexed by post_process_type
// (the group attribute post_proc_type uses the same numbers).
enum {
    POST_PROCESS_NONE, POST_PROCESS_SHAR, POST_PROCESS_UUDECODE, POST_PROCESS_LIST_ZOO,
    POST_PROCESS_EXTRACT_ZOO, POST_PROCESS_LIST_ZIP, POST_PROCESS_EXTRACT_ZIP, POST_PROCESS_TYPES
};
struct post_process_kind {
    char letter;              // its key at the save command's question
    const char *choice;       // its part of that question ("u)ud")
    const char *menu_name;    // the options menu's name of the value
};
extern const post_process_kind post_process_kinds[POST_PROCESS_TYPES];
// The letter of a type: n, s, u, l, e, L, E for 0 to 6; n for any other.
char post_process_letter(int type);
// The type of a letter, or -1 when it names none.
int post_process_type_of(int letter);
// The save command's default letter, post_process_letter(post_process_type);
// set_post_process_default recomputes it after post_process_type changed.
extern char post_process_default;
void set_post_process_default();

// The source name of the active_file_info line written when no stamp is
// known yet: the news server's name, or "local".  Installed at start-up
// (install_start_up_links in main); null writes "local".
extern const char *(*active_source_hook)();
