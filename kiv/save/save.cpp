// Saving articles and the batch walk.
//
// The batch walk loads every selected group in turn, applies the newsrc
// to its articles and looks at the unread ones: it counts them (-Z),
// stops at the first group that has one (-z), or mails or saves them
// (-M, -S).

#include "save/save.h"

#include <cstdio>

#include "articles/load.h"
#include "articles/newsrc.h"
#include "core/runmode.h"
#include "core/tables.h"
#include "core/util.h"
#include "screen/terminal.h"

int batch_save_or_mail(int kind) {
    if (kind == BATCH_REPORT_UNREAD && verbose)
        info_message("Checking for news...");
    bool news = false;
    bool counted_any = false;
    for (int i = 0; i < selection_count; ++i) {
        int g = selection_list[i];
        const char *name = group_table[g].name;
        current_group = i;
        if (!load_group(name, group_path(name)))
            continue;
        load_group_read_state(name);
        int unread = 0;
        for (int a = 0; a < top; ++a) {
            if (art_table[a].thread_next == ART_ABSENT || art_table[a].status != ART_UNREAD)
                continue;
            if (kind == BATCH_FIND_UNREAD)
                return i;
            if (verbose && !counted_any)
                fputc('\n', stdout);
            counted_any = true;
            ++unread;
        }
        if (unread > 0) {
            news = true;
            if (verbose)
                printf("%4d unread articles in %s\n", unread, filter_control_chars(name).c_str());
        }
    }
    if (kind == BATCH_FIND_UNREAD) {
        printf("There is no news\n");
        return -1;
    }
    if (news)
        return 2;
    if (verbose)
        printf("There is no news\n");
    return 0;
}
