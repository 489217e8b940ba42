// The help pages of the levels, the small paged viewer that shows them
// (and the posted-articles history), and the mini menus: a few centred
// lines of the most useful commands above the message line.
#pragma once

// The levels, as the help pages and mini menus number them.
enum help_level {
    SELECT_LEVEL = 1,     // group selection
    SPOOLDIR_LEVEL = 2,   // spool directories
    INDEX_LEVEL = 3,      // group index
    THREAD_LEVEL = 4,     // thread
    PAGER_LEVEL = 5       // article pager
};

/* Viewer state */
extern int info_page;          // page shown, from 1
extern int info_page_count;    // pages of the entries shown

// Pages through lines (null-ended): mode 0 help lines written as they are,
// mode 1 posted-history entries, cut to the screen.  title_format takes the
// page number and the number of pages.
void show_info_page(int mode, const char *const *lines, const char *title_format);
// The level's help page (its lines drawn from the level's key table).
void show_help_page(int level);
// The lines of the level's help page, null-ended, or null for an unknown level.
const char *const *help_lines(int level);
// Writes the level's mini menu when beginner_level is ON.
void show_mini_help(int level);
// Flips beginner_level, lets list_rows follow and writes the mini menu;
// the caller then redraws its page.
void toggle_mini_help(int level);
