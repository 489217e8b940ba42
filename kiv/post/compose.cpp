// Composing articles.  Each command writes its template into the article
// file (made anew, mode 0600), with editor_start_line pointing at the
// first line the user will want to type on, and then runs the posting
// menu over the file: edit (the check runs after every edit), spell-check,
// post or quit.  A posted article is recorded in the posted-articles
// history; one the news system refuses is moved to the dead-article file
// and the user is told where it is, so that the text is never lost.

#include "post/compose.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/display.h"
#include "core/options.h"
#include "core/process.h"
#include "core/runmode.h"
#include "core/settings.h"
#include "core/tables.h"
#include "core/textwidth.h"
#include "core/util.h"
#include "post/check.h"
#include "post/history.h"
#include "post/prepared.h"
#include "post/signature.h"
#include "post/submit.h"
#include "screen/page.h"
#include "screen/prompt.h"
#include "screen/terminal.h"
#include "sources/active.h"
#include "sources/nntp.h"

// Turns a typed subject or the open article into a file, lets the user work on it and hands it to
// submit_article. The commands share one path: a write_ function fills the article file,
// compose_menu loops over it until it is posted, refused or quit, and the compose_result decides
// what is recorded and returned. Followups and crossposts read the header_ globals, so these must
// still describe the open article when the template is written. The file, key and line helpers
// also serve cancel_article, which has its own path and its own menu.
int editor_start_line = 0;
// Set by compose_menu after a successful submission and kept until refresh_after_posting clears
// it, so the group data is reloaded once, when the caller is ready for it.
bool article_posted = false;
// Takes the article index and answers whether the screen was used. It may be null, so
// post_followup tests it before the call.
bool (*mail_to_poster_hook)(int) = nullptr;

// Removes an old file first, since O_EXCL refuses a path that exists; a file that was not there
// (ENOENT) is no error. The caller owns the returned stream and ends it with
// close_composition_file. Null means the error has already been shown.
FILE *create_composition_file(const char *path) {
    if (unlink(path) != 0 && errno != ENOENT) {
        perror_message("Can't open %s", path);
        return nullptr;
    }
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    FILE *fp = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (fp == nullptr) {
        // close may change errno, so the value from the failed open or fdopen is put back before
        // the message uses it.
        int saved = errno;
        if (fd >= 0)
            close(fd);
        errno = saved;
        perror_message("Can't open %s", path);
    }
    return fp;
}

// Buffered text may fail to reach the disk only at the flush or the close, so both count towards
// the result. The fclose call stands before "&& ok" so that the stream is closed even after a
// failed flush. Callers must not go on to submit the file on false.
bool close_composition_file(FILE *fp, const char *path) {
    bool ok = fflush(fp) == 0 && !ferror(fp);
    ok = fclose(fp) == 0 && ok;
    if (!ok)
        perror_message("Can't open %s", path);
    return ok;
}

// Writes "Name: value\n" and moves the editor's start line down by one.
void optional_line(FILE *fp, const char *name, const char *value) {
    fprintf(fp, "%s: %s\n", name, value);
    ++editor_start_line;
}

// Shows prompt with default_key behind it and waits for one of allowed
// (Enter takes the default); ESC and the end of input answer ESC.
int ask_menu_key(const char *prompt, int default_key, const char *allowed) {
    for (;;) {
        if (!plain_output) {
            move_cursor(last_row, 0);
            clear_to_eol();
        }
        // The backspace leaves the cursor on the default key, so a typed answer appears in its
        // place.
        printf("%s%c\b", prompt, default_key);
        fflush(stdout);
        int key = read_char();
        if (key == '\r' || key == '\n')
            key = default_key;
        // End of input becomes ESC, which the menus treat as quit; without this the loop would
        // keep asking with nobody to answer.
        if (key == -1)
            key = ESC;
        // The test for key > 0 is needed because strchr also finds the terminating zero of
        // allowed, so a zero key would pass as a valid answer.
        if (key == ESC || (key > 0 && strchr(allowed, key) != nullptr)) {
            if (plain_output)
                printf("%c\r\n", key == ESC ? ' ' : key);
            return key;
        }
    }
}

// The ID and date of the open article are put in place before format_quote_line builds the
// attribution. When that yields nothing, the quoted body follows without an introducing line.
void quote_open_article(FILE *fp, const char *group, int article, const char *format) {
    answered_message_id = header_message_id;
    answered_date = header_date;
    char attribution[PATH_LEN];
    if (format_quote_line(group, article, attribution, sizeof attribution, format) > 0)
        fprintf(fp, "%s\n", attribution);
    copy_open_body(fp, quote_chars);
}

// The open article's body from its start, copied with prefix.
void copy_open_body(FILE *fp, const char *prefix) {
    if (note_fp == nullptr)
        return;
    // The stream is shared and may stand anywhere, so each copy first goes back to where the body
    // begins.
    fseek(note_fp, body_offset, SEEK_SET);
    copy_fp(note_fp, fp, prefix);
}

// The posting commands work only on the news system's own spool.
bool on_main_spool() {
    if (main_spool)
        return true;
    info_message("Command only allowed on active news");
    return false;
}

namespace {

// A crosspost differs in the menu: it opens with the prompt instead of the editor, offers no
// spelling check and is not run through check_article.
enum class compose_kind { article, followup, crosspost };

// What the menu did.
struct compose_result {
    // At most one of posted and rejected is set; when both are false the user quit.
    bool posted = false;        // the article went out
    bool screen_used = false;   // the editor or the spelling checker ran
    bool rejected = false;      // the news system refused it (kept as the dead article)
    char subject[PATH_LEN] = "";  // the Subject of the posted file
};

// The group record of name, or null.
group_rec *group_named(const char *name) {
    int g = find_group(name);
    return g >= 0 ? &group_table[g] : nullptr;
}

// Two steps of lookup: current_group is a position in selection_list, whose entry is the index
// into group_table. Null when no valid group is selected, so callers test it before reading
// attributes.
group_rec *current_group_rec() {
    if (current_group < 0 || current_group >= selection_count)
        return nullptr;
    return &group_table[selection_list[current_group]];
}

// All posting commands use this one path, so starting a new article discards whatever an earlier
// one left there.
FILE *create_article_file() { return create_composition_file(article_file_path); }

bool close_article_file(FILE *fp) { return close_composition_file(fp, article_file_path); }

// Moves a refused article to the dead-article file and says where its text is.
void keep_dead_article() {
    const char *where = article_file_path;
    if (replace_file(article_file_path, dead_article_path))
        where = dead_article_path;
    error_message("Article rejected (saved to %s)", where);
}

// With unlink_article off the text stays on disk after quitting, until the next composition
// replaces it.
void quit_article() {
    if (unlink_article)
        unlink(article_file_path);
    clear_message();
}

// The posting menu over the article file.
void compose_menu(compose_kind kind, const char *subject, compose_result &result) {
    // Zero matches none of the branches below, so a crosspost falls through to its prompt, while
    // the other kinds start in the editor.
    int key = kind == compose_kind::crosspost ? 0 : 'e';
    for (;;) {
        if (key == 'e') {
            start_editor(article_file_path, editor_start_line);
            result.screen_used = true;
            if (plain_output)
                fputs("\n", stdout);   // below the editor's command line
            if (kind != compose_kind::crosspost && !check_article(article_file_path)) {
                // Only edit and quit are offered here, so an article whose last edit failed the
                // check cannot reach the post key. The answer goes back through the loop, where e
                // opens the editor again.
                key = ask_menu_key("Article to be posted has the errors/warnings noted above. q)uit, e)dit: ",
                              'e', "eq");
                continue;
            }
        } else if (key == 'i') {
            start_spell_checker(article_file_path);
            result.screen_used = true;
        } else if (key == 'q' || key == ESC) {
            quit_article();
            return;
        } else if (key == 'p') {
            info_message(kind == compose_kind::crosspost ? "Crossposting article..."
                                                         : "Posting article...");
            // The subject as the user wrote it: submitting encodes the
            // file's non-ASCII header text for the network.
            find_header_value(HEADER_SUBJECT, article_file_path, result.subject);
            if (!submit_article(article_file_path)) {
                // The file is moved away or left for the user here, so this path must not unlink
                // it as the successful one does.
                keep_dead_article();
                result.rejected = true;
                return;
            }
            info_message("Article posted");
            article_posted = true;
            result.posted = true;
            if (unlink_article)
                unlink(article_file_path);
            return;
        }
        if (kind == compose_kind::crosspost) {
            char prompt[PATH_LEN + 64];
            // The fixed prompt text takes 24 cells and the default key one more. On an 80-column
            // screen the subject is cut to 51 cells, which makes 76 in all and keeps the prompt on
            // one row.
            snprintf(prompt, sizeof prompt, "q)uit, e)dit, p)ost [%s]: ",
                     cut_cells(subject, columns - 29).c_str());
            key = ask_menu_key(prompt, 'p', "epq");
        } else {
            key = ask_menu_key("q)uit, e)dit, i)spell, p)ost: ", 'p', "eipq");
        }
    }
}

// A group's attribute text, or null when it has none.
const char *attribute_text(const char *text) { return text != nullptr && text[0] ? text : nullptr; }

// The template of a new article; false when the file cannot be made.
bool write_new_article(const char *groups, const char *subject) {
    FILE *fp = create_article_file();
    if (fp == nullptr)
        return false;
    editor_start_line = 6;
    fprintf(fp, "Subject: %s\n", subject);
    fprintf(fp, "Newsgroups: %s\n", groups);
    // The text is looked up as one name and not split at commas, so group attributes apply when a
    // single group is given.
    group_rec *g = group_named(groups);
    if (g != nullptr && attribute_text(g->attribute.organization))
        optional_line(fp, "Organization", g->attribute.organization);
    if (reply_to[0])
        optional_line(fp, "Reply-To", reply_to);
    if (g != nullptr && attribute_text(g->attribute.followup_to))
        optional_line(fp, "Followup-To", g->attribute.followup_to);
    if (distribution[0])
        optional_line(fp, "Distribution", distribution);
    fputs("Summary: \nKeywords: \n\n\n", fp);
    append_signature(fp, false);
    return close_article_file(fp);
}

// Builds the answer from the header_ globals. A Followup-To in the open article replaces its
// Newsgroups and then no new Followup-To is written. Otherwise the group's own followup_to
// attribute is used, or, for an article in several groups such as a.b,c.d, the full list.
bool write_followup(const char *group, int article, bool with_text) {
    FILE *fp = create_article_file();
    if (fp == nullptr)
        return false;
    editor_start_line = 4;
    fprintf(fp, "Subject: Re: %s\n", strip_reply_prefix(header_subject));
    group_rec *current = current_group_rec();
    if (header_followup_to[0]) {
        fprintf(fp, "Newsgroups: %s\n", header_followup_to);
    } else {
        fprintf(fp, "Newsgroups: %s\n", header_newsgroups);
        if (current != nullptr && attribute_text(current->attribute.followup_to))
            optional_line(fp, "Followup-To", current->attribute.followup_to);
        else if (strchr(header_newsgroups, ',') != nullptr)
            optional_line(fp, "Followup-To", header_newsgroups);
    }
    // The answered article's ID goes last, which keeps the thread in order: references <1> <2> in
    // article <3> give <1> <2> <3>.
    if (header_references[0])
        fprintf(fp, "References: %s %s\n", header_references, header_message_id);
    else
        fprintf(fp, "References: %s\n", header_message_id);
    if (current != nullptr && attribute_text(current->attribute.organization))
        optional_line(fp, "Organization", current->attribute.organization);
    if (reply_to[0])
        optional_line(fp, "Reply-To", reply_to);
    optional_line(fp, "Distribution", header_distribution[0] ? header_distribution : distribution);
    fputc('\n', fp);
    if (with_text)
        quote_open_article(fp, group, article, news_quote_format);
    append_signature(fp, false);
    return close_article_file(fp);
}

bool write_crosspost(const char *groups, int article) {
    FILE *fp = create_article_file();
    if (fp == nullptr)
        return false;
    editor_start_line = 4;
    fprintf(fp, "Subject: %s\n", strip_reply_prefix(header_subject));
    fprintf(fp, "Newsgroups: %s\n", groups);
    group_rec *g = group_named(groups);
    if (g != nullptr && attribute_text(g->attribute.organization))
        optional_line(fp, "Organization", g->attribute.organization);
    if (reply_to[0])
        optional_line(fp, "Reply-To", reply_to);
    if (header_distribution[0])
        optional_line(fp, "Distribution", header_distribution);
    char author[PATH_LEN];
    author_text(0, article, author);
    fprintf(fp, "\n[ Article crossposted from %s ]", header_newsgroups);
    fprintf(fp, "\n[ Author was %s ]", author);
    fprintf(fp, "\n[ Posted on %s ]\n\n", header_date);
    // The empty prefix copies the body unquoted, as the text is passed on and not answered.
    copy_open_body(fp, "");
    append_signature(fp, false);
    return close_article_file(fp);
}

// The follow-up's list of redirected groups below the middle of the screen.
bool accept_redirection(const char *groups) {
    int middle = last_row / 2;
    move_cursor(middle, 0);
    clear_to_eos();
    center_line(middle + 2, false, "Responses have been directed to the following newsgroups");
    move_cursor(middle + 4, 0);
    std::string list = "    ";
    for (const char *p = groups; *p; ++p)
        list += *p == ',' ? std::string("\r\n    ") : std::string(1, *p);
    fputs(filter_control_chars(list).c_str(), stdout);
    fflush(stdout);
    return prompt_yn(last_row, "Continue? (y/n): ", 'y');
}

}  // namespace

// Returns 1 when the editor or spelling checker used the screen, else 0, whether or not the
// article went out; that is told through posted, which is cleared first so that every early return
// leaves it false.
int post_article(const char *group, bool *posted) {
    *posted = false;
    if (!can_post) {
        info_message("*** Posting not allowed ***");
        return 0;
    }
    if (!on_main_spool())
        return 0;
    editor_start_line = 6;
    group_rec *current = current_group_rec();
    if (current != nullptr && current->moderation == 'm') {
        char question[PATH_LEN + 64];
        snprintf(question, sizeof question, "Group %s is moderated. Continue? (y/n): ", current->name);
        if (!prompt_yn(last_row, question, 'y')) {
            clear_message();
            return 0;
        }
    }
    char prompt[PATH_LEN + 32];
    snprintf(prompt, sizeof prompt, "Post subject [%s]> ", default_post_subject);
    char subject[line_editor::LINE_SIZE];
    if (!prompt_string(prompt, subject))
        return 0;
    if (subject[0] == '\0') {
        if (default_post_subject[0] == '\0') {
            info_message("No subject");
            return 0;
        }
        copy_text(subject, default_post_subject, sizeof subject);
    } else {
        // A typed subject becomes the next default at once, even if the article is then quit.
        // After a successful post the subject found in the file replaces it, since the user may
        // have edited it.
        copy_text(default_post_subject, subject, sizeof default_post_subject);
    }
    info_message("Post an article...");
    if (!write_new_article(group, subject))
        return 0;
    compose_result result;
    compose_menu(compose_kind::article, subject, result);
    if (result.posted) {
        *posted = true;
        add_posted_record(group, POSTED_NEW, result.subject);
        copy_text(default_post_newsgroups, group, sizeof default_post_newsgroups);
        copy_text(default_post_subject, result.subject, sizeof default_post_subject);
    }
    return result.screen_used ? 1 : 0;
}

// Every path ends in exit_program. The status is 1 for a missing permission, group or subject, a
// template that cannot be written or a refused article, and 0 after posting or when the user backs
// out at the moderation question or the menu.
void post_from_command_line() {
    if (!can_post) {
        error_message("%s", "*** Posting not allowed ***");
        exit_program(1);
    }
    if (!main_spool) {
        error_message("%s", "Command only allowed on active news");
        exit_program(1);
    }
    set_raw(true);
    char prompt[PATH_LEN + 48];
    snprintf(prompt, sizeof prompt, "Post to newsgroup(s) [%s]> ", default_post_newsgroups);
    char groups[line_editor::LINE_SIZE];
    bool typed = prompt_string(prompt, groups);
    fputs("\n", stdout);
    if (!typed || (groups[0] == '\0' && default_post_newsgroups[0] == '\0')) {
        fputs("\nNo newsgroups. Exiting...\n", stderr);
        exit_program(1);
    }
    if (groups[0] == '\0')
        copy_text(groups, default_post_newsgroups, sizeof groups);
    else
        copy_text(default_post_newsgroups, groups, sizeof default_post_newsgroups);

    std::string list = groups;
    // Checks each name before the subject is asked for. Empty names are skipped, so a.b,,c.d gives
    // two groups. A trailing comma sets start to the length of the list, where substr still works
    // and returns an empty last name.
    for (size_t start = 0; start <= list.size();) {
        size_t comma = list.find(',', start);
        std::string name = list.substr(start, comma == std::string::npos ? std::string::npos
                                                                          : comma - start);
        if (!name.empty()) {
            group_rec *g = group_named(name.c_str());
            if (g == nullptr) {
                fprintf(stderr, "\nGroup %s not found in active file. Exiting...\n",
                        filter_control_chars(name).c_str());
                exit_program(1);
            }
            if (g->moderation == 'm') {
                char question[PATH_LEN + 64];
                snprintf(question, sizeof question, "Group %s is moderated. Continue? (y/n): ",
                         g->name);
                if (!prompt_yn(last_row, question, 'y')) {
                    fputs("\nExiting...\n", stderr);
                    exit_program(0);
                }
            }
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }

    fputs("\n", stdout);
    snprintf(prompt, sizeof prompt, "Post subject [%s]> ", default_post_subject);
    char subject[line_editor::LINE_SIZE];
    typed = prompt_string(prompt, subject);
    if (!typed || (subject[0] == '\0' && default_post_subject[0] == '\0')) {
        fputs("\nNo subject. Exiting...\n", stderr);
        exit_program(1);
    }
    if (subject[0] == '\0')
        copy_text(subject, default_post_subject, sizeof subject);
    else
        copy_text(default_post_subject, subject, sizeof default_post_subject);
    fputs("\n", stdout);

    if (!write_new_article(groups, subject))
        exit_program(1);
    compose_result result;
    compose_menu(compose_kind::article, subject, result);
    if (!result.posted)
        exit_program(result.rejected ? 1 : 0);
    add_posted_record(groups, POSTED_NEW, result.subject);
    copy_text(default_post_subject, result.subject, sizeof default_post_subject);
    write_config_file();
    exit_program(0);
}

// Returns 0 when the screen is untouched, 1 when it was used but nothing was posted, and 2 when
// the followup went out. The mail hook's answer is reduced to 0 or 1.
int post_followup(const char *group, int article, bool with_text) {
    if (!on_main_spool())
        return 0;
    editor_start_line = 4;
    info_message("Post a followup...");
    if (strcmp(header_followup_to, "poster") == 0) {
        clear_message();
        if (!prompt_yn(last_row, "Responses have been directed to the poster. Post anyway? (y/n): ",
                       'y'))
            return 0;
        header_followup_to[0] = '\0';
        if (mail_to_poster_hook == nullptr) {
            info_message("Replying by mail is not available in this version");
            return 0;
        }
        return mail_to_poster_hook(article) ? 1 : 0;
    }
    // The user is asked only if the redirection leads somewhere other than the group being read.
    if (header_followup_to[0] && strcmp(header_followup_to, group) != 0 &&
        !accept_redirection(header_followup_to))
        return 0;
    if (!write_followup(group, article, with_text))
        return 0;
    compose_result result;
    compose_menu(compose_kind::followup, header_subject, result);
    if (!result.posted)
        return result.screen_used ? 1 : 0;
    // Records the same groups that write_followup put on the Newsgroups line. A redirected
    // followup leaves the default newsgroups as they were.
    if (header_followup_to[0]) {
        add_posted_record(header_followup_to, POSTED_FOLLOWUP, result.subject);
    } else {
        add_posted_record(header_newsgroups, POSTED_FOLLOWUP, result.subject);
        copy_text(default_post_newsgroups, header_newsgroups, sizeof default_post_newsgroups);
    }
    copy_text(default_post_subject, result.subject, sizeof default_post_subject);
    return 2;
}

// Returns 0, 1 or 2 as post_followup does. A crosspost refused without having been edited gives 0,
// as no other program used the screen.
int crosspost_article(const char *groups, int article) {
    if (!write_crosspost(groups, article))
        return 0;
    compose_result result;
    compose_menu(compose_kind::crosspost, strip_reply_prefix(header_subject), result);
    if (!result.posted)
        return result.screen_used ? 1 : 0;
    add_posted_record(groups, POSTED_CROSSPOST, result.subject);
    return 2;
}

void refresh_after_posting() {
    if (!article_posted)
        return;
    // Cleared before the reload, so further calls do nothing until another article is posted.
    article_posted = false;
    reread_active_due = 1;
    reload_active();
}
