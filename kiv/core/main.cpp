// The newsreader's entry point.
//
// Start-up runs in a fixed order: tables, paths, identity and settings,
// the command line, the server connection, the message of the day, the
// active file, descriptions, the newsrc.  Then either a batch mode runs
// and ends the process, or the terminal is set up and the group selection
// level takes over.  Every path ends through exit_program.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "articles/newsrc.h"
#include "core/process.h"
#include "core/settings.h"
#include "core/signals.h"
#include "core/startup.h"
#include "core/tables.h"
#include "rules/options.h"
#include "save/save.h"
#include "screen/page.h"
#include "screen/select.h"
#include "screen/terminal.h"
#include "sources/access.h"
#include "sources/active.h"
#include "sources/attrib.h"
#include "sources/nntp.h"

namespace {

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

// What the user asked for but this build cannot do yet ends the run with
// a plain refusal rather than a pretence.
[[noreturn]] void not_available(const char *what) {
    fprintf(stderr, "%s: %s is not available in this version\n", program_name, what);
    exit_program(1);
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
    install_signal_handlers();
    plain_output = 1;
    set_program_identity(argv[0]);
    init_tables();
    init_settings();
    parse_options(argc, argv);
    if (!read_news_via_nntp)
        newsrc_groups_only = 0;
    show_banner();
    open_news_source();
    log_user();
    show_motd();
    read_active_file();
    load_group_attributes();
    if (post_and_exit)
        not_available("Posting (-w)");
    read_descriptions();
    create_user_dirs();
    select_groups();
    check_unread_news();
    if (save_news || mail_news_to[0])
        not_available(save_news ? "Saving news (-S)" : "Mailing news (-M)");
    if (batch_mode || update_in_background)
        batch_update();
    install_reading_hooks();
    start_screen();
    if (first_run && !batch_mode)
        show_intro_page();
    selection_level(start_group);
}
