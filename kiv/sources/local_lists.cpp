// The list opens of the active-file and newsrc modules.
//
// Locally each list is a plain file of the news library or of the private
// directory.  Via NNTP it is the multi-line reply to one command, handed
// over as a stream by the source access layer; a reply with another code
// than the one expected gives no list, and the callers carry on without it.
// The server's description list is copied to a local file on first use, and
// later opens in the same run read that copy.

#include "sources/local_lists.h"

#include "core/settings.h"
#include "core/runmode.h"
#include "core/tables.h"
#include "core/util.h"
#include "sources/access.h"

FILE *open_news_active_fp() {
    if (lists_via_server())
        return open_server_list("list", 215);
    return fopen(active_file_path, "r");
}

FILE *open_newgroups_fp(int index) {
    if (lists_via_server()) {
        if (index < 0 || index >= active_size_count)
            return nullptr;
        char command[PATH_LEN];
        snprintf(command, sizeof command, "newgroups %s", active_size_list[index].stamp);
        return open_server_list(command, 231);
    }
    char path[PATH_LEN];
    join_path(path, sizeof path, private_dir, "active");
    return fopen(path, "r");
}

FILE *open_subscription_fp() {
    if (lists_via_server())
        return open_server_list("list subscriptions", 215);
    return fopen(subscriptions_path, "r");
}

FILE *open_mailgroups_fp() { return fopen(mailgroups_path, "r"); }

FILE *open_newsgroups_fp() {
    if (lists_via_server()) {
        if (local_newsgroups_written)
            return fopen(local_newsgroups_path, "r");
        return open_server_list("list newsgroups", 215);
    }
    return fopen(newsgroups_path, "r");
}
