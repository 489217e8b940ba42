// Shared pieces of the pager and thread page tests: the child settings that
// put the reading levels behind the index page, and the screen as it was
// before a level cleared its rows on leaving.
#pragma once

#include <string>

#include "articles/load.h"
#include "core/tables.h"
#include "pty_session.h"
#include "core/options.h"
#include "screen/page.h"

namespace page_test {

// Every group threaded with full names, as the attributes file would have it.
inline void thread_all_groups() {
    for (int i = 0; i < group_count; ++i) {
        group_table[i].attribute.thread_arts = 1;
        group_table[i].attribute.show_author = 2;
    }
}

// Child settings: the pager and thread page behind the index, no mini menu.
inline void reading_settings() {
    install_reading_hooks();
    install_loading_handlers_hook = thread_all_groups;
    beginner_level = false;
}

// The screen before the last clear from row 2 down (a level leaving).
inline pty_test::Screen before_leaving(const std::string &output, int rows, int cols) {
    std::string shown = output;
    size_t end = shown.rfind("\033[3;1H\033[J");
    if (end != std::string::npos)
        shown.resize(end);
    pty_test::Screen screen(rows, cols);
    screen.feed(shown);
    return screen;
}

}  // namespace page_test
