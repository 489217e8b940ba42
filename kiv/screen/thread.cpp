// Threads as the reader walks them, and the page that lists one thread.
//
// The reading order of a group is thread 0 from its root along thread_next,
// then thread 1, and so on; every "next" and "previous" of the index page,
// the pager and the searches is defined here.  The walks keep the thread
// they are in instead of looking it up again at each step, so that going
// through a large group stays linear.
//
// The thread page shows one row per article of a thread with its position,
// mark or tag, line count and author (or, for a multi-part posting, its
// subject), and works on the articles' marks in art_table directly.  A
// thread threaded by References is drawn as a tree (thread_tree.cpp), a
// reply's subject shown where it is not its parent's.

#include "screen/thread.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/process.h"
#include "core/settings.h"
#include "core/runmode.h"
#include "core/tables.h"
#include "core/textwidth.h"
#include "core/util.h"
#include "core/options.h"
#include "screen/group.h"
#include "screen/page.h"
#include "screen/listpage.h"
#include "screen/prompt.h"
#include "screen/select.h"
#include "screen/terminal.h"
#include "screen/thread_tree.h"

/* Thread level state */
int thread_respnum = -1;
// Index into thread_base of the listed thread; -1 when find_thread did not find the root given to
// thread_level.
int thread_index = -1;
// Rows of the thread, root included: one more than num_of_responses returns.
int thread_count = 0;
// Position within the thread, with 0 for the root. thread_level may leave it equal to
// thread_count, which show_thread_page pulls back to the last article.
int thread_cursor = 0;
int first_thread_on_screen = 0;
// One past the last position shown, so the visible rows are the half-open range from
// first_thread_on_screen up to this value.
int last_thread_on_screen = 0;
// Chosen once for each run of thread_level. When true, the title carries the subject and the rows
// give their text columns to the author.
bool subject_in_title = false;

// Called at the start of each show_thread_page when set; null means there is nothing to call.
void (*thread_handlers_hook)() = nullptr;

namespace {

const char *const module_name = "thread.c";

bool valid_article(int i) { return i >= 0 && i < top; }

// The next article of a chain; -1 (or ART_ABSENT) ends it.
int chain_next(int i) {
    // A link outside 0 to top - 1 is taken as the end, so callers have one value, -1, to test for.
    int next = art_table[i].thread_next;
    return valid_article(next) ? next : -1;
}

// Gives -1 for a thread number out of range, which lets callers pass t + 1 after the last thread
// and get "no article" back without a check of their own.
int root_of(int thread) {
    return thread >= 0 && thread < top_base && valid_article(thread_base[thread])
               ? thread_base[thread]
               : -1;
}

int last_of(int thread) {
    int i = root_of(thread);
    int steps = 0;
    // The step count bounds the walk by the number of articles, so links that form a loop cannot
    // hang it.
    while (i >= 0 && chain_next(i) >= 0 && ++steps <= top)
        i = chain_next(i);
    return i;
}

// The thread holding article, without a message; -1 when none does.
int find_thread(int article) {
    if (!valid_article(article))
        return -1;
    // Threads have no back link from article to thread, so this searches the chains from thread 0
    // on. The cost grows with the articles passed, which is why walks keep their thread number.
    for (int t = 0; t < top_base; ++t) {
        int steps = 0;
        for (int i = root_of(t); i >= 0 && steps <= top; i = chain_next(i), ++steps)
            if (i == article)
                return t;
    }
    return -1;
}

// Calls visit for the articles of a thread in order, as many as
// chain_of lists: counting and marking walk the chain without a copy.
template <typename Visit>
void for_each_in_chain(int thread, Visit visit) {
    int steps = 0;
    // The link is read after visit returns, so a visitor may change status or marks, but changing
    // thread_next would change the rest of the walk.
    for (int i = root_of(thread); i >= 0 && steps <= top; i = chain_next(i), ++steps)
        visit(i);
}

// The articles of a thread in order.
std::vector<int> chain_of(int thread) {
    std::vector<int> chain;
    for_each_in_chain(thread, [&](int i) { chain.push_back(i); });
    return chain;
}

// thread_next does double duty: besides the link it holds the ART_ABSENT marker, so an absent
// article has no successor.
bool is_present(int i) { return art_table[i].thread_next != ART_ABSENT; }

// The test next_unread uses: articles set to return count as well as unread ones, but absent
// articles do not.
bool counts_as_unread(int i) {
    return (art_table[i].status == ART_UNREAD || art_table[i].status == ART_WILL_RETURN) &&
           is_present(i);
}

}  // namespace

/* Navigation */

int which_thread(int article) {
    int t = find_thread(article);
    if (t < 0) {
        char number[32];
        snprintf(number, sizeof number, "%d", article);
        error_message("Can't find base article %s", number);
    }
    return t;
}

int which_response(int article) {
    // which_thread reports an unknown article itself. Should report_assertion return, the walk
    // below starts from -1 and the result is 0.
    int t = which_thread(article);
    if (!(t >= 0))
        report_assertion(module_name, __LINE__, "i >= 0");
    int position = 0;
    for (int i = root_of(t); i >= 0 && i != article; i = chain_next(i))
        ++position;
    return position;
}

// Counts the replies, not the root: a chain of four articles gives 3. A lone root and an empty
// chain both give 0.
int num_of_responses(int thread) {
    if (!(thread < top_base))
        report_assertion(module_name, __LINE__, "n < top_base");
    if (thread < 0)
        return 0;
    // An absent article (thread_next ART_ABSENT) is the last of its chain:
    // it is counted, and the walk ends there.
    int count = 0;
    // No article has a negative index, so the first comparison with oldi cannot fail. From then on
    // the assertion catches an article linked to itself.
    int oldi = -3;
    for (int i = thread_base[thread]; valid_article(i) && count <= top;
         oldi = i, i = art_table[i].thread_next) {
        if (!(i != oldi))
            report_assertion(module_name, __LINE__, "i != oldi");
        ++count;
    }
    return count > 0 ? count - 1 : 0;
}

// Position 0 is the root. An n past the end stops at the last article: in a chain of three, n = 7
// gives the article at position 2. The result is -1 only when the thread has no valid root.
int choose_response(int thread, int n) {
    int i = root_of(thread);
    for (int k = 0; i >= 0 && k < n && chain_next(i) >= 0; ++k)
        i = chain_next(i);
    return i;
}

int next_response(int article) {
    if (!valid_article(article))
        return -1;
    // The common case inside a chain needs no thread lookup; only the last article of a thread
    // pays for the search, to reach the root of the next one.
    if (chain_next(article) >= 0)
        return chain_next(article);
    int t = which_thread(article);
    return t >= 0 ? root_of(t + 1) : -1;
}

int next_thread(int article) {
    if (!valid_article(article))
        return -1;
    int t = which_thread(article);
    return t >= 0 ? root_of(t + 1) : -1;
}

int prev_response(int article) {
    if (!valid_article(article))
        return -1;
    int t = which_thread(article);
    if (t < 0)
        return -1;
    // Chains link forward only, so the predecessor is found by walking from the root. Before a
    // root comes the last article of the previous thread, and before thread 0 nothing.
    int root = root_of(t);
    if (article == root)
        return t > 0 ? last_of(t - 1) : -1;
    for (int i = root; i >= 0; i = chain_next(i))
        if (chain_next(i) == article)
            return i;
    return -1;
}

// The search begins with the article itself, runs to the end of the group, then wraps to thread 0.
// Callers that want a later article must pass the one after the current.
int next_unread(int article) {
    if (!valid_article(article))
        return -1;
    int start_thread = which_thread(article);
    if (start_thread < 0)
        return -1;
    // From the article to the end of the group.
    for (int t = start_thread, i = article; t < top_base; i = root_of(++t)) {
        for (; i >= 0; i = chain_next(i))
            if (counts_as_unread(i))
                return i;
    }
    // From the first article up to the starting one.
    for (int t = 0; t <= start_thread; ++t) {
        for (int i = root_of(t); i >= 0; i = chain_next(i)) {
            // The first loop has already tested this article and those after it, so meeting it
            // again means the whole group has been searched.
            if (i == article)
                return -1;
            if (counts_as_unread(i))
                return i;
        }
    }
    return -1;
}

// Searches backwards beginning with the article itself, and does not wrap at the start of the
// group. Only ART_UNREAD stops it; an article set to return is passed over.
int prev_unread(int article) {
    if (!valid_article(article))
        return -1;
    int t = which_thread(article);
    if (t < 0)
        return -1;
    for (; t >= 0; --t) {
        // With forward links only, the chain is copied into a vector so that it can be read from
        // its end.
        std::vector<int> chain = chain_of(t);
        size_t k = chain.size();
        if (chain.empty())
            continue;
        // True for the starting thread only. An article at index 2 sets k to 3, so the loop below
        // tests 2, 1 and 0. Setting article to -1 then makes earlier threads start from their last
        // article.
        if (article >= 0) {
            for (k = 0; k < chain.size() && chain[k] != article; ++k) {
            }
            k = k < chain.size() ? k + 1 : chain.size();
            article = -1;
        }
        while (k-- > 0) {
            int i = chain[k];
            if (art_table[i].status == ART_UNREAD && is_present(i))
                return i;
        }
    }
    return -1;
}

// Counts whatever is not ART_READ, so articles set to return and absent ones are included, unlike
// in counts_as_unread.
int thread_unread_count(int thread) {
    int n = 0;
    for_each_in_chain(thread, [&](int i) {
        if (art_table[i].status != ART_READ)
            ++n;
    });
    return n;
}

// Fills six counts: all articles, unread, set to return, selected, selected and unread, selected
// and set to return. A read article, an unread one and a selected unread one give 3, 2, 0, 1, 1,
// 0. Returns the first count.
int thread_stats(int thread, int *counts, char *mark) {
    int c[6] = {0, 0, 0, 0, 0, 0};
    for_each_in_chain(thread, [&](int i) {
        const article_rec &a = art_table[i];
        ++c[0];
        if (a.status == ART_UNREAD)
            ++c[1];
        else if (a.status == ART_WILL_RETURN)
            ++c[2];
        if (a.selected) {
            ++c[3];
            if (a.status == ART_UNREAD)
                ++c[4];
            else if (a.status == ART_WILL_RETURN)
                ++c[5];
        }
    });
    // Either output may be null when the caller does not need it; otherwise counts must have room
    // for six ints.
    if (counts != nullptr)
        memcpy(counts, c, sizeof c);
    if (mark != nullptr) {
        // The strongest state wins: one selected unread article gives the whole thread the hot
        // mark, then plain unread, then set to return.
        if (c[4] > 0)
            *mark = hot_art_mark;
        else if (c[1] > 0)
            *mark = unread_art_mark;
        else if (c[2] > 0)
            *mark = return_art_mark;
        else
            *mark = ' ';
    }
    return c[0];
}

/* The thread page */

namespace {

// Pages start at multiples of list_rows, so the remainder is the row within the page, and 2 skips
// the rows above the list. With 20 list rows, position 23 is drawn on row 5.
int row_of(int position) { return (list_rows > 0 ? position % list_rows : 0) + 2; }

// The stored text of a row, shared by all pages: positions a whole page apart use the same slot.
// Null when there is no slot, which format_thread_line and draw_thread_line check for.
char *line_of(int position) {
    int slot = list_rows > 0 ? position % list_rows : 0;
    if (screen_lines == nullptr || slot < 0 || slot >= screen_lines_count)
        return nullptr;
    return screen_lines[slot];
}

bool on_screen(int position) {
    return position >= first_thread_on_screen && position < last_thread_on_screen;
}

// Walks from the root for each call, so a loop over many rows does better to follow the chain, as
// show_thread_page does.
int article_at(int position) {
    return position == 0 ? thread_respnum : choose_response(thread_index, position);
}

// Control bytes of a text taken from an article become spaces.
void mini_menu() {
    if (beginner_level && show_mini_menu_hook != nullptr)
        show_mini_menu_hook(THREAD_LEVEL);
}

void move_to(int position) {
    if (thread_count <= 0)
        return;
    // Must come before the cursor changes, because erase_thread_arrow finds the row to restore
    // from thread_cursor.
    erase_thread_arrow();
    thread_cursor = position;
    if (on_screen(position))
        draw_thread_arrow();
    else
        show_thread_page();
}

// Wraps from the last article to the root, and move_up wraps the other way; step_down below does
// not wrap.
void move_down() { move_to(thread_cursor + 1 >= thread_count ? 0 : thread_cursor + 1); }

void move_up() { move_to(thread_cursor <= 0 ? thread_count - 1 : thread_cursor - 1); }

void page_down() {
    // Paging on from the last article goes back to the root; page_up from the root goes to the
    // last article in the same way.
    if (thread_cursor >= thread_count - 1) {
        move_to(0);
        return;
    }
    move_to(page_down_target(thread_cursor, thread_count));
}

void page_up() {
    clear_message();
    if (thread_cursor <= 0) {
        move_to(thread_count - 1);
        return;
    }
    move_to(page_up_target(thread_cursor));
}

// Rewrites the marks of the row at position.
void update_row(int position) {
    if (!on_screen(position))
        return;
    // The stored text has to be rebuilt first, since the drawing functions write what is in
    // screen_lines and do not look at the article.
    format_thread_line(position, article_at(position));
    if (position == thread_cursor)
        draw_thread_arrow();
    else
        draw_thread_line(position, false);
}

// After a command on the cursor's article: down one row, or only the
// marking on the last article.
void step_down() {
    if (thread_cursor + 1 < thread_count)
        move_to(thread_cursor + 1);
    else
        draw_thread_arrow();
}

void set_status_unread(int article) {
    article_rec &a = art_table[article];
    // Counts a selected article only when it goes from read to unread, so marking it unread a
    // second time leaves hot_count unchanged.
    if (a.status == ART_READ && a.selected)
        ++hot_count;
    a.status = ART_UNREAD;
}

// The result of a thread level run that ends.
enum { STAY = -100 };

// Opens the article at the cursor (or the first unread from there, for Tab)
// in the pager and acts on its answer.
int read_from_cursor(const char *group_name, const char *group_dir, bool next_unread_only) {
    for (;;) {
        int article = article_at(thread_cursor);
        if (next_unread_only) {
            // A global that thread_level also reads, to place its cursor on the first unread
            // article.
            start_at_unread = true;
            while (article >= 0 && art_table[article].status != ART_UNREAD)
                article = chain_next(article);
            if (article < 0) {
                // Nothing unread below the cursor: stay on the thread page.
                info_message("No next unread article");
                return STAY;
            }
        }
        // The pager gets the address of a copy, so thread_cursor changes only when the answer
        // shows that the reader is still in this thread.
        int position = thread_cursor;
        int result = show_article(article, group_name, group_dir, &position);
        if (result == LEVEL_UNAVAILABLE) {
            if (next_unread_only)
                continue;   // the pager marked it read: try the next one
            redraw_thread_marks();   // keeps the pager's message in view
            return STAY;
        }
        // The answer names a thread. If it is the listed one, the level goes on at the position
        // the pager left.
        if (result == thread_index) {
            thread_cursor = position;
            show_thread_page();
            return STAY;
        }
        // An answer for another thread becomes the index page's position, and this level ends with
        // 1; LEVEL_QUIT is passed up as it is.
        index_point = result;
        return result == LEVEL_QUIT ? LEVEL_QUIT : 1;
    }
}

int read_by_number(int first_digit) {
    if (thread_count <= 1) {
        info_message("No responses");
        return STAY;
    }
    int n = prompt_num(first_digit, "Read article> ");
    if (n < 0)
        return STAY;
    // Numbers past the end mean the last article: with five articles, 9 becomes 4. The cursor
    // moves there without opening the article.
    if (n > thread_count - 1)
        n = thread_count - 1;
    move_to(n);
    return STAY;
}

void flip_selection(bool set_only) {
    article_rec &a = art_table[article_at(thread_cursor)];
    // The '*' key passes set_only and selects however often it is pressed; '.' flips the current
    // state.
    a.selected = set_only ? 1 : !a.selected;
    update_row(thread_cursor);
    step_down();
}

// Button 0 just moves the cursor, 1 goes on to open the next unread article from there and 2 opens
// the one clicked. A negative position leaves *result as the caller set it.
void mouse_report(const char *group_name, const char *group_dir, int *result) {
    int position =
        mouse_list_entry(first_thread_on_screen, last_thread_on_screen, page_up, page_down);
    if (position < 0)
        return;
    move_to(position);
    if (mouse_button == 1)
        *result = read_from_cursor(group_name, group_dir, true);
    else if (mouse_button == 2)
        *result = read_from_cursor(group_name, group_dir, false);
}

void mark_thread_read() {
    for (int i : chain_of(thread_index)) {
        if (art_table[i].status != ART_READ) {
            // The hook runs before the status changes, so it still sees the article as not read.
            // Articles already read are skipped and do not reach it.
            if (mark_xref_read_hook != nullptr)
                mark_xref_read_hook(i);
            art_table[i].status = ART_READ;
        }
    }
}

void redraw_all() {
    clear_screen();
    set_xterm_mouse(false);
    show_thread_page();
}

/* The level's commands, one small handler each: STAY, or the level's
   result.  The group being read is set by thread_command for them. */
const char *command_group_name = "";
// Handlers receive only a key, so the group travels through these two pointers. They are borrowed,
// not copied, and set again before each handler runs.
const char *command_group_dir = "";

int read_key(int) { return read_from_cursor(command_group_name, command_group_dir, false); }
int next_unread_key(int) { return read_from_cursor(command_group_name, command_group_dir, true); }
int number_key(int key) { return read_by_number(key); }
int down_key(int) { move_down(); return STAY; }
int up_key(int) { move_up(); return STAY; }
int page_down_key(int) { page_down(); return STAY; }
int page_up_key(int) { page_up(); return STAY; }
int first_key(int) { move_to(0); return STAY; }
int last_key(int) { move_to(thread_count - 1); return STAY; }
int mouse_key(int) {
    int result = STAY;
    mouse_report(command_group_name, command_group_dir, &result);
    return result;
}
int select_key(int key) { flip_selection(key == '*'); return STAY; }
int flip_all_key(int) {
    // Covers the whole thread, including rows on other pages; the redraw afterwards touches just
    // the visible ones.
    for (int i : chain_of(thread_index))
        art_table[i].selected = !art_table[i].selected;
    redraw_thread_marks();
    return STAY;
}
int deselect_all_key(int) {
    for (int i : chain_of(thread_index))
        art_table[i].selected = 0;
    redraw_thread_marks();
    return STAY;
}
int unread_key(int) {
    set_status_unread(article_at(thread_cursor));
    update_row(thread_cursor);
    info_message("Article marked as unread");
    return STAY;
}
int thread_unread_key(int) {
    for (int i : chain_of(thread_index))
        set_status_unread(i);
    redraw_thread_marks();
    info_message("Thread marked as unread");
    return STAY;
}
int tag_key(int) {
    toggle_article_tag(article_at(thread_cursor));
    update_row(thread_cursor);
    step_down();
    return STAY;
}
int catch_up_key(int) {
    // The question is asked only with confirm_action set, and a refusal keeps the level open. The
    // K command goes straight to the marking.
    if (confirm_action && !prompt_yn(last_row, "Mark thread as read? (y/n): ", 'y'))
        return STAY;
    mark_thread_read();
    return 1;
}
int mark_read_key(int) {
    mark_thread_read();
    return 1;
}
int author_key(int) {
    // With the subject in the title the rows show the author whatever author_mode says, so there
    // is nothing to switch.
    if (subject_in_title)
        return STAY;
    int attribute = current_group < selection_count
                        ? group_table[selection_list[current_group]].attribute.show_author
                        : 0;
    // A group with its own setting flips between that and 0: with 2, the mode goes 0, 2, 0.
    // Without one, it steps through 0, 1, 2, 3 and back to 0.
    if (attribute != 0)
        author_mode = author_mode == 0 ? attribute : 0;
    else
        author_mode = (author_mode + 1) % 4;
    // Has to precede the redraw, because format_thread_line lays out its columns from
    // subject_width and author_width.
    update_index_widths(columns);
    show_thread_page();
    return STAY;
}
int return_key(int) { return 1; }
// Q, and the end of input (the terminal went away: leave as if asked to).
int quit_key(int) { return LEVEL_QUIT; }
int help_key(int) {
    if (help_page_hook == nullptr) {
        info_message(bad_command);
    } else {
        help_page_hook(THREAD_LEVEL);
        show_thread_page();
    }
    return STAY;
}
int mini_menu_key(int) {
    toggle_mini_help(THREAD_LEVEL);
    show_thread_page();
    return STAY;
}
int inverse_key(int) {
    // The arrow is erased while the old display mode still holds, before the toggle changes how
    // rows are drawn.
    erase_thread_arrow();
    toggle_inverse_video();
    show_thread_page();
    return STAY;
}
int bug_report_key(int) {
    if (bug_report_hook == nullptr) {
        info_message(bad_command);
    } else {
        bug_report_hook();
        clear_screen();
        show_thread_page();
    }
    return STAY;
}
int version_key(int) {
    info_message(version_line);
    return STAY;
}
int redraw_key(int) {
    redraw_all();
    return STAY;
}

}  // namespace

// In the order of the level's help page; unlisted keys follow the line they belong to.
const key_result_command thread_keys[] = {
    {'0', "0        Goto the base article in current thread\r\n", number_key},
    {'4', "4$       Goto response 4 ($=goto last response) in current thread\r\n", number_key},
    {'$', nullptr, last_key},
    {'1', nullptr, number_key}, {'2', nullptr, number_key}, {'3', nullptr, number_key},
    {'5', nullptr, number_key}, {'6', nullptr, number_key}, {'7', nullptr, number_key},
    {'8', nullptr, number_key}, {'9', nullptr, number_key},
    {ctrl('D'), "^D^U     Down (^U=up) a page\r\n", page_down_key},
    {ctrl('U'), nullptr, page_up_key},
    {ctrl('F'), "^F^B     Down (^B=up) a page\r\n", page_down_key},
    {ctrl('B'), nullptr, page_up_key},
    {ctrl('L'), "^L       Redraw page\r\n", redraw_key},
    {ctrl('R'), nullptr, redraw_key},
    {ctrl('W'), nullptr, redraw_key},
    {'\r', "<CR>     Read current response\r\n", read_key},
    {'\n', nullptr, read_key},
    {'\t', "<TAB>    Goto next unread article\r\n", next_unread_key},
    {'b', "b<SPACE> Back (<SPACE>=forward) a page\r\n", page_up_key},
    {' ', nullptr, page_down_key},
    {'d', "d        Toggle display of subject or subject & author\r\n", author_key},
    {'h', "hH       Command help (H=toggle mini help menu)\r\n", help_key},
    {'H', nullptr, mini_menu_key},
    {'I', "I        Toggle inverse video\r\n", inverse_key},
    {'j', "jk       Down (k=up) a line\r\n", down_key},
    {'k', nullptr, up_key},
    {ctrl('N'), nullptr, down_key},
    {ctrl('P'), nullptr, up_key},
    {'c', "cK       Mark thread as read & return to previous level\r\n", catch_up_key},
    {'K', nullptr, mark_read_key},
    {'q', "q        Return to previous level\r\n", return_key},
    {KEY_LEFT, nullptr, return_key},
    {'Q', "Q        Quit\r\n", quit_key},
    {-1, nullptr, quit_key},
    {'R', bug_report_help_line, bug_report_key},
    {'t', "t        Tag current article for crossposting/mailing/piping/printing/saving\r\n", tag_key},
    {'v', "v        Show version information\r\n", version_key},
    {'z', "zZ       Mark article (Z=thread) as unread\r\n", unread_key},
    {'Z', nullptr, thread_unread_key},
    // The selection commands, which the help page does not list.
    {'*', nullptr, select_key},
    {'.', nullptr, select_key},
    {'@', nullptr, flip_all_key},
    {'~', nullptr, deselect_all_key},
    {KEY_HOME, nullptr, first_key},
    {KEY_MOUSE, nullptr, mouse_key},
};
// Taken from the table itself, so a new entry needs no other change. The entry with key -1 is no
// end marker: it handles the end of input reported by read_char.
const size_t thread_key_count = sizeof thread_keys / sizeof thread_keys[0];

namespace {

// One key of the level: STAY, or the level's result.
int thread_command(int key, const char *group_name, const char *group_dir) {
    // Cursor, paging and mouse keys arrive as several bytes starting with ESC; they must be
    // decoded to one key code before the table lookup.
    if (key == ESC)
        key = read_escape_key();
    const key_result_command *entry = find_key(thread_keys, thread_key_count, key);
    if (entry == nullptr) {
        info_message(bad_command);
        return STAY;
    }
    command_group_name = group_name;
    command_group_dir = group_dir;
    return entry->handler(key);
}

}  // namespace

namespace {

// The widest tree in front of a row: a third of its text columns.
int tree_width_limit(int subject_col, int author_col) {
    // Measures whichever column carries the row's main text. An author column of 57 cells allows a
    // tree 19 wide, a subject column of 37 allows 12.
    int text = subject_in_title ? author_col : subject_col;
    return text / 3;
}

}  // namespace

// Builds the row's text in screen_lines and draws nothing; draw_thread_line puts it on the screen.
void format_thread_line(int position, int article) {
    char *line = line_of(position);
    if (line == nullptr || !valid_article(article))
        return;
    const article_rec &a = art_table[article];
    char mark[16];
    // A tag number takes the place of the status mark. Both are formatted three wide, so the
    // columns after them stay aligned.
    if (a.tag_order != 0) {
        snprintf(mark, sizeof mark, "%3d", a.tag_order);
    } else {
        char c = ' ';
        if (a.status == ART_UNREAD)
            c = a.selected ? hot_art_mark : unread_art_mark;
        else if (a.status == ART_WILL_RETURN)
            c = return_art_mark;
        snprintf(mark, sizeof mark, "  %c", c);
    }
    char lines[16];
    if (a.lines == -1)
        snprintf(lines, sizeof lines, "   ?");
    else
        snprintf(lines, sizeof lines, "%4d", a.lines);

    // Without the drawn arrow the text gets extra cells. For widths 40 and 20 and d = 1, the
    // author gets 57 when the subject is in the title; otherwise the split is 37 and 17 with
    // authors shown, or 57 for the subject alone.
    int d = draw_arrow ? 0 : 1;
    int subject_col, author_col;
    const char *separator = "";
    if (subject_in_title) {
        subject_col = 0;
        author_col = subject_width + author_width - 8 + 5 * d;
    } else if (author_mode != 0) {
        subject_col = subject_width - 5 + 2 * d;
        separator = "   ";
        author_col = author_width - 3;
    } else {
        subject_col = subject_width + author_width - 5 + 2 * d;
        author_col = 0;
    }
    // On a narrow screen the subtractions can go below zero; a negative width would also spoil the
    // buffer size computed from it below.
    if (subject_col < 0)
        subject_col = 0;
    if (author_col < 0)
        author_col = 0;
    char author[PATH_LEN];
    author[0] = '\0';
    if (author_col > 0)
        author_text(1, article, author);
    // Filtering also keeps the control bytes LINE_DRAWING_ON and LINE_DRAWING_OFF out of article
    // text, where they would switch the terminal to line drawing.
    std::string subject = filter_control_chars(subject_col > 0 && a.subject ? a.subject : "");
    std::string who = filter_control_chars(author);

    // Sized in advance because snprintf writes straight into the string; the 64 leaves room for
    // the numbers in front. Each branch then shrinks it to the length written.
    std::string row(static_cast<size_t>(columns) + 64 + subject_col + author_col, '\0');
    tree_row tree = thread_tree_row(thread_respnum, position, tree_width_limit(subject_col, author_col));
    int n;
    if (tree.in_tree) {
        if (subject_in_title && subject.empty() && a.subject)
            subject = filter_control_chars(a.subject);   // a reply's new subject, beside its author
        std::string text = tree_row_text(tree, subject_in_title, subject, who, subject_col,
                                         separator, author_col);
        n = snprintf(&row[0], row.size(), "  %4d%3s  [%s]  ", position, mark, lines);
        row.resize(n > 0 ? static_cast<size_t>(n) : 0);
        row += text;
        n = static_cast<int>(row.size());
    } else {
        n = snprintf(&row[0], row.size(), "  %4d%3s  [%s]  ", position, mark, lines);
        row.resize(n > 0 ? static_cast<size_t>(n) : 0);
        row += fit_cells(subject, subject_col) + separator + fit_cells(who, author_col);
        // The limit is in screen cells, not bytes, so a row with multi-byte characters is cut
        // where it fills the screen width.
        row.resize(cut_to_cells(row, columns > 0 ? columns : 0));
        n = static_cast<int>(row.size());
    }
    row.resize(n > 0 ? static_cast<size_t>(n) : 0);
    // The copy is bounded by the size of a screen_lines slot and does not leave part of a
    // character at the end.
    copy_whole_chars(line, row.c_str(), screen_line_size());
}

// Draws the text stored by the last format_thread_line for this slot. It is also the callback by
// which the arrow functions redraw a row.
void draw_thread_line(int position, bool full) {
    char *line = line_of(position);
    if (line != nullptr)
        write_list_line(line, row_of(position), full, 3);
}

void redraw_thread_marks() {
    for (int p = first_thread_on_screen; p < last_thread_on_screen; ++p) {
        format_thread_line(p, article_at(p));
        draw_thread_line(p, false);
    }
    // Drawn last, since the loop has just redrawn the cursor's row without its marking.
    draw_thread_arrow();
}

void draw_thread_arrow() {
    if (thread_count > 0 && on_screen(thread_cursor))
        draw_list_arrow(thread_cursor, row_of(thread_cursor), draw_thread_line);
}

void erase_thread_arrow() {
    if (thread_count > 0 && on_screen(thread_cursor))
        erase_list_arrow(thread_cursor, row_of(thread_cursor), draw_thread_line);
}

void toggle_article_tag(int article) {
    article_rec &a = art_table[article];
    if (a.tag_order != 0) {
        a.tag_order = 0;
        info_message("Untagged article");
    } else {
        // Numbers give the order of tagging and are not reused here: tag two articles, untag the
        // first and tag a third, and the numbers in use are 2 and 3.
        a.tag_order = ++tag_count;
        info_message("Tagged article");
    }
}

void show_thread_page() {
    if (thread_handlers_hook != nullptr)
        thread_handlers_hook();
    clear_screen();
    char title[PATH_LEN + 64];
    if (subject_in_title) {
        std::string subject = valid_article(thread_respnum) && art_table[thread_respnum].subject
                                  ? art_table[thread_respnum].subject
                                  : "";
        std::string shown = terminal_text(subject);
        // Keeps 23 cells of the line free for the rest of the title; on a screen narrower than
        // that the subject is cut to nothing.
        shown.resize(cut_to_cells(shown, columns - 23 > 0 ? columns - 23 : 0));
        snprintf(title, sizeof title, "Thread (%s)", shown.c_str());
    } else {
        snprintf(title, sizeof title, "List Thread (%d of %d)", index_point + 1, top_base);
    }
    show_title(title);

    // Also serves thread_level, which sets the cursor to thread_count to mean the last article. In
    // an empty thread this gives -1, which the next test raises to 0.
    if (thread_cursor > thread_count - 1)
        thread_cursor = thread_count - 1;
    if (thread_cursor < 0)
        thread_cursor = 0;
    int rows = list_rows > 0 ? list_rows : 1;
    // Rounds the cursor down to the start of its page: with 20 rows and the cursor at 45 the page
    // starts at 40. A thread of 50 articles then ends the page at 50 instead of 60.
    first_thread_on_screen = rows * (thread_cursor / rows);
    last_thread_on_screen = first_thread_on_screen + rows;
    if (last_thread_on_screen > thread_count)
        last_thread_on_screen = thread_count;

    int article = choose_response(thread_index, first_thread_on_screen);
    if (!(first_thread_on_screen != 0 || article == thread_respnum))
        report_assertion(module_name, __LINE__,
                         "first_thread_on_screen != 0 || index == thread_respnum");
    for (int p = first_thread_on_screen; p < last_thread_on_screen && article >= 0; ++p) {
        format_thread_line(p, article);
        draw_thread_line(p, true);
        // Following the chain saves a walk from the root for each row. After the thread's last
        // article this would move into the next thread, but the position limit ends the loop
        // first.
        article = next_response(article);
    }
    // The first row below the list, using the same offset of 2 as row_of, so clearing from here
    // leaves the rows just drawn.
    move_cursor(last_thread_on_screen - first_thread_on_screen + 2, 0);
    clear_to_eos();
    mini_menu();
    if (last_thread_on_screen >= thread_count)
        center_message("*** End of Thread ***");
    draw_thread_arrow();
}

// Runs the page until a command returns something other than STAY. Returns 0 when there is nothing
// to list, LEVEL_QUIT to leave the reader, and 1 to go back to the previous level.
int thread_level(int root, const char *group_name, const char *group_dir) {
    group_name = group_name ? group_name : "";
    group_dir = group_dir ? group_dir : "";
    thread_respnum = root;
    // Uses the silent search, so an unknown root leads to the message below and not to an error as
    // well.
    thread_index = find_thread(root);
    thread_count = thread_index >= 0 ? num_of_responses(thread_index) + 1 : 0;
    if (thread_count <= 0) {
        info_message("No responses to list in current thread");
        return 0;
    }
    subject_in_title = art_table[root].archive == nullptr;
    // One past the end, which show_thread_page turns into the last article; it stays so unless an
    // unread article is found below.
    thread_cursor = thread_count;
    if (start_at_unread && thread_unread_count(thread_index) > 0) {
        int position = 0;
        for (int i = root; i >= 0; i = chain_next(i), ++position) {
            if (art_table[i].status != ART_UNREAD)
                continue;
            // An absent article cannot be opened, so it is marked read. It is also the last of its
            // chain, so there is nothing further to search and the cursor stays at the end.
            if (art_table[i].thread_next == ART_ABSENT)
                art_table[i].status = ART_READ;
            else
                thread_cursor = position;
            break;
        }
    }
    if (thread_cursor < 0)
        thread_cursor = 0;
    show_thread_page();

    int result = STAY;
    while (result == STAY)
        result = thread_command(read_char(), group_name, group_dir);
    // Mouse reporting is switched off and the list area cleared on the way out, whatever the
    // result.
    set_xterm_mouse(false);
    move_cursor(2, 0);
    clear_to_eos();
    return result;
}
