// Loading a group.
//
// Entering a group, the batch update and the catch-up on exit all come
// through load_group.  It asks the source layer which article numbers the
// group holds, lets the overview data (or, failing that, the group's own
// index file) fill in what is already known, and reads the header of each
// article that is new since the last indexing, one by one; that is the
// slow part, shown with a counter and interruptible with 'q'.  Entries for
// articles that have gone are dropped by rewriting the index file; the
// newsrc's read state and the kill rules are applied and the articles are
// threaded.
//
// parse_header turns one header text into an article record: From (or To),
// Subject, Date, Xref, Lines and Archive-name, each from its first
// occurrence.  Headers come from the network and from files anybody can
// post: every control character is taken as a space, values are cut to
// their buffers, and the scan ends with the header (a blank line) or after
// a fixed number of lines.

#include "articles/load.h"

#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/display.h"
#include "articles/date.h"
#include "articles/index.h"
#include "articles/mime.h"
#include "articles/newsrc.h"
#include "articles/refs.h"
#include "articles/threading.h"
#include "core/process.h"
#include "core/settings.h"
#include "core/runmode.h"
#include "core/tables.h"
#include "core/util.h"
#include "sources/access.h"

bool load_links_threads = true;
bool (*apply_kill_rules_hook)(int group) = nullptr;
void (*install_loading_handlers_hook)() = nullptr;

namespace {

constexpr int HEADER_LINES = 25;           // lines examined in a header
constexpr int RECEIVED_HEADER_LINES = 50;  // ... once a Received line was seen
constexpr int PROGRESS_EVERY = 10;         // indexed articles between counter updates
constexpr int ESC = 27;

// Keeps the Archive-name's part or patch; true when the article got one.
bool take_archive(const char *value, article_rec *article) {
    const char *slash = strchr(value, '/');
    if (!slash)
        return false;
    const char *rest = slash + 1;
    char **field = nullptr;
    if (strncmp(rest, "part", 4) == 0 || strncmp(rest, "Part", 4) == 0) {
        field = &article->part;
        rest += 4;
    } else if (strncmp(rest, "patch", 5) == 0 || strncmp(rest, "Patch", 5) == 0) {
        field = &article->patch;
        rest += 5;
    }
    if (!field)
        return false;
    free(*field);
    *field = must_strdup(rest);
    (*field)[strcspn(*field, "\n")] = '\0';

    char stem[HEADER_VALUE_SIZE];
    size_t n = static_cast<size_t>(slash - value);
    memcpy(stem, value, n);
    stem[n] = '\0';
    article->archive = intern_string(stem);
    return true;
}

void drop_owned_fields(article_rec *article) {
    release_record_text(article->xref);
    free(article->part);
    free(article->patch);
    article->xref = article->part = article->patch = nullptr;
    article->archive = nullptr;
}

// Writes text to the terminal at once.
void show_progress(const char *text) {
    fputs(text, stdout);
    fflush(stdout);
}

// True when the user pressed q (or escape) and confirmed leaving.
bool user_abandons(const char *progress) {
    if (!key_pending())
        return false;
    int key = terminal_link.read_char();
    if (key != 'q' && key != 'Q' && key != ESC)
        return false;
    if (prompt_yn(last_row, "Do you want to abort indexing group? (y/n): ", 'y'))
        return true;
    info_message(progress);
    return false;
}

const char *group_spool_root(int group) {
    const char *root = group_table[group].spool_root;
    return root ? root : spool_dir;
}

// The group's article list and what the overview data or the index file
// knows of its articles.  A server whose overview data names the articles
// is not asked for the list as well, unless its data ends below the
// group's last article: then the list says which newer ones exist.
void load_known_articles(int group, const char *name, const char *group_path) {
    if (overview_names_articles()) {
        long first, last;
        top_base = 0;
        if (!select_group(name, &first, &last))
            return;
        if (last - first >= max_reply_articles)
            first = last - max_reply_articles + 1;
        if (!read_xover_listing(group, first, last)) {
            list_group_articles(name);
            load_index_file(group);
        } else if (last_indexed < last) {
            list_group_articles(name);
        }
        return;
    }
    setup_base(name, group_path);
    long first = top_base > 0 ? thread_base[0] : 0;
    long last = top_base > 0 ? thread_base[top_base - 1] : 0;
    if (!read_xover_file(group, first, last))
        load_index_file(group);
}

}  // namespace

namespace {

// Appends a continuation line to a field's text, as unfolding does (the
// line's leading blank stays), within the size of a header value.  The
// text starts as the field's first line, value, copied when the first
// continuation comes (joined says whether it was).
void unfold_into(std::string &text, const char *line, const char *value, bool &joined) {
    if (!joined) {
        text.assign(value);
        joined = true;
    }
    size_t room = HEADER_VALUE_SIZE - 1 > text.size() ? HEADER_VALUE_SIZE - 1 - text.size() : 0;
    text.append(line, strnlen(line, room));
}

}  // namespace

namespace {

// Skips the bytes from p on (within the text, which ends at end) that are
// no control characters, eight at a time; returns the first control
// character, or a byte of the last seven.
inline char *skip_plain_words(char *p, const char *end) {
    constexpr uint64_t ones = 0x0101010101010101ULL;
    while (end - p >= 8) {
        uint64_t word;
        memcpy(&word, p, sizeof word);
        // Nonzero exactly when some byte is below 32, and then its lowest
        // set bit is in the first such byte.
        uint64_t below = (word - ones * 32) & ~word & ones * 0x80;
        if (below) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            p += __builtin_ctzll(below) / 8;
#endif
            break;
        }
        p += 8;
    }
    return p;
}

// Whether line is the header line of the field of the n bytes at name:
// the name, a colon and a space.
inline bool is_field(const char *line, const char *name, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (line[i] != name[i])  // a shorter line stops at its NUL
            return false;
    return line[n] == ':' && line[n + 1] == ' ';
}

template <size_t N>
inline bool is_field(const char *line, const char (&name)[N]) {
    return is_field(line, name, N - 1);
}

// The value of a header line of the named field, which ends at end (a
// NUL), without its leading blanks and cut in place to the size of a
// header value; null for a line of another field.
template <size_t N>
inline char *field(char *line, char *end, const char (&name)[N]) {
    if (!is_field(line, name))
        return nullptr;
    char *text = line + N + 1;
    while (*text == ' ')
        text++;
    if (end - text > HEADER_VALUE_SIZE - 1)
        text[HEADER_VALUE_SIZE - 1] = '\0';
    return text;
}

}  // namespace

int header_value(const char *line, const char *name, char *value, size_t size) {
    size_t n = strlen(name);
    if (!is_field(line, name, n))
        return 0;
    const char *text = line + n + 2;
    while (*text == ' ')
        text++;
    if (size > 0) {
        size_t length = strnlen(text, size - 1);
        memcpy(value, text, length);
        value[length] = '\0';
    }
    return 1;
}

int parse_header(char *text, article_rec *article) {
    return text ? parse_header(text, strlen(text), article) : 0;
}

int parse_header(char *text, size_t length, article_rec *article) {
    if (!text || !*text)
        return 0;
    const char *text_end = text + length;
    // (The text's final newline would end the last line as a blank line
    // does: the scan below stops there either way.)

    bool got_from = false, got_subject = false, got_date = false, got_xref = false;
    bool got_lines = false, got_archive_line = false, got_archive = false;
    bool got_msgid = false, got_references = false, got_in_reply_to = false;
    bool in_references = false;  // the last header line was References
    // Subject and From as folded over several lines, whole: a long encoded
    // subject is usually folded between its encoded words.
    // Values are read where they lie in the text; a folded Subject or From
    // is joined in its own string.
    bool in_subject = false, in_from = false;
    const char *subject_value = nullptr, *from_value = nullptr;
    std::string subject_text, from_text;
    bool subject_joined = false, from_joined = false;
    ref_collector refs;
    const char *in_reply_to = nullptr;  // used only when there is no References
    int line_limit = HEADER_LINES;
    int line_count = 0;
    char *value;

    for (char *line = text; line;) {
        // One pass over the line finds its end (a newline, with a CR
        // before it dropped) and makes every other control character a
        // space.
        char *p = line;
        char *next = nullptr;
        for (;; ++p) {
            p = skip_plain_words(p, text_end);
            unsigned char c = static_cast<unsigned char>(*p);
            if (c >= 32)
                continue;
            if (c == '\0')
                break;
            if (c == '\n') {
                next = p + 1;
                break;
            }
            if (c == '\r' && (p[1] == '\n' || p[1] == '\0')) {
                if (p[1] == '\n')
                    next = p + 2;
                break;
            }
            *p = ' ';
        }
        *p = '\0';
        if (line[0] == '\0')
            break;  // the blank line after the header: the body is not header
        if (line[0] == ' ') {
            // A continuation: part of the header above, not a header of its
            // own (a long References is folded over many lines).
            if (in_references)
                refs.add_text(line);
            else if (in_subject)
                unfold_into(subject_text, line, subject_value, subject_joined);
            else if (in_from)
                unfold_into(from_text, line, from_value, from_joined);
            line = next;
            continue;
        }
        in_references = in_subject = in_from = false;
        line_count++;

        switch (line[0]) {
        case 'F':
        case 'T':
            if (!got_from && ((value = field(line, p, "From")) || (value = field(line, p, "To")))) {
                from_value = value;
                got_from = in_from = true;
            }
            break;
        case 'R':
            if (is_field(line, "Received")) {
                line_limit = RECEIVED_HEADER_LINES;
            } else if (!got_references && is_field(line, "References")) {
                // Read from the line itself: the value may be longer than
                // any buffer, and its last id matters most.
                refs.add_text(line + strlen("References:"));
                got_references = in_references = true;
            }
            break;
        case 'M':
            if (!got_msgid && ((value = field(line, p, "Message-ID")) || (value = field(line, p, "Message-Id")))) {
                article->msgid_key = first_message_id_key(value);
                got_msgid = true;
            }
            break;
        case 'I':
            if (!got_in_reply_to && (value = field(line, p, "In-Reply-To"))) {
                in_reply_to = value;
                got_in_reply_to = true;
            }
            break;
        case 'S':
            if (!got_subject && (value = field(line, p, "Subject"))) {
                subject_value = value;
                got_subject = in_subject = true;
            }
            break;
        case 'D':
            if (!got_date && (value = field(line, p, "Date"))) {
                article->date = date_to_seconds(value);
                got_date = true;
            }
            break;
        case 'X':
            if (!got_xref && ((value = field(line, p, "Xref")) || (value = field(line, p, "xref")))) {
                release_record_text(article->xref);
                article->xref = must_strdup(value);
                got_xref = true;
            }
            break;
        case 'L':
            if (!got_lines && (value = field(line, p, "Lines"))) {
                errno = 0;
                long n = strtol(value, nullptr, 10);
                article->lines = n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : static_cast<int>(n);
                got_lines = true;
            }
            break;
        case 'A':
            if (!got_archive_line &&
                ((value = field(line, p, "Archive-name")) || (value = field(line, p, "Archive-Name")))) {
                got_archive_line = true;
                got_archive = take_archive(value, article);
            }
            break;
        default:
            break;
        }
        if (got_archive || line_count >= line_limit)
            break;
        line = next;
    }

    if (got_from) {
        char address[PATH_LEN], name[PATH_LEN];
        split_from(from_joined ? from_text.c_str() : from_value, address, name);
        article->from = intern_string(address);
        article->realname = name[0] ? intern_string(decoded_header(name)) : nullptr;
    }
    if (got_subject)
        article->subject = intern_string(decoded_subject_text(subject_joined ? subject_text.c_str() : subject_value));
    if (refs.count > 0)
        refs.store(article);
    else if (got_in_reply_to)
        take_in_reply_to(in_reply_to, article);
    if (got_from && got_date) {
        if (!got_subject)
            article->subject = intern_string("<No subject>");
        return 1;
    }
    drop_owned_fields(article);
    return 0;
}

int key_pending() {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(STDIN_FILENO, &readable);
    struct timeval no_wait = {0, 0};
    return select(STDIN_FILENO + 1, &readable, nullptr, nullptr, &no_wait) > 0;
}

int any_article_absent() {
    for (int i = 0; i < top; i++) {
        if (art_table[i].thread_next == ART_ABSENT)
            return 1;
    }
    return 0;
}

int read_group(const char *name, const char *group_path) {
    int group = find_group(name);
    int saved_dir = open(".", O_RDONLY | O_DIRECTORY);
    bool in_group_dir = false;
    if (group >= 0) {
        char dir[PATH_LEN];
        if (snprintf(dir, sizeof dir, "%s/%s", group_spool_root(group), group_path) <
            static_cast<int>(sizeof dir))
            in_group_dir = chdir(dir) == 0;
    }
    // Local headers are read by number from the group's directory: without
    // it, whatever lies in the current directory would be taken instead.
    bool can_read = in_group_dir || group_via_server();
    auto go_back = [&]() {
        if (saved_dir >= 0) {
            int ignored = fchdir(saved_dir);  // nothing later opens relative names
            (void)ignored;
            close(saved_dir);
        }
    };

    char progress[PATH_LEN];
    snprintf(progress, sizeof progress, "Group %s ('q' to quit)...         ", name);

    // Both the list and the loaded articles ascend by number: one walk
    // through each finds which listed numbers are loaded, and takes those
    // into the group; the headers of the others are read below.
    int wanted = 0;
    for (int i = 0, j = 0; i < top_base; i++) {
        while (j < top && art_table[j].number < thread_base[i])
            j++;
        if (j < top && art_table[j].number == thread_base[i]) {
            art_table[j].thread_next = -1;
            art_table[j].status = ART_UNREAD;
        } else if (thread_base[i] > last_indexed) {
            wanted++;
        }
    }
    next_available = -1;

    int modified = 0;
    int indexed = 0;
    int loaded = top;  // entries from the overview data or index file
    for (int i = 0, j = 0; wanted > 0 && i < top_base; i++) {
        int number = thread_base[i];
        while (j < loaded && art_table[j].number < number)
            j++;
        if (j < loaded && art_table[j].number == number) {
            art_table[j].thread_next = -1;
            art_table[j].status = ART_UNREAD;
            continue;
        }
        if (number <= last_indexed)
            continue;
        modified = 1;
        char *header = can_read ? open_art_header(number) : nullptr;
        if (!header)
            continue;
        if (top >= art_capacity)
            grow_art_table();
        article_rec *entry = &art_table[top];
        entry->number = number;
        entry->thread_next = -1;
        reset_article(entry);
        if (!parse_header(header, header_length, entry))
            continue;
        last_indexed = number;
        top++;
        indexed++;
        if (batch_mode) {
            if (verbose)
                show_progress(".");
        } else if (indexed % PROGRESS_EVERY == 0) {
            if (user_abandons(progress)) {
                go_back();
                return -1;
            }
            char counter[64];
            snprintf(counter, sizeof counter, "\b\b\b\b\b\b\b\b\b%4d/%-4d", indexed, wanted);
            show_progress(counter);
        }
    }
    if (batch_mode && verbose && indexed > 0)
        show_progress("\n");
    go_back();
    return modified;
}

int load_group(const char *name, const char *group_path) {
    char text[PATH_LEN];
    if (!batch_mode) {
        snprintf(text, sizeof text, "Group %s ('q' to quit)...         ", name);
        info_message(text);
    }
    int group = find_group(name);
    if (group < 0)
        return 1;

    if (stop_alarm_hook)
        stop_alarm_hook();
    if (install_loading_handlers_hook)
        install_loading_handlers_hook();
    clear_string_table();
    clear_art_table();
    top = 0;

    find_index_file(group);
    load_known_articles(group, name, group_path);

    int modified = read_group(name, group_path);
    if (modified < 0) {
        if (resume_alarm_hook)
            resume_alarm_hook();
        return 0;
    }

    bool purged = false;
    if (purge_index) {
        if (!plain_output) {
            snprintf(text, sizeof text, "Purging %s...", name);
            info_message(text);
        }
        for (int i = 0; i < top; i++) {
            if (art_table[i].thread_next == ART_ABSENT)
                continue;
            if (!stat_article(art_table[i].number, group_path)) {
                art_table[i].thread_next = ART_ABSENT;  // expired: not written again
                purged = true;
                if (plain_output && verbose)
                    show_progress("P");
            }
        }
        if (plain_output && verbose)
            show_progress("\n");
    }

    if (purged || modified == 1 || any_article_absent()) {
        if (!plain_output && index_file_path[0])
            info_message("Writing index file...");
        save_index_file(group);
    }

    load_group_read_state(name);
    bool matched = apply_kill_rules_hook && apply_kill_rules_hook(group);
    if (!load_links_threads) {
        // Threads would cost a big group's loading a fifth of its time and
        // memory and never be seen.
        sort_group_articles();
    } else {
        build_threads(0);
        collect_thread_roots(group);
    }
    if ((modified == 1 || matched) && !batch_mode)
        clear_message();
    if (resume_alarm_hook)
        resume_alarm_hook();
    return 1;
}
