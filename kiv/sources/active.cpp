// The active file, new groups and group descriptions.
//
// The active file lists every group of the news system with its article
// range; it becomes group_table, in file order, with each name linked into
// group_hash.  To find new groups locally we keep the names seen last time
// in private_dir/active and compare only when the active file has grown
// since the size stamp stored in the options file; over NNTP the server is
// asked for groups created since the stored time.  New groups can be
// subscribed or passed over by pattern (AUTOSUBSCRIBE, AUTOUNSUBSCRIBE)
// instead of being asked about one by one.

#include "sources/attrib.h"
#include "core/display.h"
#include "sources/active.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/process.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/tables.h"
#include "core/util.h"
#include "core/options.h"
#include "core/wildmat.h"
#include "sources/access.h"
#include "sources/local_lists.h"
#include "sources/nntp.h"

int active_corrupt_lines = 0;

namespace {

// Groups whose article numbers from the last read were out of range.
std::unordered_set<std::string> refused_groups;

}  // namespace

void (*read_attributes_hook)() = load_group_attributes;

namespace {

void no_line_removed(const char *) {}
int no_selection(const char *, int) { return -1; }
void no_subscription(const char *, char, int, int) {}
void no_newsrc(int) {}

}  // namespace

newsrc_ops newsrc_link = {no_line_removed, no_selection, no_subscription, no_newsrc};
void (*selection_view_hook)(bool, const char *) = nullptr;
void (*reread_done_hook)() = nullptr;

namespace {

constexpr int ESC = 27;
constexpr int REPLY_LEN = 512;

// Decimal value of text, as the C library's atol reads it, kept within the
// range of an article number.
int32_t read_decimal(const char *text) {
    const char *p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (value <= INT32_MAX)
            value = value * 10 + (*p - '0');
    value = std::min<int64_t>(value, INT32_MAX);
    return static_cast<int32_t>(negative ? -value : value);
}

// Progress lines are shown on the screen and by the background indexer,
// not in the other batch modes, whose output is their report alone.
bool show_progress() { return !batch_mode || update_in_background; }

// Ends a progress line with a newline where the output is plain lines.
void end_progress_line() {
    if (plain_output && show_progress()) {
        fputc('\n', stdout);
        fflush(stdout);
    }
}

void plain_newline() {
    if (plain_output) {
        fputs("\r\n", stdout);
        fflush(stdout);
    }
}

// "\r" and a cleared line before a prompt while output is plain.
void start_plain_line() {
    if (plain_output) {
        fputs("\r", stdout);
        terminal_link.clear_to_eol();
    }
}

// The names already in group_table and the last group of every hash
// chain, so that storing a group costs the same however long the chains
// have grown (walking a chain of a 100,000-group table would not).
struct table_index {
    std::unordered_map<std::string_view, int> names;
    std::vector<int> tails = std::vector<int>(GROUP_HASH_SIZE, -1);

    table_index() {
        names.reserve(static_cast<size_t>(std::max(group_count, 0)) * 2 + 1024);
        for (int bucket = 0; bucket < GROUP_HASH_SIZE; ++bucket)
            for (int i = group_hash[bucket]; i != -1; i = group_table[i].hash_next)
                tails[bucket] = i;
        for (int i = 0; i < group_count; ++i)
            names.emplace(group_table[i].name, i);
    }
};

// Stores one group read from the active list; duplicates keep the first.
void store_group(table_index &index, const char *name, int32_t high, int32_t low,
                 char moderation) {
    if (moderation == 'x' || moderation == '=')
        return;
    if (index.names.count(name) != 0)
        return;
    if (group_count >= group_capacity)
        grow_group_table();
    int idx = group_count;
    group_rec &g = group_table[idx];
    g = group_rec{};
    g.group_type = GROUP_NEWS;
    g.name = must_strdup(name);
    g.spool_root = spool_dir;
    g.description = nullptr;
    g.active_high = high;
    g.active_low = low;
    g.moderation = moderation;
    g.hash_next = -1;
    g.subscription_flags = SUB_UNLISTED;
    g.unread_count = 0;
    g.newsrc.high = high;
    g.newsrc.low = low;
    int bucket = group_hash_of(g.name);
    if (index.tails[bucket] == -1)
        group_hash[bucket] = idx;
    else
        group_table[index.tails[bucket]].hash_next = idx;
    index.tails[bucket] = idx;
    index.names.emplace(g.name, idx);
    ++group_count;
}

// Whether a decimal text is an article number we can keep: not negative
// and within 32 bits.  Anything else would be cut to a wrong number that
// marks every future article read.
bool number_in_range(const char *text) {
    const char *p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p == '+')
        ++p;
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > INT32_MAX)
            return false;
    }
    return *p != '-';
}

// Takes a group with unusable numbers as empty and keeps its newsrc line.
void refuse_numbers(const char *name, int32_t *high, int32_t *low) {
    if (refused_groups.emplace(name).second) {
        std::string shown(name, strnlen(name, PATH_LEN - 1));
        error_message("Article numbers of %s are out of range: its newsrc line is left as it is",
                      shown.c_str());
    }
    *high = 0;
    *low = 1;
}

void report_corrupt(const char *text) {
    // One message per bad line while output is plain; on the screen each
    // error waits three seconds, so only the first is shown.
    if (active_corrupt_lines++ == 0 || plain_output) {
        std::string shown(text, strnlen(text, PATH_LEN - 1));
        error_message("Active file corrupt - %s", shown.c_str());
    }
}

// The time of a server check, as the NEWGROUPS command wants it.
void format_server_stamp(char *out, size_t size) {
    time_t now = time(nullptr);
    struct tm tm_now;
    localtime_r(&now, &tm_now);
    snprintf(out, size, "%02d%02d%02d %02d%02d%02d", tm_now.tm_year % 100, tm_now.tm_mon + 1,
             tm_now.tm_mday, tm_now.tm_hour, tm_now.tm_min, tm_now.tm_sec);
}

// Reads a key among n, q, y and escape; newline gives default_key, the end
// of input counts as q.
int read_answer(int default_key) {
    for (;;) {
        int c = terminal_link.read_char();
        if (c < 0)
            return 'q';
        if (c == '\n' || c == '\r')
            return default_key;
        if (c == 'n' || c == 'q' || c == 'y' || c == ESC)
            return c;
    }
}

void show_prompt(const char *format, const char *name, int default_key) {
    char text[4 * PATH_LEN + 64];
    snprintf(text, sizeof text, format, filter_control_chars(name).c_str(), default_key);
    start_plain_line();
    if (!plain_output)
        clear_message();
    fputs(text, stdout);
    fflush(stdout);
}

void store_stamp(int index, const char *source, const char *stamp) {
    if (index >= 0) {
        free(active_size_list[index].stamp);
        active_size_list[index].stamp = must_strdup(stamp);
        return;
    }
    std::string text = std::string(source) + "[" + stamp + "]";
    add_active_stamp(text.c_str());
}

// The names of a comparison list: each line cut at its first space, up to a
// line beginning with '.'.
std::vector<std::string> read_group_names(FILE *list) {
    std::vector<std::string> names;
    names.reserve(16);
    char line[PATH_LEN];
    while (fgets(line, sizeof line, list) != nullptr) {
        if (line[0] == '.')
            break;
        line[strcspn(line, " \n")] = '\0';
        names.emplace_back(line);
        // The rest of an over-long line is not another name.
        size_t len = strlen(line);
        if (len == sizeof line - 1 && strchr(line, '\n') == nullptr) {
            int c;
            while ((c = fgetc(list)) != EOF && c != '\n') {
            }
        }
    }
    return names;
}

// Asks about every group whose name the previous check did not see;
// false when the user chose to stop.
bool offer_local_new_groups(std::vector<std::string> &names, std::vector<char> &seen,
                            const char *autosub, const char *autounsub, bool &changed) {
    info_message("Checking for new newsgroups...");
    std::vector<int> order(group_count);
    for (int i = 0; i < group_count; ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [](int a, int b) {
        return strcmp(group_table[a].name, group_table[b].name) < 0;
    });
    std::vector<size_t> by_name(names.size());
    for (size_t i = 0; i < names.size(); ++i)
        by_name[i] = i;
    std::sort(by_name.begin(), by_name.end(),
              [&names](size_t a, size_t b) { return names[a] < names[b]; });
    size_t k = 0;
    for (int idx : order) {
        const char *name = group_table[idx].name;
        while (k < by_name.size() && strcmp(names[by_name[k]].c_str(), name) < 0)
            ++k;
        if (k < by_name.size() && names[by_name[k]] == name) {
            // Every copy of the name in the list has been seen.
            for (size_t m = k; m < by_name.size() && names[by_name[m]] == name; ++m)
                seen[by_name[m]] = 1;
            continue;
        }
        changed = true;
        if (offer_new_group(name, autosub, autounsub) == 0) {
            plain_newline();
            return false;
        }
    }
    return true;
}

// Offers to remove every known name that is no longer in the active file.
void remove_bogus_groups(const std::vector<std::string> &names, const std::vector<char> &seen,
                         bool &changed) {
    for (size_t i = 0; i < names.size(); ++i) {
        if (seen[i] || names[i].empty())
            continue;
        changed = true;
        show_prompt("Remove bogus group %s (y/n/q) [%c]: ", names[i].c_str(), 'y');
        int key = read_answer('y');
        if (key == 'q' || key == ESC)
            return;
        if (key == 'y')
            newsrc_link.remove_group_line(names[i].c_str());
        fputs("\r\n", stdout);
        fflush(stdout);
    }
}

// Stores descriptions from one description file; with copy, every line
// that gives a news group its description is written there too.
void parse_descriptions(FILE *list, FILE *copy) {
    char *line = nullptr;
    size_t cap = 0;
    ssize_t len;
    while ((len = getline(&line, &cap, list)) > 0) {
        if (line[0] == '#' || line[0] == '\n')
            continue;
        if (line[len - 1] == '\n')
            line[--len] = '\0';
        std::string whole(line, static_cast<size_t>(len));
        size_t name_end = strcspn(line, " \t");
        char *text = line + name_end;
        if (*text != '\0')
            *text++ = '\0';
        text += strspn(text, " \t");
        int group = find_group(line);
        if (group < 0 || group_table[group].description != nullptr)
            continue;
        group_table[group].description = must_strdup(text);
        if (copy != nullptr && group_table[group].group_type == GROUP_NEWS)
            fprintf(copy, "%s\n", whole.c_str());
    }
    free(line);
}

bool descriptions_wanted() { return show_description && !save_news && !catchup_mode; }

}  // namespace

bool numbers_refused(std::string_view name) {
    return !refused_groups.empty() && refused_groups.count(std::string(name)) != 0;
}

int split_active_line(char *line, int32_t *high, int32_t *low, char *moderation) {
    if (line[0] == '#' || line[0] == '\n' || line[0] == '\0')
        return 0;
    char *p = line;
    while (*p != ' ' && *p != '\n' && *p != '\0')
        ++p;
    if (*p != ' ') {
        *p = '\0';
        report_corrupt(line);
        return 0;
    }
    *p++ = '\0';
    char *fields[2];
    for (char *&field : fields) {
        field = p;
        p = strchr(p, ' ');
        if (p == nullptr) {
            report_corrupt(line);
            return 0;
        }
        *p++ = '\0';
    }
    p[strcspn(p, "\n")] = '\0';
    if (*p != '\0')
        copy_text(moderation, p, PATH_LEN);
    *high = read_decimal(fields[0]);
    *low = read_decimal(fields[1]);
    if (!number_in_range(fields[0]) || !number_in_range(fields[1]))
        refuse_numbers(line, high, low);
    return 1;
}

int parse_newsrc_active_line(FILE *newsrc, int32_t *high, int32_t *low, char *moderation,
                             char *name) {
    char *line = nullptr;
    size_t cap = 0;
    int found = 0;
    while (!found && getline(&line, &cap, newsrc) > 0) {
        char *mark = strpbrk(line, ":!");
        if (mark == nullptr || *mark == '!')
            continue;
        *mark = '\0';
        if (mark - line >= PATH_LEN)
            continue;
        char command[PATH_LEN + 16];
        snprintf(command, sizeof command, "group %s", line);
        if (server_link.send_command == nullptr || server_link.read_reply_line == nullptr)
            break;
        server_link.send_command(command);
        char reply[REPLY_LEN];
        if (server_link.read_reply_line(reply, sizeof reply) != 0)
            break;
        long count, first, last;
        char reply_name[PATH_LEN];
        if (strncmp(reply, "211", 3) != 0 ||
            sscanf(reply + 3, " %ld %ld %ld %1023s", &count, &first, &last, reply_name) != 4)
            continue;
        *low = static_cast<int32_t>(std::clamp<long>(first, INT32_MIN, INT32_MAX));
        *high = static_cast<int32_t>(std::clamp<long>(last, INT32_MIN, INT32_MAX));
        if (first < 0 || last < 0 || first > INT32_MAX || last > INT32_MAX)
            refuse_numbers(reply_name, high, low);
        copy_text(name, reply_name, PATH_LEN);
        copy_text(moderation, "n", PATH_LEN);
        found = 1;
    }
    free(line);
    return found;
}

void read_active_file() {
    if (show_progress())
        info_message("Reading news active file...");
    FILE *source;
    if (newsrc_groups_only) {
        source = fopen(newsrc_path, "r");
        if (source == nullptr) {
            if (plain_output)
                fputc('\n', stdout);
            error_message("Can't open %s", newsrc_path);
            exit_program(1);
        }
    } else {
        source = open_news_active_fp();
        if (source == nullptr) {
            char text[2 * PATH_LEN + 64];
            if (read_news_via_nntp)
                snprintf(text, sizeof text, "Can't read the list of groups from the news server.\n");
            else
                snprintf(text, sizeof text, "Can't open %s. Try %s -r to read news via NNTP.\n",
                         active_file_path, program_name);
            error_message("%s", text);
            exit_program(1);
        }
    }
    if (group_count == -1) {
        group_count = 0;
        clear_group_hash();
    }
    active_corrupt_lines = 0;
    refused_groups.clear();
    table_index index;
    char moderation[PATH_LEN] = "y";
    int32_t high = 0, low = 0;
    if (newsrc_groups_only) {
        char name[PATH_LEN];
        while (parse_newsrc_active_line(source, &high, &low, moderation, name))
            store_group(index, name, high, low, moderation[0]);
    } else {
        char *line = nullptr;
        size_t cap = 0;
        while (getline(&line, &cap, source) > 0) {
            if (!split_active_line(line, &high, &low, moderation))
                continue;
            if (strnlen(line, PATH_LEN) >= PATH_LEN)
                report_corrupt(line);   // a name no path or buffer can hold
            else
                store_group(index, line, high, low, moderation[0]);
        }
        free(line);
    }
    fclose(source);
    if (group_count == 0) {
        error_message("%s contains no newsgroups. Exiting.", active_file_path);
        exit_program(1);
    }
    end_progress_line();
    detect_new_groups();
}

void detect_new_groups() {
    if (!check_new_groups || (batch_mode && !update_in_background))
        return;
    const bool local = !read_news_via_nntp;
    char stamp[64];
    std::string source;
    if (local) {
        write_known_groups(1);
        source = "local";
    } else {
        format_server_stamp(stamp, sizeof stamp);
        source = nntp_server_name;
    }
    int index = find_active_stamp(source.c_str());
    if (local) {
        struct stat st;
        if (stat(active_file_path, &st) == 0)
            snprintf(stamp, sizeof stamp, "%lld", static_cast<long long>(st.st_size));
        else
            copy_text(stamp, index >= 0 ? active_size_list[index].stamp : "", sizeof stamp);
        // An active file that did not grow has no new groups.
        if (index >= 0 &&
            strtoll(stamp, nullptr, 10) <= strtoll(active_size_list[index].stamp, nullptr, 10)) {
            store_stamp(index, source.c_str(), stamp);
            return;
        }
    }
    FILE *list = strcmp(default_spooldir_alias, "news") == 0 ? open_newgroups_fp(index) : nullptr;
    if (list != nullptr) {
        terminal_link.set_raw(true);
        std::vector<std::string> names = read_group_names(list);
        std::vector<char> seen(names.size(), 0);
        const char *autosub = getenv("AUTOSUBSCRIBE");
        const char *autounsub = getenv("AUTOUNSUBSCRIBE");
        bool changed = false, go_on = true;
        if (!local) {
            for (const std::string &name : names) {
                if (find_group(name.c_str()) >= 0 &&
                    offer_new_group(name.c_str(), autosub, autounsub) == 0) {
                    plain_newline();
                    go_on = false;
                    break;
                }
            }
        } else {
            go_on = offer_local_new_groups(names, seen, autosub, autounsub, changed);
        }
        if (go_on) {
            plain_newline();   // the next progress line starts a line of its own
            if (local) {
                remove_bogus_groups(names, seen, changed);
                if (changed)
                    write_known_groups(0);
            }
        }
        fclose(list);
    }
    store_stamp(index, source.c_str(), stamp);
    if (plain_output)
        terminal_link.set_raw(false);
}

int offer_new_group(const char *name, const char *autosubscribe, const char *autounsubscribe) {
    bool automatic = autosubscribe != nullptr && match_group_list(name, autosubscribe);
    if (!automatic && autounsubscribe != nullptr && match_group_list(name, autounsubscribe))
        return 1;
    int key = 'y';
    if (!automatic) {
        show_prompt("Subscribe to new group %s (y/n/q) [%c]: ", name, 'n');
        key = read_answer('n');
        fputc(key == ESC ? 'q' : key, stdout);
        fflush(stdout);
        if (key == 'q' || key == ESC)
            return 0;
    }
    if (key == 'y') {
        int pos = newsrc_link.add_to_selection(name, 1);
        if (pos >= 0)
            newsrc_link.set_subscription(name, ':', selection_list[pos], 0);
    }
    if (automatic)
        return 1;
    if (plain_output) {
        fputs("\r\nChecking...", stdout);
        fflush(stdout);
    } else {
        info_message("Checking...");
    }
    return 1;
}

int match_group_list(const char *name, const char *list) {
    int result = 0;
    const char *p = list;
    for (;;) {
        const char *end = strchr(p, ',');
        size_t len = end != nullptr ? static_cast<size_t>(end - p) : strlen(p);
        bool negated = len > 0 && *p == '!';
        std::string pattern(negated ? p + 1 : p, negated ? len - 1 : len);
        if (pattern.size() > PATH_LEN - 1)
            pattern.resize(PATH_LEN - 1);
        if (wildmat(name, pattern.c_str()))
            result = negated ? 0 : 1;
        if (end == nullptr)
            return result;
        p = end + 1;
    }
}

void write_known_groups(int only_if_missing) {
    char path[PATH_LEN];
    join_path(path, sizeof path, private_dir, "active");
    if (only_if_missing && access(path, F_OK) == 0)
        return;
    char temp[PATH_LEN + 8];
    snprintf(temp, sizeof temp, "%s.new", path);
    FILE *out = fopen(temp, "w");
    if (out == nullptr)
        return;
    for (int i = 0; i < group_count; ++i) {
        fputs(group_table[i].name, out);
        putc('\n', out);
    }
    bool ok = fflush(out) == 0 && !ferror(out);
    ok = fclose(out) == 0 && ok;
    if (!ok || rename(temp, path) != 0) {
        unlink(temp);
        return;
    }
    chmod(path, 0644);
}

void load_mailgroups_descriptions() {
    if (!descriptions_wanted())
        return;
    FILE *list = open_mailgroups_fp();
    if (list == nullptr)
        return;
    if (show_progress())
        info_message("Reading mailgroups file...");
    parse_descriptions(list, nullptr);
    fclose(list);
    end_progress_line();
}

void load_newsgroups_descriptions() {
    if (!descriptions_wanted())
        return;
    if (show_progress())
        info_message("Reading newsgroups file...");
    FILE *list = open_newsgroups_fp();
    if (list != nullptr) {
        FILE *copy = nullptr;
        if (read_news_via_nntp && !local_newsgroups_written)
            copy = fopen(local_newsgroups_path, "w");
        parse_descriptions(list, copy);
        fclose(list);
        if (copy != nullptr) {
            fclose(copy);
            local_newsgroups_written = 1;
        }
    }
    end_progress_line();
}

void reload_active() {
    if (!reread_active_due)
        return;
    std::string remembered;
    if (selection_count > 0 && current_group >= 0 && current_group < selection_count)
        remembered = group_table[selection_list[current_group]].name;
    free_group_table();
    group_capacity = INITIAL_GROUP_CAPACITY;
    grow_group_table();
    read_active_file();
    if (read_attributes_hook != nullptr)
        read_attributes_hook();
    load_mailgroups_descriptions();
    load_newsgroups_descriptions();
    if (select_command_line_groups() == 0) {
        newsrc_link.load_newsrc(1);
        if (selection_view_hook != nullptr)
            selection_view_hook(show_only_unread_groups, remembered.c_str());
    }
    reread_active_due = 0;
    check_mail_size();
    if (reread_done_hook != nullptr)
        reread_done_hook();
}
