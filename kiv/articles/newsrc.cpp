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

#include "core/display.h"
#include "articles/ranges.h"
#include "core/process.h"
#include "core/settings.h"
#include "core/runmode.h"
#include "core/tables.h"
#include "core/util.h"
#include "sources/active.h"
#include "sources/local_lists.h"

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

// Reads the newsrc and writes its replacement; commit puts the replacement
// in place only when everything was read and written without error.
class newsrc_rewrite {
  public:
    ~newsrc_rewrite() { discard(); }

    // False (nothing to do) when the newsrc or the temporary file cannot be opened.
    bool open(bool need_input = true) {
        if (need_input) {
            in_ = fopen(newsrc_path, "r");
            if (in_ == nullptr)
                return false;
        }
        out_ = fopen(new_newsrc_path, "w");
        if (out_ == nullptr) {
            perror_message("Can't open %s", new_newsrc_path);
            discard();
            return false;
        }
        return true;
    }
    FILE *in() const { return in_; }
    FILE *out() const { return out_; }

    bool commit() {
        bool read_error = in_ != nullptr && ferror(in_);
        if (in_ != nullptr)
            fclose(in_);
        in_ = nullptr;
        bool write_error = fflush(out_) != 0 || ferror(out_) || fsync(fileno(out_)) != 0;
        write_error = fclose(out_) != 0 || write_error;
        out_ = nullptr;
        if (read_error || write_error) {
            perror_message(read_error ? "Error reading %s" : "Error writing %s",
                           read_error ? newsrc_path : new_newsrc_path);
            unlink(new_newsrc_path);
            return false;
        }
        return replace_file(new_newsrc_path, newsrc_path) == 1;
    }

    void discard() {
        if (in_ != nullptr)
            fclose(in_);
        if (out_ != nullptr) {
            fclose(out_);
            unlink(new_newsrc_path);
        }
        in_ = out_ = nullptr;
    }

  private:
    FILE *in_ = nullptr;
    FILE *out_ = nullptr;
};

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
    if (!rewrite.open(false))
        return;
    for (int g = 0; g < group_count; ++g)
        fprintf(rewrite.out(), "%s:\n", group_table[g].name);
    rewrite.commit();
}

void remove_bogus_groups(const std::unordered_set<std::string> &bogus) {
    if (active_corrupt_lines > 0) {
        // A damaged active file cannot tell which groups are gone.
        for (const std::string &name : bogus)
            show_formatted("Group %s not in active file. Kept: the active file is corrupt.", name);
        return;
    }
    newsrc_rewrite rewrite;
    if (!rewrite.open())
        return;
    line_reader reader(rewrite.in());
    while (reader.next()) {
        newsrc_line line = split_line(reader);
        if (line.group && (line.marker == ':' || line.marker == '!') &&
            bogus.count(std::string(line.name)) != 0) {
            show_formatted("Group %s not in active file. Deleting.", line.name);
            continue;
        }
        copy_line(rewrite.out(), line, COPY_VERBATIM);
    }
    rewrite.commit();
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
    group_lookup groups(false);
    line_reader reader(in);
    while (reader.next()) {
        newsrc_line line = split_line(reader);
        if (!line.group || (skip_unsubscribed && line.marker == '!'))
            continue;
        int group = groups.find(line.name);
        if (group < 0) {
            bogus.emplace(line.name);
            continue;
        }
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
        remove_bogus_groups(bogus);
}

void save_newsrc_backup() {
    FILE *in = fopen(newsrc_path, "r");
    if (in == nullptr)
        return;
    char path[PATH_LEN];
    join_path(path, sizeof path, home_dir, ".oldnewsrc");
    unlink(path);
    FILE *out = fopen(path, "w");
    if (out != nullptr) {
        char buf[NEWSRC_LINE_LEN];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, in)) > 0)
            fwrite(buf, 1, n, out);
        fclose(out);
    }
    fclose(in);
}

int parse_read_ranges(const char *text, int group) {
    group_rec &g = group_table[group];
    newsrc_state &state = g.newsrc;
    int64_t high = g.active_high, low = g.active_low;
    int count = bitmap_bits(low, high);
    if (state.bits == nullptr || count != state.bit_count) {
        free(state.bits);
        state.bits = static_cast<unsigned char *>(must_alloc(bitmap_bytes(count)));
    }
    state.bit_count = count;
    state.high = g.active_high;
    state.low = g.active_low;
    state.changed = 0;
    bitmap_fill(state, 0xff);

    bool first_item = true, none = true;
    int64_t previous = 0, gaps = 0;
    for_each_read_item(text, [&](int64_t first, int64_t last, bool range) {
        none = false;
        if (range) {
            if (last >= first && high >= first && last >= low)
                bitmap_clear(state, first, std::min(high, last));
        } else if (first >= low && first <= high) {
            bitmap_clear(state, first, first);
        }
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
    return static_cast<int>(std::clamp<int64_t>(result, -1, INT_MAX));
}

void realign_bitmap(int group) {
    group_rec &g = group_table[group];
    newsrc_state &old = g.newsrc;
    if (old.bits == nullptr || (old.low == g.active_low && old.high == g.active_high))
        return;
    newsrc_state fresh{};
    fresh.low = g.active_low;
    fresh.high = g.active_high;
    fresh.bit_count = bitmap_bits(fresh.low, fresh.high);
    fresh.bits = static_cast<unsigned char *>(must_alloc(bitmap_bytes(fresh.bit_count)));
    bitmap_fill(fresh, 0xff);
    int64_t from = std::max<int64_t>(fresh.low, old.low);
    int64_t to = std::min<int64_t>(fresh.high, old.high);
    for (int64_t n = from; n <= to; ++n)
        if (bitmap_bit(old, n) == 0)
            bitmap_set(fresh, n, 0);
    free(old.bits);
    fresh.changed = old.changed;
    old = fresh;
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
            break;
        }
    }
    fclose(in);
    return result;
}

void load_group_read_state(const char *name) {
    int group = find_group(name);
    time_t now = time(nullptr);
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
        auto items = read_intervals(line.rest);
        for (int i = 0; i < top; ++i)
            if (in_read_intervals(items, art_table[i].number))
                art_table[i].status = ART_READ;
    }
    fclose(in);
    newsrc_load_time = now;
}

void write_group_line(const char *name, int group, int all_unread) {
    if (group >= 0 && group_table[group].newsrc.bits != nullptr) {
        realign_bitmap(group);
        group_rec &g = group_table[group];
        if (all_unread) {
            bitmap_fill(g.newsrc, 0xff);
        } else {
            for (int i = 0; i < top; ++i) {
                const article_rec &art = art_table[i];
                if (art.number >= g.active_low && art.number <= g.active_high)
                    bitmap_set(g.newsrc, art.number, art.status != ART_READ);
            }
        }
    }
    newsrc_rewrite rewrite;
    if (!rewrite.open())
        return;
    std::vector<int> written;
    group_lookup changed(true);
    line_reader reader(rewrite.in());
    while (reader.next()) {
        newsrc_line line = split_line(reader);
        char marker = line.marker == ' ' || line.marker == '!' ? line.marker : ':';
        if (names_equal(line, name)) {
            put_group_line(rewrite.out(), line.name, marker,
                           all_unread ? std::string() : ranges_from_articles(group));
            continue;
        }
        int other = line.group ? changed.find(line.name) : -1;
        if (other >= 0) {
            realign_bitmap(other);
            put_group_line(rewrite.out(), line.name, marker, ranges_from_bitmap(other));
            written.push_back(other);
            continue;
        }
        copy_line(rewrite.out(), line, COPY_KEEP_MARKER);
    }
    if (rewrite.commit())
        for (int other : written)
            group_table[other].newsrc.changed = 0;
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
    // A group whose only article is 1 is caught up as "1".
    if (group < 0 || group_table[group].active_high < 1)
        return;
    newsrc_rewrite rewrite;
    if (!rewrite.open())
        return;
    line_reader reader(rewrite.in());
    while (reader.next()) {
        newsrc_line line = split_line(reader);
        if (names_equal(line, name)) {
            char marker = line.marker == '\0' ? ':' : line.marker;
            if (group_table[group].active_high == 1)
                fprintf(rewrite.out(), "%s%c 1\n", name, marker);
            else
                fprintf(rewrite.out(), "%s%c 1-%ld\n", name, marker,
                        static_cast<long>(group_table[group].active_high));
            continue;
        }
        copy_line(rewrite.out(), line, COPY_KEEP_MARKER);
    }
    if (!rewrite.commit())
        return;
    if (group_table[group].newsrc.bits != nullptr) {
        realign_bitmap(group);
        bitmap_fill(group_table[group].newsrc, 0x00);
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
    bool saved = fflush(deleted) == 0 && !ferror(deleted);
    saved = fclose(deleted) == 0 && saved;
    if (!saved) {
        perror_message("Error writing %s", delgroups_path);
        return;
    }
    rewrite.commit();
}

namespace {

// Takes the last non-empty line off .delgroups; false when there is none.
bool pop_deleted_line(std::string &popped) {
    FILE *in = fopen(delgroups_path, "r");
    if (in == nullptr)
        return false;
    std::vector<std::string> lines;
    line_reader reader(in);
    while (reader.next())
        lines.emplace_back(reader.data(), reader.size());
    bool read_error = ferror(in);
    fclose(in);
    if (read_error)
        return false;
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    if (lines.empty())
        return false;
    popped = std::move(lines.back());
    lines.pop_back();
    char temp[PATH_LEN + 8];
    snprintf(temp, sizeof temp, "%s.new", delgroups_path);
    FILE *out = fopen(temp, "w");
    if (out == nullptr)
        return false;
    for (const std::string &line : lines) {
        put_text(out, line.data(), line.size());
        putc('\n', out);
    }
    bool ok = fflush(out) == 0 && !ferror(out);
    ok = fclose(out) == 0 && ok;
    if (!ok) {
        unlink(temp);
        return false;
    }
    return replace_file(temp, delgroups_path) == 1;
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
    if ((g.subscription_flags & SUB_UNLISTED) == 0) {
        int pos = selection_position(group);
        if (pos >= 0)
            return pos;
    }
    g.subscription_flags &= ~SUB_UNLISTED;
    if (marker == '!')
        g.subscription_flags &= ~SUB_SUBSCRIBED;
    else
        g.subscription_flags |= SUB_SUBSCRIBED;
    if (selection_count >= group_capacity)
        grow_group_table();
    int at = std::clamp(current_group, 0, selection_count);
    memmove(selection_list + at + 1, selection_list + at,
            sizeof(int) * static_cast<size_t>(selection_count - at));
    selection_list[at] = group;
    ++selection_count;
    g.unread_count = parse_read_ranges(line.rest, group);

    newsrc_rewrite rewrite;
    if (!rewrite.open())
        return 1;
    bool placed = false;
    int j = 0;
    line_reader reader(rewrite.in());
    while (reader.next()) {
        newsrc_line current = split_line(reader);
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
    rewrite.commit();
    return 1;
}

int reposition_group_line(const char *name, int position) {
    FILE *in = fopen(newsrc_path, "r");
    if (in == nullptr)
        return 0;
    std::vector<std::string> lines;
    {
        line_reader reader(in);
        while (reader.next())
            lines.emplace_back(reader.data(), reader.size());
    }
    bool read_error = ferror(in);
    fclose(in);
    if (read_error)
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

    newsrc_rewrite rewrite;
    if (!rewrite.open(false))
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
