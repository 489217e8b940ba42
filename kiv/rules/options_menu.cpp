// The options menu.
//
// The pages and their entries come from the option table (core/options.h):
// each entry's number, label, help line, value names and range are the
// table's, so the menu, the file and the defaults cannot drift apart.
// The first page holds entries 1-18: 1-12 toggle, 13-15 cycle through
// their values, 16-18 edit a path in place; some are followed by the work
// their new value needs (threads rebuilt, the description column
// recomputed).  The second holds the news server connection's settings,
// 19-25, used from the next connection on; > and < turn the page, and
// typing the number of an entry on the other page turns to it.

#include "rules/options_menu.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "articles/threading.h"
#include "core/options.h"
#include "core/settings.h"
#include "core/signals.h"
#include "core/tables.h"
#include "core/util.h"
#include "screen/group.h"
#include "screen/listpage.h"
#include "screen/prompt.h"
#include "screen/select.h"
#include "screen/terminal.h"
#include "screen/thread.h"

namespace {

// The settings that are also the groups' attribute defaults, as they were
// before the last entry; a group whose attribute still holds the old
// default follows the new one (one set in the attributes file stays).
struct attribute_defaults {
    bool thread_arts, show_only_unread, auto_save;
    int sort_art_type, show_author, post_proc_type;
};
attribute_defaults current_defaults() {
    return {thread_articles, show_only_unread, auto_save,
            sort_article_type, show_author, post_process_type};
}
void follow_new_defaults(const attribute_defaults &before) {
    const attribute_defaults now = current_defaults();
    for (int g = 0; g < group_count; ++g) {
        group_attributes &a = group_table[g].attribute;
        if (a.thread_arts == before.thread_arts)
            a.thread_arts = now.thread_arts;
        if (a.show_only_unread == before.show_only_unread)
            a.show_only_unread = now.show_only_unread;
        if (a.auto_save == before.auto_save)
            a.auto_save = now.auto_save;
        if (static_cast<int>(a.sort_art_type) == before.sort_art_type)
            a.sort_art_type = static_cast<unsigned>(now.sort_art_type) & 15;
        if (static_cast<int>(a.show_author) == before.show_author)
            a.show_author = static_cast<unsigned>(now.show_author) & 15;
        if (static_cast<int>(a.post_proc_type) == before.post_proc_type)
            a.post_proc_type = static_cast<unsigned>(now.post_proc_type) & 15;
    }
}

const char *const menu_help_line =
    "Select option by entering number before text. Any other key to save.";

constexpr int FIRST_PAGE_LAST = 18;   // entries 1-18 are on the first page
constexpr int LAST_ENTRY = 25;        // 19-25 on the second
int shown_page = 1;                   // the page drawn: 1 or 2

int page_of(int n) { return n <= FIRST_PAGE_LAST ? 1 : 2; }

const option_entry *menu_entry(int number) {
    for (int i = 0; i < option_count; ++i)
        if (option_table[i].menu_entry == number)
            return &option_table[i];
    return nullptr;
}

// Row and column of entry n: on the first page three to a row for 1-12,
// two on row 10, then one; on the second 19-21, 22-23, then one.
void entry_position(int n, int *row, int *col) {
    const int c[3] = {0, columns / 3 + 1, (columns / 3) * 2 + 2};
    if (n > FIRST_PAGE_LAST) {
        const int k = n - FIRST_PAGE_LAST - 1;
        *row = k < 3 ? 2 : k < 5 ? 4 : 6 + 2 * (k - 5);
        *col = k < 3 ? c[k] : k < 5 ? c[k - 3] : 0;
    } else if (n <= 12) {
        *row = 2 + 2 * ((n - 1) / 3);
        *col = c[(n - 1) % 3];
    } else if (n <= 14) {
        *row = 10;
        *col = c[n - 13];
    } else {
        *row = 12 + 2 * (n - 15);
        *col = 0;
    }
}

void write_value(const option_entry &o) {
    switch (o.kind) {
    case option_kind::boolean:
        fputs(*static_cast<bool *>(o.variable) ? "ON " : "OFF", stdout);
        break;
    case option_kind::integer:
        if (o.value_names != nullptr)
            fputs(o.value_names[*static_cast<int *>(o.variable)], stdout);
        else
            printf("%d", *static_cast<int *>(o.variable));
        break;
    case option_kind::text:
        fputs(static_cast<const char *>(o.variable), stdout);
        break;
    default:
        break;
    }
}

void draw_entry(int n) {
    const option_entry *o = menu_entry(n);
    int row, col;
    entry_position(n, &row, &col);
    move_cursor(row, col);
    fputs(o->menu_label, stdout);
    write_value(*o);
}

// Entries 13-15: Space steps through the values, Return keeps, ESC restores.
void cycle_entry(const option_entry &o, int row, int col) {
    int *value = static_cast<int *>(o.variable);
    const int entry_value = *value;
    show_menu_help(o.menu_help);
    const int value_col = col + static_cast<int>(strlen(o.menu_label));
    auto show = [&] {
        move_cursor(row, value_col);
        if (o.menu_entry != 13)
            clear_to_eol();
        write_value(o);
        fflush(stdout);
        if (o.variable == &post_process_type)
            set_post_process_default();
    };
    for (;;) {
        move_cursor(row, value_col);
        fflush(stdout);
        int key = read_char();
        if (key == ' ') {
            *value = *value >= o.max_value ? 0 : *value + 1;
            show();
        } else if (key == '\r' || key == '\n' || key < 0) {
            break;
        } else if (key == ESC) {
            *value = entry_value;
            show();
            break;
        }
    }
}

// A number edited behind its label; a text that is not a number in the
// entry's range keeps the old value.
void edit_number_entry(const option_entry &o, int row, int col) {
    int *value = static_cast<int *>(o.variable);
    show_menu_help(o.menu_help);
    const int value_col = col + static_cast<int>(strlen(o.menu_label));
    char text[PATH_LEN];
    snprintf(text, sizeof text, "%d", *value);
    if (prompt_menu_string(row, value_col, text)) {
        char *end = nullptr;
        long n = strtol(text, &end, 10);
        if (end != text && *end == '\0' && n >= 0 && (o.max_value == 0 || n <= o.max_value))
            *value = static_cast<int>(n);
    }
    move_cursor(row, value_col);
    clear_to_eol();
    write_value(o);
    fflush(stdout);
}

// Entries 16-18 and 25: the path edited behind its label; "~" stands for home_dir.
void edit_path_entry(const option_entry &o, int row, int col) {
    char *value = static_cast<char *>(o.variable);
    show_menu_help(o.menu_help);
    const int value_col = col + static_cast<int>(strlen(o.menu_label));
    prompt_menu_string(row, value_col, value);
    if (value[0] == '~') {
        char expanded[PATH_LEN];
        if (value[1] == '\0')
            copy_text(expanded, home_dir, sizeof expanded);
        else
            snprintf(expanded, sizeof expanded, "%s/%s", home_dir, value + 2);
        copy_text(value, expanded, PATH_LEN);
    }
    move_cursor(row, value_col);
    clear_to_eol();
    fputs(value, stdout);
    fflush(stdout);
}

// Threads of the loaded group again, after threading or the unread view changed.
void rethread(const char *group_name) {
    int group = group_name[0] != '\0' ? find_group(group_name) : -1;
    if (group < 0 || top <= 0)
        return;
    build_threads(1);
    collect_thread_roots(group);
}

void after_entry(int n, const char *group_name) {
    switch (n) {
    case 5:
        if (!draw_arrow && !inverse_okay)
            inverse_okay = true;
        break;
    case 10:
        rethread(group_name);
        clear_message();
        break;
    case 11:
        rethread(group_name);
        if (group_name[0] != '\0' && top_base > 0) {
            int found = -1;
            if (start_at_unread)
                for (int t = 0; t < top_base && found < 0; ++t)
                    if (thread_unread_count(t) > 0)
                        found = t;
            index_point = found >= 0 ? found : top_base - 1;
        }
        break;
    case 12:
        if (show_description)
            reread_active_due = 1;
        else
            set_groupname_width(all_groups_shown);
        break;
    default:
        break;
    }
}

void run_entry(int n, const char *group_name) {
    const option_entry *o = menu_entry(n);
    if (o == nullptr)
        return;
    int row, col;
    entry_position(n, &row, &col);
    const attribute_defaults before = current_defaults();
    // A stop while an entry is edited would leave it half drawn: ignored.
    struct sigaction ignore = {}, saved = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGTSTP, &ignore, &saved);
    if (o->kind == option_kind::boolean)
        prompt_on_off(row, col, static_cast<bool *>(o->variable), o->menu_help, o->menu_label);
    else if (o->kind == option_kind::integer && o->value_names != nullptr)
        cycle_entry(*o, row, col);
    else if (o->kind == option_kind::integer)
        edit_number_entry(*o, row, col);
    else
        edit_path_entry(*o, row, col);
    sigaction(SIGTSTP, &saved, nullptr);
    follow_new_defaults(before);
    after_entry(n, group_name);
}

}  // namespace

void draw_options_menu() {
    clear_screen();
    const bool first = shown_page == 1;
    center_line(0, true, first ? "Options Menu" : "Options Menu: News Server Connection");
    for (int n = first ? 1 : FIRST_PAGE_LAST + 1; n <= (first ? FIRST_PAGE_LAST : LAST_ENTRY); ++n)
        draw_entry(n);
    // Below the last entry row, where the page has room: how to turn it.
    if (last_row - 3 > 18)
        center_line(last_row - 3, false,
                    first ? "> next page: the news server connection (19-25)"
                          : "< previous page (1-18)");
    show_menu_help(menu_help_line);
    move_cursor(last_row, 0);
    fflush(stdout);
}

int options_menu(const char *group_name) {
    if (group_name == nullptr)
        group_name = "";
    install_page_handlers(draw_options_menu);
    set_xterm_mouse(false);
    shown_page = 1;
    draw_options_menu();
    for (;;) {
        move_cursor(last_row, 0);
        fflush(stdout);
        int key = read_char();
        if (key == ESC || key == 'q')
            break;
        if (key == '>' || key == '<') {
            shown_page = key == '>' ? 2 : 1;
            draw_options_menu();
            continue;
        }
        if (key >= '1' && key <= '9') {
            int n = prompt_num(key, "Enter option number> ");
            if (n < 0)
                break;
            if (n >= 1 && n <= LAST_ENTRY && page_of(n) != shown_page) {
                shown_page = page_of(n);
                draw_options_menu();
            }
            run_entry(n, group_name);
            show_menu_help(menu_help_line);
            continue;
        }
        write_config_file();
        break;
    }
    move_cursor(2, 0);
    clear_to_eos();
    return 0;
}
