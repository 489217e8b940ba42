// The five output commands (mail, pipe, print, save, crosspost) of the
// index page and the pager.  feed_articles asks which articles (the
// current one, its thread, the hot ones, those matching a pattern, or the
// tagged ones in tagging order) and where to, walks them in order, applies
// the command to each, counts and optionally marks them read, and leaves
// the calling level's screen as it found it.  Pipe and print commands are
// the user's own text; articles reach them on standard input only.

#include "save/feed.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/display.h"
#include "core/options.h"
#include "core/process.h"
#include "core/runmode.h"
#include "core/tables.h"
#include "core/textwidth.h"
#include "core/util.h"
#include "core/wildmat.h"
#include "save/postproc.h"
#include "save/save.h"
#include "screen/article_text.h"
#include "screen/group.h"
#include "screen/listpage.h"
#include "screen/page.h"
#include "screen/prompt.h"
#include "screen/terminal.h"
#include "sources/access.h"
#include "sources/nntp.h"

// Turns one output key into a run over a list of articles. output_command maps the key to a
// command and feed_articles does the rest: it settles the choice and the destination by questions,
// fixes the list of art_table indexes, then opens, outputs and closes the articles one by one. The
// steps share the single open article, the page number note_page and the save list. Saves of
// several articles are only queued in the loop and written after it, so the save list must live
// until post-processing is over.
bool output_decoded = false;
// Both hooks may stay null, in which case the command shows a message and the article is neither
// counted nor marked read. The returned bool asks for a redraw; mailing success comes back through
// the last argument instead.
bool (*feed_mail_hook)(int, const char *, bool, bool *) = nullptr;
bool (*feed_crosspost_hook)(const char *, int) = nullptr;

namespace {

// Shows question on the message line and reads one of the allowed keys:
// Enter gives def, Escape or the end of input 'q'.
int ask_letter(const std::string &question, const char *allowed, int def) {
    move_cursor(last_row, 0);
    clear_to_eol();
    fputs(question.c_str(), stdout);
    fflush(stdout);
    for (;;) {
        int c = read_char();
        if (c == '\r' || c == '\n')
            return def;
        if (c < 0 || c == ESC)
            return 'q';
        // The test c > 0 matters because strchr also finds the terminating zero of allowed, so a
        // zero key would otherwise be accepted. Other keys are ignored and the loop reads again.
        if (c > 0 && c < 256 && strchr(allowed, c) != nullptr)
            return c;
    }
}

// Asks for a text with a remembered default (PATH_LEN bytes): false when
// aborted, or when the answer and the default are both empty (then the
// message `none` is shown).
bool ask_with_default(const char *format, char *remembered, bool cut, const char *none,
                      char *answer) {
    char question[PATH_LEN * 2];
    // Room for the default is what the format and 30 spare columns leave. With 80 columns and the
    // 24 characters of "Pipe to command [%.*s]> " that is 26 cells.
    int width = columns - static_cast<int>(strlen(format)) - 30;
    if (width < 0)
        width = 0;
    // The flag must agree with the format: cut needs "%.*s", which takes a length and a string,
    // and without it the format needs a plain "%s". The length passed is in bytes, as printf
    // counts it, while the cut itself was made in screen cells.
    if (cut) {
        std::string shown = cut_cells(remembered, width);   // whole characters only
        snprintf(question, sizeof question, format, static_cast<int>(shown.size()), shown.c_str());
    } else
        snprintf(question, sizeof question, format, remembered);
    char typed[line_editor::LINE_SIZE];
    if (!prompt_string(question, typed)) {
        clear_message();
        return false;
    }
    const char *text = typed;
    while (*text == ' ' || *text == '\t')
        ++text;
    // An answer of blanks alone counts as empty and takes the default. Otherwise the typed text
    // becomes the new default at once, even if the command fails later. The caller gets its own
    // copy, so rewriting the destination leaves the default as it was typed.
    if (*text == '\0') {
        if (remembered[0] == '\0') {
            info_message(none);
            return false;
        }
        copy_text(answer, remembered, PATH_LEN);
    } else {
        copy_text(remembered, text, PATH_LEN);
        copy_text(answer, text, PATH_LEN);
    }
    return true;
}

int thread_length(int root) {
    int n = 0;
    // A negative thread_next ends the chain. The bound on n stops the walk if the links ever form
    // a loop; the other thread walks here carry the same guard.
    for (int i = root; i >= 0 && n <= top; i = art_table[i].thread_next)
        ++n;
    return n;
}

// The root of the thread that holds article, or article itself.
int thread_root_of(int article) {
    // Searches each thread from its root, as an article has no link back to it. An article found
    // in no thread serves as its own root.
    for (int t = 0; t < top_base; ++t)
        for (int i = thread_base[t], n = 0; i >= 0 && n <= top; i = art_table[i].thread_next, ++n)
            if (i == article)
                return thread_base[t];
    return article;
}

bool subject_matches(int a, const char *pattern) {
    return strcmp(pattern, "*") == 0 ||
           wildmat(art_table[a].subject != nullptr ? art_table[a].subject : "", pattern);
}

std::vector<int> chosen_articles(int choice, int article, const char *pattern) {
    std::vector<int> out;
    switch (choice) {
    case 'T':
        // Looks up tag numbers 1 to tag_count in turn, so the output follows the tagging order.
        // With tag_order 2, 0, 1 on articles 0, 1, 2 the result is 2, 0. A number that no article
        // holds is passed over.
        for (int n = 1; n <= tag_count; ++n)
            for (int i = 0; i < top; ++i)
                if (art_table[i].tag_order == n) {
                    out.push_back(i);
                    break;
                }
        break;
    case 'h':
    case 'p':
        // Walks thread by thread rather than by index, so hot or matching articles come out in the
        // order of the threads, replies after their root.
        for (int t = 0; t < top_base; ++t)
            for (int i = thread_base[t], n = 0; i >= 0 && n <= top; i = art_table[i].thread_next, ++n)
                if (choice == 'h' ? art_table[i].selected != 0 : subject_matches(i, pattern))
                    out.push_back(i);
        break;
    case 't':
        for (int i = thread_root_of(article), n = 0; i >= 0 && n <= top; i = art_table[i].thread_next, ++n)
            out.push_back(i);
        break;
    default:
        out.push_back(article);
    }
    return out;
}

void mark_fed_read(int a, int choice) {
    article_rec &art = art_table[a];
    // The hook runs before the status changes and only for an article not yet read, so feeding the
    // same article again does not call it twice.
    if (art.status != ART_READ && mark_xref_read_hook != nullptr)
        mark_xref_read_hook(a);
    art.status = ART_READ;
    // Only a run over the hot articles takes the hot mark away; a hot article fed by another
    // choice keeps it and stays in hot_count.
    if (choice == 'h' && art.selected) {
        art.selected = 0;
        if (hot_count > 0)
            --hot_count;
    }
}

// Writes the open article (as it is, or decoded with output_decoded) into
// out: all of it, or only its body.
void write_article(FILE *out, bool body_only) {
    article_text text(output_decoded);
    if (text.stream() == nullptr || fseek(text.stream(), body_only ? text.body() : 0L, SEEK_SET) != 0)
        return;
    char buf[8192];
    size_t n;
    // A short write ends the copy, for instance when the command at the other end of the pipe has
    // quit.
    while ((n = fread(buf, 1, sizeof buf, text.stream())) > 0)
        if (fwrite(buf, 1, n, out) != n)
            break;
}

void show_count(const char *format, int count) {
    char text[128];
    snprintf(text, sizeof text, format, count);
    info_message(text);
}

// The pager's article again, at the page it showed.
void reopen_pager_article(int article, const char *group_dir, int page) {
    if (open_article(art_table[article].number, group_dir) != 0)
        return;
    if (page > 0) {
        walk_pages([](char *) { return false; });
        note_page = page;
    }
}

// "Process n)one, s)har, ... q)uit: " with the default: a letter of
// post_process_kinds, or 'q'.
int ask_post_process(int def) {
    // Question and accepted letters are built from the same table, so a kind added to
    // post_process_kinds shows up in both.
    std::string question = "Process ";
    std::string allowed = "q";
    for (const post_process_kind &kind : post_process_kinds) {
        question += kind.choice;
        question += ", ";
        allowed += kind.letter;
    }
    question += "q)uit: ";
    question += static_cast<char>(def);
    return ask_letter(question, allowed.c_str(), def);
}

group_attributes &current_attributes() { return group_table[selection_list[current_group]].attribute; }

}  // namespace

// A save needs only to know that the article exists, because its text is opened later, when it is
// written. The other commands read the open article and so need it opened here.
int open_for_output(int command, long number, const char *group_dir) {
    if (command == FEED_SAVE)
        return stat_article(number, group_dir) ? 1 : 0;
    return open_article(number, group_dir) == 0 ? 1 : 0;
}

int print_article(const char *command, int article, int sequence) {
    char text[64];
    snprintf(text, sizeof text, "%s%d", "Printing...", sequence);
    info_message(text);
    FILE *out = popen(command, "w");
    if (out == nullptr) {
        perror_message("Command failed: %s\n", command);
        return 0;
    }
    // With print_header the article goes out whole. Otherwise four header lines are put together
    // from the open article's header fields and the art_table entry, so article must be the one
    // that is open.
    if (print_header) {
        write_article(out, false);
    } else {
        const article_rec &a = art_table[article];
        fprintf(out, "Newsgroups: %s\n", header_newsgroups);
        const char *from = a.from != nullptr ? a.from : "";
        if (a.realname != nullptr && strcmp(a.realname, from) != 0)
            fprintf(out, "From: %s (%s)\n", from, a.realname);
        else
            fprintf(out, "From: %s\n", from);
        fprintf(out, "Subject: %s\n", header_subject);
        fprintf(out, "Date: %s\n\n", header_date);
        write_article(out, true);
    }
    pclose(out);
    return 1;
}

void feed_articles(int command, int level, const char *title, int article, const char *group_dir) {
    if (article < 0 || article >= top)
        return;
    std::string shown_title = title;
    if (output_decoded && (command == FEED_PIPE || command == FEED_PRINT || command == FEED_SAVE))
        shown_title += " decoded";
    const bool pager = level == FEED_LEVEL_PAGER;
    group_attributes &attr = current_attributes();
    const char ppd = post_process_default;
    int def;
    // The default goes to the most deliberate choice: tagged articles, then hot ones, then a
    // thread of more than one article, then the current article. Hot ones are passed over under
    // auto_save.
    if (tag_count > 0)
        def = 'T';
    else if (hot_count > 0 && !auto_save)
        def = 'h';
    else if (thread_length(thread_root_of(article)) > 1)
        def = 't';
    else
        def = 'a';

    int choice = def;
    int letter = 'n';
    // An automatic save asks nothing and takes the default as its choice. As it requires auto_save
    // and no tags, that can only be 't' or 'a'. The destination stays empty and mailbox false.
    bool automatic = auto_save && command == FEED_SAVE && tag_count == 0 &&
                     art_table[article].archive != nullptr;
    if (automatic) {
        if (ppd == 'n')
            letter = 'n';
        else if (strstr(current_group_name, "binaries") != nullptr &&
                 strstr(current_group_name, "sources") == nullptr)
            letter = post_process_letter(static_cast<int>(attr.post_proc_type));
        else
            letter = 's';
    } else {
        std::string question = shown_title +
                               " a)rticle, t)hread, h)ot, p)attern, T)agged articles, q)uit: " +
                               static_cast<char>(def);
        choice = ask_letter(question, "ahpqtT", def);
    }
    if (choice == 'q') {
        clear_message();
        return;
    }
    char pattern[PATH_LEN] = "";
    if (choice == 'p' && !ask_with_default("Enter regex pattern [%s]> ", default_regex_pattern,
                                           false, "No match", pattern))
        return;

    char destination[PATH_LEN] = "";
    char print_command[PATH_LEN * 2] = "";
    bool mailbox = false;
    FILE *pipe_fp = nullptr;
    switch (command) {
    case FEED_MAIL:
        if (!ask_with_default("Mail article(s) to [%.*s]> ", default_mail_address, true,
                              "No mail address", destination))
            return;
        break;
    case FEED_PIPE:
        if (!ask_with_default("Pipe to command [%.*s]> ", default_pipe_command, true, "No command",
                              destination))
            return;
        // One command receives all the chosen articles as a single stream. From here on the
        // function must not return before the pclose below, which goes with restoring the signal
        // and raw mode.
        pipe_fp = popen(destination, "w");
        if (pipe_fp == nullptr) {
            perror_message("Command failed: %s\n", destination);
            return;
        }
        info_message("Piping...");
        set_raw(false);
        break;
    case FEED_PRINT:
        snprintf(print_command, sizeof print_command, "%s %s",
                 cmdline_printer[0] != '\0' ? cmdline_printer
                 : attr.printer != nullptr ? attr.printer : default_printer,
                 "> /dev/null 2>&1");
        break;
    case FEED_SAVE:
        clear_save_list();
        if (automatic) {
            info_message("Saving...");
            break;
        }
        if (!ask_with_default("Save filename [%s]> ", default_save_file, false, "No filename",
                              destination))
            return;
        if (strcmp(destination, "~") == 0 || strcmp(destination, "+") == 0) {
            info_message("No filename");
            return;
        }
        mailbox = prepare_save_path(destination) == 1;
        if (mailbox) {
            // The first character of the destination is dropped to get the mailbox name. An empty
            // name becomes the group's with a capital first letter: in comp.lang.c it gives
            // "=Comp.lang.c".
            std::string box = destination + 1;
            if (box.empty()) {
                box = current_group_name;
                if (!box.empty() && box[0] >= 'a' && box[0] <= 'z')
                    box[0] = static_cast<char>(box[0] - 'a' + 'A');
            }
            snprintf(destination, sizeof destination, "=%s", box.c_str());
        } else {
            letter = ask_post_process(ppd);
            if (letter == 'q') {
                clear_message();
                return;
            }
        }
        info_message("Saving...");
        break;
    case FEED_CROSSPOST:
        if (!ask_with_default("Crosspost article(s) to group(s) [%s]> ", default_crosspost_group,
                              false, "No group", destination))
            return;
        break;
    default:
        return;
    }

    // The list is fixed before the loop, since marking articles read clears the hot marks it was
    // chosen by.
    std::vector<int> list = chosen_articles(choice, article, pattern);
    // For the pager's own article the open text is used and left open. Any other choice closes it
    // first, and the page noted here lets it be brought back afterwards.
    const bool use_open = pager && choice == 'a';
    const int pager_page = note_page;
    if (pager && !use_open)
        close_article();
    bool redraw = false;
    bool first = true;
    int count = 0;
    // A command that quits early would otherwise end the whole program with SIGPIPE; ignored, it
    // only makes the write fail. The command was started before this and does not inherit the
    // setting.
    void (*old_pipe)(int) = pipe_fp != nullptr ? signal(SIGPIPE, SIG_IGN) : nullptr;
    for (int a : list) {
        if (!use_open && !open_for_output(command, art_table[a].number, group_dir))
            continue;
        bool ok = true;
        switch (command) {
        case FEED_MAIL:
            if (feed_mail_hook == nullptr) {
                info_message("Mailing articles is not available in this version");
                ok = false;
            } else {
                bool mailed = false;
                redraw |= feed_mail_hook(a, destination, first, &mailed);
                ok = mailed;
            }
            first = false;
            break;
        case FEED_PIPE:
            write_article(pipe_fp, false);
            break;
        case FEED_PRINT:
            ok = print_article(print_command, a, count + 1) == 1;
            break;
        case FEED_SAVE:
            // A single article is written at once, from the entry queue_save has just added, hence
            // save_count - 1.
            if (choice == 'a') {
                if (!use_open && open_article(art_table[a].number, group_dir) != 0) {
                    ok = false;
                    break;
                }
                queue_save(a, mailbox, auto_save, destination);
                ok = save_article(a, save_count - 1, mailbox, "") == 1;
            } else {
                queue_save(a, mailbox, auto_save, destination);
            }
            break;
        case FEED_CROSSPOST:
            if (feed_crosspost_hook == nullptr) {
                info_message("Crossposting is not available in this version");
                ok = false;
            } else {
                redraw |= feed_crosspost_hook(destination, a);
            }
            break;
        }
        if (ok) {
            ++count;
            if (mark_saved_read)
                mark_fed_read(a, choice);
        }
        if (!use_open)
            close_article();
    }
    if (command == FEED_SAVE && choice != 'a') {
        if (choice == 't') {
            sort_save_list();
            save_queued_thread(mailbox, group_dir);
        } else {
            save_queued_articles(mailbox, group_dir);
        }
    }
    if (choice == 'T')
        clear_tags();
    if (pipe_fp != nullptr) {
        // pclose may still flush text into the pipe and waits for the command, so SIGPIPE is
        // restored only after it. The prompt then lets the user read the command's output before
        // the redraw.
        pclose(pipe_fp);
        signal(SIGPIPE, old_pipe);
        set_raw(true);
        continue_prompt();
        redraw = true;
    }
    if (mail_arrived() || (!pager && mark_saved_read))
        redraw = true;
    if (command == FEED_SAVE && letter != 'n' && !mailbox) {
        post_process_saved(letter);
        redraw = true;
    }
    if (command == FEED_SAVE)
        clear_save_list();
    if (pager && !use_open)
        reopen_pager_article(article, group_dir, pager_page);
    if (!pager && redraw)
        show_group_page();
    // Shown last, so that the redraw above cannot wipe the message off the screen.
    if (command == FEED_MAIL)
        show_count("-- %d Article(s) mailed --", count);
    else if (command == FEED_PRINT)
        show_count("%d Article(s) printed", count);
    else if (command == FEED_SAVE && choice == 'a')
        show_count("-- %d Article(s) saved --", count);
}

void output_command(int key, const char *label, int article, const char *group_dir) {
    if (key == 'E') {
        output_decoded = !output_decoded;
        info_message(output_decoded ? "Pipe, print and save: decoded text"
                                    : "Pipe, print and save: article as it is");
        return;
    }
    int command = key == 'm' ? FEED_MAIL : key == '|' ? FEED_PIPE : key == 'o' ? FEED_PRINT
                : key == 's' ? FEED_SAVE : key == 'x' ? FEED_CROSSPOST : 0;
    if (command == 0)
        return;
    // An open article (note_fp) is what tells the pager from the index page.
    feed_articles(command, note_fp != nullptr ? FEED_LEVEL_PAGER : FEED_LEVEL_INDEX, label, article,
                  group_dir);
}
