// Letters: mail replies to an article's author, forwarded articles and
// bug reports.  Each command writes its letter into a composition file
// made anew (mode 0600), lets the user edit it and mails it.  The
// recipients are always read back from the edited file, so the user may
// change them in the editor.
//
// Addresses come from article headers that anyone can write.  They never
// reach the shell as text: each one becomes a shell word of its own in
// single quotes, and one that begins with "-" is refused, since the mail
// transport would take it for an option.  Only the mailer command itself
// is taken as the user wrote it.

#include "post/mail.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "articles/mime.h"
#include "core/display.h"
#include "core/options.h"
#include "core/process.h"
#include "core/runmode.h"
#include "core/settings.h"
#include "core/tables.h"
#include "core/textwidth.h"
#include "core/util.h"
#include "post/compose.h"
#include "post/history.h"
#include "post/prepared.h"
#include "post/signature.h"
#include "post/submit.h"
#include "screen/article_text.h"
#include "screen/page.h"
#include "screen/prompt.h"
#include "screen/terminal.h"
#include "sources/nntp.h"

namespace {

constexpr int LINE_SIZE = 1024;
constexpr int INITIAL_GROUPS = 1800;     // group table size at start-up, for the report
constexpr int INITIAL_ARTICLES = 1200;   // article table size at start-up

// The current group's record, or null.
const group_rec *current_group_rec() {
    if (current_group < 0 || current_group >= selection_count)
        return nullptr;
    return &group_table[selection_list[current_group]];
}

// The Organization and Reply-To lines every letter carries when set.
void identity_lines(FILE *fp) {
    if (default_organization[0])
        optional_line(fp, "Organization", default_organization);
    if (reply_to[0])
        optional_line(fp, "Reply-To", reply_to);
}

// "address (full name)" unless the name is missing or is the address.
void author_with_name(int article, const char *suffix, char *output) {
    const article_rec &art = art_table[article];
    const char *from = art.from ? art.from : "";
    if (art.realname && art.realname[0] && strcmp(art.realname, from) != 0)
        snprintf(output, PATH_LEN, "%s%s (%s)", from, suffix, art.realname);
    else
        snprintf(output, PATH_LEN, "%s%s", from, suffix);
}

// The subject cut to fit a prompt on a screen columns - reserved wide.
std::string prompt_subject(const char *subject, int reserved) {
    return cut_cells(subject, columns - reserved);
}

void remove_letter(const char *path) {
    unlink(path);
    clear_message();
}

}  // namespace

void letter_file(char *path) { join_path(path, PATH_LEN, home_dir, ".letter"); }

bool mail_command(const char *recipients, const char *path, char *command, size_t size,
                  char *message, size_t message_size) {
    message[0] = '\0';
    std::string line = mailer_command();
    int count = 0;
    const char *p = recipients;
    while (*p) {
        while (*p == ' ')
            ++p;
        size_t n = strcspn(p, " ");
        if (n == 0)
            break;
        std::string word(p, n);
        p += n;
        if (word[0] == '-') {
            snprintf(message, message_size, "Not mailed: the address %s begins with \"-\"",
                     filter_control_chars(word).c_str());
            return false;
        }
        char quoted[2 * LINE_SIZE + 8];
        if (shell_quote(word.c_str(), quoted, sizeof quoted) == 0) {
            snprintf(message, message_size, "Not mailed: an address is too long");
            return false;
        }
        line += ' ';
        line += quoted;
        ++count;
    }
    if (count == 0) {
        snprintf(message, message_size, "Not mailed: no recipients in the To and Cc lines");
        return false;
    }
    char quoted_path[2 * PATH_LEN + 8];
    if (shell_quote(path, quoted_path, sizeof quoted_path) == 0 ||
        line.size() + strlen(quoted_path) + 4 > size) {
        snprintf(message, message_size, "Not mailed: the command line is too long");
        return false;
    }
    snprintf(command, size, "%s < %s", line.c_str(), quoted_path);
    return true;
}

bool send_letter(const char *path) {
    char recipients[PATH_LEN];
    find_header_value(HEADER_RECIPIENTS, path, recipients);
    char command[4 * PATH_LEN];
    char problem[PATH_LEN];
    if (!mail_command(recipients, path, command, sizeof command, problem, sizeof problem)) {
        error_message("%s", problem);
        return false;
    }
    // What goes out may be a copy with the MIME work done, mailed in the
    // letter's place; the user's letter stays as written.
    std::string copy = mime_letter_copy(path);
    if (!copy.empty() &&
        !mail_command(recipients, copy.c_str(), command, sizeof command, problem, sizeof problem)) {
        unlink(copy.c_str());
        error_message("%s", problem);
        return false;
    }
    char shown[PATH_LEN + 32];
    snprintf(shown, sizeof shown, "Mailing to %s...", filter_control_chars(recipients).c_str());
    info_message(shown);
    bool sent = run_command(command);
    if (!copy.empty())
        unlink(copy.c_str());
    if (sent)
        return true;
    error_message("Command failed: %s", filter_control_chars(command).c_str());
    return false;
}

void reply_address(int article, char *output) {
    output[0] = '\0';
    if (note_fp != nullptr) {
        long kept = ftell(note_fp);
        fseek(note_fp, 0, SEEK_SET);
        char line[LINE_SIZE];
        bool found = false;
        while (fgets(line, sizeof line, note_fp) != nullptr) {
            if (line[0] == '\n' || (line[0] == '\r' && line[1] == '\n'))
                break;
            if (strncmp(line, "Reply-To: ", 10) == 0) {
                line[strcspn(line, "\r\n")] = '\0';
                // The letter's To line is shown in the editor: its names
                // decoded, as the letter encodes them again when it goes.
                std::string to = header_needs_decoding(line + 10) ? decode_header_text(line + 10) : line + 10;
                snprintf(output, PATH_LEN, "%s%s", to.c_str(), add_address);
                found = true;
                break;
            }
        }
        if (kept >= 0)
            fseek(note_fp, kept, SEEK_SET);
        if (found)
            return;
    }
    if (article >= 0 && article < top)
        author_with_name(article, add_address, output);
}

int reply_to_author(const char *group, int article, bool copy_text_too) {
    char path[PATH_LEN];
    letter_file(path);
    editor_start_line = 5;
    info_message("Reply to author...");
    FILE *fp = create_composition_file(path);
    if (fp == nullptr)
        return 0;
    char address[PATH_LEN];
    reply_address(article, address);
    fprintf(fp, "To: %s\n", address);
    fprintf(fp, "Subject: Re: %s\n", strip_reply_prefix(header_subject));
    if (auto_cc)
        fprintf(fp, "Cc: %s\n", user_name);
    fprintf(fp, "Newsgroups: %s\n", header_newsgroups);
    identity_lines(fp);
    fputc('\n', fp);
    if (copy_text_too)
        quote_open_article(fp, group, article, mail_quote_format);
    append_signature(fp, true);
    if (!close_composition_file(fp, path))
        return 0;

    int key = 'e';
    for (;;) {
        if (key == 'e') {
            start_editor(path, editor_start_line);
        } else if (key == 'q' || key == ESC) {
            remove_letter(path);
            return 1;
        } else if (key == 's') {
            insert_newsreader_header(path);
            if (send_letter(path)) {
                info_message("-- 1 Article(s) mailed --");
                char subject[PATH_LEN];
                find_header_value(HEADER_SUBJECT, path, subject);
                add_posted_record(group, POSTED_REPLY, subject);
                unlink(path);
                return 1;
            }
        }
        key = ask_menu_key("q)uit, e)dit, s)end: ", 's', "eqs");
    }
}

int mail_article(int article, const char *address, bool reply, bool confirm, bool *mailed) {
    *mailed = false;
    char path[PATH_LEN];
    letter_file(path);
    editor_start_line = 4;
    clear_message();
    FILE *fp = create_composition_file(path);
    if (fp == nullptr)
        return 0;
    const char *stripped = strip_reply_prefix(header_subject);
    fprintf(fp, "To: %s\n", address);
    if (reply)
        fprintf(fp, "Subject: Re: %s\n", stripped);
    else
        fprintf(fp, "Subject: (fwd) %s\n", header_subject);
    fprintf(fp, "Newsgroups: %s\n", header_followup_to[0] ? header_followup_to : header_newsgroups);
    identity_lines(fp);
    fputc('\n', fp);
    if (reply) {
        const group_rec *g = current_group_rec();
        quote_open_article(fp, g ? g->name : pager_group_name, article, mail_quote_format);
    } else {
        // A letter is for reading: the article goes in as the pager shows
        // it, which the letter's MIME lines then describe.
        article_text text(true);
        if (text.stream() != nullptr)
            copy_fp(text.stream(), fp, "");
    }
    append_signature(fp, true);
    if (!close_composition_file(fp, path))
        return 0;

    bool editor_ran = false;
    int key = reply ? 'e' : 's';
    bool ask = !reply && confirm;
    for (;;) {
        if (ask) {
            char prompt[2 * PATH_LEN];
            if (reply)
                snprintf(prompt, sizeof prompt, "q)uit, e)dit, s)end [Re: %s]: ",
                         prompt_subject(stripped, 36).c_str());
            else
                snprintf(prompt, sizeof prompt, "q)uit, e)dit, i)spell, s)end [%s]: ",
                         prompt_subject(header_subject, 36).c_str());
            key = ask_menu_key(prompt, 's', reply ? "eqs" : "eiqs");
        }
        ask = true;
        if (key == 'e') {
            start_editor(path, editor_start_line);
            editor_ran = true;
        } else if (key == 'i') {
            start_spell_checker(path);
            editor_ran = true;
        } else if (key == 'q' || key == ESC) {
            remove_letter(path);
            *mailed = false;
            return editor_ran ? 1 : 0;
        } else if (key == 's') {
            if (reply)
                insert_newsreader_header(path);
            if (send_letter(path)) {
                unlink(path);
                *mailed = true;
                return editor_ran ? 1 : 0;
            }
            *mailed = false;
            if (!reply && !confirm) {
                // A later letter of several that nobody was asked about:
                // this one is given up, and the rest still go.
                unlink(path);
                return editor_ran ? 1 : 0;
            }
        }
    }
}

bool mail_to_poster(int article) {
    char address[PATH_LEN];
    reply_address(article, address);
    bool mailed = false;
    mail_article(article, address, true, false, &mailed);
    return mailed;
}

int mail_bug_report() {
    char path[PATH_LEN];
    join_path(path, sizeof path, home_dir, ".bugreport");
    editor_start_line = 5;
    info_message("Mail bug report...");
    FILE *fp = create_composition_file(path);
    if (fp == nullptr)
        return 1;
    fprintf(fp, "To: %s%s\n", bug_address, add_address);
    fprintf(fp, "Subject: BUG REPORT kiv %s PL%s %s\n", KIV_VERSION, KIV_PATCHLEVEL, "[UNIX]");
    identity_lines(fp);
    bool described = false;
    if (FILE *uname = popen("uname -a", "r")) {
        char line[LINE_SIZE];
        while (fgets(line, sizeof line, uname) != nullptr) {
            fprintf(fp, "\nBOX1: %s", line);
            editor_start_line += 2;
            described = true;
        }
        pclose(uname);
    }
    if (!described)
        fputs("\nPlease enter the following information:\nBOX1: Machine+OS:\n", fp);
    fprintf(fp, "\nCFG1: active=%d  arts=%d  reread=%d  longfilenames=%d  setuid=%d\n", INITIAL_GROUPS,
            INITIAL_ARTICLES, reread_active_file_secs, 1, real_uid != effective_uid ? 1 : 0);
    fprintf(fp, "CFG2: nntp=%d  nntp_only=%d  nntp_xindex=%d  nntp_xover=%d\n", 1, 0, server_indexes,
            server_has_xover);
    fprintf(fp, "CFG3: debug=%d gateway=[%s] domain=[%s]\n", 0, inews_gateway, inews_domain);
    editor_start_line += 3;
    fputs("\nPlease enter bug report/gripe/comment:\n", fp);
    append_signature(fp, true);
    if (!close_composition_file(fp, path))
        return 1;

    int key = 'e';
    for (;;) {
        if (key == 'e') {
            start_editor(path, editor_start_line);
        } else if (key == 'i') {
            start_spell_checker(path);
        } else if (key == 'q' || key == ESC) {
            remove_letter(path);
            return 1;
        } else if (key == 's') {
            char question[2 * PATH_LEN];
            snprintf(question, sizeof question, "Mail BUG REPORT to %s%s? (y/n): ",
                     filter_control_chars(bug_address).c_str(), filter_control_chars(add_address).c_str());
            if (!prompt_yn(last_row, question, 'n')) {
                unlink(path);
                return 1;
            }
            if (send_letter(path)) {
                info_message("-- 1 Article(s) mailed --");
                unlink(path);
                return 1;
            }
        }
        key = ask_menu_key("q)uit, e)dit, i)spell, s)end: ", 's', "eiqs");
    }
}
