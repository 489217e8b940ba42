// The group index page.  A visit loads the group, shows one row per thread
// root of thread_base and works on the loaded articles' marks directly; the
// read state reaches the newsrc only when the visit ends, through one
// rewrite of the group's line.  Row texts live in screen_lines so that the
// terminal layer's inverse bar and the marks-only rewrites (columns 6 to
// 12: the mark or tag and the response count) need no reformatting of the
// rest of the row.
//

#include "screen/group.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "articles/load.h"
#include "articles/newsrc.h"
#include "articles/threading.h"
#include "core/process.h"
#include "core/settings.h"
#include "core/tables.h"
#include "core/textwidth.h"
#include "core/util.h"
#include "core/options.h"
#include "screen/listpage.h"
#include "screen/prompt.h"
#include "core/wildmat.h"
#include "screen/select.h"
#include "screen/terminal.h"
#include "screen/thread.h"
#include "sources/nntp.h"

/* Index page state */
int index_point = -1;
// The page is the half-open range from first_thread_on_page up to but not including
// last_thread_on_page; show_group_page sets both, and equal values mean an empty page.
int first_thread_on_page = 0;
int last_thread_on_page = 0;
// The mode the page is drawn with. It starts as the group's show_author and may then differ from
// it, because cycle_author_mode changes this variable and leaves the attribute alone.
int author_mode = 0;
// Both widths come from update_index_widths, which has to run again whenever author_mode or the
// screen width changes, before rows are formatted.
int subject_width = 0;
int author_width = 0;
int killed_count = 0;
int hot_count = 0;
// An index into art_table, so it means something just for the group now loaded; group_index_level
// sets it back to -1 on entry.
int last_read_article = -1;
int previous_read_article = -1;
// True between one X command and the next: it tells mark_unselected_read whether to mark articles
// read or to bring back those it marked before.
bool unselected_hidden = false;
char group_spool_path[PATH_LEN];

/* Work of modules built later */
void (*index_handlers_hook)() = nullptr;
// Takes an art_table index. An answer of 0 or more is the thread position to show next, a negative
// one is a LEVEL_ code that read_article and read_next_unread act on.
int (*open_article_hook)(int, const char *, const char *) = nullptr;
int (*thread_level_hook)(int, const char *, const char *) = nullptr;
int (*search_author_hook)(int, bool) = nullptr;
int (*search_body_hook)(int) = nullptr;
int (*search_subject_hook)(int, bool) = nullptr;
void (*output_command_hook)(int, const char *, int, const char *) = nullptr;
// Answers true when rules changed and kill_menu must apply them and rebuild the threads.
bool (*kill_menu_hook)(int) = nullptr;
void (*mark_xref_read_hook)(int) = nullptr;

namespace {

// open_article's answer when there is no pager to open the article with.
constexpr int NO_PAGER = -100;


/* Visit state */
int visit_group = -1;      // group_table index of the group being read
int visit_position = -1;   // its selection_list position when entered
bool leaving = false;      // a command asked to leave the level

// Valid once group_index_level has set visit_group; code that can run earlier tests visit_group
// for a negative value first.
group_attributes &attributes() { return group_table[visit_group].attribute; }

bool is_present(int i) { return art_table[i].thread_next != ART_ABSENT; }

// Chain helpers: thread_next links, -1 (or ART_ABSENT) ends a chain.
int next_in_chain(int i) { return art_table[i].thread_next >= 0 ? art_table[i].thread_next : -1; }

// Answers -1 for a position outside thread_base. That covers index_point while it holds a negative
// LEVEL_ code, so current_root needs no test of its own.
int root_of(int thread) {
    return thread >= 0 && thread < top_base ? thread_base[thread] : -1;
}

bool has_threads() { return top_base > 0; }

int current_root() { return root_of(index_point); }

int clamp_width(int width) { return width > 0 ? width : 0; }

// Rows 0 and 1 hold the title and a blank line, so lists start at row 2. With 20 list rows, thread
// 45 is the sixth on its page (45 % 20 = 5) and lands on row 7.
int row_of(int thread) { return list_rows > 0 ? thread % list_rows + 2 : 2; }

char *line_of(int thread) {
    // Text slots belong to screen rows, not to threads: with 20 list rows, threads 5, 25 and 45
    // share slot 5. A slot therefore holds the right text just for a thread of the page formatted
    // last.
    int slot = list_rows > 0 ? thread % list_rows : 0;
    if (screen_lines == nullptr || slot >= screen_lines_count)
        return nullptr;
    return screen_lines[slot];
}

bool on_page(int thread) { return thread >= first_thread_on_page && thread < last_thread_on_page; }

// The author text of article in the given mode (0 gives an empty text).
void author_for_mode(int mode, int article, char *output) {
    output[0] = '\0';
    if (mode == 0 || visit_group < 0)
        return;
    // author_text follows the group's attribute; show the page's mode.
    unsigned saved = attributes().show_author;
    // The attribute is borrowed for one call and put back below, so the group's own setting
    // survives the page's temporary mode. The mask keeps the value within 0 to 3.
    attributes().show_author = static_cast<unsigned>(mode) & 3;
    author_text(0, article, output);
    attributes().show_author = saved;
}

/* Cursor movement */

void move_to(int thread, bool strict = false) {
    if (!has_threads())
        return;
    // With strict set, the first row of the page counts as outside, so landing there redraws the
    // whole page instead of moving the arrow.
    bool in_place = strict ? thread > first_thread_on_page && thread < last_thread_on_page
                           : on_page(thread);
    // The arrow must go before index_point changes, because erase_index_arrow takes the row to
    // restore from index_point.
    erase_index_arrow();
    index_point = thread;
    if (in_place)
        draw_index_arrow();
    else
        show_group_page();
}

void move_down() {
    // Moving past the last thread wraps to the first, and move_up wraps the other way. When the
    // target lies on another page, move_to redraws.
    if (has_threads())
        move_to(index_point + 1 >= top_base ? 0 : index_point + 1);
}

void move_up() {
    if (has_threads())
        move_to(index_point <= 0 ? top_base - 1 : index_point - 1);
}

void page_down() {
    if (!has_threads())
        return;
    // From the last thread a page down wraps to the top; from any other position page_down_target
    // picks the row.
    if (index_point >= top_base - 1) {
        move_to(0);
        return;
    }
    move_to(page_down_target(index_point, top_base), true);
}

void page_up() {
    clear_message();
    if (!has_threads())
        return;
    if (index_point <= 0) {
        move_to(top_base - 1);
        return;
    }
    move_to(page_up_target(index_point));
}

// After a command on the current thread: down one thread, or only the
// marking on the last thread.
void step_down() {
    if (index_point + 1 < top_base)
        move_to(index_point + 1);
    else
        draw_index_arrow();
}

// Rewrites the current row's marks and count in place.
void update_row(int thread) {
    if (!on_page(thread))
        return;
    // The slot has to be formatted from art_table before it is drawn, since the drawing functions
    // copy the stored text and do not look at the marks.
    format_index_line(thread);
    if (thread == index_point)
        draw_index_arrow();
    else
        draw_index_line(thread, false);
}

/* Opening articles */

// The pager on article; see open_article_hook.
int open_article(int article) {
    // NO_PAGER lies apart from the pager's own answers so that callers can return at once and
    // leave the bad-command message on the screen.
    if (open_article_hook == nullptr) {
        center_message(bad_command);
        return NO_PAGER;
    }
    return open_article_hook(article, current_group_name, group_spool_path);
}

// Opens article and acts on the pager's answer: true when the level goes on.
// unread_on_leave is start_at_unread when the pager asks to leave (-1 means
// "true exactly for -4").
bool read_article(int article, int unread_on_leave = -1) {
    int result = open_article(article);
    if (result == NO_PAGER)
        return true;
    if (result >= 0) {
        // The pager may have moved on to other threads, so its answer, a thread position, replaces
        // the cursor.
        index_point = result;
        move_cursor(2, 0);
        clear_to_eos();
        show_group_page();
        return true;
    }
    if (result == LEVEL_UNAVAILABLE) {
        // The failed article may be a response deep in a thread; which_thread gives the row that
        // holds it, and a negative answer leaves the cursor where it was.
        int t = which_thread(article);
        if (t >= 0)
            index_point = t;
        show_group_page();
        // The pager's reason is gone with the redraw: say it again.
        char text[64];
        snprintf(text, sizeof text, "Article %ld unavailable",
                 static_cast<long>(art_table[article].number));
        info_message(text);
        return true;
    }
    // The negative code stays in index_point after the level ends. leave_group tests it for
    // LEVEL_QUIT, and other codes remain there when group_index_level returns.
    index_point = result;
    start_at_unread = unread_on_leave < 0 ? result == LEVEL_NEXT_GROUP : unread_on_leave != 0;
    leaving = true;
    return false;
}

// Tab: the next unread article, or the next group with counted unread news.
void read_next_unread() {
    // The loop goes round again just when an article was unavailable and is now marked read. An
    // article left unread ends the command, so the same one is not opened without end.
    for (;;) {
        start_at_unread = true;
        // The search starts from the thread under the cursor, which the failure branch below may
        // have moved since the last pass.
        int article = has_threads() ? next_unread(current_root()) : -1;
        if (article < 0) {
            // Only groups after the current one are looked at, without wrapping. If none has
            // counted unread news, current_group and index_point stay as they are and the level
            // just ends.
            for (int i = current_group + 1; i < selection_count; ++i) {
                if (group_table[selection_list[i]].unread_count >= 1) {
                    current_group = i;
                    index_point = LEVEL_ENTER_GROUP;
                    break;
                }
            }
            leaving = true;
            return;
        }
        int result = open_article(article);
        if (result == NO_PAGER)
            return;
        if (result == LEVEL_UNAVAILABLE) {
            int t = which_thread(article);
            if (t >= 0)
                index_point = t;
            // The status is read after the pager ran: a change to ART_READ is what makes a further
            // pass find a different article.
            if (art_table[article].status != ART_READ)
                return;   // the pager left it unread: do not try it again
            continue;
        }
        if (result < 0) {
            index_point = result;
            start_at_unread = result == LEVEL_NEXT_GROUP;
            leaving = true;
            return;
        }
        index_point = result;
        show_group_page();
        return;
    }
}

/* Marks */

void set_hot_delta(int before) {
    // Callers pass the count from before their change. The title is redrawn only when the value
    // differs, which spares the screen a rewrite after commands that touched no selected article.
    if (hot_count < 0)
        hot_count = 0;
    if (hot_count != before)
        show_group_title(true);
}

void mark_xref(int article) {
    if (mark_xref_read_hook != nullptr)
        mark_xref_read_hook(article);
}

void select_thread(bool flip_if_all) {
    if (!has_threads())
        return;
    int root = current_root();
    // Only unread articles decide the new state, but the whole chain then receives it. With three
    // unread articles of which two are selected, '.' selects all; pressed again it clears all. A
    // thread with nothing unread has none missing, so '.' clears it. '*' passes false and selects
    // in every case.
    bool some_unselected_unread = false;
    for (int i = root; i >= 0; i = next_in_chain(i))
        if (art_table[i].status != ART_READ && !art_table[i].selected)
            some_unselected_unread = true;
    bool value = !flip_if_all || some_unselected_unread;
    for (int i = root; i >= 0; i = next_in_chain(i))
        art_table[i].selected = value;
    update_row(index_point);
    step_down();
}

void flip_all_selections() {
    // Works on all loaded articles, including those in threads on other pages; the redraw needs to
    // cover just the visible page because other rows are formatted when shown.
    for (int i = 0; i < top; ++i)
        art_table[i].selected = !art_table[i].selected;
    redraw_index_marks();
}

void clear_all_selections() {
    for (int i = 0; i < top; ++i) {
        art_table[i].selected = 0;
        // Forgetting this mark makes the effect of an earlier X final: those articles stay read,
        // and the next X starts afresh as a marking, not as an undo.
        art_table[i].unselected_read = 0;
    }
    unselected_hidden = false;
    redraw_index_marks();
}

void select_by_pattern() {
    char prompt[PATH_LEN + 40];
    snprintf(prompt, sizeof prompt, "Enter selection pattern [%s]> ", default_select_pattern);
    char answer[line_editor::LINE_SIZE];
    if (!prompt_string(prompt, answer))
        return;
    char pattern[PATH_LEN + 4];
    // A lone star is used as it stands. Other text is lowercased, remembered as the next default
    // and wrapped in stars, so "Linux" is matched as "*linux*" anywhere in a subject. An empty
    // answer takes the remembered pattern.
    if (strcmp(answer, "*") == 0) {
        copy_text(default_select_pattern, answer, sizeof default_select_pattern);
        copy_text(pattern, "*", sizeof pattern);
    } else if (answer[0] != '\0') {
        for (char *p = answer; *p; ++p)
            *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
        copy_text(default_select_pattern, answer, sizeof default_select_pattern);
        snprintf(pattern, sizeof pattern, "*%s*", answer);
    } else if (default_select_pattern[0] != '\0') {
        snprintf(pattern, sizeof pattern, "*%s*", default_select_pattern);
    } else {
        center_message("No previous expression");
        return;
    }
    bool any = false;
    for (int t = 0; t < top_base; ++t) {
        // The root's subject alone is tested and speaks for the whole thread. A lowercased copy is
        // compared, so the stored subject keeps its case; a missing subject counts as empty text.
        const char *subject = art_table[thread_base[t]].subject;
        std::string lower = subject != nullptr ? subject : "";
        for (char &c : lower)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        if (!wildmat(lower.c_str(), pattern))
            continue;
        any = true;
        for (int i = thread_base[t]; i >= 0; i = next_in_chain(i))
            art_table[i].selected = 1;
    }
    if (any)
        redraw_index_marks();
}

void select_partly_selected_threads() {
    for (int t = 0; t < top_base; ++t) {
        // A thread changes only when its unread articles are mixed: one selected and one not makes
        // the whole chain selected, read articles included. Threads with no selected unread
        // article, or with all of them selected, are left alone.
        bool selected_unread = false, all_unread_selected = true;
        for (int i = thread_base[t]; i >= 0; i = next_in_chain(i)) {
            if (art_table[i].status == ART_READ)
                continue;
            if (art_table[i].selected)
                selected_unread = true;
            else
                all_unread_selected = false;
        }
        if (selected_unread && !all_unread_selected)
            for (int i = thread_base[t]; i >= 0; i = next_in_chain(i))
                art_table[i].selected = 1;
    }
    redraw_index_marks();
}

void apply_rules_command() {
    if (apply_kill_rules_hook == nullptr) {
        center_message(bad_command);
        return;
    }
    apply_kill_rules_hook(visit_group);
    redraw_index_marks();
}

void mark_unselected_read() {
    // With nothing selected this reads the whole group: ask first, as the
    // catch-up does.
    if (!unselected_hidden && confirm_action) {
        // The search for a selected article stops at the first hit, and the question is asked only
        // if there was none.
        bool any_selected = false;
        for (int i = 0; i < top && !any_selected; ++i)
            any_selected = art_table[i].selected != 0;
        if (!any_selected && !prompt_yn(last_row, "Mark all unselected articles as read? (y/n): ", 'y'))
            return;
    }
    for (int i = 0; i < top; ++i) {
        article_rec &a = art_table[i];
        // The first X marks unselected unread articles read and flags them; the next one restores
        // just the flagged articles that are still read. Articles that were read before the first
        // X carry no flag and so stay read.
        if (!unselected_hidden) {
            if (a.status == ART_UNREAD && !a.selected) {
                a.status = ART_READ;
                a.unselected_read = 1;
            }
        } else if (a.unselected_read && a.status == ART_READ) {
            a.status = ART_UNREAD;
            a.unselected_read = 0;
        }
    }
    // In unread-only mode the list of roots depends on the read state, so it is collected again
    // before the cursor goes to the top and the page is drawn.
    if (attributes().show_only_unread)
        collect_thread_roots(visit_group);
    // Flipped after the loop, because both the question and the loop need the state from before
    // this command.
    unselected_hidden = !unselected_hidden;
    index_point = 0;
    show_group_page();
}

void kill_thread_marks() {
    if (!has_threads())
        return;
    int root = current_root();
    int before = hot_count;
    for (int i = root; i >= 0; i = next_in_chain(i)) {
        article_rec &a = art_table[i];
        if (a.status == ART_READ)
            continue;
        // Articles already read were skipped above, so the cross-post hook is called once for each
        // article that this command changes.
        mark_xref(i);
        a.status = ART_READ;
        if (a.selected && hot_count > 0)
            --hot_count;
    }
    set_hot_delta(before);
    update_row(index_point);
    // Reading order after the root, wrapping to the first thread.
    int next = next_response(root);
    if (next < 0)
        next = thread_base[0];
    // The whole thread is read by now, so its remaining responses are passed over and the search
    // ends in another thread or finds nothing.
    int article = next_unread(next);
    if (article < 0) {
        draw_index_arrow();
        center_message("No next unread article");
        return;
    }
    int t = which_thread(article);
    if (t < 0) {
        error_message("%s", "Internal error: K which_thread < 0");
        return;
    }
    move_to(t);
}

void mark_thread_unread(bool whole_thread) {
    if (!has_threads())
        return;
    int root = current_root();
    // For a single article the step expression gives -1 after the root, which ends the loop after
    // one pass.
    for (int i = root; i >= 0; i = whole_thread ? next_in_chain(i) : -1) {
        article_rec &a = art_table[i];
        // The counterpart of the subtraction in kill_thread_marks: a selected article that becomes
        // unread counts as hot again. One that was unread already is not counted twice.
        if (a.status == ART_READ && a.selected)
            ++hot_count;
        a.status = ART_UNREAD;
    }
    show_group_title(true);
    update_row(index_point);
    center_message(whole_thread ? "Thread marked as unread" : "Article marked as unread");
}

void catch_up_group(bool then_next) {
    // Without unread news there is nothing to lose, so the question is skipped; it is also skipped
    // when confirm_action is off.
    if (group_table[visit_group].unread_count != 0 && confirm_action &&
        !prompt_yn(last_row, "Mark all articles as read? (y/n): ", 'y'))
        return;
    for (int i = 0; i < top; ++i) {
        if (art_table[i].status == ART_READ)
            continue;
        mark_xref(i);
        art_table[i].status = ART_READ;
    }
    // Every loaded article is read at this point, so read_next_unread finds none here and goes
    // straight on to the next group with counted unread news.
    if (then_next) {
        read_next_unread();
        return;
    }
    // Moves the group cursor on by one, except on the last group. index_point is not given a
    // LEVEL_ code, so this does not ask for the next group to be entered.
    if (current_group + 1 < selection_count)
        ++current_group;
    leaving = true;
}

void toggle_unread_only() {
    group_attributes &attr = attributes();
    center_message(attr.show_only_unread ? "Reading all articles..." : "Reading unread articles...");
    int kept = -1;
    if (has_threads()) {
        int root = current_root();
        // Picks an article that will still be listed after the switch. Going to all articles, the
        // current root will do. Going to unread only, a fully read thread would vanish, so the
        // nearest unread article before it is taken, or else the one after it.
        if (attr.show_only_unread || thread_unread_count(index_point) > 0)
            kept = root;
        else if ((kept = prev_unread(root)) < 0)
            kept = next_unread(root);
    }
    attr.show_only_unread = !attr.show_only_unread;
    if (apply_kill_rules_hook != nullptr)
        apply_kill_rules_hook(visit_group);
    // Roots are collected after the flag was flipped and the rules ran, as both can change which
    // threads are listed; only then can which_thread find the kept article's new position.
    collect_thread_roots(visit_group);
    int t = kept >= 0 ? which_thread(kept) : -1;
    // Falls back to the last thread. With an empty list this gives -1, which show_group_page turns
    // into 0.
    index_point = t >= 0 ? t : top_base - 1;
    show_group_page();
}

void toggle_threading() {
    if (!has_threads())
        return;
    attributes().thread_arts = !attributes().thread_arts;
    build_threads(1);
    // index_point keeps its number, not its article. Threading can shrink the list below it, and
    // show_group_page then moves the cursor to the last thread.
    collect_thread_roots(visit_group);
    show_group_page();
}

void cycle_author_mode() {
    int attribute = static_cast<int>(attributes().show_author);
    // With a group setting of 2 the key switches between 0 and 2; with a setting of 0 it steps
    // through 0, 1, 2, 3 and back to 0.
    if (attribute != 0)
        author_mode = author_mode == 0 ? attribute : 0;
    else
        author_mode = (author_mode + 1) % 4;
    // Mode 3 divides the line differently from the others, so the widths must be settled before
    // the page is formatted.
    update_index_widths(columns);
    show_group_page();
}

void untag(int article) {
    // Closes the gap so that tag numbers stay consecutive: with tags 1, 2 and 3, removing 2 turns
    // 3 into 2 and leaves a count of 2. The article's own number must still be there for this
    // call; cleared first, it would pass 0 and lower all the others.
    clear_tag_numbers_above(art_table[article].tag_order);
    art_table[article].tag_order = 0;
    --tag_count;
}

void tag_thread() {
    if (!has_threads())
        return;
    int root = current_root();
    bool removed = false;
    if (attributes().thread_arts) {
        // One untagged article is enough to make the command tag; it untags only a thread that is
        // tagged throughout.
        bool all_tagged = true;
        for (int i = root; i >= 0; i = next_in_chain(i))
            if (art_table[i].tag_order == 0)
                all_tagged = false;
        if (all_tagged) {
            center_message("Untagged thread");
            for (int i = root; i >= 0; i = next_in_chain(i))
                untag(i);
            removed = true;
        } else {
            center_message("Tagged thread");
            // Articles tagged earlier keep their numbers. If tag_count is 2 and one of three
            // articles has tag 1, the other two get 3 and 4 in chain order.
            for (int i = root; i >= 0; i = next_in_chain(i))
                if (art_table[i].tag_order == 0)
                    art_table[i].tag_order = ++tag_count;
        }
    } else if (art_table[root].tag_order != 0) {
        untag(root);
        removed = true;
        center_message("Untagged article");
    } else {
        art_table[root].tag_order = ++tag_count;
        center_message("Tagged article");
    }
    update_row(index_point);
    // Removing a tag can renumber rows elsewhere on the page, so updating the current row is not
    // enough.
    if (removed || !attributes().thread_arts)
        show_group_page();
    step_down();
}

void untag_all() {
    if (!has_threads())
        return;
    clear_tags();
    redraw_index_marks();
}

void kill_menu() {
    if (!has_threads()) {
        center_message("*** No Articles ***");
        return;
    }
    if (kill_menu_hook == nullptr) {
        center_message(bad_command);
        return;
    }
    // Taken before the hook runs: applying rules and rebuilding may move articles within
    // art_table, so the cursor is found again by article number, not by index.
    int old_top = top;
    int number = art_table[current_root()].number;
    if (kill_menu_hook(current_root())) {
        if (apply_kill_rules_hook != nullptr)
            apply_kill_rules_hook(visit_group);
        build_threads(0);
        collect_thread_roots(visit_group);
        index_point = find_thread_after_rethread(old_top, number, index_point);
    }
    show_group_page();
}

/* Groups */

void next_group(int step) {
    clear_message();
    // Out-of-range targets are refused with a message and the visit goes on. A valid one is handed
    // over through current_group, with LEVEL_ENTER_GROUP asking for that group to be entered.
    int target = current_group + step;
    if (target < 0 || target >= selection_count) {
        center_message(step > 0 ? "No more groups" : "No previous group");
        return;
    }
    current_group = target;
    index_point = LEVEL_ENTER_GROUP;
    start_at_unread = pos_first_unread;
    leaving = true;
}

void goto_group() {
    int old_count = selection_count;
    int position = goto_group_prompt();
    if (position < 0 || position == current_group)
        return;
    // The prompt can change the number of groups in the selection, and the name column must then
    // be measured again.
    if (selection_count != old_count)
        set_groupname_width(all_groups_shown);
    current_group = position;
    index_point = LEVEL_ENTER_GROUP;
    leaving = true;
}

/* Reading */

void read_by_number(int digit) {
    int number = prompt_num(digit, "Read article> ");
    if (number < 0) {
        clear_message();
        return;
    }
    // Numbers outside the list are pulled in, not refused: with 45 threads, 99 becomes 45 and 0
    // becomes 1. Rows count from 1 and index_point from 0, hence the subtraction below.
    if (number > top_base)
        number = top_base;
    if (number < 1)
        number = 1;
    index_point = number - 1;
    // A thread with unread news is read from its first unread article on;
    // a thread read already is opened as it is, not skipped for the next.
    if (thread_unread_count(index_point) > 0)
        read_next_unread();
    else
        read_article(current_root());
}

void open_current() {
    if (!has_threads()) {
        center_message("*** No Articles ***");
        return;
    }
    read_article(current_root());
}

void read_unread(bool forward) {
    if (!has_threads()) {
        center_message(forward ? "No next unread article" : "No previous unread article");
        return;
    }
    int root = current_root();
    // Going forward, the search starts at the root itself; going back, it starts from the response
    // before the root, outside the part of the thread that follows it.
    int article = forward ? next_unread(root) : prev_unread(prev_response(root));
    if (article < 0) {
        center_message(forward ? "No next unread article" : "No previous unread article");
        return;
    }
    read_article(article, pos_first_unread ? 1 : 0);
}

void list_thread() {
    if (!has_threads()) {
        center_message("*** No Articles ***");
        return;
    }
    if (thread_level_hook == nullptr) {
        center_message(bad_command);
        return;
    }
    start_at_unread = true;
    int result = thread_level_hook(current_root(), current_group_name, group_spool_path);
    // Apart from LEVEL_QUIT the thread level reports through index_point: a thread position brings
    // this page back, a negative code ends this level too.
    if (result == LEVEL_QUIT) {
        index_point = LEVEL_QUIT;
        start_at_unread = false;
        leaving = true;
    } else if (index_point >= 0) {
        show_group_page();
    } else {
        start_at_unread = false;
        leaving = true;
    }
}

void search_articles(int key) {
    if (!has_threads())
        return;
    int article = -1;
    if (key == 'B') {
        if (search_body_hook == nullptr) {
            center_message(bad_command);
            return;
        }
        article = search_body_hook(current_root());
    } else {
        if (search_author_hook == nullptr) {
            center_message(bad_command);
            return;
        }
        article = search_author_hook(current_root(), key == 'a');
    }
    // The 0 clears start_at_unread if the pager asks to leave, whatever code it gives.
    if (article >= 0)
        read_article(article, 0);
}

void search_subjects(bool forward) {
    if (search_subject_hook == nullptr) {
        center_message(bad_command);
        return;
    }
    // This hook answers with a thread position, unlike the author and body searches, which give an
    // article; so the cursor moves and nothing is opened.
    int t = search_subject_hook(index_point, forward);
    if (t >= 0 && t < top_base)
        move_to(t);
}

void output_command(int key) {
    if (!has_threads())
        return;
    if (output_command_hook == nullptr) {
        center_message(bad_command);
        return;
    }
    // Keys without a label of their own here, '|' and 'E', get "Pipe"; the key is passed along
    // with the label, so the hook can still tell them apart.
    const char *label = key == 'm' ? "Mail" : key == 'o' ? "Print" : key == 's' ? "Save"
                      : key == 'x' ? "Crosspost" : "Pipe";
    output_command_hook(key, label, current_root(), group_spool_path);
}

void options_menu() {
    if (options_menu_hook == nullptr) {
        center_message(bad_command);
        return;
    }
    // The state from before the menu is needed afterwards to see what the user changed and to find
    // the cursor's article again.
    int old_top = top;
    int number = has_threads() ? art_table[current_root()].number : -1;
    group_attributes &attr = group_table[visit_group].attribute;
    unsigned old_sort = attr.sort_art_type, old_author = attr.show_author;
    options_menu_hook(current_group_name);
    // The page's mode follows the attribute only if the menu changed it, so a mode chosen with 'd'
    // outlasts a visit to the menu for something else.
    if (attr.show_author != old_author)
        author_mode = static_cast<int>(attr.show_author);
    // Rebuilding is needed just for a new sort order. When the number of loaded articles stays the
    // same, the cursor keeps its position, not its article.
    if (attr.sort_art_type != old_sort) {
        build_threads(1);
        collect_thread_roots(visit_group);
    }
    update_index_widths(columns);
    index_point = find_thread_after_rethread(old_top, number, index_point);
    show_group_page();
}

void mouse_report() {
    int thread = mouse_list_entry(first_thread_on_page, last_thread_on_page, page_up, page_down);
    if (thread < 0)
        return;
    // The cursor moves first because both reading commands below start from index_point. Buttons
    // other than 1 and 2 just move it.
    move_to(thread);
    if (mouse_button == 1)
        read_next_unread();
    else if (mouse_button == 2)
        open_current();
}

/* The level's commands, one small handler each */
void shared_key(int key) { shared_level_command(key, INDEX_LEVEL, show_group_page, erase_index_arrow); }
// Gives ^R and ^W the effect of ^L by passing that key on instead of the one pressed.
void redraw_key(int) { shared_level_command(ctrl('L'), INDEX_LEVEL, show_group_page, erase_index_arrow); }
void number_key(int key) { read_by_number(key); }
void open_key(int) { open_current(); }
void next_unread_key(int) { read_next_unread(); }
void down_key(int) { move_down(); }
void up_key(int) { move_up(); }
void page_down_key(int) { page_down(); }
void page_up_key(int) { page_up(); }
void last_key(int) {
    if (has_threads())
        move_to(top_base - 1);
}
void first_key(int) { move_to(0); }
void mouse_key(int) { mouse_report(); }
void unread_article_key(int key) { read_unread(key == 'N'); }
void last_message_key(int) {
    if (last_read_article < 0)
        center_message("No last message");
    else
        read_article(last_read_article);
}
void list_thread_key(int) { list_thread(); }
void search_articles_key(int key) { search_articles(key); }
void search_subjects_key(int key) { search_subjects(key == '/'); }
void select_thread_key(int key) { select_thread(key == '.'); }
void flip_all_key(int) { flip_all_selections(); }
void clear_all_key(int) { clear_all_selections(); }
void select_pattern_key(int) { select_by_pattern(); }
void select_partly_key(int) { select_partly_selected_threads(); }
void apply_rules_key(int) { apply_rules_command(); }
void unselected_read_key(int) { mark_unselected_read(); }
void kill_marks_key(int) { kill_thread_marks(); }
void thread_unread_key(int key) { mark_thread_unread(key == 'Z'); }
void catch_up_key(int key) { catch_up_group(key == 'C'); }
void tag_key(int) { tag_thread(); }
void untag_key(int) { untag_all(); }
void kill_menu_key(int) { kill_menu(); }
void unread_only_key(int) { toggle_unread_only(); }
void threading_key(int) { toggle_threading(); }
void author_key(int) { cycle_author_mode(); }
void next_group_key(int key) { next_group(key == 'n' ? 1 : -1); }
void goto_key(int) { goto_group(); }
// index_point keeps its thread position, so leave_group saves the read state and returns normally
// instead of ending the program.
void return_key(int) { leaving = true; }
// Q, and the end of input (the terminal went away: save the read state and end).
void quit_key(int) {
    // Nothing is saved here: ending the loop leads to leave_group, which writes the group's line
    // and the configuration before it exits.
    index_point = LEVEL_QUIT;
    start_at_unread = false;
    leaving = true;
}
void output_key(int key) { output_command(key); }
void post_key(int) {
    // A true answer from the hook asks for the page to be drawn again; false leaves the screen as
    // it is.
    if (post_article_hook == nullptr)
        center_message(bad_command);
    else if (post_article_hook(current_group_name))
        show_group_page();
}
void options_key(int) { options_menu(); }

}  // namespace

// In the order of the level's help page; unlisted synonyms follow the key they copy.
const key_command index_keys[] = {
    {'4', "4$       Select article 4 ($=select last article)\r\n", number_key},
    {'$', nullptr, last_key},
    {'1', nullptr, number_key}, {'2', nullptr, number_key}, {'3', nullptr, number_key},
    {'5', nullptr, number_key}, {'6', nullptr, number_key}, {'7', nullptr, number_key},
    {'8', nullptr, number_key}, {'9', nullptr, number_key},
    {ctrl('D'), "^D^U     Down (^U=up) a page\r\n", page_down_key},
    {ctrl('U'), nullptr, page_up_key},
    {ctrl('F'), "^F^B     Down (^B=up) a page\r\n", page_down_key},
    {ctrl('B'), nullptr, page_up_key},
    {ctrl('K'), "^K       Kill / Auto select (hot) current article\r\n", kill_menu_key},
    {ctrl('L'), "^L       Redraw page\r\n", shared_key},
    {ctrl('R'), nullptr, redraw_key},
    {ctrl('W'), nullptr, redraw_key},
    {'\r', "<CR>     Read current article\r\n", open_key},
    {'\n', nullptr, open_key},
    {'\t', "<TAB>    Goto next unread article or group\r\n", next_unread_key},
    {'a', "aA       Author forward (A=backward) search\r\n", search_articles_key},
    {'A', nullptr, search_articles_key},
    {'b', "b<SPACE> Back (<SPACE>=forward) a page\r\n", page_up_key},
    {' ', nullptr, page_down_key},
    {'B', "B        Search all articles for a given string\r\n", search_articles_key},
    {'c', "c        Mark all articles as read and goto group selection menu\r\n", catch_up_key},
    {'C', "C        Mark all articles as read and goto next unread group\r\n", catch_up_key},
    {'d', "d        Toggle display of subject or subject & author\r\n", author_key},
    {'E', "E        Toggle decoded text / article as it is for pipe, print and save\r\n", output_key},
    {'g', "g        Choose a new group by name\r\n", goto_key},
    {'h', "hH       Command help (H=toggle mini help menu)\r\n", shared_key},
    {'H', nullptr, shared_key},
    {'I', "I        Toggle inverse video\r\n", shared_key},
    {'j', "jk       Down (k=up) a line\r\n", down_key},
    {'k', nullptr, up_key},
    {ctrl('N'), nullptr, down_key},
    {ctrl('P'), nullptr, up_key},
    {'K', "K        Mark article/thread as read & goto next unread\r\n", kill_marks_key},
    {'l', "l        List articles within current thread\r\n", list_thread_key},
    {'m', "m        Mail article/thread/hot/pattern/tagged articles to someone\r\n", output_key},
    {'M', "M        Menu of configurable options\r\n", options_key},
    {'o', "o        Output article/thread/hot/pattern/tagged articles to printer\r\n", output_key},
    {'n', "np       Goto next (p=previous) group\r\n", next_group_key},
    {'p', nullptr, next_group_key},
    {'N', "NP       Goto next (P=previous) unread article\r\n", unread_article_key},
    {'P', nullptr, unread_article_key},
    {'q', "q        Return to previous level\r\n", return_key},
    {'i', nullptr, return_key},
    {KEY_LEFT, nullptr, return_key},
    {'Q', "Q        Quit\r\n", quit_key},
    {-1, nullptr, quit_key},
    {'r', "r        Toggle display of all/unread articles\r\n", unread_only_key},
    {'R', bug_report_help_line, shared_key},
    {'s', "s        Save article/thread/hot/pattern/tagged articles to file\r\n", output_key},
    {'t', "t        Tag current article for crossposting/mailing/piping/printing/saving\r\n", tag_key},
    {'u', "u        Toggle display of unthreaded & threaded articles\r\n", threading_key},
    {'U', "U        Untag all tagged threads\r\n", untag_key},
    {'v', "v        Show version information\r\n", shared_key},
    {'w', "w        Post an article to current group\r\n", post_key},
    {'W', "W        List articles posted by user\r\n", shared_key},
    {'x', "x        Crosspost current article to another group\r\n", output_key},
    {'z', "zZ       Mark article (Z=thread) as unread\r\n", thread_unread_key},
    {'Z', nullptr, thread_unread_key},
    {'/', "/?       Subject forward (?=backward) search\r\n", search_subjects_key},
    {'?', nullptr, search_subjects_key},
    {'!', "!        Shell escape\r\n", shared_key},
    {'-', "-        Show last message\r\n", last_message_key},
    {'|', "|        Pipe article/thread/hot/pattern/tagged articles into command\r\n", output_key},
    {'*', "*        Select thread\r\n", select_thread_key},
    {'.', ".        Toggle selection of thread\r\n", select_thread_key},
    {'@', "@        Reverse all selections (all articles)\r\n", flip_all_key},
    {'~', "~        Undo all selections (all articles)\r\n", clear_all_key},
    {'X', "X        Mark all unread articles that have not been selected as read\r\n", unselected_read_key},
    {'+', "+        Perform auto-selection on group\r\n", apply_rules_key},
    {'=', "=        Mark threads selected if at least one unread art is selected\r\n", select_pattern_key},
    {';', ";        Mark threads selected if at least one unread art is selected\r\n", select_partly_key},
    {KEY_HOME, nullptr, first_key},
    {KEY_MOUSE, nullptr, mouse_key},
};
const size_t index_key_count = sizeof index_keys / sizeof index_keys[0];

namespace {

void index_command(int key) {
    // Cursor and function keys arrive as an escape sequence; it is read to its end and turned into
    // one key code before the table lookup.
    if (key == ESC)
        key = read_escape_key();
    run_key_command(index_keys, index_key_count, key);
}

void leave_group() {
    set_xterm_mouse(false);
    // The group entered is counted by visit_position, because commands such as n or g have already
    // moved current_group to the next target. The test covers a position that no longer lies
    // within the selection.
    if (visit_position >= 0 && visit_position < selection_count)
        count_group_unread(visit_position);
    // Here the marks made during the visit reach the newsrc. This must come before the LEVEL_QUIT
    // branch, which ends the program.
    write_group_line(current_group_name, visit_group, 0);
    if (index_point == LEVEL_QUIT) {
        write_config_file();
        exit_program(0);
    }
    move_cursor(2, 0);
    clear_to_eos();
}

}  // namespace

/* The page */

void update_index_widths(int width) {
    // The parts must fill the width less one cell. At 80 columns in mode 1 the subject gets 45 and
    // the author 80 - 45 - 17 = 18; with the 13 cells before the subject and 3 between the fields
    // that makes 79.
    int subject = author_mode == 3 ? width / 2 - 2 : width / 2 + 5;
    int author = width - subject - 17;
    // Caps the author and gives the rest to the subject: at 120 columns 65 and 38 become 78 and
    // 25. The 42 is the 25 for the author plus the 17 taken off above.
    if (author_mode != 3 && author > 25) {
        author = 25;
        subject = width - 42;
    }
    // At 40 columns the first step gives 25 and -2, which ends as 23 and 0.
    if (author < 0) {   // narrow screens: the subject takes what there is
        subject += author;
        author = 0;
    }
    // On a very small screen the subject can still be negative after the author's shortfall was
    // added, so it is cut at 0.
    subject_width = clamp_width(subject);
    author_width = author;
}

void count_group_unread(int position) {
    if (position < 0 || position >= selection_count)
        return;
    // Recounts from the loaded articles and replaces the stored number, so art_table must still
    // hold the group at this position. Absent entries are not counted.
    int n = 0;
    for (int i = 0; i < top; ++i)
        if (art_table[i].status != ART_READ && is_present(i))
            ++n;
    group_table[selection_list[position]].unread_count = n;
}

int find_thread_after_rethread(int old_top, int article_number, int fallback) {
    // An unchanged article count is taken to mean that positions still hold, so the number is
    // looked up only after the table grew or shrank.
    if (top == old_top)
        return fallback;
    int article = find_article(article_number);
    int t = article >= 0 ? which_thread(article) : -1;
    if (t >= 0)
        return t;
    // The article is gone or not listed: stay near the old place, or on the last thread if the
    // list is now shorter. An empty list gives -1, which show_group_page corrects.
    return fallback < top_base ? fallback : top_base - 1;
}

void clear_tag_numbers_above(int n) {
    for (int t = 0; t < top_base; ++t)
        for (int i = thread_base[t]; i >= 0; i = next_in_chain(i))
            if (art_table[i].tag_order > n)
                --art_table[i].tag_order;
}

void show_group_title(bool clear_first) {
    if (visit_group < 0)
        return;
    group_rec &g = group_table[visit_group];
    int count = 0;
    // The A or U figure follows the display mode: unread articles of the listed threads, or all
    // present articles, less the killed ones when kill_level is above 0.
    if (g.attribute.show_only_unread) {
        for (int t = 0; t < top_base; ++t)
            count += thread_unread_count(t);
    } else {
        for (int i = 0; i < top; ++i)
            if (is_present(i) && !(art_table[i].killed && kill_level > 0))
                ++count;
    }
    // A group with 12 threads in unread-only mode could read "(12T 40A 3K 2H R)"; without
    // threading the T part drops out and the article count is marked U.
    const char *suffix = g.attribute.show_only_unread ? " R" : "";
    char title[PATH_LEN + 128];
    if (g.attribute.thread_arts && thread_articles)
        snprintf(title, sizeof title, "%s (%dT %dA %dK %dH%s)", g.name, top_base, count,
                 killed_count, hot_count, suffix);
    else
        snprintf(title, sizeof title, "%s (%dU %dK %dH%s)", g.name, count, killed_count,
                 hot_count, suffix);
    // Needed when the title is rewritten in place, as a shorter title would leave the end of the
    // old one behind; show_group_page has cleared the row already and passes false.
    if (clear_first) {
        move_cursor(0, 0);
        clear_to_eol();
    }
    show_title(title);
}

void format_index_line(int thread) {
    char *line = line_of(thread);
    int root = root_of(thread);
    if (line == nullptr || root < 0)
        return;
    // articles, unread, returning, selected, selected unread, selected returning
    int counts[6];
    char thread_mark = ' ';
    thread_stats(thread, counts, &thread_mark);
    const article_rec &r = art_table[root];
    char mark[16];
    // A tag number takes the place of the thread's mark. Both forms are three cells wide, so the
    // columns after them do not shift.
    if (r.tag_order != 0)
        snprintf(mark, sizeof mark, "%3d", r.tag_order);
    else
        snprintf(mark, sizeof mark, "  %c", thread_mark);
    int n;
    bool shown;
    // Unread-only mode counts unread and returning articles and shows the figure from 2 on;
    // otherwise it is the number of responses without the root, from 1 on. Five articles with two
    // unread show 2 in the first mode and 4 in the second.
    if (attributes().show_only_unread) {
        n = counts[1] + counts[2];
        shown = n >= 2;
    } else {
        n = counts[0] - 1;
        shown = n >= 1;
    }
    char count[16];
    if (shown)
        snprintf(count, sizeof count, "%-3d", n);
    else
        snprintf(count, sizeof count, "   ");
    char author[PATH_LEN];
    author_for_mode(author_mode, root, author);
    // Without an author the subject also takes the author's cells and the three of the separator,
    // so the row has the same length in every mode.
    int subject_col = author_mode == 0 ? subject_width + author_width + 3 : subject_width;
    int author_col = author_mode == 0 ? 0 : author_width;
    const char *separator = author_mode == 0 ? "" : "   ";
    const char *subject = r.subject != nullptr ? r.subject : "";
    char prefix[64];
    // Two blanks, four cells of number, three of mark, a blank and three of count: 13 cells, with
    // the mark from column 6 and the count from column 10. Marks-only rewrites rely on these
    // positions.
    snprintf(prefix, sizeof prefix, "  %4d%3s %s", thread + 1, mark, count);
    std::string row = prefix + fit_cells(subject, subject_col) + separator +
                      fit_cells(author, author_col);
    // columns - 1 cells at most: a row never wraps.
    row.resize(cut_to_cells(row, columns > 0 ? columns - 1 : 0));
    // The cut above limits screen cells, this call limits bytes; both are needed because one UTF-8
    // character can take several bytes for a single cell.
    copy_whole_chars(line, row.c_str(), screen_line_size());
}

void draw_index_line(int thread, bool full) {
    char *line = line_of(thread);
    if (line != nullptr)
        write_list_line(line, row_of(thread), full, 7);
}

void draw_index_arrow() {
    // Does nothing while index_point is off the page, which includes the negative LEVEL_ codes, so
    // commands may call it without checking.
    if (has_threads() && on_page(index_point))
        draw_list_arrow(index_point, row_of(index_point), draw_index_line);
}

void erase_index_arrow() {
    if (has_threads() && on_page(index_point))
        erase_list_arrow(index_point, row_of(index_point), draw_index_line);
}

void redraw_index_marks() {
    for (int t = first_thread_on_page; t < last_thread_on_page; ++t) {
        format_index_line(t);
        draw_index_line(t, false);
    }
    // Comes after the loop, which has just rewritten the cursor's row without its arrow.
    draw_index_arrow();
}

void show_group_page() {
    if (index_handlers_hook != nullptr)
        index_handlers_hook();
    move_cursor(0, 0);
    clear_to_eol();
    show_group_title(false);
    move_cursor(1, 0);
    clear_to_eol();
    // The upper limit is applied before the lower one so that an empty list ends at 0: top_base 0
    // gives -1 first, and the next test raises it.
    if (index_point >= top_base)
        index_point = top_base - 1;
    if (index_point < 0)
        index_point = 0;
    if (!has_threads()) {
        first_thread_on_page = last_thread_on_page = 0;
    } else {
        // Pages start at multiples of list_rows. With 20 rows and 53 threads, position 45 shows
        // threads 40 to 52: the start is 20 * 2 and the end 60 is cut to 53.
        first_thread_on_page = list_rows * (index_point / list_rows);
        last_thread_on_page = first_thread_on_page + list_rows;
        if (last_thread_on_page > top_base)
            last_thread_on_page = top_base;
    }
    if (draw_arrow) {
        move_cursor(2, 0);
        clear_to_eos();
    }
    // Each slot is refilled before it is drawn, because it may still hold the text of a thread
    // from another page.
    for (int t = first_thread_on_page; t < last_thread_on_page; ++t) {
        format_index_line(t);
        draw_index_line(t, true);
    }
    // Clears what a longer page left below the last row. The 2 skips the title and the blank line.
    move_cursor(last_thread_on_page - first_thread_on_page + 2, 0);
    clear_to_eos();
    if (show_mini_menu_hook != nullptr && beginner_level)
        show_mini_menu_hook(INDEX_LEVEL);
    fflush(stdout);
    if (!has_threads()) {
        center_message("*** No Articles ***");
        return;
    }
    if (last_thread_on_page == top_base)
        center_message("*** End of Articles ***");
    draw_index_arrow();
}

// Runs one visit from loading to saving. The outcome is left in index_point, current_group and
// start_at_unread, since the function returns nothing; an unknown group name returns before any of
// them is touched.
void group_index_level(const char *name) {
    int group = find_group(name);
    if (group < 0)
        return;
    visit_group = group;
    // Remembered now because commands change current_group before the visit ends, while
    // leave_group must count the group that was entered.
    visit_position = current_group;
    group_rec &g = group_table[group];
    g.attribute.entered_this_run = 1;
    author_mode = static_cast<int>(g.attribute.show_author);
    copy_text(current_group_name, name, sizeof current_group_name);
    tag_count = 0;
    copy_text(group_spool_path, group_path(name), sizeof group_spool_path);
    last_read_article = previous_read_article = -1;
    unselected_hidden = false;
    killed_count = hot_count = 0;
    // A visit ends with this flag set, so without the reset the next one would leave its loop
    // before reading a key.
    leaving = false;

    // If loading fails, leave_group is not run, so the group's line in the newsrc is not
    // rewritten.
    if (!load_group(current_group_name, group_spool_path))
        return;

    if (top_base == 0) {
        index_point = 0;
    } else if (start_at_unread) {
        // The last thread is the default; the loop replaces it with the first thread that has
        // unread articles, if there is one.
        index_point = top_base - 1;
        for (int t = 0; t < top_base; ++t)
            if (thread_unread_count(t) > 0) {
                index_point = t;
                break;
            }
    } else {
        index_point = top_base - 1;
    }
    // Must precede the first page, whose rows are cut to these widths, and must follow the setting
    // of author_mode above.
    update_index_widths(columns);
    move_cursor(2, 0);
    clear_to_eos();
    show_group_page();

    while (!leaving) {
        // Switched on again before each key is read; leave_group switches it off.
        set_xterm_mouse(true);
        index_command(read_char());
    }
    leave_group();
}
