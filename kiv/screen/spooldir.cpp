// Spool directories of the news server.
//
// A server with the spooldir extension lists its spool directories, each
// known by an alias; at connection time the remembered alias (or the first
// that works) is chosen.  A server without the extension answers 500 and
// the main spool "news" is used, with no message.

#include "screen/spooldir.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/settings.h"
#include "core/runmode.h"
#include "core/tables.h"
#include "core/options.h"
#include "screen/terminal.h"
#include "sources/nntp.h"

bool spooldirs_in_use;
int spooldir_cursor;
int first_spooldir_on_screen;
int last_spooldir_on_screen;

namespace {

void clear_spooldir_list() {
    for (int i = 0; i < spooldir_count; ++i) {
        free(spooldir_list[i].spooldir_alias);
        free(spooldir_list[i].spooldir_comment);
    }
    spooldir_count = 0;
}

}  // namespace

void add_spooldir_line(const char *line) {
    if (spooldir_count >= spooldir_capacity - 1)
        grow_spooldir_list();
    spooldir_rec &rec = spooldir_list[spooldir_count];
    char *end = nullptr;
    rec.spooldir_state = static_cast<int>(strtol(line, &end, 10));
    const char *p = end;
    if (*p == ' ')
        ++p;
    const char *alias_end = strchr(p, ' ');
    size_t alias_len = alias_end ? static_cast<size_t>(alias_end - p) : strlen(p);
    rec.spooldir_alias = static_cast<char *>(must_alloc(alias_len + 1));
    memcpy(rec.spooldir_alias, p, alias_len);
    const char *open = strchr(p + alias_len, '[');
    const char *close = open ? strchr(open + 1, ']') : nullptr;
    if (open != nullptr && close != nullptr) {
        size_t len = static_cast<size_t>(close - open - 1);
        rec.spooldir_comment = static_cast<char *>(must_alloc(len + 1));
        memcpy(rec.spooldir_comment, open + 1, len);
    } else {
        rec.spooldir_comment = must_strdup("");
    }
    ++spooldir_count;
}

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
        if (atoi(line) != 500) {
            fprintf(stderr, "%s\n", line);
            fprintf(stderr, "Server does not appear to support the spooldir command\n");
            fprintf(stderr, "Reconfigure the news reader or the server & try again.\n");
        }
        return false;
    }
    spooldirs_in_use = true;
    while (read_reply_line(line, sizeof line) == 0) {
        if (strcmp(line, ".") == 0)
            break;
        add_spooldir_line(line);
    }
    return true;
}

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
        if (alias != default_spooldir_alias)
            snprintf(default_spooldir_alias, sizeof default_spooldir_alias, "%s", alias);
        set_spool_paths();
        return true;
    }
    if (code != 285)
        error_message("%s", reply_text(code));
    clear_message();
    return false;
}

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
