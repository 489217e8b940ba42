// Kill and auto-select rules.
//
// A rule matches an article's Subject, its author text or either against a
// wildcard pattern, in one group (named by string_key of its name) or in
// all.  Kill rules mark the matching articles read (and hide them at
// kill_level 1); auto-select rules mark them hot.  The rules are kept in the
// kill file, read once at start-up and written whole after every change
// through a temporary file, so that the file on disk is always either the
// old one or the complete new one.  A file that cannot be read to its end
// keeps its unread part: it goes back behind the rules on every save.

#include "rules/kill.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/display.h"
#include "core/options.h"
#include "core/process.h"
#include "core/settings.h"
#include "core/tables.h"
#include "core/textwidth.h"
#include "core/util.h"
#include "core/wildmat.h"
#include "screen/group.h"
#include "screen/listpage.h"
#include "screen/prompt.h"
#include "screen/search.h"
#include "screen/terminal.h"

// Rules live in kill_list, filled from the kill file or from the user's menu answers through
// add_rule, and saved by write_kill_file. Applying them walks the articles of one group and marks
// those that match, while unkill_all takes the kill marks back. The menu asks its questions with
// prompt_list, gathers the answers in a kill_choice and then saves them as rules or opens the file
// in the editor. The string below links reading and saving: read_kill_file sets it at the first
// bad rule and write_rules puts it back.
std::string kill_file_tail;

namespace {

constexpr int KILL_LINE_SIZE = 1024;   // a kill file line: 1023 bytes at most

// Reads one line without its newline into line (KILL_LINE_SIZE bytes); the
// rest of a longer line is dropped.  False at the end of the file.
bool read_kill_line(FILE *fp, char *line) {
    // A last line without a newline still counts as a line, since one byte read is enough for
    // true; an empty line gives true with an empty text.
    size_t n = 0;
    int c = EOF;
    bool any = false;
    while ((c = getc(fp)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        // One byte stays reserved for the terminator, so bytes past the 1023rd are read and
        // dropped, and the next call starts on a fresh line.
        if (n + 1 < KILL_LINE_SIZE)
            line[n++] = static_cast<char>(c);
    }
    line[n] = '\0';
    return any;
}

// Releases the two patterns the rule owns and resets it, so that no freed pointer stays in the
// list and a second call does no harm.
void free_rule(kill_rule &rule) {
    free(rule.kill_subject);
    free(rule.kill_from);
    rule = kill_rule{};
}

// The rest of the file from offset, as it is.
std::string file_rest(FILE *fp, long offset) {
    // A negative offset, which is what a failed ftell gives, yields an empty string. The seek also
    // clears the end-of-file state left by the reading before it.
    std::string rest;
    if (offset < 0 || fseek(fp, offset, SEEK_SET) != 0)
        return rest;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, fp)) > 0)
        rest.append(buf, n);
    return rest;
}

bool write_rules(FILE *fp) {
    // These lines start with '#', so read_kill_file skips them and each save can write them
    // afresh.
    fprintf(fp, "# 1st line  1=(Subject: only)  2=(From: only)  3=(Subject: & From:)\n");
    fprintf(fp, "#           %c=(kill) %c=(auto-selection)\n", 'K', 'H');
    fprintf(fp, "# 2nd line  0=(kill on all newsgroups)  >0=(kill on specific newsgroup)\n");
    for (int i = 0; i < kill_count; ++i) {
        const kill_rule &r = kill_list[i];
        // A rule without a type or without both patterns is left out. The number in the comment
        // line is the place in kill_list, so it can jump: with the second of three rules skipped,
        // 001 is followed by 003.
        if (r.kill_type == 0 || (r.kill_subject == nullptr && r.kill_from == nullptr))
            continue;
        fprintf(fp, r.kill_hot ? "#\n# %03d HOT\n" : "#\n# %03d KILL\n", i + 1);
        fprintf(fp, "%d\t%c\n", r.kill_type, r.kill_hot ? 'H' : 'K');
        fprintf(fp, "%ld\n", static_cast<long>(r.kill_group));
        // A missing pattern becomes an empty line, because the reader counts lines: a type 3 rule
        // must have two, or the next rule's first line would be taken as its From pattern.
        const char *subject = r.kill_subject != nullptr ? r.kill_subject : "";
        const char *from = r.kill_from != nullptr ? r.kill_from : "";
        if (r.kill_type == 1 || r.kill_type == 3)
            fprintf(fp, "%s\n", subject);
        if (r.kill_type == 2 || r.kill_type == 3)
            fprintf(fp, "%s\n", from);
    }
    // The unread part goes last, since reading stops at its first line again and rules placed
    // behind it would not be loaded.
    if (!kill_file_tail.empty())
        fwrite(kill_file_tail.data(), 1, kill_file_tail.size(), fp);
    // A failed fprintf or fwrite above is not checked on the spot; it sets the stream's error
    // flag, which is looked at once here.
    return fflush(fp) == 0 && !ferror(fp);
}

// Appends a rule with its own copies of the patterns, so callers may pass temporary strings;
// free_rule releases the copies. A null pattern stays null and matches nothing.
void add_rule(int type, bool hot, int32_t group, const char *subject, const char *from) {
    // The list grows before the slot is taken, and one slot beyond the new rule is kept free.
    if (kill_count + 1 >= kill_capacity)
        grow_kill_list();
    kill_rule &r = kill_list[kill_count++];
    r.kill_type = static_cast<unsigned char>(type);
    r.kill_hot = hot ? 1 : 0;
    r.kill_group = group;
    r.kill_subject = subject != nullptr ? must_strdup(subject) : nullptr;
    r.kill_from = from != nullptr ? must_strdup(from) : nullptr;
}

// "*" + text + "*", cut to a kill file line.
std::string star_pattern(const char *text) {
    // A text of 2000 bytes makes 2001 with the first star, is cut to 1022 and ends at 1023 with
    // the last star, just what read_kill_line can return whole.
    std::string p = "*";
    p += text;
    if (p.size() > KILL_LINE_SIZE - 2)
        p.resize(KILL_LINE_SIZE - 2);
    p += '*';
    return p;
}

// Type 3 needs only one of its patterns to match. The author text is looked at for types 2 and 3
// alone, so the caller may leave it empty when there are only Subject rules.
bool rule_matches(const kill_rule &r, const article_rec &a, const char *author) {
    const char *subject = a.subject != nullptr ? a.subject : "";
    bool subject_hit = r.kill_subject != nullptr && wildmat(subject, r.kill_subject);
    switch (r.kill_type) {
    case 1:
        return subject_hit;
    case 2:
        return r.kill_from != nullptr && wildmat(author, r.kill_from);
    case 3:
        return subject_hit || (r.kill_from != nullptr && wildmat(author, r.kill_from));
    default:
        return false;
    }
}

}  // namespace

void clear_kill_list() {
    for (int i = 0; i < kill_count; ++i)
        free_rule(kill_list[i]);
    kill_count = 0;
}

// Replaces the rules in memory by those of the file. It returns their number, or 0 when the file
// cannot be opened or holds a bad rule; in the latter case the rules before the bad one stay
// loaded.
int read_kill_file() {
    clear_kill_list();
    kill_file_tail.clear();
    FILE *fp = fopen(kill_file_path, "r");
    if (fp == nullptr)
        return 0;
    char line[KILL_LINE_SIZE];
    for (;;) {
        // Remembers where the rule's first line starts, moving past each comment line, so that the
        // saved tail begins with the bad rule itself and not with the comments above it.
        long rule_start = ftell(fp);
        bool got = read_kill_line(fp, line);
        while (got && line[0] == '#') {
            rule_start = ftell(fp);
            got = read_kill_line(fp, line);
        }
        if (!got)
            break;
        int type = 0;
        char letter = '\0';
        int fields = sscanf(line, "%d %c", &type, &letter);
        // A missing letter is accepted and means a kill rule, but a blank line where a rule should
        // start gives no number and counts as corrupt.
        bool corrupt = fields < 1;
        int32_t group = 0;
        if (!corrupt && read_kill_line(fp, line))
            group = static_cast<int32_t>(strtoll(line, nullptr, 10));
        else
            corrupt = true;
        if (!corrupt && (type < 1 || type > 3))
            corrupt = true;
        if (corrupt) {
            kill_file_tail = file_rest(fp, rule_start);
            fclose(fp);
            error_message("Corrupt kill file %s", kill_file_path);
            return 0;
        }
        std::string subject, from;
        // Each pattern is copied out of line at once, as the next read overwrites it. If the file
        // ends before a pattern, the pointer stays null, which differs from an empty pattern line.
        bool has_subject = false, has_from = false;
        if (type == 1 || type == 3)
            has_subject = read_kill_line(fp, line) && (subject = line, true);
        if (type == 2 || (type == 3 && has_subject))
            has_from = read_kill_line(fp, line) && (from = line, true);
        add_rule(type, fields == 2 && letter == 'H', group, has_subject ? subject.c_str() : nullptr,
                 has_from ? from.c_str() : nullptr);
    }
    fclose(fp);
    return kill_count;
}

void write_kill_file() {
    // With no rules in memory the file is left untouched, so a file whose very first rule is bad
    // keeps its contents.
    if (kill_count == 0)
        return;
    info_message("Saving...");
    // A kill file that is a symbolic link stays one: its target is replaced.
    char target[PATH_MAX];
    struct stat st;
    // For a link whose target cannot be resolved, realpath fails and the link's own path is used
    // instead.
    if (lstat(kill_file_path, &st) != 0 || !S_ISLNK(st.st_mode) ||
        realpath(kill_file_path, target) == nullptr)
        copy_text(target, kill_file_path, sizeof target);
    char temp[PATH_MAX + 8];
    // The temporary file is made in the directory of the resolved target, so both are on the same
    // file system when one replaces the other.
    if (snprintf(temp, sizeof temp, "%s.XXXXXX", target) >= static_cast<int>(sizeof temp))
        return;
    FILE *fp = make_temp_file(temp, "w");
    if (fp == nullptr)
        return;
    // The replacement keeps the mode of the file it replaces (0600 for a new one).
    if (stat(target, &st) == 0)
        fchmod(fileno(fp), st.st_mode & 07777);
    // The data must reach the disk before the new file takes the old one's name, or a crash could
    // leave an incomplete file there. fclose is checked too, as it can be the first to report a
    // write error.
    bool ok = write_rules(fp) && fsync(fileno(fp)) == 0;
    if (fclose(fp) != 0)
        ok = false;
    if (!ok || !replace_file(temp, target))
        unlink(temp);
}

// True means that at least one rule was tried on an article, not that one matched.
bool apply_kill_rules(int group) {
    if (kill_count == 0 || group < 0 || group >= group_count)
        return false;
    killed_count = hot_count = 0;
    const group_rec &g = group_table[group];
    int32_t key = string_key(g.name);
    // This first pass finds out whether a rule applies to the group at all and whether author
    // texts are needed, which spares that work for each article when they are not.
    bool any_rule = false, any_from = false;
    for (int r = 0; r < kill_count; ++r) {
        const kill_rule &rule = kill_list[r];
        if (rule.kill_type == 0 || (rule.kill_group != 0 && rule.kill_group != key))
            continue;
        any_rule = true;
        any_from = any_from || rule.kill_type != 1;
    }
    if (!any_rule)
        return false;
    bool tried = false;
    char author[PATH_LEN] = "";
    for (int i = 0; i < top; ++i) {
        article_rec &a = art_table[i];
        // At kill_level 0 an article already read has nothing to gain from a kill; at other levels
        // it is still tested, so that it gets the killed mark.
        if (a.thread_next == ART_ABSENT || (kill_level == 0 && a.status == ART_READ))
            continue;
        if (any_from)   // only From patterns look at the author text
            author_match_text(i, author);
        for (int r = 0; r < kill_count; ++r) {
            const kill_rule &rule = kill_list[r];
            if (rule.kill_type == 0 || (rule.kill_group != 0 && rule.kill_group != key))
                continue;
            tried = true;
            if (!rule_matches(rule, a, author))
                continue;
            if (rule.kill_hot) {
                a.selected = 1;
                // A selected article is counted unless the group shows only unread ones and this
                // one is not unread. An earlier kill rule may have just marked it read, so the
                // order of the rules matters here.
                if (!(g.attribute.show_only_unread && a.status != ART_UNREAD))
                    ++hot_count;
            } else {
                a.status = ART_READ;
                a.killed = 1;
                ++killed_count;
            }
        }
    }
    return tried;
}

// Articles marked killed become unread whatever their status was before, as that is not recorded;
// selections by hot rules stay. True when an article changed.
bool unkill_all() {
    bool changed = false;
    for (int i = 0; i < top; ++i) {
        if (!art_table[i].killed)
            continue;
        art_table[i].killed = 0;
        art_table[i].status = ART_UNREAD;
        changed = true;
    }
    killed_count = 0;
    return changed;
}

// Lets the user step through the options behind a label that is already on the screen. Returns the
// index of the option shown when the user accepts, or -1 for ESC, the end of input or an empty
// list.
int prompt_list(int row, const char *help_text, const char *label, const char *const *options,
                int count) {
    if (count < 1)
        return -1;
    if (help_text != nullptr)
        show_menu_help(help_text);
    int col = static_cast<int>(strlen(label));
    int shown = 0;
    move_cursor(row, col);
    fputs(options[0], stdout);
    for (;;) {
        move_cursor(row, col);
        fflush(stdout);
        int key = read_char();
        if (key == ' ') {
            // The step wraps around: with three options, index 2 is followed by 0.
            shown = (shown + 1) % count;
            fputs(options[shown], stdout);
            clear_to_eol();
        } else if (key == '\n' || key == '\r') {
            return shown;
        } else if (key == ESC || key == -1) {
            return -1;
        }
    }
}

namespace {

// What the user chose in the menu.
struct kill_choice {
    bool hot = false;
    char text[line_editor::LINE_SIZE] = "";   // the typed text pattern
    int where = 0;          // with a text: 1 Subject, 2 From, 3 both
    bool subject = false;   // without a text: the article's subject taken
    bool from = false;      // without a text: its author text taken
    bool all_groups = false;
};

const char *const kill_label_type = "Kill type : ";
const char *const kill_label_text = "Kill text pattern : ";
const char *const kill_label_where = "Apply pattern to  : ";
const char *const kill_label_scope = "Kill pattern scope: ";

// The menu's questions; false when ESC ended it.
bool ask_kill_choice(kill_choice &c, const char *subject_question, const char *from_question,
                     const char *scope_text) {
    static const char *const types[] = {"Kill       ", "Auto Select"};
    int type = prompt_list(2, "Choose kill or auto select. <SPACE> toggles & <CR> sets.",
                           kill_label_type, types, 2);
    if (type < 0)
        return false;
    c.hot = type == 1;
    show_menu_help(
        "Enter text pattern to kill if Subject: & From: lines are not what you want.");
    if (!prompt_menu_string(5, static_cast<int>(strlen(kill_label_text)), c.text))
        return false;
    const char *const scopes[] = {scope_text, "All groups"};
    const char *const scope_help =
        "Kill/auto-select only current group or all groups. <SPACE> toggles & <CR> sets.";
    if (c.text[0] != '\0') {
        static const char *const wheres[] = {"Subject: line only    ", "From: line only       ",
                                             "Subject: & From: lines"};
        int where = prompt_list(
            7, "Select where text pattern should be applied. <SPACE> toggles & <CR> sets.",
            kill_label_where, wheres, 3);
        if (where < 0)
            return false;
        // The index 0 to 2 becomes 1 to 3, the same numbers as the rule types, so save_choice can
        // pass it on as the type.
        c.where = where + 1;
    } else {
        static const char *const yes_no[] = {"Yes", "No "};
        static const char *const no_yes[] = {"No ", "Yes"};
        int s = prompt_list(10, "Subject: line to add to kill file. <SPACE> toggles & <CR> sets.",
                            subject_question, yes_no, 2);
        if (s < 0)
            return false;
        c.subject = s == 0;
        int f = prompt_list(12, "From: line to add to kill file. <SPACE> toggles & <CR> sets.",
                            from_question, c.subject ? no_yes : yes_no, 2);
        // The order of the answers depends on the Subject answer, so that a plain return takes
        // just one of the two. After a Subject yes, the list starts with "No " and index 1 means
        // yes; otherwise it starts with "Yes" and index 0 does.
        if (f < 0)
            return false;
        c.from = c.subject ? f == 1 : f == 0;
        // With nothing chosen there is no scope to ask for, yet the menu goes on, since the user
        // may still want to edit the file.
        if (!c.subject && !c.from)
            return true;
    }
    int scope = prompt_list(15, scope_help, kill_label_scope, scopes, 2);
    if (scope < 0)
        return false;
    c.all_groups = scope == 1;
    return true;
}

void save_choice(const kill_choice &c, const char *group_name, const char *subject,
                 const char *author) {
    // Group 0 stands for all groups, as apply_kill_rules and the file have it.
    int32_t group = c.all_groups ? 0 : string_key(group_name);
    if (c.text[0] != '\0') {
        std::string p = star_pattern(c.text);
        add_rule(c.where, c.hot, group, c.where != 2 ? p.c_str() : nullptr,
                 c.where != 1 ? p.c_str() : nullptr);
    } else {
        // Subject and author become two separate rules, so an article matching either is hit.
        if (c.subject)
            add_rule(1, c.hot, group, star_pattern(subject).c_str(), nullptr);
        if (c.from)
            add_rule(2, c.hot, group, nullptr, star_pattern(author).c_str());
    }
    write_kill_file();
}

// The final question; its answer, or 'q' for ESC and the end of input.
int ask_kill_action() {
    const char *const question = "q)uit e)dit s)ave kill/hot description: ";
    for (;;) {
        move_cursor(last_row, 0);
        clear_to_eol();
        fputs(question, stdout);
        // Shows "s" as the default and steps back onto it; a plain return accepts it.
        fputs("s\b", stdout);
        fflush(stdout);
        int key = read_char();
        if (key == '\n' || key == '\r')
            key = 's';
        if (key == ESC || key == -1)
            key = 'q';
        if (key == 'q' || key == 'e' || key == 's')
            return key;
    }
}

// Ignores the suspend key while it lives, then restores what was there.
class suspend_blocked {
public:
    suspend_blocked() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGTSTP, &ignore, &saved_);
    }
    ~suspend_blocked() { sigaction(SIGTSTP, &saved_, nullptr); }
    // A copy would restore the saved action a second time when it is destroyed.
    suspend_blocked(const suspend_blocked &) = delete;
    suspend_blocked &operator=(const suspend_blocked &) = delete;

private:
    struct sigaction saved_ {};
};

}  // namespace

// Returns true after an edit or a save, and false when the user gave up or the article index is
// out of range.
bool kill_art_menu(const char *group_name, int article) {
    if (article < 0 || article >= top)
        return false;
    suspend_blocked no_suspend;
    const article_rec &a = art_table[article];
    // The filtered texts are for the screen only; the patterns are built from the raw ones, which
    // are what the rules are matched against.
    std::string subject = filter_control_chars(a.subject != nullptr ? a.subject : "");
    char author_raw[PATH_LEN];
    author_match_text(article, author_raw);
    std::string author = filter_control_chars(author_raw);
    std::string shown_group = filter_control_chars(group_name);

    // The fixed text of a question takes 14 cells before and 9 after the value. At 80 columns the
    // value gets 45, so the question ends at cell 68 and leaves room for the answer.
    int width = columns - 35 > 0 ? columns - 35 : 0;
    char scope_text[PATH_LEN + 8];
    snprintf(scope_text, sizeof scope_text, "%s only", shown_group.c_str());
    char subject_question[PATH_LEN + 64];
    snprintf(subject_question, sizeof subject_question, "Kill Subject [%s] (y/n): ",
             fit_cells(subject, width).c_str());
    char from_question[PATH_LEN + 64];
    snprintf(from_question, sizeof from_question, "Kill From    [%s] (y/n): ",
             fit_cells(author, width).c_str());

    clear_screen();
    center_line(0, true, "Kill / Auto-select Article Menu");
    // The rows must agree with those ask_kill_choice passes to its prompts, which print the
    // answers behind these labels.
    const struct {
        int row;
        const char *text;
    } rows[] = {{2, kill_label_type},   {5, kill_label_text},   {7, kill_label_where},
                {10, subject_question}, {12, from_question}, {15, kill_label_scope}};
    for (const auto &r : rows) {
        move_cursor(r.row, 0);
        fputs(r.text, stdout);
    }
    // The scope label has to stay last in the table, because this text is printed where the loop
    // left the cursor.
    fputs(scope_text, stdout);
    fflush(stdout);

    kill_choice choice;
    if (!ask_kill_choice(choice, subject_question, from_question, scope_text))
        return false;
    switch (ask_kill_action()) {
    case 'e':
        // The menu's answers are dropped here. The kills of the old rules are undone before the
        // edited file is read, and the new rules are not applied in this function.
        start_editor(kill_file_path, 2);
        unkill_all();
        read_kill_file();
        return true;
    case 's':
        save_choice(choice, group_name, a.subject != nullptr ? a.subject : "", author_raw);
        return true;
    default:
        return false;
    }
}
