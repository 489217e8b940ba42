// Spool directories of the news server.
//
// A server with the spooldir extension lists its spool directories, each
// known by an alias; at connection time the remembered alias (or the first
// that works) is chosen.  A server without the extension answers 500 and
// the main spool "news" is used, with no message.  The l command of the
// selection page lists them on a page of its own, from which the user
// switches: the active file, attributes, descriptions and the alias's own
// newsrc are then read again.

#include "screen/spooldir.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/options.h"
#include "core/process.h"
#include "core/runmode.h"
#include "core/settings.h"
#include "core/signals.h"
#include "core/tables.h"
#include "core/util.h"
#include "screen/help.h"
#include "screen/prompt.h"
#include "screen/select.h"
#include "screen/terminal.h"
#include "sources/active.h"
#include "sources/nntp.h"

// Turns the server's listing into spooldir_list, chooses an entry and runs the page on which the
// user can switch. init_spooldir loads the list and then tries aliases through set_spooldir, which
// is also what the page calls on a switch. The page loop in spooldir_level turns each key into a
// handler from spooldir_keys, and a handler's STAY or LEAVE decides whether the loop goes on. The
// cursor and the two page bounds are shared by drawing, marking and movement. show_spooldir_page
// is what recomputes the bounds, so it must run before the marking helpers can be relied on.
bool spooldirs_in_use;
int spooldir_cursor;
int first_spooldir_on_screen;
int last_spooldir_on_screen;

// Frees the strings of each entry but keeps the array itself, so add_spooldir_line can fill it
// again from index 0.
void clear_spooldir_list() {
    for (int i = 0; i < spooldir_count; ++i) {
        free(spooldir_list[i].spooldir_alias);
        free(spooldir_list[i].spooldir_comment);
    }
    spooldir_count = 0;
}

namespace {

// An alias names a directory below the private directory: one plain name.
bool usable_alias(const char *alias, size_t len) {
    // The length limit of half of PATH_LEN leaves room for the rest of a path around the alias.
    if (len == 0 || len >= PATH_LEN / 2 || (len == 1 && alias[0] == '.') ||
        (len == 2 && alias[0] == '.' && alias[1] == '.'))
        return false;
    for (size_t i = 0; i < len; ++i)
        if (alias[i] == '/' || static_cast<unsigned char>(alias[i]) < 32 || alias[i] == 127)
            return false;
    return true;
}

}  // namespace

bool add_spooldir_line(const char *line) {
    char *end = nullptr;
    // For "1 news [Main spool]", state is 1, alias_len is 4 and the comment becomes "Main spool".
    // Without a leading number strtol leaves end at the start of the line, so the first word is
    // taken as the alias and state is 0.
    long state = strtol(line, &end, 10);
    const char *p = end;
    if (*p == ' ')
        ++p;
    const char *alias_end = strchr(p, ' ');
    size_t alias_len = alias_end ? static_cast<size_t>(alias_end - p) : strlen(p);
    // Checked before anything is allocated or counted, so a refused line leaves the list as it
    // was.
    if (!usable_alias(p, alias_len))
        return false;
    // Growing comes before the reference is taken below, because growing may move the array and
    // would leave rec pointing at the old one.
    if (spooldir_count >= spooldir_capacity - 1)
        grow_spooldir_list();
    spooldir_rec &rec = spooldir_list[spooldir_count];
    // A number that does not fit an int is stored as 0 instead of being cut.
    rec.spooldir_state = state > INT_MAX || state < INT_MIN ? 0 : static_cast<int>(state);
    rec.spooldir_alias = static_cast<char *>(must_alloc(alias_len + 1));
    memcpy(rec.spooldir_alias, p, alias_len);
    // The search starts after the alias, so a bracket within the alias does not begin the comment.
    // Without a complete pair the comment is an empty string, never null, which lets the
    // formatting and freeing code use it unchecked.
    const char *open = strchr(p + alias_len, '[');
    const char *close = open ? strchr(open + 1, ']') : nullptr;
    if (open != nullptr && close != nullptr) {
        size_t len = static_cast<size_t>(close - open - 1);
        rec.spooldir_comment = static_cast<char *>(must_alloc(len + 1));
        memcpy(rec.spooldir_comment, open + 1, len);
    } else {
        rec.spooldir_comment = must_strdup("");
    }
    // Counted last, once both strings are set.
    ++spooldir_count;
    return true;
}

// Returns true only when the server answered with a 2xx code. The old list and flag are cleared
// first, so every failure leaves an empty list and spooldirs_in_use false.
bool load_spooldir_list() {
    clear_spooldir_list();
    spooldirs_in_use = false;
    if (!read_news_via_nntp || !nntp_connected())
        return false;
    char line[NNTP_LINE_LEN];
    send_command("spooldir list");
    if (read_reply_line(line, sizeof line) != 0)
        return false;
    if (line[0] != '2') {
        // 500 is the answer of a server that does not know the command and stays silent; other
        // refusals are reported on stderr.
        if (atoi(line) != 500) {
            fprintf(stderr, "%s\n", filter_control_chars(line).c_str());
            fprintf(stderr, "Server does not appear to support the spooldir command\n");
            fprintf(stderr, "Reconfigure the news reader or the server & try again.\n");
        }
        return false;
    }
    spooldirs_in_use = true;
    // A lone "." ends the list. A failed read ends it too, and the entries read so far are kept.
    while (read_reply_line(line, sizeof line) == 0) {
        if (strcmp(line, ".") == 0)
            break;
        add_spooldir_line(line);
    }
    return true;
}

// Asks the server to switch and, only on reply 284, records the alias and sets the spool paths
// anew. On false both are unchanged.
bool set_spooldir(const char *alias) {
    char text[PATH_LEN + 32];
    snprintf(text, sizeof text, plain_output ? "%s %s...\n" : "%s %s...", "Changing spooldir to", alias);
    info_message(text);
    char command[NNTP_LINE_LEN];
    snprintf(command, sizeof command, "spooldir %s", alias);
    send_command(command);
    char line[NNTP_LINE_LEN];
    if (read_reply_line(line, sizeof line) != 0) {
        clear_message();
        return false;
    }
    int code = atoi(line);
    if (code == 284) {
        // init_spooldir passes default_spooldir_alias itself; snprintf must not copy a buffer onto
        // itself, so the pointers are compared, not the texts.
        if (alias != default_spooldir_alias)
            snprintf(default_spooldir_alias, sizeof default_spooldir_alias, "%s", alias);
        set_spool_paths();
        return true;
    }
    // Reply 285 is a refusal without an error message, so init_spooldir can quietly go on to the
    // next alias.
    if (code != 285)
        error_message("%s", reply_text(code));
    clear_message();
    return false;
}

// Tries the remembered alias first, then the entries in the server's order. If the server has a
// list but accepts none of them, the program ends with status 1; the fallback to "news" is only
// for a failed load.
void init_spooldir() {
    if (load_spooldir_list()) {
        if (default_spooldir_alias[0] != '\0' && set_spooldir(default_spooldir_alias))
            return;
        for (int i = 0; i < spooldir_count; ++i)
            if (set_spooldir(spooldir_list[i].spooldir_alias))
                return;
        error_message("Cannot change to valid spooldir. Exiting...", "");
        exit(1);
    }
    snprintf(default_spooldir_alias, sizeof default_spooldir_alias, "%s", "news");
    set_spool_paths();
}

/* The page */

namespace {

constexpr int STAY = 0;   // a command's result: the page goes on
constexpr int LEAVE = 1;  // the page ends (the caller redraws)

// List entries start at screen row 2, below the title and a cleared row: with
// first_spooldir_on_screen 20, entry 23 is on row 5.
int row_of(int i) { return i - first_spooldir_on_screen + 2; }
bool on_page(int i) { return i >= first_spooldir_on_screen && i < last_spooldir_on_screen; }

void draw_marking() {
    if (spooldir_count > 0 && on_page(spooldir_cursor))
        mark_row(row_of(spooldir_cursor));
}
void erase_marking() {
    if (spooldir_count > 0 && on_page(spooldir_cursor))
        unmark_row(row_of(spooldir_cursor));
}

// Moves the cursor to entry i, held within the list: in a list of 12, index 49 becomes 11 and -1
// becomes 0.
void move_to(int i) {
    if (spooldir_count == 0)
        return;
    if (i < 0)
        i = 0;
    if (i >= spooldir_count)
        i = spooldir_count - 1;
    // Must come before the cursor changes, since erase_marking finds its row from spooldir_cursor.
    erase_marking();
    spooldir_cursor = i;
    if (on_page(i))
        draw_marking();
    else
        show_spooldir_page();
}

void page_down() {
    // From the last entry paging wraps to the first, and page_up wraps the other way.
    move_to(spooldir_cursor == spooldir_count - 1 ? 0
                                                  : page_down_target(spooldir_cursor, spooldir_count));
}
void page_up() {
    move_to(spooldir_cursor == 0 ? spooldir_count - 1 : page_up_target(spooldir_cursor));
}

// Switches to the spool directory under the cursor and reads its groups.
int switch_spooldir() {
    // A refused switch keeps the page open so that another entry can be chosen.
    if (spooldir_count == 0 || !set_spooldir(spooldir_list[spooldir_cursor].spooldir_alias))
        return STAY;
    info_message("Reading news active file...");
    // Set before reload_active so that the re-read is already marked as due when it runs.
    reread_active_due = 1;
    reload_active();
    // The name column is measured again because the groups have just been reloaded.
    set_groupname_width(all_groups_shown);
    set_xterm_mouse(false);
    return LEAVE;
}

int enter_key(int) { return switch_spooldir(); }
int number_key(int key) {
    int n = prompt_num(key, "Select spooldir> ");
    // The user counts from 1 and the list from 0. A negative result leaves the cursor alone.
    if (n >= 0)
        move_to(n - 1);
    return STAY;
}
int down_key(int) {
    move_to(spooldir_cursor + 1 >= spooldir_count ? 0 : spooldir_cursor + 1);
    return STAY;
}
int up_key(int) {
    move_to(spooldir_cursor == 0 ? spooldir_count - 1 : spooldir_cursor - 1);
    return STAY;
}
int page_down_key(int) { page_down(); return STAY; }
int page_up_key(int) { page_up(); return STAY; }
int first_key(int) { move_to(0); return STAY; }
int last_key(int) { move_to(spooldir_count - 1); return STAY; }
int mouse_key(int) {
    int i = mouse_list_entry(first_spooldir_on_screen, last_spooldir_on_screen, page_up, page_down);
    if (i < 0 || i >= spooldir_count)
        return STAY;
    move_to(i);
    // With mouse_button 0 a click only moves the cursor; a higher button also switches.
    return mouse_button > 0 ? switch_spooldir() : STAY;
}
int ignore_key(int) { return STAY; }
int return_key(int) {
    set_xterm_mouse(false);
    return LEAVE;
}
int quit_key(int) {
    write_config_file();
    exit_program(0);
}
// h, H, I, R, Ctrl-L and v, as on the other list pages.
int shared_key(int key) {
    // The result is dropped because the table sends only shared keys here.
    shared_level_command(key, SPOOLDIR_LEVEL, show_spooldir_page, erase_marking);
    return STAY;
}

}  // namespace

// In the order of the page's help; unlisted synonyms follow the key they copy.
const key_result_command spooldir_keys[] = {
    {'4', "4$       Goto spooldir 4 ($=goto last spooldir)\r\n", number_key},
    {'$', nullptr, last_key},
    {'1', nullptr, number_key}, {'2', nullptr, number_key}, {'3', nullptr, number_key},
    {'5', nullptr, number_key}, {'6', nullptr, number_key}, {'7', nullptr, number_key},
    {'8', nullptr, number_key}, {'9', nullptr, number_key},
    {ctrl('D'), "^D^U     Down (^U=up) a page\r\n", page_down_key},
    {ctrl('U'), nullptr, page_up_key},
    {ctrl('F'), "^F^B     Down (^B=up) a page\r\n", page_down_key},
    {ctrl('B'), nullptr, page_up_key},
    {ctrl('L'), "^L       Redraw page\r\n", shared_key},
    {'\r', "<CR>     Read news from selected spooldir\r\n", enter_key},
    {'\n', nullptr, enter_key},
    {'b', "b<SPACE> Back (<SPACE>=forward) a page\r\n", page_up_key},
    {' ', nullptr, page_down_key},
    {'h', "hH       Command help (H=toggle mini help menu)\r\n", shared_key},
    {'H', nullptr, shared_key},
    {'I', "I        Toggle inverse video\r\n", shared_key},
    {'j', "jk       Down (k=up) a line\r\n", down_key},
    {'k', nullptr, up_key},
    {ctrl('N'), nullptr, down_key},
    {ctrl('P'), nullptr, up_key},
    {'q', "q        Return to previous level\r\n", return_key},
    {'Q', "Q        Quit\r\n", quit_key},
    {-1, nullptr, quit_key},
    {'R', bug_report_help_line, shared_key},
    {'v', "v        Show version information\r\n", shared_key},
    {KEY_HOME, nullptr, first_key},
    {KEY_LEFT, nullptr, ignore_key},
    {KEY_MOUSE, nullptr, mouse_key},
};
// Taken from the table, so a new key needs only its own row there.
const size_t spooldir_key_count = sizeof spooldir_keys / sizeof spooldir_keys[0];

void format_spooldir_line(int i, char *out, size_t size) {
    char text[PATH_LEN];
    snprintf(text, sizeof text, "%-16.16s  %s", spooldir_list[i].spooldir_alias,
             spooldir_list[i].spooldir_comment);
    for (char *p = text; *p != '\0'; ++p)   // the server's text, shown: no control bytes
        if (static_cast<unsigned char>(*p) < 32 || *p == 127)
            *p = ' ';
    // On 80 columns the text gets 69 cells; with the 9 before it the row ends at 78, short of the
    // right edge.
    int width = columns - 11 > 0 ? columns - 11 : 0;
    snprintf(out, size, "   %4.d  %-*.*s\r\n", i + 1, width, width, text);
    if (slow_speed_terminal) {
        // On a slow terminal the padding is not worth sending: trailing blanks go together with
        // the line end, which is then put back.
        size_t n = strlen(out);
        while (n > 0 && (out[n - 1] == '\n' || out[n - 1] == '\r' || out[n - 1] == ' '))
            out[--n] = '\0';
        snprintf(out + n, size - n, "\r\n");
    }
}

void show_spooldir_page() {
    install_page_handlers(show_spooldir_page);
    move_cursor(0, 0);
    clear_to_eol();
    char title[64];
    snprintf(title, sizeof title, "Spooldir Selection (%d)", spooldir_count);
    show_title(title);
    move_cursor(1, 0);
    clear_to_eol();
    // The list may have become shorter since the last visit, so the cursor is pulled back to the
    // last entry, or to 0 when there is none.
    if (spooldir_cursor >= spooldir_count)
        spooldir_cursor = spooldir_count > 0 ? spooldir_count - 1 : 0;
    // Pages start at multiples of list_rows: with 16 rows, cursor 20 and 25 entries, the page runs
    // from 16 up to but not including 25.
    first_spooldir_on_screen = list_rows * (spooldir_cursor / list_rows);
    last_spooldir_on_screen = first_spooldir_on_screen + list_rows;
    if (last_spooldir_on_screen > spooldir_count)
        last_spooldir_on_screen = spooldir_count;
    for (int i = first_spooldir_on_screen; i < last_spooldir_on_screen; ++i) {
        int row = row_of(i);
        char *line = row - 2 < screen_lines_count ? screen_lines[row - 2] : nullptr;
        char text[PATH_LEN + 64];
        format_spooldir_line(i, text, sizeof text);
        if (line != nullptr) {   // the row as the marking redraws it
            // The line end is left out of the copy, because mark_row writes this text again in
            // place and a newline would move the cursor off the row.
            size_t n = strcspn(text, "\r\n");
            size_t room = static_cast<size_t>(columns + 1 > 0 ? columns + 1 : 0);
            if (n > room)
                n = room;
            memcpy(line, text, n);
            line[n] = '\0';
        }
        move_cursor(row, 0);
        fputs(text, stdout);
    }
    clear_to_eos();
    show_mini_help(SPOOLDIR_LEVEL);
    // Comes last because mark_row redraws from the rows stored above and leaves the cursor on the
    // message line.
    draw_marking();
}

bool spooldir_level() {
    if (!spooldirs_in_use) {
        info_message("Multiple spooldirs are not supported");
        return false;
    }
    if (spooldir_count == 0) {
        info_message("No spooldirs");
        return false;
    }
    check_mail_size();
    clear_screen();
    show_spooldir_page();
    for (;;) {
        // Repeated on each turn because a command may have switched reporting off; set_xterm_mouse
        // sends nothing when the state is unchanged.
        set_xterm_mouse(true);
        int key = read_char();
        if (key == ESC) {
            // Decoded sequences become the plain keys of the table, so arrows and letters share
            // handlers. An unlisted sequence reaches ignore_key and does not bring up the
            // bad-command message.
            key = read_escape_sequence();
            switch (key) {
            case KEYMAP_UP: key = 'k'; break;
            case KEYMAP_DOWN: key = 'j'; break;
            case KEYMAP_PAGE_UP: key = 'b'; break;
            case KEYMAP_PAGE_DOWN: key = ' '; break;
            case KEYMAP_HOME: key = KEY_HOME; break;
            case KEYMAP_END: key = '$'; break;
            case KEYMAP_MOUSE: key = KEY_MOUSE; break;
            default: key = KEY_LEFT; break;   // Left, Right: ignored
            }
        }
        const key_result_command *entry = find_key(spooldir_keys, spooldir_key_count, key);
        if (entry == nullptr) {
            center_message(bad_command);
            continue;
        }
        if (entry->handler(key) == LEAVE)
            return true;
    }
}
