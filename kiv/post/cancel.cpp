// Cancels.  In a news group only the user's own article may be withdrawn:
// its From text must be the one our own articles carry.  The cancel is a
// small control article, written into a composition file the user may
// edit, with a Cancel-Key that opens the article's Cancel-Lock (made from
// the same secret when the article was posted), and submitted like any
// other article.  In a mail group the article is a file of the user's own
// and is simply removed.

#include "post/cancel.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/display.h"
#include "core/process.h"
#include "core/runmode.h"
#include "core/settings.h"
#include "core/tables.h"
#include "core/textwidth.h"
#include "core/util.h"
#include "post/cancel_lock.h"
#include "post/compose.h"
#include "post/history.h"
#include "post/prepared.h"
#include "post/submit.h"
#include "screen/page.h"
#include "screen/terminal.h"

namespace {


// The article's author as our own From line would show it.
void author_text_of(int article, char *output) {
    const article_rec &art = art_table[article];
    const char *from = art.from ? art.from : "";
    if (art.realname && art.realname[0] && strcmp(art.realname, from) != 0)
        snprintf(output, PATH_LEN, "%s (%s)", from, art.realname);
    else
        copy_text(output, from, PATH_LEN);
}

int delete_mail_article(const group_rec &g, int article) {
    char path[3 * PATH_LEN];
    snprintf(path, sizeof path, "%s/%s/%d", g.spool_root ? g.spool_root : "", group_path(g.name),
             static_cast<int>(art_table[article].number));
    char question[sizeof path + 64];
    snprintf(question, sizeof question, "Delete article [%s]? (y/n): ", filter_control_chars(path).c_str());
    if (!prompt_yn(last_row, question, 'y'))
        return 0;
    if (unlink(path) != 0 && errno != ENOENT)
        perror_message("Can't delete %s", path);
    return 1;
}

bool write_cancel(const char *path) {
    FILE *fp = create_composition_file(path);
    if (fp == nullptr)
        return false;
    fprintf(fp, "Subject: cancel %s\n", header_message_id);
    fprintf(fp, "Newsgroups: %s\n", header_followup_to[0] ? header_followup_to : header_newsgroups);
    fprintf(fp, "Control: cancel %s\n", header_message_id);
    // Servers that check Cancel-Lock withdraw the article only for the key.
    char key[PATH_LEN];
    if (make_cancel_key(header_message_id, key, sizeof key))
        optional_line(fp, "Cancel-Key", key);
    if (default_organization[0])
        optional_line(fp, "Organization", default_organization);
    if (reply_to[0])
        optional_line(fp, "Reply-To", reply_to);
    optional_line(fp, "Distribution", header_distribution[0] ? header_distribution : distribution);
    fprintf(fp, "\nArticle cancelled from within kiv [v%s PL%s]\n", KIV_VERSION, KIV_PATCHLEVEL);
    return close_composition_file(fp, path);
}

}  // namespace

int cancel_article(const char *group, int article) {
    if (!on_main_spool())
        return 0;
    int index = find_group(group);
    if (index < 0 || article < 0 || article >= top) {
        clear_message();
        return 0;
    }
    const group_rec &g = group_table[index];
    if (g.group_type == GROUP_MAIL)
        return delete_mail_article(g, article);

    editor_start_line = 4;
    char host[PATH_LEN], login[PATH_LEN], full_name[PATH_LEN], ours[PATH_LEN];
    find_host_part(host);
    find_user_identity(login, full_name);
    build_from_line(login, host, full_name, ours);
    char author[PATH_LEN];
    author_text_of(article, author);
    if (strcmp(ours, author) != 0) {
        info_message("Article cannot be deleted");
        return 0;
    }
    clear_message();
    char path[PATH_LEN];
    join_path(path, sizeof path, home_dir, ".cancel");
    if (!write_cancel(path))
        return 0;

    bool redraw = false;
    for (;;) {
        std::string subject = cut_cells(header_subject, columns - 30);
        char prompt[2 * PATH_LEN];
        snprintf(prompt, sizeof prompt, "q)uit, e)dit, d)elete [%s]: ", subject.c_str());
        int key = ask_menu_key(prompt, 'd', "deq");
        if (key == 'e') {
            start_editor(path, editor_start_line);
            redraw = true;
        } else if (key == 'q' || key == ESC) {
            unlink(path);
            clear_message();
            return redraw ? 1 : 0;
        } else if (key == 'd') {
            info_message("Deleting article...");
            if (!submit_article(path)) {
                error_message("Command failed: %s", filter_control_chars(path).c_str());
                continue;
            }
            info_message("Article deleted");
            char cancel_subject[PATH_LEN];
            find_header_value(HEADER_SUBJECT, path, cancel_subject);
            add_posted_record(group, POSTED_CANCEL, cancel_subject);
            unlink(path);
            return 1;
        }
    }
}
