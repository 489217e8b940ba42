// The newsreader's entry point.
//
// Start-up runs in a fixed order: tables, paths, identity and settings,
// the command line, the server connection, the message of the day, the
// active file, descriptions, the newsrc.  Then either a batch mode runs
// and ends the process, or the terminal is set up and the group selection
// level takes over.  Every path ends through exit_program.
//
// The lower layers reach the higher ones only through hooks and operations
// records.  install_start_up_links, the first thing main does, installs
// every one of them, so that all links that point upwards are set here.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "articles/index.h"
#include "articles/load.h"
#include "articles/newsrc.h"
#include "articles/newsrc_file.h"
#include "articles/xref.h"
#include "core/process.h"
#include "core/settings.h"
#include "core/signals.h"
#include "core/startup.h"
#include "core/tables.h"
#include "core/display.h"
#include "core/options.h"
#include "post/cancel.h"
#include "post/compose.h"
#include "post/history.h"
#include "post/mail.h"
#include "rules/kill.h"
#include "core/textwidth.h"
#include "rules/options_menu.h"
#include "save/feed.h"
#include "save/save.h"
#include "screen/help.h"
#include "screen/page.h"
#include "screen/search.h"
#include "screen/select.h"
#include "screen/group.h"
#include "screen/spooldir.h"
#include "screen/terminal.h"
#include "screen/thread.h"
#include "sources/access.h"
#include "sources/active.h"
#include "sources/attrib.h"
#include "sources/nntp.h"

namespace {

/* Redraws the signal module cannot make itself */
void redraw_pager() {
    if (pager_article >= 0)
        redraw_page(pager_article, pager_group_name);
}

/* The index page's and the pager's calls, in the forms their hooks take */
bool kill_menu_of_current_group(int article) {
    return kill_art_menu(current_group_name, article);
}

void mark_article_crossposts(int article) {
    if (article >= 0 && article < top)
        mark_crossposts_read(art_table[article]);
}

int search_body_of_current_group(int article) { return search_body(group_spool_path, article); }

void redraw_loading() {
    char text[PATH_LEN + 64];
    snprintf(text, sizeof text, "Group %s ('q' to quit)...         ", current_group_name);
    info_message(text);
}

// Every hook and operations record through which a lower layer calls a
// higher one, installed before anything else runs.  Hooks of work not built
// yet stay null (their keys answer bad_command): see the lists in
// screen/select.h, screen/group.h, screen/page.h and articles/load.h.
void install_start_up_links() {
    /* core -> screen: the message line, questions and the terminal */
    install_message_line();
    /* core -> sources, articles: start-up's work and the exit path */
    start_up_link = {nntp_open, &server_indexes, open_motd_fp, count_unread_in_newsrc,
                     update_index_files};
    close_server_hook = nntp_close;
    remove_index_file_hook = remove_server_index_file;
    catchup_group_hook = catchup_group;
    save_read_state_hook = save_read_state;
    write_attributes_hook = create_attributes_file;
    active_source_hook = [] { return read_news_via_nntp ? static_cast<const char *>(nntp_server_name) : "local"; };
    /* sources -> articles: new and bogus groups in the newsrc */
    newsrc_link = {remove_group_line, add_to_selection, set_subscription, load_newsrc};
    /* sources -> articles, screen: what connecting starts */
    check_overview_format_hook = check_overview_format;
    init_spooldir_hook = init_spooldir;
    /* screen and articles -> core: each screen's suspend and resize handlers */
    selection_handlers_hook = install_selection_handlers;
    index_handlers_hook = install_index_handlers;
    thread_handlers_hook = install_thread_handlers;
    pager_handlers_hook = install_pager_handlers;
    install_loading_handlers_hook = install_loading_handlers;
    /* core -> screen: what those handlers redraw */
    selection_redraw_hook = show_selection_page;
    index_redraw_hook = show_group_page;
    thread_redraw_hook = show_thread_page;
    pager_redraw_hook = redraw_pager;
    loading_redraw_hook = redraw_loading;
    /* sources -> screen: the re-read's view and redraw; the resize hook */
    install_selection_links();
    /* screen -> screen: the index level's pager and thread level */
    install_reading_hooks();
    /* screen -> screen, rules: help pages, mini menus, spool directories, options menu */
    help_page_hook = show_help_page;
    show_mini_menu_hook = show_mini_help;
    spooldir_page_hook = spooldir_level;
    options_menu_hook = options_menu;
    /* screen -> screen: the searches */
    search_group_hook = search_group;
    search_subject_hook = search_subject;
    search_author_hook = search_author;
    search_body_hook = search_body_of_current_group;
    search_article_hook = search_article;
    /* articles, screen -> rules: the kill and auto-select rules */
    apply_kill_rules_hook = apply_kill_rules;
    kill_menu_hook = kill_menu_of_current_group;
    /* screen -> articles: marking crossposted copies read */
    mark_xref_read_hook = mark_article_crossposts;
    /* screen -> post: posting, follow-ups, crossposts */
    post_article_hook = [](const char *group) {
        bool posted;
        return post_article(group, &posted) != 0;
    };
    post_followup_hook = [](const char *group, int article, bool with_text) {
        return post_followup(group, article, with_text) != 0;
    };
    refresh_after_posting_hook = refresh_after_posting;
    /* screen -> post: mail replies, bug reports, cancels, the posted history */
    mail_reply_hook = [](int article, bool with_text) {
        return reply_to_author(pager_group_name, article, with_text) != 0;
    };
    mail_to_poster_hook = mail_to_poster;
    cancel_article_hook = [](const char *group, int article) { return cancel_article(group, article) != 0; };
    posted_history_hook = [] { return show_posted_history() != 0; };
    bug_report_hook = [] { mail_bug_report(); };
    /* screen -> save -> post: mail, pipe, print, save and crosspost */
    output_command_hook = output_command;
    feed_crosspost_hook = [](const char *groups, int article) {
        if (!can_post) {
            info_message("*** Posting not allowed ***");
            return false;
        }
        return crosspost_article(groups, article) != 0;
    };
    feed_mail_hook = [](int article, const char *to, bool confirm, bool *mailed) {
        return mail_article(article, to, false, confirm, mailed) != 0;
    };
    /* the introduction page names only the commands installed above */
    intro_offered = {output_command_hook != nullptr, post_article_hook != nullptr,
                     mail_reply_hook != nullptr, options_menu_hook != nullptr,
                     bug_report_hook != nullptr};
}

void set_program_identity(const char *argv0) {
    const char *slash = strrchr(argv0, '/');
    snprintf(program_name, sizeof program_name, "%s", slash ? slash + 1 : argv0);
    build_version_line();
    set_mode_from_program_name();
}

void show_banner() {
    if (update_in_background || !batch_mode || verbose)
        error_message("%s", version_line);
}

void open_news_source() {
    if (nntp_open() != 0)
        exit(1);
}

void read_descriptions() {
    load_mailgroups_descriptions();
    load_newsgroups_descriptions();
}

void create_user_dirs() {
    if (create_default_dirs())
        write_config_file();
}

// The groups to work with: those named on the command line, else the
// subscribed groups of the newsrc.
void select_groups() {
    if (select_command_line_groups())
        return;
    if (!newsrc_readable())
        exit_program(1);
    save_newsrc_backup();
    load_newsrc(1);
    set_selection_view(show_only_unread_groups, nullptr);
}

// -Z and -z: is there unread news in the selected groups?
void check_unread_news() {
    if (report_unread_status)
        exit_program(batch_save_or_mail(BATCH_REPORT_UNREAD));
    if (start_if_unread) {
        start_group = batch_save_or_mail(BATCH_FIND_UNREAD);
        if (start_group < 0)
            exit_program(0);
        batch_mode = 0;
    }
}

// -M and -S: bring every selected group's index up to date (marking
// nothing read), then mail or save its unread articles and end.
[[noreturn]] void save_or_mail_news() {
    int catchup = catchup_mode;
    catchup_mode = 0;
    update_index_files();
    catchup_mode = catchup;
    batch_save_or_mail(save_news ? BATCH_SAVE_UNREAD : BATCH_MAIL_UNREAD);
    exit_program(0);
}

void start_screen() {
    if (!setup_screen()) {
        fprintf(stderr, "%s: Screen initialization failed\n", program_name);
        exit(1);
    }
    init_screen();
    init_win();
}

}  // namespace

int main(int argc, char **argv) {
    install_output_guard();
    install_start_up_links();
    install_signal_handlers();
    plain_output = 1;
    set_program_identity(argv[0]);
    init_tables();
    init_settings();
    init_terminal_charset(display_charset);
    parse_options(argc, argv);
    if (!read_news_via_nntp)
        newsrc_groups_only = 0;
    show_banner();
    open_news_source();
    log_user();
    show_motd();
    read_active_file();
    load_group_attributes();
    read_descriptions();
    if (post_and_exit)
        post_from_command_line();
    create_user_dirs();
    select_groups();
    read_kill_file();
    // The batch walks read the groups' articles in table order.
    load_links_threads = false;
    check_unread_news();
    if (save_news || mail_news_to[0])
        save_or_mail_news();
    if (batch_mode || update_in_background)
        batch_update();
    load_links_threads = true;
    start_screen();
    if (first_run && !batch_mode)
        show_intro_page();
    selection_level(start_group);
}
