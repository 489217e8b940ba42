// Help pages and mini menus.
//
// Every level's help page is drawn from the level's own key table, so a
// key and its help line cannot disagree: the lines with help text, in the
// table's order.  The viewer pages through them (or through the
// posted-articles history) in pages of the list rows plus the mini menu's
// four, wrapping at either end.

#include "screen/help.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/options.h"
#include "core/signals.h"
#include "core/tables.h"
#include "screen/group.h"
#include "screen/listpage.h"
#include "screen/page.h"
#include "screen/select.h"
#include "screen/spooldir.h"
#include "screen/terminal.h"
#include "screen/thread.h"

// Pages a null-terminated list of text lines on a cleared screen, and draws the short key menus
// shown at beginner level. A help request picks the lines and title built for its level and hands
// them to the viewer loop, which turns each key into a page action. The loop and the redraw
// handler share the shown_* state, the page size and the page number, so that state has to be set
// before a page is drawn. Page numbers count from 1.
int info_page = 1;
int info_page_count = 1;

namespace {

/* What the viewer shows, kept for its resize and suspend redraw */
const char *const *shown_lines = nullptr;
// 0 writes each line exactly as stored, so it must bring its own line end; any other mode cuts the
// line to the screen width and adds the line end.
int shown_mode = 0;
// Used as a printf format, so it needs two %d: the page, then the page count.
const char *shown_title = "";
int shown_count = 0;
int page_size = 0;

// Gathers pointers, not copies, so the table's strings must outlive the result. Entries with null
// help are skipped, which lets a key work without being listed.
template <typename Entry>
std::vector<const char *> lines_of(const Entry *table, size_t count) {
    std::vector<const char *> lines;
    for (size_t i = 0; i < count; ++i)
        if (table[i].help != nullptr)
            lines.push_back(table[i].help);
    // The viewer counts lines up to this null, so even an empty table gives a valid list.
    lines.push_back(nullptr);
    return lines;
}

struct level_help {
    std::vector<const char *> lines;
    const char *title;
};

// Built on first use: the bug-report line is formatted at start-up.
level_help &help_of(int level) {
    // All five lists are built on the first call, whichever level is asked for, and then stay for
    // the rest of the run.
    static level_help selection{lines_of(selection_keys, selection_key_count),
                                "Group Selection Commands (page %d of %d)"};
    static level_help spooldir{lines_of(spooldir_keys, spooldir_key_count),
                               "Spooldir Selection Commands (page %d of %d)"};
    static level_help index{lines_of(index_keys, index_key_count),
                            "Index Page Commands (page %d of %d)"};
    static level_help thread{lines_of(thread_keys, thread_key_count),
                             "Thread Commands (page %d of %d)"};
    static level_help pager{lines_of(pager_keys, pager_key_count),
                            "Article Pager Commands (page %d of %d)"};
    // Any level not named here falls to the selection page, so callers check the range first.
    switch (level) {
    case SPOOLDIR_LEVEL: return spooldir;
    case INDEX_LEVEL: return index;
    case THREAD_LEVEL: return thread;
    case PAGER_LEVEL: return pager;
    default: return selection;
    }
}

// Entries per page and the number of pages for the screen as it is now.
void size_info_pages() {
    page_size = list_rows + (beginner_level ? 4 : 0);
    // The window can shrink while the viewer is open; this keeps the divisor below above zero.
    if (page_size < 1)
        page_size = 1;
    // Rounds up: 50 lines at 22 a page give 2 full pages and 6 lines over, so 3 pages.
    info_page_count = shown_count / page_size + (shown_count % page_size != 0 ? 1 : 0);
    if (info_page_count < 1)
        info_page_count = 1;
    // A taller window can leave the current page past the end: with those 50 lines, 30 a page
    // makes 2 pages, and page 3 becomes 2.
    if (info_page > info_page_count)
        info_page = info_page_count;
}

// Also the redraw after a resize or a resume, which sizes the pages again.
void draw_info_page() {
    size_info_pages();
    clear_screen();
    char title[256];
    snprintf(title, sizeof title, shown_title, info_page, info_page_count);
    center_line(0, true, title);
    move_cursor(2, 0);
    // Page 3 at 22 a page starts at index 44; the loop also stops at shown_count, so the last page
    // may be short.
    int first = (info_page - 1) * page_size;
    for (int i = first; i < first + page_size && i < shown_count; ++i) {
        if (shown_mode == 0) {
            fputs(shown_lines[i], stdout);
        } else {
            std::string entry = shown_lines[i];
            // The test on columns keeps the subtraction from going negative before the cast to
            // size_t. At 80 columns an entry keeps its first 78 bytes.
            if (columns > 2 && entry.size() > static_cast<size_t>(columns - 2))
                entry.resize(static_cast<size_t>(columns - 2));
            fputs(entry.c_str(), stdout);
            fputs("\r\n", stdout);
        }
    }
    center_line(last_row, false,
                "PgDn,End,<SPACE>,^D - page down. PgUp,Home,b,^U - page up. <CR>,q - quit");
    fflush(stdout);
}

enum { NEXT_PAGE, PREVIOUS_PAGE, FIRST_PAGE, LAST_PAGE, IGNORE, LEAVE };

// The viewer's action for one key (after ESC, for the decoded sequence).
int info_action(int key) {
    // Keys not listed close the viewer, as do unknown escape sequences; mouse events are ignored
    // instead.
    switch (key) {
    case ' ': case ctrl('D'): case ctrl('F'): case 'j': return NEXT_PAGE;
    case 'b': case ctrl('B'): case ctrl('U'): case 'k': return PREVIOUS_PAGE;
    case ctrl('R'): case 'g': return FIRST_PAGE;
    case '$': case 'G': return LAST_PAGE;
    case ESC:
        switch (read_escape_sequence()) {
        case KEYMAP_DOWN: case KEYMAP_RIGHT: case KEYMAP_PAGE_DOWN: return NEXT_PAGE;
        case KEYMAP_UP: case KEYMAP_PAGE_UP: return PREVIOUS_PAGE;
        case KEYMAP_HOME: return FIRST_PAGE;
        case KEYMAP_END: return LAST_PAGE;
        case KEYMAP_MOUSE: return IGNORE;
        default: return LEAVE;
        }
    default: return LEAVE;
    }
}

// The mini menus, by level.
const char *const mini_menus[5][3] = {
    {"<n>=set current to n, TAB=next unread, /=search pattern, c)atchup,",
     "g)oto, j=line down, k=line up, h)elp, m)ove, q)uit, r=toggle all/unread,",
     "s)ubscribe, S)ub pattern, u)nsubscribe, U)nsub pattern, y)ank in/out"},
    {"<n>=set current to n, CR=selects spooldir, h)elp, j=line down, k=line up, q)uit",
     nullptr, nullptr},
    {"<n>=set current to n, TAB=next unread, /=search pattern, ^K)ill/select,",
     "a)uthor search, c)atchup, j=line down, k=line up, K=mark read, l)ist thread,",
     "|=pipe, m)ail, o=print, q)uit, r=toggle all/unread, s)ave, t)ag, w=post"},
    {"<n>=set current to n, TAB=next unread, c)atchup, d)isplay toggle,",
     "h)elp, j=line down, k=line up, q)uit, t)ag, z=mark unread", nullptr},
    {"<n>=set current to n, TAB=next unread, /=search pattern, ^K)ill/select,",
     "a)uthor search, B)ody search, c)atchup, f)ollowup, K=mark read,",
     "|=pipe, m)ail, o=print, q)uit, r)eply mail, s)ave, t)ag, w=post"},
};

}  // namespace

// Blocks until a key leaves the viewer. The lines and title are kept by pointer, so they must stay
// valid meanwhile. It returns with a cleared screen and its own redraw handler still installed, so
// the caller has to draw its page and install its handlers again.
void show_info_page(int mode, const char *const *lines, const char *title_format) {
    if (list_rows + (beginner_level ? 4 : 0) <= 0 || lines == nullptr)
        return;
    install_page_handlers(draw_info_page);
    shown_lines = lines;
    shown_mode = mode;
    shown_title = title_format;
    shown_count = 0;
    while (lines[shown_count] != nullptr)
        ++shown_count;
    set_xterm_mouse(false);
    info_page = 1;
    draw_info_page();
    for (;;) {
        int key = read_char();
        // Taken after the read, because a resize during the wait may already have lowered
        // info_page and redrawn.
        int old_page = info_page;
        switch (key < 0 ? LEAVE : info_action(key)) {
        case NEXT_PAGE:
            info_page = info_page < info_page_count ? info_page + 1 : 1;
            break;
        case PREVIOUS_PAGE:
            info_page = info_page > 1 ? info_page - 1 : info_page_count;
            break;
        case FIRST_PAGE:
            info_page = 1;
            break;
        case LAST_PAGE:
            info_page = info_page_count;
            break;
        case IGNORE:
            break;
        default:
            clear_screen();
            return;
        }
        if (info_page != old_page)
            draw_info_page();
    }
}

// The array ends with a null and belongs to the static list, so the caller must not free it. A
// level out of range gives null.
const char *const *help_lines(int level) {
    if (level < SELECT_LEVEL || level > PAGER_LEVEL)
        return nullptr;
    return help_of(level).lines.data();
}

void show_help_page(int level) {
    if (level < SELECT_LEVEL || level > PAGER_LEVEL)
        return;
    level_help &help = help_of(level);
    show_info_page(0, help.lines.data(), help.title);
}

void show_mini_help(int level) {
    if (!beginner_level)
        return;
    if (level < SELECT_LEVEL || level > PAGER_LEVEL) {
        error_message("Unknown display level", "");
        return;
    }
    for (int i = 0; i < 3; ++i) {
        // The rows of mini_menus follow the level numbers, which must run from 1 to 5 for this
        // index to hold.
        const char *text = mini_menus[level - 1][i];
        if (text != nullptr)
            center_line(list_rows + 3 + i, false, text);
    }
}

void toggle_mini_help(int level) {
    beginner_level = !beginner_level;
    // Comes before the menu is drawn, since show_mini_help places its text by list_rows: with 16
    // list rows, on rows 19 to 21. After switching off, that call draws nothing.
    set_win_size();
    show_mini_help(level);
}
