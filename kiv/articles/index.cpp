// Index files and overview data.
//
// A group's index file keeps, per article, the header fields the reader
// needs, so that entering the group only reads the headers of articles
// that arrived since.  Texts repeated across records (a thread's subject,
// a frequent poster) are written once and then referred to by the
// position of the first record that wrote them; the interned string's
// slot remembers that position while the file is written.  The file is
// always written through a temporary name and then replaces the old one,
// so a reader (or a background updater) never sees half a file.
//
// Overview data, from a .overview file in the spool or the server's XOVER
// reply, is tried before the index file.

#include "articles/index.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/display.h"
#include "articles/date.h"
#include "articles/load.h"
#include "articles/mime.h"
#include "articles/newsrc.h"
#include "articles/refs.h"
#include "core/process.h"
#include "core/lines.h"
#include "core/settings.h"
#include "core/runmode.h"
#include "core/tables.h"
#include "core/util.h"
#include "sources/access.h"
#include "sources/nntp.h"

char index_file_path[1024];
int last_indexed;
bool index_without_references;

namespace {

constexpr int LINE = 1024;

// Reads one line into buf (without its newline); false at end of file.
bool read_line(FILE *fp, char *buf) {
    if (fgets(buf, LINE, fp) == nullptr)
        return false;
    size_t len = strlen(buf);
    if (len > 0 && buf[len - 1] == '\n') {
        buf[len - 1] = '\0';
    } else {
        // Over-long line: drop the rest so that it cannot pose as the next field.
        int c;
        while ((c = getc(fp)) != EOF && c != '\n') {
        }
    }
    return true;
}

bool parse_long(const char *text, long *value) { return parse_decimal(text, value); }

// A string field: " text" (interned), "%p" (record p's value), or for the
// full name an empty text.  Returns 0 on success, 1 for a bad position, 2
// for a bad lead character.
enum { FIELD_OK = 0, FIELD_RANGE = 1, FIELD_LEAD = 2 };

int parse_position(const char *text, int limit, long *p) {
    if (!parse_long(text + 1, p) || *p < 0 || *p > limit)
        return FIELD_RANGE;
    return FIELD_OK;
}

int read_string_field(const char *line, int limit, const char *article_rec::*field,
                      const char **out) {
    if (line[0] == '%') {
        long p;
        if (parse_position(line, limit, &p) != FIELD_OK)
            return FIELD_RANGE;
        *out = art_table[p].*field;
        return FIELD_OK;
    }
    if (line[0] == ' ') {
        *out = intern_string(line + 1);
        return FIELD_OK;
    }
    return FIELD_LEAD;
}

// Writes a string field, referring back to the first record that wrote it.
// The index file's text, gathered in a large buffer and written in
// blocks: a file has a few hundred thousand short lines, and a library
// call (or a format) per field would cost more than the data.
// The digits of every number below the base squared, two by two.
struct digit_pairs {
    char text[2 * 256];
    constexpr explicit digit_pairs(unsigned base) : text() {
        const char digits[] = "0123456789abcdef";
        for (unsigned i = 0; i < base * base; ++i) {
            text[2 * i] = digits[i / base];
            text[2 * i + 1] = digits[i % base];
        }
    }
};
constexpr digit_pairs decimal_pairs(10);
constexpr digit_pairs hex_pairs(16);

class index_output {
public:
    explicit index_output(FILE *fp) : fp_(fp), text_(new char[BLOCK]) {}
    ~index_output() { flush(); }
    index_output(const index_output &) = delete;
    index_output &operator=(const index_output &) = delete;

    // lead, the number in decimal and a newline.  (Inlined, so that the
    // lengths of the constant leads and texts are known when compiling.)
    [[gnu::always_inline]] void number(const char *lead, long value) {
        char digits[24];
        char *end = digits + sizeof digits;
        char *p = end;
        *--p = '\n';
        unsigned long v = value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
        while (v >= 100) {  // two digits a step
            p -= 2;
            memcpy(p, decimal_pairs.text + 2 * (v % 100), 2);
            v /= 100;
        }
        if (v >= 10) {
            p -= 2;
            memcpy(p, decimal_pairs.text + 2 * v, 2);
        } else {
            *--p = static_cast<char>('0' + v);
        }
        if (value < 0)
            *--p = '-';
        put(lead, strlen(lead));
        put(p, static_cast<size_t>(end - p));
    }

    // lead, the text and a newline.
    [[gnu::always_inline]] void line(const char *lead, const char *text) {
        put(lead, strlen(lead));
        put(text, strlen(text));
        put("\n", 1);
    }

    // "@" and the keys in hex, separated by spaces, and a newline.
    void keys(std::initializer_list<uint64_t> values) {
        char lead = '@';
        for (uint64_t v : values) {
            char digits[18];
            char *end = digits + sizeof digits;
            char *p = end;
            if (v == 0) {
                *--p = '0';
            } else {
                for (; v; v >>= 8) {  // a byte, two digits, a step
                    p -= 2;
                    memcpy(p, hex_pairs.text + 2 * (v & 255), 2);
                }
                if (*p == '0')
                    ++p;
            }
            *--p = lead;
            put(p, static_cast<size_t>(end - p));
            lead = ' ';
        }
        put("\n", 1);
    }

    void flush() {
        if (used_ > 0)
            fwrite(text_.get(), 1, used_, fp_);
        used_ = 0;
    }

private:
    static constexpr size_t BLOCK = 64 * 1024;

    [[gnu::always_inline]] void put(const char *text, size_t n) {
        if (n > BLOCK - used_) {
            flush();
            if (n > BLOCK) {
                fwrite(text, 1, n, fp_);
                return;
            }
        }
        copy(text_.get() + used_, text, n);
        used_ += n;
    }

    // memcpy, with the short texts most fields are copied by a few moves
    // of fixed sizes (two that may overlap) instead of a library call.
    [[gnu::always_inline]] static void copy(char *to, const char *from, size_t n) {
        if (n >= 8 && n <= 16) {
            memcpy(to, from, 8);
            memcpy(to + n - 8, from + n - 8, 8);
        } else if (n >= 4 && n < 8) {
            memcpy(to, from, 4);
            memcpy(to + n - 4, from + n - 4, 4);
        } else if (n < 4) {
            for (size_t i = 0; i < n; ++i)
                to[i] = from[i];
        } else {
            memcpy(to, from, n);
        }
    }

    FILE *fp_;
    std::unique_ptr<char[]> text_;
    size_t used_ = 0;
};

void write_string_field(index_output &out, const char *text, int position) {
    if (text == nullptr) {
        out.line(" ", "");
        return;
    }
    int *slot = interned_slot(text);
    if (*slot >= 0 && *slot < position) {
        out.number("%", *slot);
        return;
    }
    *slot = position;
    out.line(" ", text);
}

void sort_by_number() {
    auto less = [](const article_rec &x, const article_rec &y) { return x.number < y.number; };
    if (!std::is_sorted(art_table, art_table + top, less))
        std::stable_sort(art_table, art_table + top, less);
}

// The temporary index file used while the server keeps the index.  It
// lies in the user's private directory, where nobody else can put a file
// or a link in its place; /tmp would let any user do that.
void server_index_path(char *path, size_t size) {
    if (snprintf(path, size, "%s/xindex.%d", private_dir, static_cast<int>(process_id)) >=
        static_cast<int>(size))
        path[0] = '\0';
}

// Puts the loaded articles in ascending number order when the data was
// not (a server or file may list them in any order).
void order_by_number() {
    for (int i = 1; i < top; ++i) {
        if (art_table[i - 1].number > art_table[i].number) {
            std::stable_sort(art_table, art_table + top, [](const article_rec &x, const article_rec &y) {
                return x.number < y.number;
            });
            return;
        }
    }
}

}  // namespace

int find_index_file(int group) {
    index_file_path[0] = '\0';
    if (group < 0 || group >= group_count)
        return -1;
    const group_rec &g = group_table[group];
    if (read_news_via_nntp && server_indexes && g.group_type == GROUP_NEWS) {
        server_index_path(index_file_path, sizeof index_file_path);
        return g.group_type;
    }
    char dir[LINE];
    if (same_ids) {
        snprintf(dir, sizeof dir, "%s", g.group_type == GROUP_NEWS ? index_dir : mail_index_dir);
    } else {
        const char *shared = getenv("KIV_INDEXDIR");
        int n = snprintf(dir, sizeof dir, "%s/.index", shared ? shared : g.spool_root);
        (void)n;
    }
    unsigned bucket = static_cast<unsigned>(group_hash_of(g.name));
    for (int seq = 1;; ++seq) {
        int n = snprintf(index_file_path, sizeof index_file_path, "%s/%u.%d", dir, bucket, seq);
        (void)n;
        FILE *fp = fopen(index_file_path, "r");
        if (fp == nullptr)
            break;
        char first[LINE];
        bool empty = !read_line(fp, first);
        fclose(fp);
        if (empty || strcmp(first, g.name) == 0)
            break;
    }
    return g.group_type;
}

namespace {

// The value of each byte as a hex digit, -1 for anything else.
struct hex_values {
    signed char of[256];
    constexpr hex_values() : of() {
        for (int c = 0; c < 256; ++c)
            of[c] = c >= '0' && c <= '9'   ? static_cast<signed char>(c - '0')
                    : c >= 'a' && c <= 'f' ? static_cast<signed char>(c - 'a' + 10)
                    : c >= 'A' && c <= 'F' ? static_cast<signed char>(c - 'A' + 10)
                                           : -1;
    }
};
constexpr hex_values hex;

int hex_digit(char c) { return hex.of[static_cast<unsigned char>(c)]; }

// Four keys in hex (1 to 16 digits each) separated by one space, as the
// writer puts them.
bool parse_key_line(const char *text, article_rec *a) {
    uint64_t keys[4];
    for (int k = 0; k < 4; ++k) {
        if (k > 0 && *text++ != ' ')
            return false;
        uint64_t v = 0;
        int digits = 0;
        for (int d; (d = hex_digit(*text)) >= 0; ++text, ++digits)
            v = v << 4 | static_cast<unsigned>(d);
        if (digits == 0 || digits > 16)
            return false;
        keys[k] = v;
    }
    if (*text != '\0')
        return false;
    a->msgid_key = keys[0];
    a->ref_keys[REF_FIRST] = keys[1];
    a->ref_keys[REF_GRANDPARENT] = keys[2];
    a->ref_keys[REF_PARENT] = keys[3];
    return true;
}

int read_records(FILE *fp) {
    index_without_references = false;
    line_reader reader(fp);
    char *line;
    long count = 0;
    long value = 0;
    if (!(line = reader.next()) || !(line = reader.next()) || !parse_long(line, &count))
        return 0;
    if (!(line = reader.next()) || !parse_long(line, &value))
        return 1;
    last_indexed = static_cast<int>(value);
    // The count is the file's word: a damaged one gets no more room than
    // a server reply could fill.
    reserve_art_table(std::min<long>(count, max_reply_articles));
    while (top < count) {
        if (top >= art_capacity)
            grow_art_table();
        article_rec &a = art_table[top];
        a.thread_next = ART_ABSENT;
        reset_article(&a);
        if (!(line = reader.next()) || !parse_long(line, &value))
            return 2;
        a.number = static_cast<int32_t>(value);
        if (!(line = reader.next()))
            return 3;
        switch (read_string_field(line, top - 1, &article_rec::subject, &a.subject)) {
        case FIELD_RANGE: return 4;
        case FIELD_LEAD: return 5;
        }
        if (!(line = reader.next()))
            return 6;
        switch (read_string_field(line, top - 1, &article_rec::from, &a.from)) {
        case FIELD_RANGE: return 7;
        case FIELD_LEAD: return 8;
        }
        if (!(line = reader.next()))
            return 9;
        if (line[0] == '%') {
            long p;
            if (parse_position(line, top, &p) != FIELD_OK)
                return 10;
            a.realname = p == top ? a.from : art_table[p].realname;
        } else if (line[0] == ' ') {
            a.realname = line[1] ? intern_string(line + 1) : nullptr;
        } else {
            return 11;
        }
        if (!(line = reader.next()) || !parse_long(line, &value))
            return 12;
        a.date = static_cast<time_t>(value);
        if (!(line = reader.next()))
            return 13;
        a.xref = line[0] ? pool_record_text(line + 1, strlen(line + 1)) : nullptr;
        if (!(line = reader.next()))
            return 14;
        if (line[0] == '\0') {
            a.lines = -1;
        } else {
            if (!parse_long(line, &value))
                return 14;
            a.lines = static_cast<int>(value);
        }
        if (!(line = reader.next()))
            return 15;
        if (line[0] == '%') {
            long p;
            if (parse_position(line, top, &p) != FIELD_OK)
                return 16;
            a.archive = p == top ? nullptr : art_table[p].archive;
        } else if (line[0] == ' ') {
            a.archive = intern_string(line + 1);
        } else if (line[0] != '\0') {
            return 17;
        }
        if (!(line = reader.next()))
            return 18;
        a.part = line[0] == ' ' ? nullptr : must_strdup(line);
        if (!(line = reader.next()))
            return 19;
        a.patch = line[0] == ' ' ? nullptr : must_strdup(line);
        // The message-id line, "@" and four keys in hex (own id, first,
        // next to last and last reference); files written before it was
        // kept go straight on with the next record.
        // The first record tells which kind of file this is.
        int c = reader.peek();
        if (top == 0)
            index_without_references = c != '@';
        if (!index_without_references) {
            if (c != '@' || !(line = reader.next()) || !parse_key_line(line + 1, &a))
                return 20;
        }
        ++top;
    }
    return -1;
}

}  // namespace

int read_index_records(FILE *fp) {
    int error = read_records(fp);
    if (error >= 0 && top < art_capacity) {
        // The record that broke off owns what it had read so far.
        article_rec &a = art_table[top];
        release_record_text(a.xref);
        free(a.part);
        free(a.patch);
        a.xref = a.part = a.patch = nullptr;
    }
    return error;
}

namespace {

// Frees what the records read so far own and forgets them.
void drop_loaded_records() {
    for (int i = 0; i < top; ++i) {
        release_record_text(art_table[i].xref);
        free(art_table[i].part);
        free(art_table[i].patch);
        art_table[i].xref = art_table[i].part = art_table[i].patch = nullptr;
    }
    top = 0;
}

}  // namespace

void load_index_file(int group) {
    top = 0;
    last_indexed = 0;
    FILE *fp = open_xindex_fp(group_table[group].name, index_file_path);
    if (fp == nullptr)
        return;
    int error = read_index_records(fp);
    fclose(fp);
    if (error < 0 && index_without_references && top > 0) {
        // Written before message-ids were kept: the articles are read
        // again, so that they thread by their References, and the next
        // save writes the file anew.
        drop_loaded_records();
        last_indexed = 0;
        return;
    }
    if (error < 0) {
        order_by_number();
        return;
    }
    if (!batch_mode) {
        char text[LINE + 64];
        snprintf(text, sizeof text, "Index file %s corrupted. error %d on article %d",
                 index_file_path, error, top);
        error_message("%s", text);
    }
    drop_loaded_records();
    last_indexed = 0;
    use_effective_ids();
    unlink(index_file_path);
    use_real_ids();
}

void write_index_records(FILE *fp, int group) {
    long highest = 0;
    int written = 0;
    for (int i = 0; i < top; ++i) {
        if (art_table[i].thread_next == ART_ABSENT)
            continue;
        ++written;
        highest = art_table[i].number;
    }
    if (last_indexed > highest)
        highest = last_indexed;
    fprintf(fp, "%s\n%d\n%ld\n", group_table[group].name, written, written ? highest : 0L);
    // Slots left from an earlier file mean nothing here: forget them all
    // (strings interned since the table was cleared have none).
    if (interned_slots_set)
        for (int i = 0; i < top; ++i)
            for (const char *s : {art_table[i].subject, art_table[i].from, art_table[i].realname,
                                  art_table[i].archive})
                if (s != nullptr)
                    *interned_slot(s) = -1;
    interned_slots_set = true;
    index_output out(fp);
    int position = 0;
    for (int i = 0; i < top; ++i) {
        const article_rec &a = art_table[i];
        if (a.thread_next == ART_ABSENT)
            continue;
        out.number("", a.number);
        write_string_field(out, a.subject, position);
        write_string_field(out, a.from, position);
        if (a.realname != nullptr && a.realname == a.from)
            out.number("%", position);
        else
            write_string_field(out, a.realname, position);
        out.number("", static_cast<long>(a.date));
        out.line(a.xref != nullptr ? " " : "", a.xref != nullptr ? a.xref : "");
        if (a.lines >= 0)
            out.number(" ", a.lines);
        else
            out.line("", "");
        if ((a.part != nullptr || a.patch != nullptr) && a.archive != nullptr)
            write_string_field(out, a.archive, position);
        else
            out.line("", "");
        out.line("", a.part != nullptr ? a.part : " ");
        out.line("", a.patch != nullptr ? a.patch : " ");
        out.keys({a.msgid_key, a.ref_keys[REF_FIRST], a.ref_keys[REF_GRANDPARENT],
                  a.ref_keys[REF_PARENT]});
        ++position;
    }
}

void save_index_file(int group) {
    if (index_file_path[0] == '\0' || group < 0 || group >= group_count)
        return;
    use_effective_ids();
    // The directory may be shared by several users: the temporary file gets
    // a name nobody can guess and is made anew, never through a link.
    char temp[LINE + 32];
    FILE *fp = nullptr;
    if (snprintf(temp, sizeof temp, "%s.XXXXXX", index_file_path) < static_cast<int>(sizeof temp))
        fp = make_temp_file(temp, "w");
    else
        errno = ENAMETOOLONG;
    if (fp == nullptr) {
        perror_message("Can't open %s", temp);
        use_real_ids();
        return;
    }
    if (group_table[group].attribute.sort_art_type != 0)
        sort_by_number();
    write_index_records(fp, group);
    bool ok = fflush(fp) == 0 && !ferror(fp);
    ok = fclose(fp) == 0 && ok;
    if (!ok) {
        perror_message("Can't open %s", temp);
        unlink(temp);
        use_real_ids();
        return;
    }
    chmod(temp, 0644);
    if (replace_file(temp, index_file_path) != 1)
        unlink(temp);
    use_real_ids();
}

namespace {

// Ends the text from begin to end at the first size - 1 bytes when it is
// longer; a cut never splits a UTF-8 character.
void cut_field(char *begin, char *end, size_t size) {
    size_t n = static_cast<size_t>(end - begin);
    if (n < size)
        return;
    n = size - 1;
    if ((static_cast<unsigned char>(begin[n]) & 0xC0) == 0x80) {
        while (n > 0 && (static_cast<unsigned char>(begin[n - 1]) & 0xC0) == 0x80)
            --n;
        if (n > 0 && static_cast<unsigned char>(begin[n - 1]) >= 0xC0)
            --n;
    }
    begin[n] = '\0';
}

long leading_number(const char *text) {
    long value = 0;
    return parse_decimal(text, &value) ? value : 0;
}

}  // namespace

bool parse_overview_line(char *line, char *problem, size_t size) {
    // Split the line into its fields (at most the ones we use), ending
    // each where it lies.
    char *field[9];
    char *end[9];
    int n = 0;
    char *p = line;
    while (n < 9) {
        field[n] = p;
        char *t = n < 8 ? strchr(p, '\t') : nullptr;
        end[n] = t ? t : p + strlen(p);
        ++n;
        if (t == nullptr)
            break;
        *t = '\0';
        p = t + 1;
    }
    // The field that lacks its trailing separator names the message.
    static const char *const names[] = {nullptr, "Subject", "From", "Date", "Msg-id",
                                        "References", "Bytes"};
    if (n == 1) {
        snprintf(problem, size, "Bad overview record '%s'", line);
        return false;
    }
    if (n - 1 <= 6) {
        snprintf(problem, size, "Bad overview record (%s) '%s'", names[n - 1], field[n - 1]);
        return false;
    }
    if (n == 8 && end[7] == field[7]) {
        snprintf(problem, size, "Bad overview record (Lines) '%s'", field[7]);
        return false;
    }
    if (top >= art_capacity)
        grow_art_table();
    article_rec &a = art_table[top];
    a.thread_next = ART_ABSENT;
    reset_article(&a);
    a.number = static_cast<int32_t>(leading_number(line));
    last_indexed = a.number;
    // Texts longer than the line buffers are cut: a Subject, an address
    // and a date keep their first 1,023 bytes.
    cut_field(field[1], end[1], LINE);
    a.subject = intern_string(decoded_subject_text(field[1]));
    char address[PATH_LEN];
    char name[PATH_LEN];
    cut_field(field[2], end[2], PATH_LEN);
    split_from(field[2], address, name);
    a.from = intern_string(address);
    a.realname = name[0] ? intern_string(decoded_header(name)) : nullptr;
    cut_field(field[3], end[3], LINE);
    a.date = date_to_seconds(field[3]);
    a.msgid_key = first_message_id_key(field[4]);
    take_references(field[5], &a);
    a.lines = static_cast<int>(leading_number(field[7]));
    if (n == 9 && overview_has_full_xref) {
        const char *x = strncmp(field[8], "Xref: ", 6) == 0 ? field[8] : find_text(field[8], "Xref: ", 6);
        if (x != nullptr) {
            x += 6;
            while (*x == ' ')
                ++x;
            a.xref = pool_record_text(x, strcspn(x, "\t\r\n"));
        }
    }
    ++top;
    return true;
}

namespace {

// What one pass over overview data found wrong, reported once at its end
// rather than line by line over the page.
struct bad_records {
    int count = 0;
    char first[LINE + 64] = "";

    void report() const {
        if (count == 1)
            error_message("%s", first);
        else if (count > 1) {
            char text[sizeof first + 64];
            snprintf(text, sizeof text, "%s (and %d more bad overview records)", first, count - 1);
            error_message("%s", text);
        }
    }
};

// Whether the records taken since overview_numbers_ascend was last set
// came in ascending number order: checked as each one comes, so that a
// big group's records need no second pass to find it out.
bool overview_numbers_ascend = true;

void take_overview_line(char *line, size_t length, bad_records &bad) {
    if (length > 0 && line[length - 1] == '\r')
        line[--length] = '\0';
    if (length == 0)
        return;
    char problem[sizeof bad.first];
    int before = top;
    if (!parse_overview_line(line, problem, sizeof problem) && bad.count++ == 0)
        copy_text(bad.first, problem, sizeof bad.first);
    if (top > before && before > 0 && art_table[before - 1].number > art_table[before].number)
        overview_numbers_ascend = false;
}

// Where overview lines from the server go: the bound on their number
// holds over all the parts of one range.
struct xover_reading {
    long first, last;   // the range asked for
    bool list;          // the number of every record in the range goes to the article list
    long bound;         // records the whole range may bring
    long records;       // records read so far
    bad_records *bad;   // what was wrong with them
};

// A big range is asked for in parts, all sent once the first is answered:
// the server gathers each part's reply whole before it sends it, and the
// parts read meanwhile are parsed while it gathers the next.
constexpr long XOVER_PART_ARTICLES = 12500;   // a range of more goes in parts
constexpr long XOVER_PARTS_MAX = 16;          // into this many at most

long xover_part_size(long count) {
    long part = XOVER_PART_ARTICLES;
    if (const char *env = getenv("KIV_XOVER_PART_ARTICLES")) {   // for tests
        long wanted = atol(env);
        if (wanted > 0)
            part = wanted;
    }
    return std::max(part, (count + XOVER_PARTS_MAX - 1) / XOVER_PARTS_MAX);
}

xover_reading start_xover_reading(long first, long last, bool list, bad_records &bad) {
    long bound = last - first + 1;
    if (bound > max_reply_articles || bound < 1)
        bound = max_reply_articles;
    else
        reserve_art_table(bound);   // a range past the bound grows as records come
    begin_reply();
    return {first, last, list, bound, 0, &bad};
}

// The overview lines of one server reply, parsed as they arrive.  With
// list set, the number of every record in the range goes to the article
// list too.
void read_xover_reply(xover_reading &r) {
    static char line[LONGEST_LINE + 1];
    while (next_reply_line(line, sizeof line)) {
        if (++r.records > r.bound)
            reply_too_long(r.bound);
        int before = top;
        take_overview_line(line, strlen(line), *r.bad);
        if (r.list && top > before && art_table[before].number >= r.first &&
            art_table[before].number <= r.last) {
            if (top_base >= art_capacity)
                grow_art_table();
            thread_base[top_base++] = art_table[before].number;
        }
    }
}

// The range's overview from the server as one reply would give it: in
// parts when it is big.  A part with no articles is answered 420 or 423;
// when another part is refused, the range is asked for again in one.
// 0 when the server gives no overview for the range.
int read_server_overview(long first, long last, bool list, bad_records &bad) {
    long count = last - first + 1;
    long part = count > 0 ? xover_part_size(count) : 0;
    long part_last = part > 0 && count > part ? first + part - 1 : last;
    xover_reading r = start_xover_reading(first, last, list, bad);
    if (open_xover_reply(first, part_last) != 224) {
        if (part_last == last || open_xover_reply(first, last) != 224)
            return 0;
        part_last = last;
    }
    long queued_last = part_last;
    while (queued_last < last && queue_xover(queued_last + 1, std::min(queued_last + part, last)))
        queued_last = std::min(queued_last + part, last);
    read_xover_reply(r);
    bool refused = false;
    for (long done = part_last; done < last; done = std::min(done + part, last)) {
        int code;
        if (done < queued_last) {
            follow_queued_reply();
            code = get_respcode();
        } else if (refused) {
            break;
        } else {
            code = open_xover_reply(done + 1, std::min(done + part, last));
        }
        if (code == 224)
            read_xover_reply(r);
        else if (code != 420 && code != 423)
            refused = true;
    }
    if (!refused)
        return 1;
    top = 0;
    top_base = 0;
    last_indexed = 0;
    overview_numbers_ascend = true;
    bad = bad_records();
    if (open_xover_reply(first, last) != 224)
        return 0;
    r = start_xover_reading(first, last, list, bad);
    read_xover_reply(r);
    return 1;
}

int read_overview(int group, long first, long last, bool list) {
    top = 0;
    overview_numbers_ascend = true;
    last_indexed = 0;
    bad_records bad;
    if (group_via_server()) {
        if (!read_server_overview(first, last, list, bad))
            return 0;
    } else {
        FILE *fp = open_xover_fp(group_path(group_table[group].name), first, last);
        if (fp == nullptr)
            return 0;
        line_reader reader(fp);
        size_t length;
        while (char *line = reader.next(&length)) {
            if (strcmp(line, ".") == 0)
                break;
            take_overview_line(line, length, bad);
        }
        fclose(fp);
    }
    bad.report();
    if (list) {
        if (!std::is_sorted(thread_base, thread_base + top_base))
            std::sort(thread_base, thread_base + top_base);
        top_base = static_cast<int>(std::unique(thread_base, thread_base + top_base) - thread_base);
    }
    if (!overview_numbers_ascend)
        order_by_number();
    return 1;
}

}  // namespace

int read_xover_file(int group, long first, long last) { return read_overview(group, first, last, false); }

int read_xover_listing(int group, long first, long last) {
    top_base = 0;
    return read_overview(group, first, last, true);
}

int count_present_articles() {
    int n = 0;
    for (int i = 0; i < top; ++i)
        if (art_table[i].thread_next != ART_ABSENT)
            ++n;
    return n;
}

int check_overview_format() {
    FILE *fp = open_overview_fmt_fp();
    if (fp == nullptr)
        return 0;
    char line[LINE];
    int full = 0;
    while (fgets(line, sizeof line, fp) != nullptr) {
        line[strcspn(line, "\r\n")] = '\0';
        if (strcmp(line, "Xref:full") == 0)
            full = 1;
    }
    fclose(fp);
    return full;
}

void catchup_group(int group) {
    const char *name = group_table[group].name;
    if (!load_group(name, group_path(name)))
        return;
    for (int a = 0; a < top; ++a)
        art_table[a].status = ART_READ;
    write_group_line(name, group, false);
}

void remove_server_index_file() {
    if (!read_news_via_nntp || !server_indexes)
        return;
    char path[LINE];
    server_index_path(path, sizeof path);
    if (path[0])
        unlink(path);
}

void update_index_files() {
    time_t start = verbose ? time(nullptr) : 0;
    for (int i = 0; i < selection_count; ++i) {
        int g = selection_list[i];
        current_group = i;
        if (verbose)
            printf("%s %s\n", catchup_mode ? "Catchup" : "Updating",
                   filter_control_chars(group_table[g].name).c_str());
        fflush(stdout);
        if (catchup_mode)
            catchup_group(g);
        else
            load_group(group_table[g].name, group_path(group_table[g].name));
    }
    if (verbose)
        printf("%s %d group(s) in %ld seconds\n", catchup_mode ? "Caughtup" : "Updated",
               selection_count, static_cast<long>(time(nullptr) - start));
}
