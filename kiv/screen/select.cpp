// The group selection page, where the reader spends its time between
// groups.  The page shows one block of list_rows groups around the cursor;
// each row's text is kept in screen_lines so that the terminal layer can
// redraw the row under the cursor in inverse video, and so that the
// subscription mark and the unread count can be patched in place after a
// command without redrawing the page.
//
// Every change the commands make to the user's groups goes to the newsrc
// at once through the newsrc module; the list itself is rebuilt from the
// newsrc whenever its order or contents change.  The loop re-reads the
// active file, when the re-read alarm asked for it, before and after
// every key.

#include "screen/select.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "articles/newsrc.h"
#include "core/process.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/tables.h"
#include "core/textwidth.h"
#include "articles/mime.h"
#include "core/util.h"
#include "screen/group.h"
#include "screen/listpage.h"
#include "screen/prompt.h"
#include "core/wildmat.h"
#include "screen/spooldir.h"
#include "screen/terminal.h"
#include "sources/active.h"
#include "sources/attrib.h"
#include "sources/nntp.h"

/* Page state */
int first_group_on_screen = 0;
// One past the last entry shown, so the page is the half-open range from first_group_on_screen up
// to here. With 20 rows and 50 groups the third page has first 40 and last 50. Both are 0 for an
// empty list.
int last_group_on_screen = 0;
// Cells of the name column, computed by set_groupname_width. Rows pad shorter names to it and cut
// longer ones, so it has to be recomputed before a redraw when the list or the description setting
// changes.
int groupname_width = 0;
// Set while the yanked-in groups are listed too. It also tells set_groupname_width whether to
// measure the whole group table or just the list.
bool all_groups_shown = false;
// Copied from pos_first_unread each time a group is about to be entered or the cursor jumps to an
// unread one.
bool start_at_unread = false;

/* Work of modules built later */
void (*selection_handlers_hook)() = nullptr;
// Called at the top of each turn of selection_level's loop, before the active file is checked and
// a key is read.
void (*refresh_after_posting_hook)() = nullptr;
void (*show_mini_menu_hook)(int) = nullptr;
// From here down, a null hook makes its key answer with bad_command. The bool results of the
// spooldir, posting and posted-history hooks say whether the page has to be redrawn.
bool (*spooldir_page_hook)() = nullptr;
void (*help_page_hook)(int) = nullptr;
int (*options_menu_hook)(const char *) = nullptr;
int (*search_group_hook)(bool) = nullptr;
bool (*post_article_hook)(const char *) = nullptr;
bool (*posted_history_hook)() = nullptr;
void (*bug_report_hook)() = nullptr;

namespace {

// Goes through two tables: the position on the page's list gives an index into group_table. There
// is no range check, so callers first make sure that position lies within 0 and selection_count -
// 1.
group_rec &group_at(int position) { return group_table[selection_list[position]]; }

// center_message with one %s or %d filled in.
void show_message(const char *format, const char *arg) {
    char text[PATH_LEN + 128];
    snprintf(text, sizeof text, format, arg);
    center_message(text);
}

// Overload for a %d format. The type of the argument picks the overload, so it has to agree with
// the conversion in the format string.
void show_message(const char *format, int arg) {
    char text[128];
    snprintf(text, sizeof text, format, arg);
    center_message(text);
}

int clamp_width(int width) { return width > 0 ? width : 0; }

// The room left beside the fixed parts of a row, with the last screen column kept free. Mark,
// number, unread field and gaps take 16 cells, plus 2 more blanks before a description. At 80
// columns and a name width of 30, a description gets 31 cells: 18 + 30 + 31 = 79.
int description_width() {
    return clamp_width(columns - groupname_width - (show_description ? 19 : 17));
}

// The unread field of a row: 5 characters.
void format_unread(char *field, size_t size, int count) {
    // Each branch yields exactly five characters, which patch_row relies on to overwrite the field
    // in place. 99999 still fits as digits, 100000 becomes "9999+", 0 is blank, and -1, a group
    // not counted, shows as a dash.
    if (count > 99999)
        snprintf(field, size, "9999+");   // the field keeps its width
    else if (count > 0)
        snprintf(field, size, "%5.d", count);
    else if (count == -1)
        snprintf(field, size, "    -");
    else
        snprintf(field, size, "     ");
}

// Formats entry i into its screen_lines slot (without the line end).
char *format_group_row(int i) {
    // Rows are stored relative to the top of the page, so first_group_on_screen must be set before
    // any row is formatted. An entry without a slot gives null, and the page then leaves that row
    // blank.
    int slot = i - first_group_on_screen;
    if (screen_lines == nullptr || slot < 0 || slot >= screen_lines_count)
        return nullptr;
    char *line = screen_lines[slot];
    size_t size = static_cast<size_t>(columns > 0 ? columns : 1);   // columns - 1 characters
    group_rec &g = group_at(i);
    char unread[16];
    format_unread(unread, sizeof unread, g.unread_count);
    // This compares the whole flags value, not one bit: a group that carries any other flag beside
    // SUB_SUBSCRIBED is shown with u.
    char mark = g.subscription_flags == SUB_SUBSCRIBED ? ' ' : 'u';
    int name_width = clamp_width(groupname_width);
    int desc_width = description_width();
    std::string name = filter_control_chars(g.name != nullptr ? g.name : "");
    if (show_description) {
        // Encoded words are decoded; other text goes to the filter as it is.
        std::string desc = g.description != nullptr ? g.description : "";
        if (desc.find("=?") != std::string::npos)
            desc = decode_header_text(desc);
        char front[PATH_LEN + 64];
        // The layout is a contract with patch_row's callers: the mark is at column 2, the number
        // at 4 to 7, the unread field at 9 to 13 and the name starts at 16. Changing this format
        // means changing the columns 2 and 9 used there, and the 19 and 17 in description_width.
        snprintf(front, sizeof front, "  %c %4.d %s  %-*.*s  ", mark, i + 1, unread, name_width,
                 name_width, name.c_str());
        std::string row = front + fit_cells(desc.empty() ? " " : desc, desc_width);
        // The limit here is in screen cells, since a description may hold characters of several
        // bytes. The copy below is bounded by screen_line_size() instead of columns because such a
        // row can need more bytes than it has cells.
        row.resize(cut_to_cells(row, static_cast<int>(size) - 1));
        copy_whole_chars(line, row.c_str(), screen_line_size());
    } else if (draw_arrow) {
        snprintf(line, size, "  %c %4.d %s  %-*.*s", mark, i + 1, unread, name_width,
                 name_width, name.c_str());
    } else {
        // Without the arrow the row under the cursor is redrawn from this text in inverse video,
        // so blanks fill it up to columns - 1 and the bar spans the row.
        snprintf(line, size, "  %c %4.d %s  %-*.*s%*s", mark, i + 1, unread, name_width,
                 name_width, name.c_str(), desc_width, "");
    }
    // Trailing blanks are dropped to send fewer characters. Patches at columns 2 and 9 still fit
    // afterwards, because the name that follows them keeps the row longer than that.
    if (slow_speed_terminal) {
        size_t n = strlen(line);
        while (n > 0 && line[n - 1] == ' ')
            line[--n] = '\0';
    }
    return line;
}

// Row 0 holds the title and row 1 stays blank, so the first entry is on row 2.
int row_of(int position) { return position - first_group_on_screen + 2; }

bool on_page(int position) {
    return position >= first_group_on_screen && position < last_group_on_screen;
}

// Writes text over the row's formatted text at col, in screen_lines and on
// the screen.
void patch_row(int position, int col, const char *text) {
    // An entry that is off the page has no stored row to change; its new state shows when its page
    // is next drawn.
    if (!on_page(position))
        return;
    char *line = screen_lines[position - first_group_on_screen];
    size_t length = strlen(line);
    size_t n = strlen(text);
    // A patch must lie entirely inside the stored text, so the row keeps its length and its
    // terminating NUL.
    if (static_cast<size_t>(col) + n > length)
        return;
    memcpy(line + col, text, n);
    // With the arrow, writing just the changed characters is enough. Otherwise the row under the
    // cursor is drawn again through its marking, so that it stays in inverse video, and any other
    // row is rewritten whole from screen_lines.
    if (draw_arrow) {
        move_cursor(row_of(position), col);
        fputs(text, stdout);
        fflush(stdout);
    } else if (position == current_group) {
        draw_group_arrow();
    } else {
        move_cursor(row_of(position), 0);
        fputs(line, stdout);
        fflush(stdout);
    }
}

// Moves the cursor to position: in place when it stays on the page, else
// with a redraw.  strict asks for a redraw unless the position lies
// strictly between the first and the last entry shown (page down).
void move_to(int position, bool strict = false) {
    if (selection_count == 0)
        return;
    // Decided against the page as it is now, before current_group changes. The strict test differs
    // from on_page in one case: a target equal to first_group_on_screen causes a redraw instead of
    // a move in place.
    bool in_place = strict ? position > first_group_on_screen && position < last_group_on_screen
                           : on_page(position);
    // The marking has to go before current_group is assigned, because erase_group_arrow works out
    // the row from current_group. Done later, it would clear the new row and leave the old one
    // marked.
    erase_group_arrow();
    if (standout_glitch && !in_place)
        erase_group_arrow();
    current_group = position;
    if (in_place)
        draw_group_arrow();
    else
        show_selection_page();
}

void move_down() {
    if (selection_count == 0)
        return;
    // Wraps from the last entry to the first; move_up does the reverse.
    move_to(current_group + 1 >= selection_count ? 0 : current_group + 1);
}

void move_up() {
    if (selection_count == 0)
        return;
    move_to(current_group == 0 ? selection_count - 1 : current_group - 1);
}

void page_down() {
    if (selection_count == 0)
        return;
    // Paging wraps only from the very last entry, so a page down inside the last page is left to
    // page_down_target. page_up mirrors this at entry 0.
    if (current_group == selection_count - 1) {
        move_to(0);
        return;
    }
    move_to(page_down_target(current_group, selection_count), true);
}

void page_up() {
    if (selection_count == 0)
        return;
    if (current_group == 0) {
        move_to(selection_count - 1);
        return;
    }
    move_to(page_up_target(current_group));
}

// Moves down one entry after a command; beyond the last entry the redraw
// clamps the cursor.
void step_down_after_command() {
    if (selection_count == 0)
        return;
    // Unlike move_down this does not wrap. With 20 rows and 50 groups, entry 19 leads to 20 and a
    // redraw of 20 to 39, while entry 49 leads to 50, which show_selection_page brings back to 49.
    int next = current_group + 1;
    if (next < last_group_on_screen) {
        move_to(next);
        return;
    }
    erase_group_arrow();
    current_group = next;
    show_selection_page();
}

// The next group from the cursor on with unread news (uncounted groups
// qualify), wrapping once; -1 when there is none.
int next_unread_group() {
    for (int i = current_group; i < selection_count; ++i)
        if (group_at(i).unread_count != 0)
            return i;
    // The second pass stops short of the cursor, so no entry is tested twice. The extra bound on
    // selection_count covers a cursor that lies beyond the list.
    for (int i = 0; i < current_group && i < selection_count; ++i)
        if (group_at(i).unread_count != 0)
            return i;
    return -1;
}

// On failure the cursor stays where it is and a message is shown; the result lets the n and Tab
// keys enter the group only when there is one.
bool goto_next_unread_group() {
    int found = selection_count > 0 ? next_unread_group() : -1;
    if (found < 0) {
        center_message("No more groups to read");
        return false;
    }
    move_to(found);
    start_at_unread = pos_first_unread;
    return true;
}

void catch_up(bool and_next) {
    if (selection_count == 0)
        return;
    int group = selection_list[current_group];
    const char *name = group_table[group].name;
    // The question is put only when confirm_action is set, with yes as the answer to a plain
    // Enter.
    if (confirm_action) {
        char question[PATH_LEN + 64];
        snprintf(question, sizeof question, "Mark group %s as read? (y/n): ", name);
        if (!prompt_yn(last_row, question, 'y'))
            return;
    }
    // The count is cleared before the cursor steps on, so the search that C adds cannot find this
    // same group again. The row is patched before the step too, since patch_row is given
    // current_group; its five blanks match what format_unread gives for 0.
    group_table[group].unread_count = 0;
    mark_group_line_read(name, group);
    patch_row(current_group, 9, "     ");
    step_down_after_command();
    if (and_next)
        goto_next_unread_group();
}

void mark_group_unread() {
    if (selection_count == 0)
        return;
    int group = selection_list[current_group];
    // A copy, so that the name passed on does not depend on the table entry while the newsrc line
    // is written.
    std::string name = group_table[group].name;
    write_group_line(name.c_str(), group, 1);
    int keep = current_group;
    // Reloading rebuilds the selection list, so the cursor position is saved first and then
    // clamped: an empty list gives -1, which the next check turns into 0.
    load_newsrc(1);
    current_group = keep < selection_count ? keep : selection_count - 1;
    if (current_group < 0)
        current_group = 0;
    // If another group now sits under the cursor, the rows on the screen no longer match the list
    // and the page is drawn anew. Otherwise patching the unread field is enough.
    if (selection_count == 0 || selection_list[current_group] != group) {
        show_selection_page();
        return;
    }
    char field[16];
    format_unread(field, sizeof field, group_table[group].unread_count);
    // A field of any other width would shift or overwrite the columns next to it.
    if (strlen(field) == 5)
        patch_row(current_group, 9, field);
}

void subscribe_current(bool subscribe) {
    if (selection_count == 0)
        return;
    int group = selection_list[current_group];
    group_rec &g = group_table[group];
    // Tests the one bit, so other flags on the group do not matter here.
    bool subscribed = (g.subscription_flags & SUB_SUBSCRIBED) != 0;
    if (subscribe && !subscribed) {
        patch_row(current_group, 2, " ");
        set_subscription(g.name, ':', group, 0);
        show_message("Subscribed to %s", g.name);
    } else if (!subscribe) {
        // The u key steps down even when the group was already unsubscribed, so it can be pressed
        // repeatedly to go through a list. The group itself stays listed, now with the u mark,
        // until the list is rebuilt. The s key leaves the cursor in place and does nothing for a
        // subscribed group.
        if (subscribed) {
            patch_row(current_group, 2, "u");
            set_subscription(g.name, '!', group, 0);
            show_message("Unsubscribed from %s", g.name);
        }
        step_down_after_command();
    }
}

void subscribe_pattern(bool subscribe) {
    char pattern[line_editor::LINE_SIZE];
    if (!prompt_string(subscribe ? "Enter regex subscribe pattern> "
                                 : "Enter regex unsubscribe pattern> ",
                       pattern) ||
        pattern[0] == '\0') {
        clear_message();
        return;
    }
    center_message(subscribe ? "Subscribing..." : "Unsubscribing...");
    int matches = 0;
    // Candidates come from the current list alone; groups that are not listed have to be yanked in
    // first to be reached. Matching is wildmat's, with shell-style wildcards such as comp.*.
    for (int i = 0; i < selection_count; ++i) {
        int group = selection_list[i];
        group_rec &g = group_table[group];
        if (!wildmat(g.name, pattern))
            continue;
        // Counted before the state is checked: if five groups match and three are already as
        // wanted, two are changed and the final message says 5.
        ++matches;
        bool subscribed = (g.subscription_flags & SUB_SUBSCRIBED) != 0;
        if (subscribed == subscribe)
            continue;
        show_message(subscribe ? "Subscribing to %s..." : "Unsubscribing from %s...", g.name);
        set_subscription(g.name, subscribe ? ':' : '!', group, 0);
    }
    // The total is shown after the redraw because show_selection_page may put a message of its own
    // on the screen.
    if (matches > 0) {
        set_groupname_width(all_groups_shown);
        show_selection_page();
        show_message(subscribe ? "subscribed to %d groups" : "unsubscribed from %d groups",
                     matches);
    } else {
        center_message("No match");
    }
}

// The move prompt and the newsrc change; the page is redrawn by the caller.
// offered is the default shown and taken for an empty answer; 0 for the
// move command's own (default_move_group, shown as the current position
// when it is 0, and then an empty answer does nothing).
void move_group_to_prompt(int group, int offered = 0) {
    const char *name = group_table[group].name;
    // Picks the position used for an empty answer. With offered 0 and default_move_group 3 the
    // prompt shows [3] and Enter moves there. With both 0 and the cursor on entry 4 it shows [5],
    // but Enter leaves the group where it is.
    int taken = offered != 0 ? offered : default_move_group;
    char prompt[PATH_LEN + 64];
    snprintf(prompt, sizeof prompt, "Position %s in group list (1,2,..,$) [%d]> ", name,
             taken != 0 ? taken : current_group + 1);
    char answer[line_editor::LINE_SIZE];
    if (!prompt_string(prompt, answer))
        return;
    int target;
    if (answer[0] == '\0') {
        if (taken == 0)
            return;
        target = taken;
    } else if (answer[0] == '$') {
        target = selection_count;
    } else {
        // Text that does not start with a number gives 0 here, and the clamping below turns that
        // into position 1. A number beyond the list means its end.
        target = atoi(answer);
    }
    if (target > selection_count)
        target = selection_count;
    if (target < 1)
        target = 1;
    int old = current_group;
    std::string kept = name;
    show_message("Moving %s...", kept.c_str());
    // Positions are counted from 1 and list indexes from 0, hence target - 1 for the cursor to
    // follow the group. If the line could not be moved, the cursor stays and the group's own
    // position becomes the next default.
    if (reposition_group_line(kept.c_str(), target)) {
        load_newsrc(1);
        default_move_group = target;
        current_group = target - 1;
    } else {
        default_move_group = old + 1;
        current_group = old;
    }
    if (current_group >= selection_count)
        current_group = selection_count - 1;
    if (current_group < 0)
        current_group = 0;
}

void move_group() {
    if (selection_count == 0)
        return;
    int group = selection_list[current_group];
    // Groups whose flags are anything but plain subscribed are silently left alone.
    if (group_table[group].subscription_flags != SUB_SUBSCRIBED)
        return;
    move_group_to_prompt(group);
    show_selection_page();
}

void goto_group() {
    // Taken before the prompt, because goto_group_prompt may add the chosen group to the list. A
    // changed count later means that the rows on the screen are out of date.
    int old_count = selection_count;
    int position = goto_group_prompt();
    if (position < 0)
        return;
    int group = selection_list[position];
    if (group_table[group].subscription_flags & SUB_SUBSCRIBED) {
        // The cheap case: nothing was added and the target is visible, so just the marking moves.
        if (selection_count == old_count && on_page(position)) {
            move_to(position);
            return;
        }
        current_group = position;
    } else {
        // A group that was not subscribed becomes so first and is then offered a place, with its
        // present position as the default.
        set_subscription(group_table[group].name, ':', group, 0);
        // Set before the move prompt, which leaves current_group untouched on ESC and falls back
        // to it when the move fails. The cursor then rests on the chosen group in either case.
        current_group = position;
        move_group_to_prompt(group, position + 1);
    }
    set_groupname_width(all_groups_shown);
    show_selection_page();
}

void yank_groups() {
    if (!all_groups_shown) {
        center_message("Yanking in all groups...");
        // Stops the re-read alarm while the full list is shown; the branch that goes back to
        // subscribed groups starts it again.
        if (stop_alarm_hook != nullptr)
            stop_alarm_hook();
        // The difference to this count at the end covers both the extra groups load_newsrc(0)
        // lists and those appended from the table.
        int before = selection_count;
        for (int i = 0; i < group_count; ++i)
            group_table[i].subscription_flags |= SUB_UNLISTED;
        load_newsrc(0);
        // Every group was flagged SUB_UNLISTED before the load, so those still flagged are not on
        // the list yet. They are appended in table order with a count of -1, which shows as a dash
        // and which the search for unread groups accepts.
        for (int i = 0; i < group_count; ++i) {
            if ((group_table[i].subscription_flags & SUB_UNLISTED) == 0)
                continue;
            group_table[i].subscription_flags &= ~SUB_UNLISTED;
            group_table[i].unread_count = -1;
            selection_list[selection_count++] = i;
        }
        int added = selection_count - before;
        if (added > 0) {
            // Passed as a literal since all_groups_shown changes only at the end of this branch.
            set_groupname_width(true);
            show_selection_page();
            char text[64];
            snprintf(text, sizeof text, "Added %d group%s", added, added == 1 ? "" : "s");
            center_message(text);
        } else {
            center_message("No more groups to yank in");
        }
        // Set even when nothing was added, so that the next y goes back to the subscribed groups.
        all_groups_shown = true;
    } else {
        center_message("Yanking in subscribed to groups...");
        load_newsrc(1);
        // The cursor goes to the last subscribed group.
        current_group = selection_count > 0 ? selection_count - 1 : 0;
        set_groupname_width(false);
        show_selection_page();
        all_groups_shown = false;
        if (start_alarm_hook != nullptr)
            start_alarm_hook();
    }
}

void delete_group() {
    if (selection_count == 0) {
        center_message("No groups to delete");
        return;
    }
    int group = selection_list[current_group];
    // The name is needed again in the message after the entry has left the list, so it is copied.
    std::string name = group_table[group].name;
    char question[PATH_LEN + 64];
    snprintf(question, sizeof question, "Delete %s from .newsrc? (y/n): ", name.c_str());
    if (!prompt_yn(last_row, question, 'y'))
        return;
    remove_group_line(name.c_str());
    // Out of the newsrc the group is neither subscribed nor listed.
    group_table[group].subscription_flags =
        (group_table[group].subscription_flags | SUB_UNLISTED) & ~SUB_SUBSCRIBED;
    // Closes the gap by moving the entries behind the cursor down one: with 5 groups and the
    // cursor at 2, two entries move. The cursor then stands on the group that followed.
    memmove(selection_list + current_group, selection_list + current_group + 1,
            sizeof(int) * static_cast<size_t>(selection_count - current_group - 1));
    --selection_count;
    // After deleting the last entry the cursor steps back one, or to 0 when the list is now empty.
    if (current_group >= selection_count)
        current_group = selection_count > 0 ? selection_count - 1 : 0;
    set_groupname_width(all_groups_shown);
    show_selection_page();
    show_message("Group %s deleted", name.c_str());
}

void undelete_group() {
    // A result of 0 means that no line was restored, and the page is left as it is.
    if (restore_group_line() == 0)
        return;
    set_groupname_width(all_groups_shown);
    show_selection_page();
    center_message("Group undeleted");
}

void reset_newsrc() {
    // The default is no, unlike the other questions on this page, so Enter alone does not clear
    // the read ranges.
    if (!prompt_yn(last_row, "Reset newsrc? (y/n): ", 'n'))
        return;
    clear_newsrc_ranges();
    current_group = 0;
    show_selection_page();
}

void toggle_unread_view() {
    // A true result ends the command before the view is switched.
    if (select_command_line_groups())
        return;
    show_only_unread_groups = !show_only_unread_groups;
    center_message(show_only_unread_groups ? "Reading unread groups..." : "Reading all groups...");
    // The empty name makes set_selection_view keep the cursor's own group when showing all, or
    // look for the next unread one from the cursor on.
    set_selection_view(show_only_unread_groups, "");
    set_groupname_width(all_groups_shown);
    show_selection_page();
}

void toggle_descriptions() {
    // Descriptions are loaded when they are switched on. The name width is recomputed either way,
    // because its limits depend on this setting.
    show_description = !show_description;
    if (show_description)
        load_newsgroups_descriptions();
    set_groupname_width(all_groups_shown);
    show_selection_page();
}

void options_menu() {
    if (options_menu_hook == nullptr) {
        center_message(bad_command);
        return;
    }
    // The alarm is off while the menu is open and starts again after the page is back on the
    // screen.
    if (stop_alarm_hook != nullptr)
        stop_alarm_hook();
    options_menu_hook("");
    show_selection_page();
    if (start_alarm_hook != nullptr)
        start_alarm_hook();
}

void post_article() {
    if (post_article_hook == nullptr) {
        center_message(bad_command);
        return;
    }
    // Checked before a group name is asked for, so that nobody types one in vain.
    if (!can_post) {
        center_message("*** Posting not allowed ***");
        return;
    }
    char name[line_editor::LINE_SIZE];
    // The group under the cursor is the default target; a name is asked for just when the list is
    // empty.
    if (selection_count > 0) {
        copy_text(name, group_at(current_group).name, sizeof name);
    } else if (!prompt_string("Post newsgroup> ", name) || name[0] == '\0') {
        return;
    }
    if (post_article_hook(name))
        show_selection_page();
}

void select_by_number(int digit) {
    // The digit already typed starts the number, and ESC gives -1. Other values are clamped below:
    // with 40 groups, 250 selects group 40 and 0 selects group 1.
    int number = prompt_num(digit, "Select group> ");
    if (number < 0)
        return;
    if (selection_count == 0) {
        center_message("*** No Groups ***");
        return;
    }
    if (number > selection_count)
        number = selection_count;
    if (number < 1)
        number = 1;
    // Erased before current_group changes, as in move_to, so the old row is the one unmarked.
    erase_group_arrow();
    current_group = number - 1;
    if (!on_page(current_group))
        show_selection_page();
    else
        draw_group_arrow();
    enter_selected_group();
}

void mouse_report() {
    // The paging functions are handed over as callbacks. A negative result means there is no entry
    // to move to.
    int position =
        mouse_list_entry(first_group_on_screen, last_group_on_screen, page_up, page_down);
    if (position < 0)
        return;
    move_to(position);
    if (mouse_button > 0)
        enter_selected_group();
}

[[noreturn]] void leave_program() {
    // The configuration has to be written first, as exit_program does not come back.
    write_config_file();
    exit_program(0);
}

// Called by the active-file re-read once the groups are read again.
void reread_done() {
    // The new list may be shorter than the old one, so the cursor is brought back into range
    // before the widths are measured and the page is drawn.
    if (current_group >= selection_count)
        current_group = selection_count > 0 ? selection_count - 1 : 0;
    set_groupname_width(all_groups_shown);
    if (start_alarm_hook != nullptr)
        start_alarm_hook();
    show_selection_page();
}

void view_hook(bool only_unread, const char *group_name) {
    set_selection_view(only_unread, group_name);
}

/* The level's commands, one small handler each */
void shared_key(int key) { shared_level_command(key, SELECT_LEVEL, show_selection_page, erase_group_arrow); }
void enter_key(int) { enter_selected_group(); }
void next_unread_and_enter_key(int) {
    if (goto_next_unread_group())
        enter_selected_group();   // which redraws the page
}
void next_unread_key(int) { goto_next_unread_group(); }
void down_key(int) { move_down(); }
void up_key(int) { move_up(); }
void page_down_key(int) { page_down(); }
void page_up_key(int) { page_up(); }
void last_key(int) {
    if (selection_count > 0)
        move_to(selection_count - 1);
}
// move_to does nothing for an empty list, so no check is needed here, unlike in last_key, where
// the position would be -1.
void first_key(int) { move_to(0); }
void mouse_key(int) { mouse_report(); }
void goto_key(int) { goto_group(); }
void move_key(int) { move_group(); }
// Where two keys share a handler, the key itself tells the variants apart; adding a synonym for
// the upper-case key would need a change here too.
void catch_up_key(int key) { catch_up(key == 'C'); }
void unread_key(int) { mark_group_unread(); }
void subscribe_key(int key) { subscribe_current(key == 's'); }
void pattern_key(int key) { subscribe_pattern(key == 'S'); }
void yank_key(int) { yank_groups(); }
void reread_key(int) {
    // Makes the re-read due as the alarm would, so that reload_active acts on it at once.
    reread_active_due = 1;
    reload_active();
}
void view_key(int) { toggle_unread_view(); }
void descriptions_key(int) { toggle_descriptions(); }
void delete_key(int) { delete_group(); }
void undelete_key(int) { undelete_group(); }
void reset_key(int) { reset_newsrc(); }
void search_key(int key) {
    if (search_group_hook == nullptr) {
        center_message(bad_command);
    } else {
        // The result is a position on the list, ready for move_to. On -1 the cursor stays.
        int found = search_group_hook(key == '/');
        if (found >= 0)
            move_to(found);
    }
}
void spooldir_key(int) {
    if (spooldir_page_hook == nullptr)
        center_message(bad_command);
    else if (spooldir_page_hook())
        show_selection_page();
}
void options_key(int) { options_menu(); }
void post_key(int) { post_article(); }
void number_key(int key) { select_by_number(key); }
// q, Q, Left, and the end of input (the terminal went away: leave as if asked to).
void quit_key(int) { leave_program(); }

}  // namespace

// In the order of the level's help page; unlisted synonyms follow the key they copy.
const key_command selection_keys[] = {
    {'4', "4$       Select group 4 ($=select last group)\r\n", number_key},
    {'$', nullptr, last_key},
    {'1', nullptr, number_key}, {'2', nullptr, number_key}, {'3', nullptr, number_key},
    {'5', nullptr, number_key}, {'6', nullptr, number_key}, {'7', nullptr, number_key},
    {'8', nullptr, number_key}, {'9', nullptr, number_key},
    {ctrl('D'), "^D^U     Down (^U=up) a page\r\n", page_down_key},
    {ctrl('U'), nullptr, page_up_key},
    {ctrl('F'), "^F^B     Down (^B=up) a page\r\n", page_down_key},
    {ctrl('B'), nullptr, page_up_key},
    {ctrl('L'), "^L       Redraw page\r\n", shared_key},
    {ctrl('K'), "^KZ      Delete (Z=undelete) group from .newsrc\r\n", delete_key},
    {'Z', nullptr, undelete_key},
    {ctrl('R'), "^R       Reset .newsrc\r\n", reset_key},
    {'\r', "<CR>     Read current group\r\n", enter_key},
    {'\n', nullptr, enter_key},
    {'n', "n<TAB>   Goto next group with unread news and enter it\r\n", next_unread_and_enter_key},
    {'\t', nullptr, next_unread_and_enter_key},
    {'b', "b<SPACE> Back (<SPACE>=forward) a page\r\n", page_up_key},
    {' ', nullptr, page_down_key},
    {'c', "cC       Mark group read (C=and goto next unread group)\r\n", catch_up_key},
    {'C', nullptr, catch_up_key},
    {'d', "d        Toggle display of groupname or groupname and description\r\n", descriptions_key},
    {'g', "g        Choose a new group by name\r\n", goto_key},
    {'j', "jk       Down (k=up) a line\r\n", down_key},
    {'k', nullptr, up_key},
    {ctrl('N'), nullptr, down_key},
    {ctrl('P'), nullptr, up_key},
    {'h', "hH       Command help (H=toggle mini help menu)\r\n", shared_key},
    {'H', nullptr, shared_key},
    {'I', "I        Toggle inverse video\r\n", shared_key},
    {'l', "l        List & select another spooldir\r\n", spooldir_key},
    {'m', "m        Move current group within group selection list\r\n", move_key},
    {'M', "M        Menu of configurable options\r\n", options_key},
    {'N', "N        Goto next group with unread news\r\n", next_unread_key},
    {'q', "qQ       Quit\r\n", quit_key},
    {'Q', nullptr, quit_key},
    {KEY_LEFT, nullptr, quit_key},
    {-1, nullptr, quit_key},
    {'r', "r        Toggle display to show all / only unread subscribed to groups\r\n", view_key},
    {'R', bug_report_help_line, shared_key},
    {'s', "su       Subscribe (u=unsubscribe) to current group\r\n", subscribe_key},
    {'u', nullptr, subscribe_key},
    {'S', "SU       Subscribe (U=unsubscribe) to groups that match pattern\r\n", pattern_key},
    {'U', nullptr, pattern_key},
    {'v', "v        Show version information\r\n", shared_key},
    {'w', "w        Post an article to current group\r\n", post_key},
    {'W', "W        List articles posted by user\r\n", shared_key},
    {'y', "y        Yank in subscribed/unsubscribed from .newsrc\r\n", yank_key},
    {'Y', "Y        Yank in active file to see any new news\r\n", reread_key},
    {'z', "z        Mark current group as unread\r\n", unread_key},
    {'/', "/?       Group forward (?=backward) search\r\n", search_key},
    {'?', nullptr, search_key},
    {'!', "!        Shell escape\r\n", shared_key},
    {KEY_HOME, nullptr, first_key},
    {KEY_MOUSE, nullptr, mouse_key},
};
// Derived from the table, so a new entry needs no count to be changed.
const size_t selection_key_count = sizeof selection_keys / sizeof selection_keys[0];

namespace {

// One key of the level; the loop has already re-read what was due.
void selection_command(int key) {
    // ESC may begin the sequence of a special key. It is resolved before the lookup so that codes
    // such as KEY_LEFT and KEY_HOME can be found in the table.
    if (key == ESC)
        key = read_escape_key();
    run_key_command(selection_keys, selection_key_count, key);
}

}  // namespace

// Does nothing when the list is empty or the cursor is off the page. Call it before changing
// current_group or the page bounds, from which the row is computed.
void erase_group_arrow() {
    if (selection_count > 0 && on_page(current_group))
        unmark_row(row_of(current_group));
}

// The counterpart of erase_group_arrow, called after the cursor has its new position and the row
// is in screen_lines.
void draw_group_arrow() {
    if (selection_count > 0 && on_page(current_group))
        mark_row(row_of(current_group));
}

// Commands that work alike on several levels. The caller supplies its own functions for drawing
// the page and for removing its cursor marking; true means that the key was handled, false that it
// is none of these.
bool shared_level_command(int key, int level, void (*redraw)(), void (*erase_marking)()) {
    switch (key) {
    case 'h':
        if (help_page_hook == nullptr)
            center_message(bad_command);
        else {
            help_page_hook(level);
            redraw();
        }
        return true;
    case 'H':
        toggle_mini_help(level);   // list_rows follows the mini menu
        redraw();
        return true;
    case 'I':
        // The marking is removed while the old video mode still applies, then the page is drawn in
        // the new one.
        erase_marking();
        toggle_inverse_video();
        redraw();
        return true;
    case 'W':
        if (posted_history_hook == nullptr)
            center_message(bad_command);
        else if (posted_history_hook())
            redraw();
        return true;
    case 'R':
        if (bug_report_hook == nullptr) {
            center_message(bad_command);
        } else {
            bug_report_hook();
            clear_screen();
            redraw();
        }
        return true;
    case '!':
        run_shell_command();
        redraw();
        return true;
    case ctrl('L'):
        clear_screen();
        set_xterm_mouse(false);   // the loop switches it on again
        redraw();
        return true;
    case 'v':
        center_message(version_line);
        return true;
    default:
        return false;
    }
}

void set_groupname_width(bool all) {
    int longest = 0;
    // Measures every known group when the yanked list is shown, so the width does not depend on
    // which of them are listed.
    if (all) {
        for (int i = 0; i < group_count; ++i) {
            int n = static_cast<int>(strlen(group_table[i].name));
            if (n > longest)
                longest = n;
        }
    } else {
        for (int i = 0; i < selection_count; ++i) {
            int n = static_cast<int>(strlen(group_at(i).name));
            if (n > longest)
                longest = n;
        }
    }
    // Keeps the name within the row: at 80 columns, lengths of 59 and more become 58. On a very
    // narrow screen the result is 0 rather than negative.
    if (longest >= columns - 21)
        longest = clamp_width(columns - 22);
    if (show_description && longest > groupname_max_length)
        longest = clamp_width(groupname_max_length);
    // One very long name must not squeeze every description: with
    // descriptions the name column takes at most two thirds of the room
    // for both, and longer names are cut.
    int cap = clamp_width((columns - 19) * 2 / 3);
    // At 80 columns the cap is 61 * 2 / 3 = 40, which leaves 80 - 40 - 19 = 21 cells for the
    // description.
    if (show_description && longest > cap)
        longest = cap;
    groupname_width = longest;
}

void show_selection_page() {
    // Runs before anything is drawn on each redraw.
    if (selection_handlers_hook != nullptr)
        selection_handlers_hook();
    move_cursor(0, 0);
    clear_to_eol();
    char title[PATH_LEN + 64];
    const char *unread_suffix = show_only_unread_groups ? " R" : "";
    if (read_news_via_nntp || spooldirs_in_use)
        snprintf(title, sizeof title, "%s (%s  %d%s)", "Group Selection",
                 spooldirs_in_use ? default_spooldir_alias : nntp_server_name, selection_count,
                 unread_suffix);
    else
        snprintf(title, sizeof title, "%s (%d%s)", "Group Selection", selection_count,
                 unread_suffix);
    show_title(title);
    move_cursor(1, 0);
    clear_to_eol();

    // The cursor may arrive out of range, for example from step_down_after_command. The upper
    // bound is applied first, so that an empty list gives -1 and then 0.
    if (current_group >= selection_count)
        current_group = selection_count - 1;
    if (current_group < 0)
        current_group = 0;
    if (selection_count == 0) {
        first_group_on_screen = last_group_on_screen = 0;
    } else {
        // Pages are fixed blocks, not a window that follows the cursor. Integer division finds the
        // block: with 20 rows and the cursor at 47 it starts at 40, and with 50 groups it ends at
        // 50 instead of 60.
        first_group_on_screen = list_rows * (current_group / list_rows);
        last_group_on_screen = first_group_on_screen + list_rows;
        if (last_group_on_screen > selection_count)
            last_group_on_screen = selection_count;
    }
    for (int i = first_group_on_screen; i < last_group_on_screen; ++i) {
        // Also stores the row in screen_lines, which the marking and patch_row use later, so it
        // must run before draw_group_arrow.
        const char *line = format_group_row(i);
        move_cursor(row_of(i), 0);
        clear_to_eol();
        if (line != nullptr)
            fputs(line, stdout);
    }
    // Clears from the row below the last entry, which removes what a longer page left behind. The
    // mini menu has to come after this or it would be wiped out.
    move_cursor(last_group_on_screen - first_group_on_screen + 2, 0);
    clear_to_eos();
    if (show_mini_menu_hook != nullptr && beginner_level)
        show_mini_menu_hook(SELECT_LEVEL);
    fflush(stdout);
    if (selection_count == 0) {
        center_message("*** No Groups ***");
        return;
    }
    if (last_group_on_screen == selection_count)
        center_message("*** End of Groups ***");
    // Last, because it marks a row that is already on the screen.
    draw_group_arrow();
}

void set_selection_view(bool only_unread, const char *group_name) {
    // Opened before anything is changed, so that a newsrc that cannot be read leaves the list and
    // the cursor as they were.
    FILE *in = fopen(newsrc_path, "r");
    if (in == nullptr)
        return;
    std::string keep;
    // Chooses the group the cursor should follow, by name, since positions change. Showing all
    // groups, or a pending re-read, keeps group_name or else the cursor's group. Switching to
    // unread groups takes the first one from the cursor on that will still be listed, and ignores
    // group_name.
    if (!only_unread || reread_active_due) {
        if (group_name != nullptr && group_name[0] != '\0')
            keep = group_name;
        else if (current_group >= 0 && current_group < selection_count)
            keep = group_at(current_group).name;
    } else {
        for (int i = current_group < 0 ? 0 : current_group; i < selection_count; ++i) {
            if (group_at(i).unread_count != 0) {
                keep = group_at(i).name;
                break;
            }
        }
    }
    // SUB_UNLISTED is clear just for listed groups. Emptying the list therefore sets it on each
    // entry, and listing a group below clears it, which makes a repeated newsrc line for the same
    // group be skipped.
    for (int i = 0; i < selection_count; ++i)
        group_at(i).subscription_flags |= SUB_UNLISTED;
    selection_count = 0;
    int kept = -1;
    char *line = nullptr;
    size_t capacity = 0;
    ssize_t length;
    while ((length = getline(&line, &capacity, in)) >= 0) {
        // The name runs to the marker; only ':' lines are subscribed.
        size_t n = strcspn(line, ":!\n");
        if (line[n] != ':' || n == 0)
            continue;
        // Cuts the line down to the name: "comp.lang.c: 1-20" has its marker at index 11 and
        // becomes "comp.lang.c".
        line[n] = '\0';
        int group = find_group(line);
        if (group < 0 || (group_table[group].subscription_flags & SUB_UNLISTED) == 0)
            continue;   // not in the active file, or already listed
        // A count of -1 passes, so groups not yet counted are listed among the unread ones.
        if (only_unread && group_table[group].unread_count == 0)
            continue;
        if (selection_count >= group_capacity)
            grow_group_table();
        group_table[group].subscription_flags &= ~SUB_UNLISTED;
        // Compared before the entry is added, when selection_count is still the index it will get.
        if (keep == group_table[group].name)
            kept = selection_count;
        selection_list[selection_count++] = group;
    }
    // getline reuses and enlarges one buffer for all lines, so it is freed once, after the loop.
    free(line);
    fclose(in);
    // If the remembered group did not make it onto the new list, the cursor goes to the top.
    current_group = kept >= 0 ? kept : 0;
}

int goto_group_prompt() {
    // With no unread groups listed, the command ends without asking.
    if (selection_count == 0 && show_only_unread_groups)
        return -1;
    char prompt[PATH_LEN + 32];
    snprintf(prompt, sizeof prompt, "Goto newsgroup [%s]> ", default_goto_group);
    char answer[line_editor::LINE_SIZE];
    if (!prompt_string(prompt, answer))
        return -1;
    if (answer[0] == '\0') {
        if (default_goto_group[0] == '\0')
            return -1;
        copy_text(answer, default_goto_group, sizeof answer);
    } else {
        // The typed name becomes the next default before it is looked up, so a name that is not
        // found is offered again too.
        copy_text(default_goto_group, answer, sizeof default_goto_group);
    }
    const char *name = answer + strspn(answer, " \t");
    if (*name == '\0')
        return -1;
    // Gives the group's position on the list, adding it when needed, or a negative value for an
    // unknown name. Callers must expect selection_count to have changed.
    int position = add_to_selection(name, 1);
    if (position < 0)
        show_message("Group %s not found in active file", name);
    return position;
}

void enter_selected_group() {
    if (selection_count == 0) {
        center_message("*** No Groups ***");
        return;
    }
    group_rec &g = group_at(current_group);
    // A high mark below the low one is the usual sign of an empty group.
    if (g.active_high < g.active_low) {
        center_message("*** No Articles ***");
        return;
    }
    start_at_unread = pos_first_unread;
    clear_message();
    do {
        // Reset on each pass, so that a request left from the previous group cannot repeat the
        // loop. The index level asks for another group through index_point.
        index_point = -1;
        // Looked up again on each pass because current_group may have moved, and copied so that
        // the name stays valid while the group is open.
        std::string name = group_at(current_group).name;
        group_index_level(name.c_str());
    } while (index_point == LEVEL_ENTER_GROUP || index_point == LEVEL_NEXT_GROUP);
    // When a re-read is due, the main loop calls reload_active next, and reread_done draws the
    // page then; drawing it here as well would be wasted.
    if (!reread_active_due)
        show_selection_page();
}

void install_selection_links() {
    selection_view_hook = view_hook;
    reread_done_hook = reread_done;
    // A handler that is already installed is kept.
    if (win_size_hook == nullptr)   // the index columns follow the screen width
        win_size_hook = [] { update_index_widths(columns); };
}

void selection_level(int start) {
    // Needs no check here, since show_selection_page brings it into range.
    current_group = start;
    check_mail_size();
    clear_screen();
    set_groupname_width(false);
    show_selection_page();
    if (start_alarm_hook != nullptr)
        start_alarm_hook();
    else
        reread_active_due = 0;   // as starting the alarm does
    // The loop has no exit of its own: quitting, and the end of input, go through quit_key, which
    // ends the program.
    for (;;) {
        if (refresh_after_posting_hook != nullptr)
            refresh_after_posting_hook();
        reload_active();
        // Switched on in each turn because the line editor and the redraw key switch mouse
        // reporting off.
        set_xterm_mouse(true);
        int key = read_char();
        // The alarm may have gone off while the key was awaited, so the command should act on
        // fresh data. For q and Q the program is about to end and the re-read is skipped.
        if (key != 'q' && key != 'Q')
            reload_active();
        selection_command(key);
    }
}
