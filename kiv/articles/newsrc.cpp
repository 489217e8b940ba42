// The newsrc file and the groups' read state.
//
// A newsrc line names a group, marks it subscribed (':') or not ('!') and
// lists the article numbers the user has read.  At start-up the file is
// read into selection_list and every listed group gets a bitmap over its
// active range (1 = unread).  Every change is written by copying the file
// line by line into new_newsrc_path, changing only the lines concerned, and
// putting the copy in place with replace_file; a failed read or write leaves
// the old newsrc untouched.  Lines this module does not understand (blank,
// binary, "options ..." lines, lines of any length) are copied as they are.

#include "articles/newsrc.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "articles/newsrc_file.h"
#include "articles/ranges.h"
#include "core/display.h"
#include "core/process.h"
#include "core/signals.h"
#include "core/settings.h"
#include "core/runmode.h"
#include "core/tables.h"
#include "core/util.h"
#include "sources/active.h"
#include "sources/local_lists.h"
#include "sources/nntp.h"

time_t newsrc_load_time = 0;

namespace {

/* Lines */

// Reads whole lines of any length (embedded NUL bytes included).
class line_reader {
  public:
    explicit line_reader(FILE *fp) : fp_(fp) {}
    ~line_reader() { free(buf_); }
    line_reader(const line_reader &) = delete;
    line_reader &operator=(const line_reader &) = delete;

    // The next line without its newline, NUL-terminated in place; false at
    // the end of the file.
    bool next() {
        ssize_t n = getline(&buf_, &cap_, fp_);
        if (n < 0)
            return false;
        len_ = static_cast<size_t>(n);
        if (len_ > 0 && buf_[len_ - 1] == '\n')
            buf_[--len_] = '\0';
        return true;
    }
    char *data() const { return buf_; }
    size_t size() const { return len_; }

  private:
    FILE *fp_;
    char *buf_ = nullptr;
    size_t cap_ = 0;
    size_t len_ = 0;
};

// One newsrc line split into name, marker and the text after the marker.
struct newsrc_line {
    const char *text = nullptr;   // the whole line, without newline
    size_t len = 0;
    std::string_view name;        // up to the first ':', '!', space or end
    char marker = '\0';           // ':', '!', ' ', or '\0' when nothing follows the name
    const char *rest = "";        // text after the marker, NUL-terminated
    bool group = false;           // a group line (named, no NUL byte, not "options ")
};

newsrc_line split_line(const char *text, size_t len) {
    newsrc_line line;
    line.text = text;
    line.len = len;
    size_t i = 0;
    while (i < len && text[i] != ':' && text[i] != '!' && text[i] != ' ' && text[i] != '\0')
        ++i;
    line.name = std::string_view(text, i);
    if (i < len && text[i] != '\0') {
        line.marker = text[i];
        line.rest = text + i + 1;
    } else {
        line.rest = text + len;
    }
    bool has_nul = memchr(text, '\0', len) != nullptr;
    bool options = len >= 8 && memcmp(text, "options ", 8) == 0;
    line.group = i > 0 && !has_nul && !options;
    return line;
}

newsrc_line split_line(line_reader &reader) { return split_line(reader.data(), reader.size()); }

bool names_equal(const newsrc_line &line, const char *name) {
    return line.group && line.name == std::string_view(name);
}

// How a rewrite writes the lines it does not change.
enum copy_mode {
    COPY_VERBATIM,     // byte for byte
    COPY_KEEP_MARKER,  // ' ' and '!' stay, anything else becomes ':'
    COPY_BANG_COLON    // '!' stays, anything else becomes ':'
};

void put_text(FILE *out, const char *text, size_t len) {
    if (len > 0)
        fwrite(text, 1, len, out);
}

void copy_line(FILE *out, const newsrc_line &line, copy_mode mode) {
    if (!line.group || mode == COPY_VERBATIM) {
        put_text(out, line.text, line.len);
        putc('\n', out);
        return;
    }
    char marker = line.marker;
    if (mode == COPY_KEEP_MARKER ? (marker != ' ' && marker != '!') : marker != '!')
        marker = ':';
    put_text(out, line.name.data(), line.name.size());
    putc(marker, out);
    fputs(line.rest, out);
    putc('\n', out);
}

// name, marker, and " ranges" when there are any.
void put_group_line(FILE *out, std::string_view name, char marker, const std::string &ranges) {
    put_text(out, name.data(), name.size());
    putc(marker, out);
    if (!ranges.empty()) {
        putc(' ', out);
        put_text(out, ranges.data(), ranges.size());
    }
    putc('\n', out);
}

/* Rewriting */

// Reads the newsrc under its lock and writes the replacement; commit puts
// the replacement in place only when everything was read and written
// without error.
class newsrc_rewrite {
  public:
    newsrc_rewrite() : file_(newsrc_path) {}

    // False (nothing to do) when the newsrc is missing (need_input) or the
    // replacement cannot be made.
    bool open(bool need_input = true) {
        locked_rewrite::result result = file_.open(need_input);
        missing_ = result == locked_rewrite::MISSING;
        return result == locked_rewrite::OPENED && (!need_input || file_.in() != nullptr);
    }
    bool missing() const { return missing_; }   // open failed because there is no newsrc
    FILE *in() const { return file_.in(); }
    FILE *out() const { return file_.out(); }
    bool commit() { return file_.commit(); }

  private:
    locked_rewrite file_;
    bool missing_ = false;
};

/* What this process last saw of each group's line */

// The read list of every group as this process last read or wrote it,
// spaces trimmed: the common ancestor when another writer changed the line
// since.
std::unordered_map<std::string, std::string> base_ranges;

std::string trimmed(const char *text) {
    const char *end = text + strlen(text);
    while (*text == ' ' || *text == '\t')
        ++text;
    while (end > text && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r'))
        --end;
    return std::string(text, static_cast<size_t>(end - text));
}

void remember_base(std::string_view name, const char *ranges) {
    base_ranges[std::string(name)] = trimmed(ranges);
}

const std::string &base_of(std::string_view name) {
    static const std::string none;
    auto it = base_ranges.find(std::string(name));
    return it == base_ranges.end() ? none : it->second;
}

// The ranges to write for a group whose new list is ours: ours as it is
// when the file still holds what we based it on, else ours merged into the
// file's line.
std::string ranges_to_write(std::string_view name, const char *theirs, const std::string &ours,
                            int64_t ours_high, bool &merged) {
    std::string now = trimmed(theirs);
    const std::string &base = base_of(name);
    merged = now != base;
    if (!merged)
        return ours;
    return merge_read_ranges(base.c_str(), ours.c_str(), now.c_str(), ours_high);
}

/* The current group and the catch-ups of a batch run */

std::string visit_name;   // group whose articles are loaded and not yet written; "" none

// Read lists of batch catch-ups, written together at the end of the run.
struct pending_line {
    std::string ranges;
    int64_t high;   // highest number the list knows about
};
std::unordered_map<std::string, pending_line> pending_lines;

bool defer_writes() { return batch_mode && catchup_mode && !update_in_background; }

// Makes the loaded articles of the current group agree with a merged list.
void apply_to_articles(const std::string &ranges) {
    auto items = read_intervals(ranges.c_str());
    for (int i = 0; i < top; ++i) {
        bool read = in_read_intervals(items, art_table[i].number);
        if (read && art_table[i].status != ART_READ)
            art_table[i].status = ART_READ;
        else if (!read && art_table[i].status == ART_READ)
            art_table[i].status = ART_UNREAD;
    }
}

void put_ranges(FILE *out, const std::string &ranges) {
    put_text(out, ranges.data(), ranges.size());
    fflush(out);
}

/* Messages */

void show_formatted(const char *format, std::string_view name) {
    std::string text(name);
    char buf[PATH_LEN + 64];
    snprintf(buf, sizeof buf, format, text.c_str());
    info_message(buf);
    if (plain_output) {
        fputc('\n', stdout);
        fflush(stdout);
    }
}

/* Creating and cleaning the newsrc */

// Writes a newsrc with one subscribed line per name of the subscriptions
// list; false when there is no such list or the newsrc could not be written.
bool create_from_subscriptions() {
    FILE *list = open_subscription_fp();
    if (list == nullptr)
        return false;
    newsrc_rewrite rewrite;
    if (!rewrite.open(false)) {
        fclose(list);
        return false;
    }
    if (rewrite.in() != nullptr) {   // another process made one meanwhile
        fclose(list);
        return true;
    }
    line_reader reader(list);
    while (reader.next()) {
        const char *text = reader.data();
        if (text[0] == '#' || reader.size() == 0)
            continue;
        put_text(rewrite.out(), text, reader.size());
        fputs(":\n", rewrite.out());
    }
    fclose(list);
    return rewrite.commit();
}

// Every group of the active file, subscribed, into a fresh newsrc and
// selection_list.  The groups are listed as what the new file says they
// are: subscribed, with every article unread.
void create_from_active() {
    for (int g = 0; g < group_count; ++g) {
        group_table[g].subscription_flags = SUB_SUBSCRIBED;
        group_table[g].unread_count = parse_read_ranges("", g);
        selection_list[selection_count++] = g;
    }
    info_message("Creating .newsrc...\n");
    newsrc_rewrite rewrite;
    if (!rewrite.open(false) || rewrite.in() != nullptr)
        return;
    for (int g = 0; g < group_count; ++g)
        fprintf(rewrite.out(), "%s:\n", group_table[g].name);
    rewrite.commit();
}

// Takes the lines of groups the active file does not list out of the
// newsrc, keeping them in the removed-groups file.  Only an interactive run
// with a whole, sound list of groups does this: a batch run, a run that
// asked the server about the newsrc's groups one by one, a corrupt active
// file or a list that lacks most of the user's groups can tell nothing
// about which groups are gone.
void remove_bogus_groups(const std::unordered_set<std::string> &bogus, size_t listed) {
    if (active_corrupt_lines > 0) {
        // A damaged active file cannot tell which groups are gone.
        for (const std::string &name : bogus)
            show_formatted("Group %s not in active file. Kept: the active file is corrupt.", name);
        return;
    }
    if (batch_mode || newsrc_groups_only)
        return;
    if (bogus.size() > listed) {
        show_formatted("%s: most groups are not in the active file. None deleted.", newsrc_path);
        return;
    }
    newsrc_rewrite rewrite;
    if (!rewrite.open())
        return;
    std::string removed;
    line_reader reader(rewrite.in());
    while (reader.next()) {
        newsrc_line line = split_line(reader);
        if (line.group && (line.marker == ':' || line.marker == '!') &&
            bogus.count(std::string(line.name)) != 0) {
            show_formatted("Group %s not in active file. Deleting.", line.name);
            removed.append(reader.data(), reader.size());
            removed += '\n';
            continue;
        }
        copy_line(rewrite.out(), line, COPY_VERBATIM);
    }
    // The lines must be safe in the removed-groups file before they leave
    // the newsrc.
    if (removed.empty() || !save_removed_lines(removed))
        return;
    if (rewrite.commit())
        show_formatted("Deleted lines kept in %s", removed_groups_path());
}

// Group names to group_table indices for one pass over the newsrc:
// find_group walks a hash chain that grows with the table, which a newsrc
// of 100,000 lines cannot afford once per line.
class group_lookup {
  public:
    // Every group, or only those whose bitmap changed since it was written.
    explicit group_lookup(bool only_changed) {
        if (!only_changed)
            names_.reserve(static_cast<size_t>(std::max(group_count, 0)));
        for (int i = 0; i < group_count; ++i) {
            const newsrc_state &state = group_table[i].newsrc;
            if (!only_changed || (state.bits != nullptr && state.changed))
                names_.emplace(group_table[i].name, i);
        }
    }
    int find(std::string_view name) const {
        auto it = names_.find(name);
        return it == names_.end() ? -1 : it->second;
    }

  private:
    std::unordered_map<std::string_view, int> names_;
};

int selection_position(int group) {
    for (int i = 0; i < selection_count; ++i)
        if (selection_list[i] == group)
            return i;
    return -1;
}

}  // namespace

namespace {

// Puts group_table[group] into selection_list unless it is there already.
int list_group(int group, int count_unread) {
    group_rec &g = group_table[group];
    if ((g.subscription_flags & SUB_UNLISTED) == 0) {
        int pos = selection_position(group);
        if (pos >= 0)
            return pos;
    }
    g.subscription_flags &= ~SUB_UNLISTED;
    if (selection_count >= group_capacity)
        grow_group_table();
    int pos = selection_count++;
    selection_list[pos] = group;
    g.unread_count = count_unread ? count_unread_in_newsrc(g.name, group) : -1;
    return pos;
}

}  // namespace

int add_to_selection(const char *name, int count_unread) {
    int group = find_group(name);
    return group < 0 ? -1 : list_group(group, count_unread);
}

void load_newsrc(int skip_unsubscribed) {
    for (int i = 0; i < selection_count; ++i)
        group_table[selection_list[i]].subscription_flags |= SUB_UNLISTED;
    selection_count = 0;

    FILE *in = fopen(newsrc_path, "r");
    if (in == nullptr && errno == ENOENT) {
        if (!create_from_subscriptions()) {
            create_from_active();
            return;
        }
        in = fopen(newsrc_path, "r");
    }
    if (in == nullptr) {
        perror_message("Can't open %s", newsrc_path);
        return;
    }
    std::unordered_set<std::string> bogus;
    size_t listed = 0;
    group_lookup groups(false);
    line_reader reader(in);
    while (reader.next()) {
        newsrc_line line = split_line(reader);
        if (!line.group || (skip_unsubscribed && line.marker == '!'))
            continue;
        int group = groups.find(line.name);
        if (group < 0) {
            if (line.marker == ':' || line.marker == '!')   // only such lines are removed
                bogus.emplace(line.name);
            continue;
        }
        ++listed;
        remember_base(line.name, line.rest);
        int pos = list_group(group, 0);
        group_rec &g = group_table[selection_list[pos]];
        if (line.marker == '!')
            g.subscription_flags &= ~SUB_SUBSCRIBED;
        else
            g.subscription_flags |= SUB_SUBSCRIBED;
        g.unread_count = parse_read_ranges(line.rest, selection_list[pos]);
    }
    bool read_error = ferror(in);
    fclose(in);
    if (read_error)
        perror_message("Error reading %s", newsrc_path);
    else if (!bogus.empty())
        remove_bogus_groups(bogus, listed);
}

int parse_read_ranges(const char *text, int group) {
    group_rec &g = group_table[group];
    newsrc_state &state = g.newsrc;
    int64_t high = g.active_high, low = g.active_low;
    bitmap_build(state, low, high, read_intervals(text));
    state.changed = 0;

    bool first_item = true, none = true;
    int64_t previous = 0, gaps = 0;
    for_each_read_item(text, [&](int64_t first, int64_t last, bool) {
        none = false;
        if (first_item) {
            previous = std::max(last, low - 1);
            first_item = false;
            return;
        }
        if (previous < first)
            gaps += first - previous - 1;
        previous = last;
    });
    int64_t result;
    if (none)
        result = high - low + 1 < 0 ? -1 : high - low + 1;
    else
        result = previous < high ? high + gaps - previous : gaps;
    // Numbers far beyond the active range (a damaged line) would make an
    // estimate of billions: no group has more unread articles than the
    // server holds.
    if (!none && result > std::max<int64_t>(high - low + 1, 0))
        result = std::max<int64_t>(high - low + 1, 0);
    return static_cast<int>(std::clamp<int64_t>(result, -1, INT_MAX));
}

void realign_bitmap(int group) {
    group_rec &g = group_table[group];
    newsrc_state &old = g.newsrc;
    if (old.bits == nullptr || (old.low == g.active_low && old.high == g.active_high))
        return;
    bitmap_move(old, g.active_low, g.active_high);
}

void write_ranges_from_bitmap(FILE *out, int group) { put_ranges(out, ranges_from_bitmap(group)); }

void write_ranges_from_articles(FILE *out, int group) {
    put_ranges(out, ranges_from_articles(group));
}

int count_unread_in_newsrc(const char *name, int group) {
    if (group < 0)
        return -1;
    FILE *in = fopen(newsrc_path, "r");
    if (in == nullptr)
        return -1;
    int result = -1;
    line_reader reader(in);
    while (reader.next()) {
        newsrc_line line = split_line(reader);
        if (names_equal(line, name)) {
            result = parse_read_ranges(line.rest, group);
            remember_base(line.name, line.rest);
            break;
        }
    }
    fclose(in);
    return result;
}

void load_group_read_state(const char *name) {
    leave_if_signalled();
    int group = find_group(name);
    time_t now = time(nullptr);
    if (!batch_mode)
        visit_name = name;
    if (group >= 0 && newsrc_load_time != 0 && now - newsrc_load_time <= 60 &&
        group_table[group].newsrc.bits != nullptr) {
        realign_bitmap(group);
        const group_rec &g = group_table[group];
        for (int i = 0; i < top; ++i) {
            int32_t n = art_table[i].number;
            if (n < g.active_low || (n <= g.active_high && bitmap_bit(g.newsrc, n) == 0))
                art_table[i].status = ART_READ;
        }
        return;
    }
    FILE *in = fopen(newsrc_path, "r");
    if (in == nullptr)
        return;
    line_reader reader(in);
    while (reader.next()) {
        newsrc_line line = split_line(reader);
        if (!names_equal(line, name))
            continue;
        if (group >= 0)
            parse_read_ranges(line.rest, group);
        remember_base(line.name, line.rest);
        auto items = read_intervals(line.rest);
        for (int i = 0; i < top; ++i)
            if (in_read_intervals(items, art_table[i].number))
                art_table[i].status = ART_READ;
    }
    fclose(in);
    newsrc_load_time = now;
}

namespace {

// The highest number the loaded articles of the current group know about.
int64_t articles_high(int group) {
    int64_t highest = group >= 0 ? group_table[group].active_high : 0;
    for (int i = 0; i < top; ++i)
        highest = std::max<int64_t>(highest, art_table[i].number);
    return highest;
}

// The current group's new line, when there is one to write.
struct current_line {
    const char *name;
    int group;
    std::string ranges;
    int64_t high;
    bool from_articles;   // the loaded articles follow a merge
};

struct written_line {
    std::string name;
    int group;
    std::string ranges;
    bool merged;
    bool current;
};

// One pass over the newsrc that writes the current group's line (when
// current is given), every pending catch-up and every group whose bitmap
// changed, each merged with what another writer put in the file since.
bool write_read_state(const current_line *current) {
    newsrc_rewrite rewrite;
    if (!rewrite.open())
        return rewrite.missing();   // no newsrc: no line to write
    std::vector<written_line> written;
    group_lookup changed(true);
    line_reader reader(rewrite.in());
    while (reader.next()) {
        newsrc_line line = split_line(reader);
        if (!line.group || numbers_refused(line.name)) {
            copy_line(rewrite.out(), line, COPY_VERBATIM);
            continue;
        }
        char marker = line.marker == ' ' || line.marker == '!' ? line.marker : ':';
        bool merged = false;
        if (current != nullptr && line.name == std::string_view(current->name)) {
            std::string ranges =
                ranges_to_write(line.name, line.rest, current->ranges, current->high, merged);
            put_group_line(rewrite.out(), line.name, marker, ranges);
            written.push_back({std::string(line.name), current->group, ranges, merged, true});
            continue;
        }
        if (!pending_lines.empty()) {
            auto it = pending_lines.find(std::string(line.name));
            if (it != pending_lines.end()) {
                std::string ranges = ranges_to_write(line.name, line.rest, it->second.ranges,
                                                     it->second.high, merged);
                put_group_line(rewrite.out(), line.name, marker, ranges);
                written.push_back({std::string(line.name), -1, ranges, merged, false});
                continue;
            }
        }
        int other = changed.find(line.name);
        if (other >= 0) {
            realign_bitmap(other);
            std::string ranges = ranges_to_write(line.name, line.rest, ranges_from_bitmap(other),
                                                 group_table[other].active_high, merged);
            put_group_line(rewrite.out(), line.name, marker, ranges);
            written.push_back({std::string(line.name), other, ranges, merged, false});
            continue;
        }
        copy_line(rewrite.out(), line, COPY_KEEP_MARKER);
    }
    if (!rewrite.commit())
        return false;
    pending_lines.clear();   // a group without a line gets none
    for (const written_line &line : written) {
        remember_base(line.name, line.ranges.c_str());
        if (line.group < 0)
            continue;
        if (line.merged)
            parse_read_ranges(line.ranges.c_str(), line.group);
        group_table[line.group].newsrc.changed = 0;
        if (line.current && line.merged && current->from_articles)
            apply_to_articles(line.ranges);
    }
    return true;
}

}  // namespace

void write_group_line(const char *name, int group, int all_unread) {
    current_line line{name, group, all_unread ? std::string() : ranges_from_articles(group),
                      all_unread ? INT64_MAX : articles_high(group), !all_unread};
    if (group >= 0 && group_table[group].newsrc.bits != nullptr) {
        // The group's state becomes what its line will say.
        group_rec &g = group_table[group];
        bitmap_build(g.newsrc, g.active_low, g.active_high, read_intervals(line.ranges.c_str()));
    }
    if (visit_name == name)
        visit_name.clear();
    if (defer_writes()) {
        // A batch catch-up writes every group's line in one pass at the end.
        pending_lines[name] = {std::move(line.ranges), line.high};
        leave_if_signalled();
        return;
    }
    if (!write_read_state(&line) && group >= 0 && group_table[group].newsrc.bits != nullptr)
        group_table[group].newsrc.changed = 1;   // the next rewrite tries again
    leave_if_signalled();
}

bool save_read_state() {
    if (batch_mode) {
        if (!pending_lines.empty())
            write_read_state(nullptr);
        return newsrc_write_failures == 0;
    }
    int group = visit_name.empty() ? -1 : find_group(visit_name.c_str());
    if (group >= 0 && top > 0 && visit_name == current_group_name) {
        std::string name = visit_name;
        write_group_line(name.c_str(), group, 0);
        return newsrc_write_failures == 0;
    }
    bool any_changed = false;
    for (int g = 0; g < group_count && !any_changed; ++g)
        any_changed = group_table[g].newsrc.bits != nullptr && group_table[g].newsrc.changed;
    if (any_changed)
        write_read_state(nullptr);
    return newsrc_write_failures == 0;
}

void set_subscription(const char *name, char marker, int group, int with_ranges) {
    if (group >= 0) {
        if (marker == '!')
            group_table[group].subscription_flags &= ~SUB_SUBSCRIBED;
        else if (marker == ':')
            group_table[group].subscription_flags |= SUB_SUBSCRIBED;
    }
    newsrc_rewrite rewrite;
    if (!rewrite.open())
        return;
    bool found = false;
    line_reader reader(rewrite.in());
    while (reader.next()) {
        newsrc_line line = split_line(reader);
        if (names_equal(line, name)) {
            found = true;
            fputs(name, rewrite.out());
            putc(marker, rewrite.out());
            fputs(line.rest, rewrite.out());
            putc('\n', rewrite.out());
            continue;
        }
        copy_line(rewrite.out(), line, COPY_BANG_COLON);
    }
    if (!found)
        put_group_line(rewrite.out(), name, marker,
                       with_ranges ? ranges_from_articles(group) : std::string());
    rewrite.commit();
}

void mark_group_line_read(const char *name, int group) {
    if (group < 0 || group_table[group].active_high < 1 || numbers_refused(name))
        return;
    newsrc_rewrite rewrite;
    if (!rewrite.open())
        return;
    int64_t high = group_table[group].active_high;
    std::string all = high == 1 ? "1" : "1-" + std::to_string(high);
    std::string written;
    line_reader reader(rewrite.in());
    while (reader.next()) {
        newsrc_line line = split_line(reader);
        if (names_equal(line, name)) {
            // Whatever another writer marked above our range stays.
            char marker = line.marker == '\0' ? ':' : line.marker;
            written = merge_read_ranges("", all.c_str(), trimmed(line.rest).c_str(), high);
            put_group_line(rewrite.out(), line.name, marker, written);
            continue;
        }
        copy_line(rewrite.out(), line, COPY_KEEP_MARKER);
    }
    if (!rewrite.commit())
        return;
    remember_base(name, written.c_str());
    if (group_table[group].newsrc.bits != nullptr) {
        realign_bitmap(group);
        bitmap_mark_all(group_table[group].newsrc, 0);
    }
}

void clear_newsrc_ranges() {
    newsrc_rewrite rewrite;
    if (!rewrite.open())
        return;
    line_reader reader(rewrite.in());
    while (reader.next()) {
        newsrc_line line = split_line(reader);
        if (line.group)
            put_group_line(rewrite.out(), line.name, line.marker == '!' ? '!' : ':', std::string());
        else
            copy_line(rewrite.out(), line, COPY_VERBATIM);
    }
    if (!rewrite.commit())
        return;
    base_ranges.clear();
    for (int i = 0; i < selection_count; ++i) {
        group_rec &g = group_table[selection_list[i]];
        g.unread_count = -1;
        free(g.newsrc.bits);
        g.newsrc.bits = nullptr;
        g.newsrc.bit_count = 0;
        g.newsrc.changed = 0;
        g.newsrc.low = g.active_low;
        g.newsrc.high = g.active_high;
    }
}

void remove_group_line(const char *name) {
    newsrc_rewrite rewrite;
    if (!rewrite.open())
        return;
    FILE *deleted = fopen(delgroups_path, "a");
    if (deleted == nullptr)
        return;
    bool found = false;
    line_reader reader(rewrite.in());
    while (reader.next()) {
        newsrc_line line = split_line(reader);
        if (names_equal(line, name)) {
            found = true;
            copy_line(deleted, line, COPY_VERBATIM);
        } else {
            copy_line(rewrite.out(), line, COPY_VERBATIM);
        }
    }
    if (!found)
        fprintf(deleted, "%s!\n", name);
    // The line must be safe in .delgroups before it leaves the newsrc.
    bool saved = fflush(deleted) == 0 && !ferror(deleted) && fsync(fileno(deleted)) == 0;
    saved = fclose(deleted) == 0 && saved;
    if (!saved) {
        perror_message("Error writing %s", delgroups_path);
        return;
    }
    rewrite.commit();
}

namespace {

// Takes the last line off .delgroups whose group is in the active file;
// lines of groups the news system does not have stay where they are.
// False (and .delgroups unchanged) when there is none.
bool pop_deleted_line(std::string &popped) {
    locked_rewrite file(delgroups_path);
    if (file.open(true) != locked_rewrite::OPENED)
        return false;
    std::vector<std::string> lines;
    line_reader reader(file.in());
    while (reader.next())
        lines.emplace_back(reader.data(), reader.size());
    if (ferror(file.in()))
        return false;
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    size_t at = lines.size();
    while (at > 0) {
        const std::string &text = lines[at - 1];
        newsrc_line line = split_line(text.data(), text.size());
        if (line.group && find_group(std::string(line.name).c_str()) >= 0)
            break;
        --at;
    }
    if (at == 0)
        return false;
    popped = std::move(lines[at - 1]);
    lines.erase(lines.begin() + static_cast<long>(at - 1));
    for (const std::string &line : lines) {
        put_text(file.out(), line.data(), line.size());
        putc('\n', file.out());
    }
    return file.commit();
}

}  // namespace

int restore_group_line() {
    std::string text;
    if (!pop_deleted_line(text))
        return 0;
    newsrc_line line = split_line(text.data(), text.size());
    std::string name(line.name);
    char marker = line.marker == '!' ? '!' : ':';
    int group = find_group(name.c_str());
    if (!line.group || group < 0)
        return 0;
    group_rec &g = group_table[group];
    // A group already on the list (yanked in after it was deleted) keeps
    // its place there; its line still goes back into the newsrc, which
    // is where the popped line has to end up.
    int at = (g.subscription_flags & SUB_UNLISTED) == 0 ? selection_position(group) : -1;
    g.subscription_flags &= ~SUB_UNLISTED;
    if (marker == '!')
        g.subscription_flags &= ~SUB_SUBSCRIBED;
    else
        g.subscription_flags |= SUB_SUBSCRIBED;
    if (at < 0) {
        if (selection_count >= group_capacity)
            grow_group_table();
        at = std::clamp(current_group, 0, selection_count);
        memmove(selection_list + at + 1, selection_list + at,
                sizeof(int) * static_cast<size_t>(selection_count - at));
        selection_list[at] = group;
        ++selection_count;
    }
    g.unread_count = parse_read_ranges(line.rest, group);

    newsrc_rewrite rewrite;
    if (!rewrite.open())
        return 1;
    bool placed = false;
    int j = 0;
    line_reader reader(rewrite.in());
    while (reader.next()) {
        newsrc_line current = split_line(reader);
        if (names_equal(current, name.c_str()))
            placed = true;   // another process put it back already
        if (!placed) {
            int k = j;
            while (k < at && !names_equal(current, group_table[selection_list[k]].name))
                ++k;
            if (k < at) {
                j = k;
            } else {
                fprintf(rewrite.out(), "%s%c%s\n", name.c_str(), marker, line.rest);
                placed = true;
            }
        }
        copy_line(rewrite.out(), current, COPY_VERBATIM);
    }
    if (!placed)
        fprintf(rewrite.out(), "%s%c%s\n", name.c_str(), marker, line.rest);
    if (rewrite.commit())
        remember_base(name, line.rest);
    return 1;
}

int reposition_group_line(const char *name, int position) {
    newsrc_rewrite rewrite;
    if (!rewrite.open())
        return 0;
    std::vector<std::string> lines;
    {
        line_reader reader(rewrite.in());
        while (reader.next())
            lines.emplace_back(reader.data(), reader.size());
    }
    if (ferror(rewrite.in()))
        return 0;

    std::vector<const std::string *> leading, subscribed, unsubscribed;
    const std::string *moved = nullptr;
    bool seen_group = false;
    for (const std::string &text : lines) {
        newsrc_line line = split_line(text.data(), text.size());
        if (moved == nullptr && names_equal(line, name) && line.marker == ':') {
            moved = &text;
            seen_group = true;
        } else if (!line.group) {
            (seen_group ? subscribed : leading).push_back(&text);
        } else {
            seen_group = true;
            (line.marker == '!' ? unsubscribed : subscribed).push_back(&text);
        }
    }
    if (moved == nullptr)
        return 0;

    FILE *out = rewrite.out();
    auto put = [out](const std::string *text) {
        put_text(out, text->data(), text->size());
        putc('\n', out);
    };
    for (const std::string *text : leading)
        put(text);
    int counted = 0;
    bool placed = false;
    for (const std::string *text : subscribed) {
        if (!placed && split_line(text->data(), text->size()).group && ++counted >= position) {
            put(moved);
            placed = true;
        }
        put(text);
    }
    if (!placed)
        put(moved);
    for (const std::string *text : unsubscribed)
        put(text);
    if (!rewrite.commit())
        return 0;
    current_group = position;
    return 1;
}
