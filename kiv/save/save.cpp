// Saving articles and the batch walk.
//
// A save command queues the chosen articles in save_list and writes them
// one by one, each behind a mailbox "From " line, into numbered files, a
// file named after the article's archive, or a mailbox.  Files and
// mailboxes are only ever appended to.  Names taken from article text
// become single path components, so an article cannot place a file
// outside the save directory.
//
// The batch walk loads every selected group in turn, applies the newsrc
// to its articles and looks at the unread ones: it counts them (-Z),
// stops at the first group that has one (-z), or mails or saves them
// (-M, -S) with a log that is mailed to the user.

#include "save/save.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "articles/load.h"
#include "articles/newsrc.h"
#include "core/display.h"
#include "core/options.h"
#include "core/process.h"
#include "core/runmode.h"
#include "core/settings.h"
#include "core/tables.h"
#include "core/util.h"
#include "save/feed.h"
#include "screen/article_text.h"
#include "screen/page.h"
#include "screen/terminal.h"
#include "sources/nntp.h"

namespace {

// Null when there is no valid current group; callers then use the default directories.
group_attributes *current_attributes() {
    if (selection_list == nullptr || current_group < 0 || current_group >= selection_count)
        return nullptr;
    return &group_table[selection_list[current_group]].attribute;
}

// Falls back to a directory under home_dir when dir is null or expand_path gives no result.
std::string expanded_dir(const char *dir, const char *fallback) {
    char out[PATH_LEN];
    if (dir != nullptr && expand_path(dir, out, sizeof out, home_dir, nullptr, current_group_name) > 0)
        return out;
    return std::string(home_dir) + "/" + fallback;
}

char *copy_or_null(const char *text) { return text != nullptr ? strdup(text) : nullptr; }

// Creates every missing directory named before path's last component.
bool make_parent_dirs(const std::string &path) {
    // The search starts at 1 so that a leading slash does not yield an empty name. "/a/b/c"
    // creates "/a" and "/a/b" but not "c", which is why callers add a dummy last component to have
    // a whole directory made. A directory that exists already is no error.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        std::string dir = path.substr(0, slash);
        if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
            perror_message("Cannot create %s", dir.c_str());
            return false;
        }
    }
    return true;
}

// A part takes precedence over a patch, here and in part_text. part_text may return null when the
// entry has neither, so by_archive has to be true before it is used.
const char *part_word(const save_entry &e) { return e.part != nullptr ? "part" : "patch"; }
const char *part_text(const save_entry &e) { return e.part != nullptr ? e.part : e.patch; }
bool by_archive(const save_entry &e) {
    return auto_save && e.archive != nullptr && (e.part != nullptr || e.patch != nullptr);
}

// Builds the name shown in messages by the same choices as save_file_name, but creates nothing and
// gives the directory just for mailboxes. The two have to be changed together.
std::string display_name(int i) {
    const save_entry &e = save_list[i];
    if (e.mailbox)
        return std::string(e.directory) + "/" + e.name;
    if (by_archive(e)) {
        std::string a = safe_name_component(e.archive);
        return a + "/" + a + "." + part_word(e) + safe_name_component(part_text(e));
    }
    std::string name = e.name;
    // Numbers start at 1 and appear when more than one entry is queued: entry 0 of three gives
    // "name.01".
    if (save_count > 1) {
        char number[16];
        snprintf(number, sizeof number, ".%02d", i + 1);
        name += number;
    }
    return name;
}

// First and last display names of the saved entries; false when none was saved.
bool saved_range(std::string &first, std::string &last) {
    int a = -1, b = -1;
    for (int i = 0; i < save_count; ++i)
        if (save_list[i].saved) {
            if (a < 0)
                a = i;
            b = i;
        }
    if (a < 0)
        return false;
    first = display_name(a);
    last = display_name(b);
    return true;
}

// format must hold exactly one %s, which receives a. Batch mode shows the message without the
// pause.
void show_for(const char *format, const std::string &a, unsigned seconds) {
    char text[PATH_LEN * 2];
    snprintf(text, sizeof text, format, a.c_str());
    info_message(text);
    if (seconds > 0 && !batch_mode)
        sleep(seconds);
}

// Stores in *last the result for the last article that could be opened; one that cannot be opened
// leaves *last alone, so callers set it first. The empty name, as opposed to null, keeps
// save_article from reporting each success, as the callers report the whole range.
void save_all_queued(const char *group_dir, bool mailbox, int *last) {
    for (int i = 0; i < save_count; ++i) {
        char text[64];
        snprintf(text, sizeof text, "%s%d", "Saving...", i + 1);
        info_message(text);
        if (open_article(art_table[save_list[i].index].number, group_dir) != 0)
            continue;
        *last = save_article(save_list[i].index, i, mailbox, "");
        close_article();
    }
}

// Copies the stream to out; with quote_from every line that begins with
// "From " is written as ">From ".  False on a write error.
bool copy_article(FILE *in, FILE *out, bool quote_from) {
    char *line = nullptr;
    size_t cap = 0;
    ssize_t n;
    bool ok = true;
    while ((n = getline(&line, &cap, in)) > 0) {
        // The length is tested first because the last line may be shorter than five bytes.
        if (quote_from && n >= 5 && memcmp(line, "From ", 5) == 0)
            fputc('>', out);
        // Written by length, so null bytes in an article survive. After an error copying goes on,
        // but the result stays false.
        if (fwrite(line, 1, static_cast<size_t>(n), out) != static_cast<size_t>(n))
            ok = false;
    }
    free(line);
    return ok;
}

// Orders the parts of an archive, or its patches, by their text, and entries without an archive by
// subject. The comparison is strcmp, so "02" comes before "10". Zero means that the two keep their
// order in sort_save_list.
int compare_entries(const save_entry &a, const save_entry &b) {
    if (a.archive != nullptr && a.part != nullptr)
        return b.part == nullptr ? 0 : strcmp(a.part, b.part);
    if (a.archive != nullptr && a.patch != nullptr)
        return b.patch == nullptr ? 0 : strcmp(a.patch, b.patch);
    if (a.archive == nullptr)
        return strcmp(a.subject, b.subject);
    return 0;
}

}  // namespace

// Changes slashes and control characters to "_", then a leading dot or dash, which would make a
// hidden file or look like an option. "../x" becomes "_._x"; null or empty text becomes "_".
std::string safe_name_component(const char *text) {
    std::string out = text != nullptr ? text : "";
    for (char &c : out)
        if (c == '/' || static_cast<unsigned char>(c) < 32 || c == 127)
            c = '_';
    if (!out.empty() && (out[0] == '.' || out[0] == '-'))
        out[0] = '_';
    if (out.empty())
        out = "_";
    return out;
}

std::string current_savedir() {
    group_attributes *attr = current_attributes();
    return expanded_dir(attr != nullptr ? attr->savedir : default_savedir, "News");
}

std::string current_maildir() {
    group_attributes *attr = current_attributes();
    return expanded_dir(attr != nullptr ? attr->maildir : default_maildir, "Mail");
}

// Rewrites name in place, so its buffer must hold PATH_LEN bytes, and creates the directories it
// needs. Returns 1 for a mailbox name, one that starts with "=", whose directory exists or could
// be made; otherwise 0.
int prepare_save_path(char *name) {
    char buf[PATH_LEN];
    std::string savedir = current_savedir();
    // Expanded before the "=" test, so that a variable whose value begins with "=" also selects a
    // mailbox.
    if (name[0] == '$' && expand_path(name, buf, sizeof buf, home_dir, savedir.c_str(), current_group_name) > 0)
        copy_text(name, buf, PATH_LEN);
    if (name[0] == '=')
        return make_parent_dirs(current_maildir() + "/dummy") ? 1 : 0;
    std::string path = name;
    // A plain name goes under the save directory. strchr also finds the terminating null byte of
    // its string, so an empty name would pass for a special one without the second test.
    if (strchr("~$=+/.", name[0]) == nullptr || name[0] == '\0')
        path = savedir + "/" + name;
    if (expand_path(path.c_str(), buf, sizeof buf, home_dir, savedir.c_str(), current_group_name) > 0)
        path = buf;
    copy_text(name, path.c_str(), PATH_LEN);
    make_parent_dirs(path);
    return 0;
}

// Adds one entry that owns copies of its strings; clear_save_list frees them. Nothing is written
// until save_article runs on the entry.
void queue_save(int article, bool mailbox, bool with_archive, const char *name) {
    // Growing comes before the reference to the new entry is taken, as it may move the array.
    if (save_count >= save_capacity - 1)
        grow_save_list();
    save_entry &e = save_list[save_count++];
    const article_rec &a = art_table[article];
    e = save_entry{};
    e.index = article;
    e.mailbox = mailbox ? 1 : 0;
    e.subject = strdup(a.subject != nullptr ? a.subject : "");
    if (with_archive && a.archive != nullptr) {
        e.archive = strdup(a.archive);
        e.part = copy_or_null(a.part);
        e.patch = copy_or_null(a.patch);
    }
    if (mailbox) {
        const char *box = name[0] == '=' ? name + 1 : name;
        // "=box" gives "box". A name of at most one character, such as a bare "=", selects a
        // mailbox named after the current group.
        e.name = strdup(strlen(name) > 1 ? box : current_group_name);
        e.directory = strdup(current_maildir().c_str());
        return;
    }
    const char *slash = strrchr(name, '/');
    // "dir/file" is split at the last slash; a name without one goes to the current save
    // directory.
    if (slash != nullptr && slash != name) {
        e.directory = strndup(name, static_cast<size_t>(slash - name));
        name = slash + 1;
    } else {
        e.directory = strdup(current_savedir().c_str());
    }
    // An empty name is replaced by the archive name, if there is one.
    e.name = strdup(name[0] != '\0' || e.archive == nullptr ? name : safe_name_component(e.archive).c_str());
}

// Not a pure lookup: for an entry saved by archive it may create the subdirectory. Archive "foo",
// part "01" in dir gives "dir/foo/foo.part01", or "dir/foo.part01" when the subdirectory cannot be
// made. The number added to other names depends on save_count, so the path holds just as long as
// the list is unchanged.
std::string save_file_name(int entry) {
    const save_entry &e = save_list[entry];
    std::string dir = e.directory;
    if (e.mailbox)
        return dir + "/" + e.name;
    if (by_archive(e)) {
        std::string a = safe_name_component(e.archive);
        std::string tail = a + "." + part_word(e) + safe_name_component(part_text(e));
        std::string sub = dir + "/" + a;
        struct stat st;
        if ((stat(sub.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ||
            (errno == ENOENT && mkdir(sub.c_str(), 0755) == 0))
            return sub + "/" + tail;
        return dir + "/" + tail;
    }
    if (save_count > 1) {
        char number[16];
        snprintf(number, sizeof number, ".%02d", entry + 1);
        return dir + "/" + e.name + number;
    }
    return dir + "/" + e.name;
}

// Needs the article open, which note_fp shows. Writing follows the entry's own mailbox flag; the
// parameter just selects the message, and a non-null name suppresses that message. Returns 1 and
// sets e.saved on success, else 0.
int save_article(int article, int entry, bool mailbox, const char *name) {
    save_entry &e = save_list[entry];
    std::string path = save_file_name(entry);
    // Cleared first so that every early return leaves the entry marked as not saved; saved_range
    // and post-processing rely on the mark.
    e.saved = 0;
    // Mailboxes are meant to grow, so the question is asked for plain files alone.
    if (!e.mailbox && access(path.c_str(), F_OK) == 0) {
        std::string question = "File " + path + " exists. Append? (y/n): ";
        if (!prompt_yn(last_row, question.c_str(), 'n')) {
            show_for("%s", "Article not saved", 1);
            return 0;
        }
    }
    FILE *out = note_fp != nullptr ? fopen(path.c_str(), "a") : nullptr;
    if (out == nullptr) {
        show_for("%s", "Article not saved", 1);
        return 0;
    }
    // An MMDF message is framed by the marker line on both sides.
    if (e.mailbox && save_to_mmdf_mailbox)
        fputs("\001\001\001\001\n", out);
    time_t now = time(nullptr);
    // ctime's text ends in a newline, which completes the "From " line.
    fprintf(out, "From %s %s", header_path, ctime(&now));
    bool ok = true;
    {
        article_text text(output_decoded);
        // The stream may stand anywhere after earlier reading, so it is rewound before the copy.
        if (text.stream() == nullptr || fseek(text.stream(), 0L, SEEK_SET) != 0) {
            perror_message("fseek() error on [%s]", art_table[article].subject);
            ok = false;
        } else {
            // Body lines starting with "From " would look like the start of a new message in an
            // ordinary mailbox. MMDF mailboxes are divided by marker lines, so their text is left
            // as it is.
            ok = copy_article(text.stream(), out, e.mailbox && !save_to_mmdf_mailbox);
        }
    }
    // The newline first puts the closing marker on a line of its own even when the text does not
    // end in one. In the other formats a blank line separates this article from what is appended
    // next.
    if (e.mailbox && save_to_mmdf_mailbox)
        fputs("\n\001\001\001\001\n", out);
    else
        fputs("\n", out);
    // Buffered data may reach the disk only now, so a full disk can show up here and must count as
    // a failure.
    if (fclose(out) != 0)
        ok = false;
    if (!ok) {
        show_for("%s", "Article not saved", 1);
        return 0;
    }
    e.saved = 1;
    if (name == nullptr) {
        if (mailbox)
            show_for("-- Saved to mailbox %s --", display_name(entry), 0);
        else
            show_for("Article saved to %s", display_name(entry), 0);
    }
    return 1;
}

// Saves the queue and reports it as a thread: one name for a mailbox or a single article, first
// and last name for more. The return value is the result of the last article that could be opened,
// not a count.
int save_queued_thread(bool mailbox, const char *group_dir) {
    int last = 0;
    save_all_queued(group_dir, mailbox, &last);
    std::string first, final;
    if (!saved_range(first, final))
        show_for("%s", "Thread not saved", 2);
    else if (mailbox)
        show_for("-- Saved to mailbox %s --", first, 2);
    else if (save_count == 1)
        show_for("Article saved to %s", first, 2);
    else
        show_for("Thread saved to %s", first + " - " + final, 2);
    return last;
}

int save_queued_articles(bool mailbox, const char *group_dir) {
    int last = 0;
    save_all_queued(group_dir, mailbox, &last);
    std::string first, final;
    // An empty queue means that the pattern matched nothing, which is told apart from a match that
    // could not be saved.
    if (save_count == 0)
        show_for("%s", "No match", 2);
    else if (!saved_range(first, final))
        show_for("%s", "Article not saved", 2);
    else if (mailbox)
        show_for("-- Saved to mailbox %s --", first, 2);
    else
        show_for("-- Saved pattern to %s --", first + " - " + final, 2);
    return last;
}

// Has to run before saving: save_file_name numbers entries by their position, so a later sort
// would make the list point to the wrong files.
void sort_save_list() {
    // Insertion sort: stable, and safe with a comparison that calls
    // entries of different kinds equal.
    for (int i = 1; i < save_count; ++i)
        for (int j = i; j > 0 && compare_entries(save_list[j], save_list[j - 1]) < 0; --j)
            std::swap(save_list[j], save_list[j - 1]);
}

// Frees the strings that queue_save copied and resets the entries, but keeps the array for the
// next command. Absent strings are null, which free accepts.
void clear_save_list() {
    for (int i = 0; i < save_count; ++i) {
        save_entry &e = save_list[i];
        for (char *p : {e.subject, e.directory, e.name, e.archive, e.part, e.patch})
            free(p);
        e = save_entry{};
    }
    save_count = 0;
}

namespace {

// The batch log: a file mailed at the end, or standard output.
struct batch_log {
    FILE *fp = stdout;
    bool is_file = false;
    std::string path;

    // format must hold exactly one %s. With a log file and verbose set the line is repeated on
    // standard output; show false prevents that for text the caller reports itself.
    void line(const char *format, const char *a, bool show = true) {
        char text[PATH_LEN * 2];
        snprintf(text, sizeof text, format, a);
        fputs(text, fp);
        if (is_file && verbose && show)
            fputs(text, stdout);
    }
};

// Mails file to address through the mailer; false on failure (reported).
bool mail_file(const char *file, const char *address) {
    char quoted_to[PATH_LEN * 2], quoted_file[PATH_LEN * 2];
    // A result of 0 from shell_quote means there is no usable quoted text, so no command is built.
    if (shell_quote(address, quoted_to, sizeof quoted_to) == 0 ||
        shell_quote(file, quoted_file, sizeof quoted_file) == 0)
        return false;
    std::string command = mailer_command() + " " + quoted_to + " < " + quoted_file;
    if (run_command(command.c_str()))
        return true;
    fprintf(stdout, "Command failed: %s\n", command.c_str());
    return false;
}

// Mails or saves art_table[a] of the current group; false when skipped.
bool batch_one(int kind, int a, const char *name, batch_log &log) {
    const char *path = group_path(name);
    if (open_article(art_table[a].number, path) != 0)
        return false;
    std::string target;
    FILE *out = nullptr;
    if (kind == BATCH_SAVE_UNREAD) {
        // The directory has to exist already; batch_save_or_mail makes it at the first unread
        // article of the group.
        target = current_savedir() + "/" + path + "/" + std::to_string(art_table[a].number);
        out = fopen(target.c_str(), "a");
    } else {
        char temp[] = "/tmp/kiv.XXXXXX";
        int fd = mkstemp(temp);
        // Copied after mkstemp has filled in the real name.
        target = temp;
        out = fd >= 0 ? fdopen(fd, "w") : nullptr;
        if (out == nullptr && fd >= 0)
            close(fd);
    }
    if (out == nullptr) {
        log.line("Can't open %s\n", target.c_str(), false);
        if (verbose)
            perror_message("Can't open %s", target.c_str());
        // Each return after a successful open_article has to close the article again.
        close_article();
        return false;
    }
    if (kind == BATCH_MAIL_UNREAD)
        fprintf(out, "To: %s\n", mail_news_to);
    char number[32];
    snprintf(number, sizeof number, "[%5ld]  ", static_cast<long>(art_table[a].number));
    // The number becomes part of the format string, which works because it holds nothing but
    // digits, brackets and spaces. The subject goes in as the argument, so a "%" in it is
    // harmless.
    log.line(std::string(number).append("%s\n").c_str(), art_table[a].subject);
    {
        article_text text(false);
        if (text.stream() != nullptr)
            copy_article(text.stream(), out, false);
    }
    // Closed before mailing, since the mailer reads the file by name and would miss text still in
    // the buffer.
    fclose(out);
    close_article();
    if (kind == BATCH_MAIL_UNREAD) {
        mail_file(target.c_str(), mail_news_to);
        unlink(target.c_str());
    }
    return true;
}

}  // namespace

// The result depends on kind. Finding returns the index in selection_list of the first group with
// an unread article, or -1; reporting returns 2 when there is news, else 0; mailing and saving
// return 0.
int batch_save_or_mail(int kind) {
    batch_log log;
    bool save_or_mail = kind == BATCH_MAIL_UNREAD || kind == BATCH_SAVE_UNREAD;
    if (save_or_mail) {
        log.path = std::string(private_dir) + "/log";
        FILE *fp = fopen(log.path.c_str(), "w");
        // Without a log file the log goes to standard output, the default of batch_log. Clearing
        // verbose keeps the progress messages from mixing with it.
        if (fp == nullptr) {
            perror_message("Can't open %s", log.path.c_str());
            verbose = 0;
        } else {
            log.fp = fp;
            log.is_file = true;
        }
        time_t now = time(nullptr);
        fprintf(log.fp, "To: %s\nSubject: NEWS LOG %s", user_name, ctime(&now));
    }
    if (kind == BATCH_REPORT_UNREAD && verbose)
        info_message("Checking for news...");
    bool news = false;
    bool counted_any = false;
    int articles_done = 0, groups_done = 0;
    for (int i = 0; i < selection_count; ++i) {
        int g = selection_list[i];
        const char *name = group_table[g].name;
        // Set before anything else is done with the group, because current_savedir and the other
        // helpers find its attributes through current_group.
        current_group = i;
        if (!load_group(name, group_path(name)))
            continue;
        // Has to come before the loop, which relies on the read marks it applies to the loaded
        // articles.
        load_group_read_state(name);
        int unread = 0;
        for (int a = 0; a < top; ++a) {
            if (art_table[a].thread_next == ART_ABSENT || art_table[a].status != ART_UNREAD)
                continue;
            // Returns from inside the walk, leaving current_group and the loaded articles at the
            // group that was found.
            if (kind == BATCH_FIND_UNREAD)
                return i;
            if (!save_or_mail) {
                if (verbose && !counted_any)
                    fputc('\n', stdout);
                counted_any = true;
                ++unread;
                continue;
            }
            // True for the first unread article of a group, so the heading, the group count and
            // the directory are handled once per group, and groups without unread articles leave
            // no trace in the log.
            if (unread++ == 0) {
                log.line("Saved %s...\n", name);
                ++groups_done;
                if (kind == BATCH_SAVE_UNREAD) {
                    char dummy[PATH_LEN];
                    // prepare_save_path creates the directories above the last component, so the
                    // dummy name makes it create the group's own directory, where batch_one then
                    // writes.
                    snprintf(dummy, sizeof dummy, "%s/dummy", group_path(name));
                    prepare_save_path(dummy);
                }
            }
            if (batch_one(kind, a, name, log))
                ++articles_done;
            if (catchup_mode)
                art_table[a].status = ART_READ;
        }
        if (!save_or_mail && unread > 0) {
            news = true;
            if (verbose)
                printf("%4d unread articles in %s\n", unread, filter_control_chars(name).c_str());
        }
        // The marks set above exist just in memory until this writes the group's line.
        if (save_or_mail && catchup_mode)
            write_group_line(name, g, 0);
    }
    if (kind == BATCH_FIND_UNREAD) {
        printf("There is no news\n");
        return -1;
    }
    if (kind == BATCH_REPORT_UNREAD) {
        if (news)
            return 2;
        if (verbose)
            printf("There is no news\n");
        return 0;
    }
    char summary[PATH_LEN];
    snprintf(summary, sizeof summary, "\n%s %d article(s) from %d group(s)\n",
             kind == BATCH_MAIL_UNREAD ? "Mailed" : "Saved", articles_done, groups_done);
    log.line("%s", summary);
    if (log.is_file) {
        // Closed first so that the summary is in the file when the mailer reads it.
        fclose(log.fp);
        // The log of a save goes to the user, that of a mailing to the address the articles were
        // sent to.
        const char *to = kind == BATCH_SAVE_UNREAD ? user_name : mail_news_to;
        if (verbose)
            printf("Mailing log to %s\n", to);
        mail_file(log.path.c_str(), to);
    }
    return 0;
}
