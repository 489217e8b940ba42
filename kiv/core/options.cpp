// The settings of the options file and their defaults, and the file itself.
// Every key of the file is one variable here; set_option_defaults gives
// each the value the newsreader starts with before the user's file is read,
// and the reader and writer walk the same table, so that the file's keys,
// order and comments cannot drift from the settings.  The file is written
// to a temporary name beside it and put in place only when complete.

#include "core/options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/display.h"
#include "core/process.h"
#include "core/settings.h"
#include "core/tables.h"
#include "core/util.h"

/* Saving */
bool auto_save;
bool batch_save;
bool mark_saved_read;
// An index into post_process_kinds, from 0 to 6. A number outside that range in the options file
// is replaced by the default 0 (integer_value), and post_process_letter answers 'n' for one that
// comes from elsewhere.
int post_process_type;
// The default "~/News" is expanded against the home directory by set_option_defaults, while a
// value from the options file is stored as it stands, except that a lone "." becomes the working
// directory at the time of reading.
char default_savedir[PATH_LEN];
char default_maildir[PATH_LEN];
bool save_to_mmdf_mailbox;

/* Editing and posting */
bool start_editor_offset;
// Starts empty. write_options fills an empty format in before it writes the file, so the first
// save also changes the value in memory.
char default_editor_format[PATH_LEN];
bool unlink_article;
char default_sigfile[PATH_LEN];
// Held here with real blanks, but written to the options file with '_' in place of each blank. The
// two forms share one character, so an underscore in the file comes back as a blank.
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
bool thread_by_references;
// One string with blanks between the prefixes. The default in option_table spells its accented
// letter as two UTF-8 bytes and splits the literal before the final "f", which would otherwise be
// read as one more digit of the hex escape.
char reply_prefixes[PATH_LEN];
bool show_only_unread_groups;
bool show_only_unread;
// From 0 to 6, also the index of the value's name in sort_names.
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
// From 0 to 3, also the index of the value's name in author_names.
int show_author;
// The marks are single bytes. The options file can set them to printable ASCII other than the
// blank; anything else there leaves the earlier mark in place.
char unread_art_mark;
char hot_art_mark;
char return_art_mark;
bool force_screen_redraw;
bool slow_speed_terminal;
int groupname_max_length;
// main hands this to init_terminal_charset after init_settings and before the command line is
// parsed. Empty means the character set the locale names.
char display_charset[PATH_LEN];
bool beginner_level;

/* Printing */
bool print_header;
char default_printer[PATH_LEN];

/* Remembered prompt answers */
char default_spooldir_alias[PATH_LEN];
// Like the other text settings, this must be an array of PATH_LEN bytes: the table holds just its
// address, and both set_option_defaults and read_option_value write through that address with
// PATH_LEN as the bound.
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

/* Post-processing: row n is post_process_type n, the number the options
   file and the attributes file store */
const post_process_kind post_process_kinds[POST_PROCESS_TYPES] = {
    {'n', "n)one", "None"},
    {'s', "s)har", "Shell archive"},
    {'u', "u)ud", "Uudecode"},
    {'l', "l)ist zoo", "Uudecode & list zoo archive"},
    {'e', "e)xt zoo", "Uudecode & extract zoo archive"},
    {'L', "L)ist zip", "Uudecode & list zip archive"},
    {'E', "E)xt zip", "Uudecode & extract zip archive"},
};

namespace {

// The names the options menu shows for the values of its cycling entries.
const char *const author_names[] = {"None", "Addr", "Name", "Both", nullptr};
// Taken from post_process_kinds row by row, so that the position of a name equals the
// post_process_type it stands for. The null marks the end of the list.
const char *const process_names[] = {post_process_kinds[0].menu_name, post_process_kinds[1].menu_name,
                                      post_process_kinds[2].menu_name, post_process_kinds[3].menu_name,
                                      post_process_kinds[4].menu_name, post_process_kinds[5].menu_name,
                                      post_process_kinds[6].menu_name, nullptr};
// One name for each type plus the closing null: seven types need eight entries. A row added to
// post_process_kinds without a name here stops the build instead of leaving a type with no name.
static_assert(sizeof process_names / sizeof process_names[0] == POST_PROCESS_TYPES + 1);
// The position is the stored value, so 6, the default, is "Date: field (ascending)". The order
// must stay in step with the numbers in the comment of sort_article_type in option_table, and the
// last position with its max_value of 6.
const char *const sort_names[] = {"Nothing",
                                  "Subject: field (descending)",
                                  "Subject: field (ascending)",
                                  "From: field (descending)",
                                  "From: field (ascending)",
                                  "Date: field (descending)",
                                  "Date: field (ascending)",
                                  nullptr};
// Indexed by nntp_compression, whose max_value of 2 is the last name here; a fourth choice would
// need both changed.
const char *const compression_names[] = {"Never", "Except to this host", "Always", nullptr};

}  // namespace

// In the order the options file is written.
const option_entry option_table[] = {
    {"auto_save", option_kind::boolean, &auto_save, "ON",
     "# if ON articles/threads with Archive-name: in mail header will\n" "# be automatically saved with the Archive-name & part/patch no.\n",
     true, 0, 1, "1. Auto save       : ", "Auto save article/thread by Archive-name: header. <SPACE> toggles & <CR> sets.", nullptr},
    {"batch_save", option_kind::boolean, &batch_save, "OFF",
     "# if ON articles/threads will be saved in batch mode when save -S\n" "# or mail -M is specified on the command line\n",
     true, 0, 0, nullptr, nullptr, nullptr},
    {"start_editor_offset", option_kind::boolean, &start_editor_offset, "ON",
     "# if ON editor will be started with cursor offset into the file\n" "# otherwise the cursor will be positioned at the first line\n",
     true, 0, 2, "2. Editor Offset   : ", "Start editor with line offset. <SPACE> toggles & <CR> sets.", nullptr},
    {"default_editor_format", option_kind::text, &default_editor_format, "",
     "# Format of editor line including parameters\n" "# %E Editor  %F Filename  %N Linenumber\n",
     true, 0, 0, nullptr, nullptr, nullptr},
    {"mark_saved_read", option_kind::boolean, &mark_saved_read, "ON",
     "# if ON mark articles that are saved as read\n",
     true, 0, 3, "3. Mark saved read : ", "Mark saved articles/threads as read. <SPACE> toggles & <CR> sets.", nullptr},
    {"kill_level", option_kind::integer, &kill_level, "1",
     "# if 0 killed articles are simply marked as being read\n" "# if 1 killed articles are removed and never seen\n",
     true, 1, 0, nullptr, nullptr, nullptr},
    {"inverse_okay", option_kind::boolean, &inverse_okay, "ON",
     "# if ON use inverse video for page headers at different levels\n",
     true, 0, 0, nullptr, nullptr, nullptr},
    {"draw_arrow", option_kind::boolean, &draw_arrow, "OFF",
     "# if ON use -> otherwise highlighted bar for selection\n",
     true, 0, 5, "5. Draw arrow      : ", "Draw -> or highlighted bar for selection. <SPACE> toggles & <CR> sets.", nullptr},
    {"print_header", option_kind::boolean, &print_header, "OFF",
     "# if ON print all of mail header otherwise Subject: & From: lines\n",
     true, 0, 6, "6. Print header    : ", "By printing print all/part of header. <SPACE> toggles & <CR> sets.", nullptr},
    {"pos_first_unread", option_kind::boolean, &pos_first_unread, "ON",
     "# if ON put cursor at first unread art in group otherwise last art\n",
     true, 0, 7, "7. Goto 1st unread : ", "Put cursor at first/last unread art in groups. <SPACE> toggles & <CR> sets.", nullptr},
    {"full_page_scroll", option_kind::boolean, &full_page_scroll, "ON",
     "# if ON scroll full page of groups/articles otherwise half a page\n",
     true, 0, 8, "8. Scroll full page: ", "Scroll half/full page of groups/articles. <SPACE> toggles & <CR> sets.", nullptr},
    {"catchup_read_groups", option_kind::boolean, &catchup_read_groups, "OFF",
     "# if ON ask user if read groups should all be marked read\n",
     true, 0, 9, "9. Catchup on quit : ", "Ask to mark groups read when quiting. <SPACE> toggles & <CR> sets.", nullptr},
    {"confirm_action", option_kind::boolean, &confirm_action, "ON",
     "# if ON confirm certain commands with y/n before executing\n",
     true, 0, 4, "4. Confirm command : ", "Ask for command confirmation. <SPACE> toggles & <CR> sets.", nullptr},
    {"show_description", option_kind::boolean, &show_description, "ON",
     "# if ON show group description text after newsgroup name at\n" "# group selection level\n",
     true, 0, 12, "12 Show description: ", "Show short description for each newsgroup. <SPACE> toggles & <CR> sets.", nullptr},
    {"show_author", option_kind::integer, &show_author, "2",
     "# part of from field to display 0) none 1) address 2) full name 3) both\n",
     true, 3, 13, "13 Show author     : ", "Show Subject & From (author) fields in group menu. <SPACE> toggles & <CR> sets.", author_names},
    {"post_process_type", option_kind::integer, &post_process_type, "0",
     "# type of post processing to perform after saving articles.\n" "# 0=(none) 1=(unshar) 2=(uudecode) 3=(uudecode & list zoo)\n" "# 4=(uud & extract zoo) 5=(uud & list zip) 6=(uud & extract zip)\n",
     true, 6, 14, "14 Process type    : ", "Post process (ie. unshar) saved article/thread. <SPACE> toggles & <CR> sets.", process_names},
    {"thread_articles", option_kind::boolean, &thread_articles, "ON",
     "# if ON all group will be threaded as default.\n",
     true, 0, 10, "10 Thread articles : ", "Enable/disable threading of articles in all groups. <SPACE> toggles & <CR> sets.", nullptr},
    {"thread_by_references", option_kind::boolean, &thread_by_references, "ON",
     "# if ON threads follow the References: headers (replies hang below\n" "# the articles they answer), otherwise articles are threaded by Subject:\n",
     true, 0, 0, nullptr, nullptr, nullptr},
    {"reply_prefixes", option_kind::text, &reply_prefixes, "AW Sv Antw Odp R\xc3\xa9" "f",
     "# reply prefixes besides Re: that are ignored when subjects are compared,\n" "# separated by spaces, each in any case before ':' or a count '[2]:'\n",
     true, 0, 0, nullptr, nullptr, nullptr},
    {"unlink_article", option_kind::boolean, &unlink_article, "ON",
     "# if ON remove ~/.article after posting.\n",
     true, 0, 0, nullptr, nullptr, nullptr},
    {"show_only_unread_groups", option_kind::boolean, &show_only_unread_groups, "OFF",
     "# if ON show only subscribed to groups that contain unread articles.\n",
     true, 0, 0, nullptr, nullptr, nullptr},
    {"show_only_unread", option_kind::boolean, &show_only_unread, "ON",
     "# if ON show only new/unread articles otherwise show all.\n",
     true, 0, 11, "11 Show only unread: ", "Show all articles or only unread articles. <SPACE> toggles & <CR> sets.", nullptr},
    {"sort_article_type", option_kind::integer, &sort_article_type, "6",
     "# sort articles by 0=(nothing) 1=(Subject descend) 2=(Subject ascend)\n" "# 3=(From descend) 4=(From ascend) 5=(Date descend) 6=(Date ascend).\n",
     true, 6, 15, "15 Sort article by : ", "Sort articles by Subject, From or Date fields. <SPACE> toggles & <CR> sets.", sort_names},
    {"default_savedir", option_kind::text, &default_savedir, "~/News",
     "# directory where articles/threads are saved\n",
     true, 0, 16, "16 Save directory  : ", "The directory where you want articles/threads saved.", nullptr},
    {"default_maildir", option_kind::text, &default_maildir, "~/Mail",
     "# (-m) directory where articles/threads are saved in mailbox format\n",
     true, 0, 17, "17 Mail directory  : ", "The directory where articles/threads are to be saved in mailbox format.", nullptr},
    {"default_printer", option_kind::text, &default_printer, "/usr/bin/lpr",
     "# print program with parameters used to print articles/threads\n",
     true, 0, 18, "18 Printer         : ", "The printer program with options that is to be used to print articles/threads.", nullptr},
    {"default_sigfile", option_kind::text, &default_sigfile, "~/.Sig",
     "# Signature path (random sigs)/file to be used when posting/replying to messages\n",
     true, 0, 0, nullptr, nullptr, nullptr},
    {"reread_active_file_secs", option_kind::integer, &reread_active_file_secs, "600",
     "# time interval in seconds between rereading the active file\n",
     true, 0, 0, nullptr, nullptr, nullptr},
    {"max_reply_articles", option_kind::integer, &max_reply_articles, "1000000",
     "# most article numbers or overview records one server reply may bring;\n" "# a longer reply is taken as hostile and dropped (also KIV_MAX_REPLY_ARTICLES)\n",
     true, INT_MAX, 0, nullptr, nullptr, nullptr},
    {"max_reply_bytes", option_kind::integer, &max_reply_bytes, "536870912",
     "# most bytes one multi-line server reply may bring (also KIV_MAX_REPLY_BYTES)\n",
     true, INT_MAX, 0, nullptr, nullptr, nullptr},
    {"quote_chars", option_kind::text, &quote_chars, ": ",
     "# characters used in quoting to followups and replys. '_' replaced by ' '\n",
     true, 0, 0, nullptr, nullptr, nullptr},
    {"unread_art_mark", option_kind::character, &unread_art_mark, "+",
     "# character used to show that an art was unread (default '+')\n",
     true, 0, 0, nullptr, nullptr, nullptr},
    {"hot_art_mark", option_kind::character, &hot_art_mark, "*",
     "# character used to show that an art was auto-selected (default '*')\n",
     true, 0, 0, nullptr, nullptr, nullptr},
    {"return_art_mark", option_kind::character, &return_art_mark, "-",
     "# character used to show that an art will return (default '-')\n",
     true, 0, 0, nullptr, nullptr, nullptr},
    {"show_last_line_prev_page", option_kind::boolean, &show_last_line_prev_page, "OFF",
     "# if ON show the last line of the previous page as first line of next page\n",
     true, 0, 0, nullptr, nullptr, nullptr},
    {"tab_after_X_selection", option_kind::boolean, &tab_after_X_selection, "OFF",
     "# if ON a TAB command will be automatically done after the X command\n",
     true, 0, 0, nullptr, nullptr, nullptr},
    {"tab_goto_next_unread", option_kind::boolean, &tab_goto_next_unread, "ON",
     "# if ON the TAB command will goto next unread article at article viewer level\n",
     true, 0, 0, nullptr, nullptr, nullptr},
    {"force_screen_redraw", option_kind::boolean, &force_screen_redraw, "OFF",
     "# if ON a screen redraw will always be done after certain external commands\n",
     true, 0, 0, nullptr, nullptr, nullptr},
    {"display_reading_prompt", option_kind::boolean, &display_reading_prompt, "ON",
     "# if ON 'Reading...' will be displayed when reading article from NNTP server\n",
     true, 0, 0, nullptr, nullptr, nullptr},
    {"save_to_mmdf_mailbox", option_kind::boolean, &save_to_mmdf_mailbox, "OFF",
     "# if ON save mail to a MMDF style mailbox (default is normal mbox format)\n",
     true, 0, 0, nullptr, nullptr, nullptr},
    {"use_builtin_inews", option_kind::boolean, &use_builtin_inews, "ON",
     "# if ON use the builtin mini inews otherwise use an external inews program\n",
     true, 0, 0, nullptr, nullptr, nullptr},
    {"news_quote_format", option_kind::text, &news_quote_format, "%F wrote:",
     "# Format of quote line when mailing/posting/followingup an article\n" "# %A Address  %D Date  %F Addr+Name  %G Groupname  %M MessageId  %N Name\n",
     false, 0, 0, nullptr, nullptr, nullptr},
    {"mail_quote_format", option_kind::text, &mail_quote_format, "In article %M you wrote:",
     nullptr,
     true, 0, 0, nullptr, nullptr, nullptr},
    {"auto_cc", option_kind::boolean, &auto_cc, "OFF",
     "# if ON automatically put your name in the Cc: field when mailing an article\n",
     true, 0, 0, nullptr, nullptr, nullptr},
    {"slow_speed_terminal", option_kind::boolean, &slow_speed_terminal, "OFF",
     "# If ON strip blanks from end of lines to speedup display on slow terminals\n",
     true, 0, 0, nullptr, nullptr, nullptr},
    {"groupname_max_length", option_kind::integer, &groupname_max_length, "132",
     "# Maximum length of the names of newsgroups displayed\n",
     true, 0, 0, nullptr, nullptr, nullptr},
    {"beginner_level", option_kind::boolean, &beginner_level, "ON",
     "# If ON show a mini menu of useful commands at each level\n",
     true, 0, 0, nullptr, nullptr, nullptr},
    {"nntp_read_timeout_secs", option_kind::integer, &nntp_read_timeout_secs, "60",
     "# seconds to wait for each line from the news server (0 waits for ever, at most 86400)\n",
     true, 86400, 24, "24 Read time limit : ",
     "Seconds to wait for each line from the news server (0: no limit).", nullptr},
    {"nntp_use_tls", option_kind::boolean, &nntp_use_tls, "OFF",
     "# if ON connect to the news server with TLS (nntps, port 563), as nntps:// does\n",
     true, 0, 19, "19 TLS (nntps)     : ",
     "Connect with TLS from the start (nntps). <SPACE> toggles & <CR> sets.", nullptr},
    {"nntp_use_starttls", option_kind::boolean, &nntp_use_starttls, "OFF",
     "# if ON switch the connection to the news server to TLS with STARTTLS\n",
     true, 0, 20, "20 STARTTLS        : ",
     "Switch the connection to TLS with STARTTLS. <SPACE> toggles & <CR> sets.", nullptr},
    {"nntp_ca_file", option_kind::text, &nntp_ca_file, "",
     "# file of extra CA certificates (PEM) trusted for the news server's certificate\n",
     true, 0, 25, "25 Extra CA file   : ",
     "Extra CA certificates (PEM) trusted for the news server's certificate.", nullptr},
    {"nntp_login_at_connect", option_kind::boolean, &nntp_login_at_connect, "OFF",
     "# if ON log in to the news server at once, not only when it asks for a login\n",
     true, 0, 21, "21 Login at once   : ",
     "Log in on connecting, not only when asked. <SPACE> toggles & <CR> sets.", nullptr},
    {"nntp_allow_clear_password", option_kind::boolean, &nntp_allow_clear_password, "OFF",
     "# if ON a password may go unencrypted to a news server on another host\n",
     true, 0, 22, "22 Clear password  : ",
     "Send a password unencrypted to other hosts. <SPACE> toggles & <CR> sets.", nullptr},
    {"nntp_compression", option_kind::integer, &nntp_compression, "1",
     "# compress the news server connection (COMPRESS DEFLATE): 0=(never)\n" "# 1=(except to a server on this host) 2=(always)\n",
     true, 2, 23, "23 Compression     : ",
     "Compress the news server connection. <SPACE> toggles & <CR> sets.", compression_names},
    {"display_charset", option_kind::text, &display_charset, "",
     "# Character set of the terminal (such as UTF-8 or ISO-8859-1);\n"
     "# empty: the one the locale names\n",
     true, 0, 0, nullptr, nullptr, nullptr},
    {"default_spooldir_alias", option_kind::text, &default_spooldir_alias, "news",
     "# default action/prompt strings\n",
     false, 0, 0, nullptr, nullptr, nullptr},
    {"default_author_search", option_kind::text, &default_author_search, "",
     nullptr,
     false, 0, 0, nullptr, nullptr, nullptr},
    {"default_goto_group", option_kind::text, &default_goto_group, "",
     nullptr,
     false, 0, 0, nullptr, nullptr, nullptr},
    {"default_group_search", option_kind::text, &default_group_search, "",
     nullptr,
     false, 0, 0, nullptr, nullptr, nullptr},
    {"default_subject_search", option_kind::text, &default_subject_search, "",
     nullptr,
     false, 0, 0, nullptr, nullptr, nullptr},
    {"default_art_search", option_kind::text, &default_art_search, "",
     nullptr,
     false, 0, 0, nullptr, nullptr, nullptr},
    {"default_crosspost_group", option_kind::text, &default_crosspost_group, "",
     nullptr,
     false, 0, 0, nullptr, nullptr, nullptr},
    {"default_mail_address", option_kind::text, &default_mail_address, "",
     nullptr,
     false, 0, 0, nullptr, nullptr, nullptr},
    {"default_move_group", option_kind::integer, &default_move_group, "0",
     nullptr,
     false, 0, 0, nullptr, nullptr, nullptr},
    {"default_pipe_command", option_kind::text, &default_pipe_command, "",
     nullptr,
     false, 0, 0, nullptr, nullptr, nullptr},
    {"default_post_newsgroups", option_kind::text, &default_post_newsgroups, "",
     nullptr,
     false, 0, 0, nullptr, nullptr, nullptr},
    {"default_post_subject", option_kind::text, &default_post_subject, "",
     nullptr,
     false, 0, 0, nullptr, nullptr, nullptr},
    {"default_regex_pattern", option_kind::text, &default_regex_pattern, "",
     nullptr,
     false, 0, 0, nullptr, nullptr, nullptr},
    {"default_save_file", option_kind::text, &default_save_file, "",
     nullptr,
     false, 0, 0, nullptr, nullptr, nullptr},
    {"default_select_pattern", option_kind::text, &default_select_pattern, "",
     nullptr,
     false, 0, 0, nullptr, nullptr, nullptr},
    {"default_shell_command", option_kind::text, &default_shell_command, "",
     nullptr,
     true, 0, 0, nullptr, nullptr, nullptr},
    {"motd_file_info", option_kind::text, &motd_file_info, "",
     "# news motd file dates from server used for detecting new motd info\n",
     true, 0, 0, nullptr, nullptr, nullptr},
    {"active_file_info", option_kind::stamps, nullptr, "",
     "# active file sizes/dates from different servers used for detecting new groups\n",
     false, 0, 0, nullptr, nullptr, nullptr},

};
// Counted from the table itself, so a new row needs no second edit.
const int option_count = sizeof option_table / sizeof option_table[0];

// Walks option_table and turns each default from text into the type its kind names. The variable
// is an untyped pointer, so a row whose kind does not match the real type of its variable would
// overwrite memory wrongly, with no complaint from the compiler. Run it before read_config_file,
// which leaves settings the file does not name as they are.
void set_option_defaults(const char *home) {
    for (const option_entry &o : option_table) {
        switch (o.kind) {
        case option_kind::boolean:
            *static_cast<bool *>(o.variable) = strcmp(o.default_value, "ON") == 0;
            break;
        // The default is not checked against max_value here, and integer_value falls back on the
        // same default, so a default in the table must itself lie within its row's range.
        case option_kind::integer:
            *static_cast<int *>(o.variable) = atoi(o.default_value);
            break;
        // Just the first character of the default counts.
        case option_kind::character:
            *static_cast<char *>(o.variable) = o.default_value[0];
            break;
        case option_kind::text:
            // A default such as "~/News" with home "/home/user" is joined from "/home/user" and
            // "News"; the + 2 steps over the "~/". Other defaults are copied unchanged, cut to
            // PATH_LEN if need be.
            if (strncmp(o.default_value, "~/", 2) == 0)
                join_path(static_cast<char *>(o.variable), PATH_LEN, home, o.default_value + 2);
            else
                copy_text(static_cast<char *>(o.variable), o.default_value, PATH_LEN);
            break;
        case option_kind::stamps:
            break;   // active_size_list starts empty (the tables module)
        }
    }
}

/* The options file */

const char *(*active_source_hook)() = nullptr;
// The letter form of post_process_type. It is a separate copy, so set_post_process_default has to
// run after the type changes; the initial 'n' agrees with the default type 0.
char post_process_default = 'n';

// Type 2 gives 'u' and type 6 gives 'E'. A number outside the table, such as -1 or 7, gives 'n',
// so the result is a letter of the table whatever is passed in.
char post_process_letter(int type) {
    return type >= 0 && type < POST_PROCESS_TYPES ? post_process_kinds[type].letter : 'n';
}

// The reverse of post_process_letter. Case matters: 'l' gives 3 (list zoo) but 'L' gives 5 (list
// zip).
int post_process_type_of(int letter) {
    for (int type = 0; type < POST_PROCESS_TYPES; ++type)
        if (post_process_kinds[type].letter == letter)
            return type;
    // No row has this letter. The caller must test for -1 before using the result as an index;
    // post_process_letter would turn it into 'n'.
    return -1;
}

// Brings the letter into line with the number. read_option_value calls it when the options file
// sets post_process_type; other code that assigns the type has to do so too.
void set_post_process_default() { post_process_default = post_process_letter(post_process_type); }

namespace {

// The value of an integer line: its leading decimal number (0 when there
// is none), held inside int and, for the keys that have one, their range.
int integer_value(const option_entry &o, const char *value) {
    // strtol stops at the first character that is no digit, so the newline still on the value does
    // no harm and "12abc" gives 12. A number too large for a long comes back as LONG_MAX or
    // LONG_MIN, which the next two tests bring inside int.
    long n = strtol(value, nullptr, 10);
    // Where long is wider than int, 3000000000 becomes 2147483647 here; a plain cast could have
    // made it negative.
    if (n > INT_MAX)
        n = INT_MAX;
    // The same at the lower end, for large negative numbers.
    if (n < INT_MIN)
        n = INT_MIN;
    // A max_value of 0 means the key has no range, and then even a negative number passes.
    // Otherwise a value outside 0 to max_value is replaced by the default, not moved to the
    // nearest limit: show_author=7 gives 2, not 3. With a max_value of INT_MAX the test can turn
    // down negative numbers alone, since the upper end was already cut.
    if (o.max_value > 0 && (n < 0 || n > o.max_value))
        return atoi(o.default_value);
    // Loses nothing, as n was brought inside int above.
    return static_cast<int>(n);
}

// Stores the text after the '=' of one line in the row's variable. The value may still end in the
// newline that fgets left, so each kind has to stop before it or cope with it.
void read_option_value(const option_entry &o, const char *value) {
    switch (o.kind) {
    // Two letters are compared because a newline may follow them. The test minds case: "on" counts
    // as OFF, as does any other text that does not begin with "ON".
    case option_kind::boolean:
        *static_cast<bool *>(o.variable) = strncmp(value, "ON", 2) == 0;
        break;
    case option_kind::integer:
        *static_cast<int *>(o.variable) = integer_value(o, value);
        // The row is known by the address of its variable, so no key name is repeated here.
        // Without this step the letter would still be that of the earlier type.
        if (o.variable == &post_process_type)
            set_post_process_default();
        break;
    // An empty value has a newline or NUL in first place and fails the test as well, so the mark
    // keeps its default or the value of an earlier line.
    case option_kind::character:
        // A mark goes to the terminal as it is: only a printable one is taken.
        if (static_cast<unsigned char>(value[0]) > ' ' && static_cast<unsigned char>(value[0]) < 127)
            *static_cast<char *>(o.variable) = value[0];
        break;
    case option_kind::text: {
        char *dest = static_cast<char *>(o.variable);
        // The value ends at the newline, or at the NUL when the last line of the file has none.
        // Blanks before the newline are kept as part of the value.
        size_t len = strcspn(value, "\n");
        // Leaves room for the NUL in a PATH_LEN array. A longer value is cut, not refused.
        if (len >= PATH_LEN)
            len = PATH_LEN - 1;
        memcpy(dest, value, len);
        dest[len] = '\0';
        // A lone "." is fixed to the directory the program runs in now, so a later change of
        // directory does not move the save directory, and the next write of the file stores the
        // full path. getcwd leaves the buffer undefined when it fails, hence the "." is copied
        // back.
        if (o.variable == &default_savedir && strcmp(dest, ".") == 0 &&
            getcwd(dest, PATH_LEN) == nullptr)
            copy_text(dest, ".", PATH_LEN);
        // ":_" in the file becomes ": " in memory. write_option_value does the reverse, and the
        // two must change together.
        if (o.variable == &quote_chars)
            for (char *p = dest; *p != '\0'; ++p)
                if (*p == '_')
                    *p = ' ';
        break;
    }
    // This key may occur many times, and each line adds one entry to the list instead of replacing
    // a value. The row has no variable, so nothing here may go through o.variable.
    case option_kind::stamps: {
        // A copy without the newline is needed, because value is read-only and add_active_stamp
        // takes a NUL-terminated string.
        std::string stamp(value, strcspn(value, "\n"));
        add_active_stamp(stamp.c_str());
        break;
    }
    }
}

// Writes a setting in the form read_option_value takes back: name, '=' and value with no blanks
// around the '=', since the reader expects the '=' right after the name.
void write_option_value(FILE *fp, const option_entry &o) {
    switch (o.kind) {
    case option_kind::boolean:
        fprintf(fp, "%s=%s\n", o.name, *static_cast<bool *>(o.variable) ? "ON" : "OFF");
        break;
    case option_kind::integer:
        fprintf(fp, "%s=%d\n", o.name, *static_cast<int *>(o.variable));
        break;
    case option_kind::character:
        fprintf(fp, "%s=%c\n", o.name, *static_cast<char *>(o.variable));
        break;
    case option_kind::text: {
        // Works on a copy, so that putting '_' for blanks changes the file alone and not the
        // quote_chars in use.
        std::string value = static_cast<const char *>(o.variable);
        // The blank at the end of ": " would be hard to see in the file, where it now stands as
        // ":_".
        if (o.variable == &quote_chars)
            for (char &c : value)
                if (c == ' ')
                    c = '_';
        fprintf(fp, "%s=%s\n", o.name, value.c_str());
        break;
    }
    case option_kind::stamps:
        // One line for each server, as name[stamp]. A null source or stamp is written as empty
        // text, since a null must not reach %s.
        for (int i = 0; i < active_size_count; ++i)
            fprintf(fp, "%s=%s[%s]\n", o.name,
                    active_size_list[i].source ? active_size_list[i].source : "",
                    active_size_list[i].stamp ? active_size_list[i].stamp : "");
        // With no stamps known the key still gets one line, with empty brackets. The name comes
        // from the hook, which main sets to answer the server's name or "local"; before that,
        // "local" is used, giving "active_file_info=local[]".
        if (active_size_count == 0)
            fprintf(fp, "%s=%s[]\n", o.name,
                    active_source_hook != nullptr ? active_source_hook() : "local");
        break;
    }
}

// The whole file into fp; false on a write error.
bool write_options(FILE *fp) {
    // An empty format is replaced in the setting itself before the table is walked, so the file
    // shows the user a complete example to edit. As a result an emptied format does not stay empty
    // past the next save.
    if (default_editor_format[0] == '\0')
        copy_text(default_editor_format, "%E +%N %F", sizeof default_editor_format);
    for (const option_entry &o : option_table) {
        // Rows without a comment sit under the comment of a row above them, as mail_quote_format
        // does under news_quote_format, so their place in the table matters.
        if (o.comment != nullptr)
            fputs(o.comment, fp);
        write_option_value(fp, o);
        // news_quote_format has this off, which keeps the line after it in the same block.
        if (o.blank_after)
            fputc('\n', fp);
    }
    // The order matters: fflush hands the buffered text to the system, ferror reports a failure of
    // an earlier fputs or fprintf whose result was not looked at, and fsync waits for the data to
    // reach the disk. The caller puts the file in place after this, so a crash should not leave a
    // half-written file under the real name.
    return fflush(fp) == 0 && !ferror(fp) && fsync(fileno(fp)) == 0;
}

}  // namespace

// False means the file could not be opened, and the settings are then untouched. Keys missing from
// the file keep their present values; a key given twice takes the later line, apart from the
// stamps, which add up. Unknown keys are passed over, and since the writer knows just the table,
// they are gone after the next save.
bool read_config_file() {
    FILE *fp = fopen(options_file_path, "r");
    if (fp == nullptr)
        return false;
    char line[PATH_LEN];
    bool continued = false;   // the buffer holds the rest of an over-long line
    while (fgets(line, sizeof line, fp) != nullptr) {
        // The flag is saved before it is worked out anew for this piece. A line that fills the
        // buffer twice and a bit is read as three pieces: the first is used, cut short, the second
        // and third are skipped, and the third, which holds the newline, clears the flag for the
        // next line.
        bool rest = continued;
        // A last line without a newline also lacks '\n', but the end of the file has been met, so
        // it counts as complete.
        continued = strchr(line, '\n') == nullptr && !feof(fp);
        if (rest || line[0] == '#' || line[0] == '\n')
            continue;
        for (const option_entry &o : option_table) {
            size_t n = strlen(o.name);
            // The test for '=' tells apart keys that begin alike: "show_only_unread" matches the
            // first 16 characters of "show_only_unread_groups=ON", but the next one is '_', so the
            // search goes on. Reading line[n] stays within the string because the n characters
            // before it matched and none of them is NUL.
            if (strncmp(line, o.name, n) == 0 && line[n] == '=') {
                read_option_value(o, line + n + 1);
                break;
            }
        }
    }
    fclose(fp);
    return true;
}

// Writes a new file beside the target and replaces the old one as the last step, so a failure
// before that leaves the old options as they were. The caller gets no result; a failed write is
// reported through error_message.
void write_config_file() {
    // An options file that is a symbolic link stays one: its target is replaced.
    char target[PATH_MAX];
    struct stat st;
    // lstat looks at the link itself where stat would follow it. When the path is no link, does
    // not exist yet or does not resolve, the options path itself is the target. This also puts the
    // temporary file in the directory of the real file, not in that of the link.
    if (lstat(options_file_path, &st) != 0 || !S_ISLNK(st.st_mode) ||
        realpath(options_file_path, target) == nullptr)
        copy_text(target, options_file_path, sizeof target);
    // The suffix ".XXXXXX" takes 7 bytes and the NUL one more, so even a target that fills its own
    // array fits.
    char temp[PATH_MAX + 8];
    if (snprintf(temp, sizeof temp, "%s.XXXXXX", target) >= static_cast<int>(sizeof temp))
        return;
    // The template is passed as a writable array because the steps below (chmod, replace_file,
    // unlink) need the name actually given to the file.
    FILE *fp = make_temp_file(temp, "w");
    if (fp == nullptr) {
        error_message("Cannot write options file %s", options_file_path);
        return;
    }
    // main sets plain_output at its start, before the terminal is set up, and while it is set this
    // message is left out.
    if (!plain_output)
        info_message("Saving...");
    bool ok = write_options(fp);
    // Closed whether or not the writing went well, so the stream is not leaked. fclose can itself
    // report a late write error, which counts as a failure like the others.
    if (fclose(fp) != 0)
        ok = false;
    // Gives the owner alone read and write access, and does so before the file is put in place, so
    // that it carries this mode from the moment it has its real name. The mode of the old file is
    // not carried over.
    if (ok && chmod(temp, 0600) != 0)
        ok = false;
    // After an earlier failure replace_file is not called at all, so the old file stays. In either
    // case of failure the temporary file is removed, or each failed save would leave one behind.
    if (!ok || !replace_file(temp, target)) {
        unlink(temp);
        error_message("Cannot write options file %s", options_file_path);
    }
}
