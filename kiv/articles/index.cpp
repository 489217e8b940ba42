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

#include <cerrno>
#include <initializer_list>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "core/display.h"
#include "articles/date.h"
#include "articles/load.h"
#include "articles/mime.h"
#include "articles/newsrc.h"
#include "core/process.h"
#include "core/settings.h"
#include "core/runmode.h"
#include "core/tables.h"
#include "core/util.h"
#include "sources/access.h"
#include "sources/nntp.h"

char index_file_path[1024];
int last_indexed;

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

bool parse_long(const char *text, long *value) {
    char *end = nullptr;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (end == text || errno != 0)
        return false;
    *value = v;
    return true;
}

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
void write_string_field(FILE *fp, const char *text, int position) {
    if (text == nullptr) {
        fputs(" \n", fp);
        return;
    }
    int *slot = interned_slot(text);
    if (*slot >= 0 && *slot < position) {
        fprintf(fp, "%%%d\n", *slot);
        return;
    }
    *slot = position;
    fprintf(fp, " %s\n", text);
}

void sort_by_number() {
    qsort(art_table, static_cast<size_t>(top), sizeof(article_rec), [](const void *a, const void *b) {
        int32_t x = static_cast<const article_rec *>(a)->number;
        int32_t y = static_cast<const article_rec *>(b)->number;
        return x < y ? -1 : x > y;
    });
}

// The temporary index file used while the server keeps the index.
void server_index_path(char *path, size_t size) {
    snprintf(path, size, "%sxindex.%d", "/tmp/", static_cast<int>(process_id));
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

int read_records(FILE *fp) {
    char line[LINE];
    long count = 0;
    long value = 0;
    if (!read_line(fp, line) || !read_line(fp, line) || !parse_long(line, &count))
        return 0;
    if (!read_line(fp, line) || !parse_long(line, &value))
        return 1;
    last_indexed = static_cast<int>(value);
    while (top < count) {
        if (top >= art_capacity)
            grow_art_table();
        article_rec &a = art_table[top];
        a.thread_next = ART_ABSENT;
        reset_article(&a);
        if (!read_line(fp, line) || !parse_long(line, &value))
            return 2;
        a.number = static_cast<int32_t>(value);
        if (!read_line(fp, line))
            return 3;
        switch (read_string_field(line, top - 1, &article_rec::subject, &a.subject)) {
        case FIELD_RANGE: return 4;
        case FIELD_LEAD: return 5;
        }
        if (!read_line(fp, line))
            return 6;
        switch (read_string_field(line, top - 1, &article_rec::from, &a.from)) {
        case FIELD_RANGE: return 7;
        case FIELD_LEAD: return 8;
        }
        if (!read_line(fp, line))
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
        if (!read_line(fp, line) || !parse_long(line, &value))
            return 12;
        a.date = static_cast<time_t>(value);
        if (!read_line(fp, line))
            return 13;
        a.xref = line[0] ? must_strdup(line + 1) : nullptr;
        if (!read_line(fp, line))
            return 14;
        if (line[0] == '\0') {
            a.lines = -1;
        } else {
            if (!parse_long(line, &value))
                return 14;
            a.lines = static_cast<int>(value);
        }
        if (!read_line(fp, line))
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
        if (!read_line(fp, line))
            return 18;
        a.part = line[0] == ' ' ? nullptr : must_strdup(line);
        if (!read_line(fp, line))
            return 19;
        a.patch = line[0] == ' ' ? nullptr : must_strdup(line);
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
        free(a.xref);
        free(a.part);
        free(a.patch);
        a.xref = a.part = a.patch = nullptr;
    }
    return error;
}

void load_index_file(int group) {
    top = 0;
    last_indexed = 0;
    FILE *fp = open_xindex_fp(group_table[group].name, index_file_path);
    if (fp == nullptr)
        return;
    int error = read_index_records(fp);
    fclose(fp);
    if (error < 0)
        return;
    if (!batch_mode) {
        char text[LINE + 64];
        snprintf(text, sizeof text, "Index file %s corrupted. error %d on article %d",
                 index_file_path, error, top);
        error_message("%s", text);
    }
    // Free what the records before the broken one owned.
    for (int i = 0; i < top; ++i) {
        free(art_table[i].xref);
        free(art_table[i].part);
        free(art_table[i].patch);
        art_table[i].xref = art_table[i].part = art_table[i].patch = nullptr;
    }
    last_indexed = 0;
    use_effective_ids();
    unlink(index_file_path);
    use_real_ids();
    top = 0;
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
    // Slots left from an earlier file mean nothing here: forget them all.
    for (int i = 0; i < top; ++i)
        for (const char *s : {art_table[i].subject, art_table[i].from, art_table[i].realname,
                              art_table[i].archive})
            if (s != nullptr)
                *interned_slot(s) = -1;
    int position = 0;
    for (int i = 0; i < top; ++i) {
        const article_rec &a = art_table[i];
        if (a.thread_next == ART_ABSENT)
            continue;
        fprintf(fp, "%ld\n", static_cast<long>(a.number));
        write_string_field(fp, a.subject, position);
        write_string_field(fp, a.from, position);
        if (a.realname != nullptr && a.realname == a.from)
            fprintf(fp, "%%%d\n", position);
        else
            write_string_field(fp, a.realname, position);
        fprintf(fp, "%ld\n", static_cast<long>(a.date));
        if (a.xref != nullptr)
            fprintf(fp, " %s\n", a.xref);
        else
            fputc('\n', fp);
        if (a.lines >= 0)
            fprintf(fp, " %d\n", a.lines);
        else
            fputc('\n', fp);
        if ((a.part != nullptr || a.patch != nullptr) && a.archive != nullptr)
            write_string_field(fp, a.archive, position);
        else
            fputc('\n', fp);
        fprintf(fp, "%s\n", a.part != nullptr ? a.part : " ");
        fprintf(fp, "%s\n", a.patch != nullptr ? a.patch : " ");
        ++position;
    }
}

void save_index_file(int group) {
    if (index_file_path[0] == '\0' || group < 0 || group >= group_count)
        return;
    use_effective_ids();
    char temp[LINE + 32];
    int n = snprintf(temp, sizeof temp, "%s.%d", index_file_path, static_cast<int>(process_id));
    (void)n;
    FILE *fp = fopen(temp, "w");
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
    if (replace_file(temp, index_file_path) == 0)
        chmod(index_file_path, 0644);
    else
        unlink(temp);
    use_real_ids();
}

bool parse_overview_line(const char *line) {
    const char *tab = strchr(line, '\t');
    if (tab == nullptr) {
        error_message("Bad overview record '%s'", line);
        return false;
    }
    // Split the line into its fields (at most the ones we use).
    const char *field[9];
    const char *end[9];
    int n = 0;
    const char *p = line;
    while (n < 9) {
        field[n] = p;
        const char *t = strchr(p, '\t');
        end[n] = t ? t : p + strlen(p);
        ++n;
        if (t == nullptr)
            break;
        p = t + 1;
    }
    // The field that lacks its trailing separator names the message.
    static const char *const names[] = {nullptr, "Subject", "From", "Date", "Msg-id",
                                        "References", "Bytes"};
    if (n - 1 <= 6) {
        char text[LINE];
        snprintf(text, sizeof text, "Bad overview record (%s) '%%s'", names[n - 1]);
        error_message(text, field[n - 1]);
        return false;
    }
    if (n == 8 && end[7] == field[7]) {
        error_message("Bad overview record (Lines) '%s'", field[7]);
        return false;
    }
    if (top >= art_capacity)
        grow_art_table();
    article_rec &a = art_table[top];
    a.thread_next = ART_ABSENT;
    reset_article(&a);
    a.number = static_cast<int32_t>(atol(line));
    last_indexed = a.number;
    char buf[LINE];
    copy_text(buf, field[1], static_cast<size_t>(end[1] - field[1]) + 1 < sizeof buf
                                 ? static_cast<size_t>(end[1] - field[1]) + 1
                                 : sizeof buf);
    a.subject = intern_string(decoded_subject_text(buf));
    char from[PATH_LEN];
    char address[PATH_LEN];
    char name[PATH_LEN];
    size_t flen = static_cast<size_t>(end[2] - field[2]);
    if (flen >= sizeof from)
        flen = sizeof from - 1;
    memcpy(from, field[2], flen);
    from[flen] = '\0';
    split_from(from, address, name);
    a.from = intern_string(address);
    a.realname = name[0] ? intern_string(decoded_header(name)) : nullptr;
    size_t dlen = static_cast<size_t>(end[3] - field[3]);
    if (dlen >= sizeof buf)
        dlen = sizeof buf - 1;
    memcpy(buf, field[3], dlen);
    buf[dlen] = '\0';
    a.date = date_to_seconds(buf);
    a.lines = atoi(field[7]);
    if (n == 9 && overview_has_full_xref) {
        const char *x = find_text(field[8], "Xref: ", 6);
        if (x != nullptr) {
            x += 6;
            while (*x == ' ')
                ++x;
            size_t xlen = strcspn(x, "\t\r\n");
            char *copy = static_cast<char *>(must_alloc(xlen + 1));
            memcpy(copy, x, xlen);
            a.xref = copy;
        }
    }
    ++top;
    return true;
}

int read_xover_file(int group, long first, long last) {
    top = 0;
    last_indexed = 0;
    FILE *fp = open_xover_fp(group_path(group_table[group].name), first, last);
    if (fp == nullptr)
        return 0;
    char line[LINE];
    while (fgets(line, sizeof line, fp) != nullptr) {
        size_t len = strlen(line);
        bool whole = len > 0 && line[len - 1] == '\n';
        if (whole)
            line[--len] = '\0';
        if (len > 0 && line[len - 1] == '\r')
            line[--len] = '\0';
        if (!whole) {
            int c;
            while ((c = getc(fp)) != EOF && c != '\n') {
            }
        }
        if (strcmp(line, ".") == 0)
            break;
        if (line[0] == '\0')
            continue;
        parse_overview_line(line);
    }
    fclose(fp);
    return 1;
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
    unlink(path);
}

void update_index_files() {
    time_t start = verbose ? time(nullptr) : 0;
    for (int i = 0; i < selection_count; ++i) {
        int g = selection_list[i];
        current_group = i;
        if (verbose)
            printf("%s %s\n", catchup_mode ? "Catchup" : "Updating", group_table[g].name);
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
