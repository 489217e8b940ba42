// Where articles and lists come from.
//
// Every module that needs an article, an article's header, a group's list
// of article numbers or one of the news system's files asks here.  Reading
// a local spool, the answer is a file of the spool or the news library;
// reading over NNTP, it is one command to the server whose multi-line
// reply is copied into a temporary file and handed back as an ordinary
// read stream (the file never has a name, so nothing is left behind
// however the program ends).  The replies that make a group load, the
// article list and the overview data, are read line by line as they
// arrive instead, so that parsing overlaps the transfer and no file is
// needed.  A reply longer than max_reply_bytes, or a list longer than
// max_reply_articles, is taken as hostile: like a lost connection in the
// middle of a reply, it cannot be recovered from and ends the program.
//
// The module also keeps the usage log.  (The login, send_credentials
// included, lives in the auth module.)

#include "sources/access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdio_ext.h>
#include <unistd.h>
#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "core/display.h"
#include "core/process.h"
#include "core/settings.h"
#include "core/runmode.h"
#include "core/tables.h"
#include "core/util.h"

server_link_ops server_link = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
char header_buffer[HEADER_BUFFER_SIZE];
size_t header_length;
long next_available = -1;
long last_article_size = 0;
char usage_log_path[1024] = "/tmp/.kiv_log";
char reply_file_dir[1024] = "/tmp/";

namespace {

constexpr int HEADER_LINE_MAX = 510;     // bytes of one server header line
constexpr int HEADER_SLACK = 32;         // below this much room, lines are dropped
constexpr int COMMAND_SIZE = 512;        // one command line

bool offers(const int *flag) { return flag && *flag; }

void server_send(const char *command) {
    if (server_link.send_command)
        server_link.send_command(command);
}

int server_read_line(char *buffer, int size) {
    return server_link.read_reply_line ? server_link.read_reply_line(buffer, size) : -1;
}

// The group being read, or null.
const group_rec *current_group_rec() {
    if (!group_table || !selection_list || current_group < 0 || current_group >= selection_count)
        return nullptr;
    int g = selection_list[current_group];
    return g >= 0 && g < group_count ? &group_table[g] : nullptr;
}

const char *current_spool_root() {
    const group_rec *g = current_group_rec();
    return g && g->spool_root ? g->spool_root : spool_dir;
}

// Sends a command built from format and its arguments, cut to a line.
template <typename... Args>
void send_formatted(const char *format, Args... args) {
    char command[COMMAND_SIZE];
    if (snprintf(command, sizeof command, format, args...) >= static_cast<int>(sizeof command))
        command[sizeof command - 1] = '\0';
    server_send(command);
}

// Bytes of the multi-line reply being read so far.
long reply_bytes;

// The named reply file being written, removed when the program ends in
// the middle of the copy.
char pending_reply_file[PATH_LEN];

void drop_pending_reply_file() {
    if (pending_reply_file[0]) {
        unlink(pending_reply_file);
        pending_reply_file[0] = '\0';
    }
}

[[noreturn]] void end_reading(const char *text, long bound) {
    drop_pending_reply_file();
    char reason[128];
    snprintf(reason, sizeof reason, text, bound);
    set_exit_reason(reason);
    exit_program(1);
}

[[noreturn]] void connection_broken() {
    drop_pending_reply_file();
    // Shown once the screen is given back, after the read state is saved.
    set_exit_reason("Connection to server broken");
    exit_program(1);
}

// One reply line; a lost connection is fatal.
void read_line_or_die(char *buffer, int size) {
    if (server_read_line(buffer, size) < 0)
        connection_broken();
}

bool is_terminator(const char *line) { return line[0] == '.' && line[1] == '\0'; }


// Appends number to the article list in thread_base.
void add_listed(long number) {
    if (top_base >= art_capacity)
        grow_art_table();
    thread_base[top_base++] = static_cast<int>(number);
}

// Sorts the listed numbers (all from 0 to INT32_MAX) ascending: a radix
// sort in three passes of 11 bits, since a directory lists its names in
// no useful order and a group may hold hundreds of thousands.
void radix_sort(int *numbers, int count) {
    if (count < 256) {
        std::sort(numbers, numbers + count);
        return;
    }
    std::vector<int> scratch(static_cast<size_t>(count));
    int *from = numbers, *to = scratch.data();
    for (int shift = 0; shift < 33; shift += 11) {
        size_t place[2049] = {0};
        for (int i = 0; i < count; i++)
            place[((static_cast<unsigned>(from[i]) >> shift) & 2047) + 1]++;
        for (int b = 1; b < 2049; b++)
            place[b] += place[b - 1];
        for (int i = 0; i < count; i++)
            to[place[(static_cast<unsigned>(from[i]) >> shift) & 2047]++] = from[i];
        std::swap(from, to);
    }
    if (from != numbers)
        std::copy(from, from + count, numbers);
}

void sort_listed() {
    if (!std::is_sorted(thread_base, thread_base + top_base))
        radix_sort(thread_base, top_base);
    top_base = static_cast<int>(std::unique(thread_base, thread_base + top_base) - thread_base);
}

bool valid_number(long n) { return n >= 0 && n <= INT32_MAX; }

void setup_local_base(const char *group_path) {
    char dir_path[PATH_LEN];
    if (snprintf(dir_path, sizeof dir_path, "%s/%s", current_spool_root(), group_path) >=
        static_cast<int>(sizeof dir_path))
        return;
    if (access(dir_path, R_OK) != 0)
        return;
    DIR *dir = opendir(dir_path);
    if (!dir)
        return;
    while (struct dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '\0')
            continue;
        long number = numeric_name(entry->d_name, PATH_LEN);
        if (valid_number(number))
            add_listed(number);
    }
    closedir(dir);
    sort_listed();
}

void setup_server_base(const char *group) {
    long first = 0, last = 0;
    if (!select_group(group, &first, &last))
        return;
    if (!offers(server_link.reader_mode_accepted)) {
        if (last < first)
            return;
        if (last - first >= max_reply_articles)
            first = last - max_reply_articles + 1;
        for (long n = first; n <= last; n++)
            add_listed(n);
        return;
    }
    list_group_articles(group);
}

char *server_header(long number) {
    char line[REPLY_LINE_SIZE];
    if (number < next_available)
        return nullptr;
    send_formatted("head %ld", number);
    if (read_reply_code(line, sizeof line) != 221) {
        server_send("next");
        if (read_reply_code(line, sizeof line) == 223) {
            long code, next;
            if (sscanf(line, "%ld %ld", &code, &next) == 2)
                next_available = next;
        }
        return nullptr;
    }
    size_t length = 0;
    header_buffer[0] = '\0';
    header_length = 0;
    for (;;) {
        size_t room = sizeof header_buffer - length;
        if (room < HEADER_SLACK) {  // full: read on to the end, dropping lines
            read_line_or_die(line, sizeof line);
            if (is_terminator(line))
                break;
            continue;
        }
        // A line and its newline must fit with the terminating NUL.
        int size = static_cast<int>(std::min<size_t>(HEADER_LINE_MAX + 1, room - 1));
        read_line_or_die(line, size);
        if (is_terminator(line))
            break;
        const char *text = line[0] == '.' ? line + 1 : line;
        size_t n = strlen(text);
        memcpy(header_buffer + length, text, n);
        length += n;
        header_buffer[length++] = '\n';
        header_buffer[length] = '\0';
    }
    header_length = length;
    return header_buffer;
}

// The article's file name: the number in decimal.
void number_name(long number, char *name) {
    char digits[24];
    int n = 0;
    unsigned long v = number < 0 ? 0UL - static_cast<unsigned long>(number) : static_cast<unsigned long>(number);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    if (number < 0)
        digits[n++] = '-';
    for (int i = 0; i < n; i++)
        name[i] = digits[n - 1 - i];
    name[n] = '\0';
}

// Three calls per article: open, one read, close.  The read asks for the
// whole buffer, so a short count is the end of the file; a directory or
// another file that cannot be read as text gives nothing.
char *local_header(long number) {
    char name[32];
    number_name(number, name);
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return nullptr;
    ssize_t got;
    do
        got = read(fd, header_buffer, sizeof header_buffer - 1);
    while (got < 0 && errno == EINTR);
    close(fd);
    if (got <= 0)
        return nullptr;
    size_t length = static_cast<size_t>(got);
    // A NUL byte would end the text early; it counts as any other
    // control character does in a header.
    for (char *p = header_buffer; (p = static_cast<char *>(memchr(p, '\0', length - static_cast<size_t>(p - header_buffer))));)
        *p = ' ';
    header_buffer[length] = '\0';
    header_length = length;
    return header_buffer;
}

void record_size(FILE *fp) {
    struct stat st;
    last_article_size = fp && fstat(fileno(fp), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

// The user's full name from the password entry: its comment field up to
// the first ',', with '&' standing for the login name, capitalised.
void full_name(char *name, size_t size) {
    constexpr size_t NAME_KEEP = 127;
    size_t length = 0;
    for (const char *p = user_password.gecos; *p && *p != ',' && length < NAME_KEEP; p++) {
        if (*p != '&') {
            name[length++] = *p;
            continue;
        }
        for (const char *u = user_name; *u && length < NAME_KEEP; u++) {
            char c = *u;
            if (u == user_name && c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
            name[length++] = c;
        }
    }
    name[std::min(length, size - 1)] = '\0';
}

// The reply to the command just sent as a stream, when its code is code.
FILE *server_reply_fp(int code) { return get_respcode() == code ? nntp_to_fp() : nullptr; }

}  // namespace

bool lists_via_server() { return read_news_via_nntp != 0; }

bool group_via_server() {
    if (!read_news_via_nntp)
        return false;
    const group_rec *g = current_group_rec();
    return g && g->group_type == GROUP_NEWS;
}

int read_reply_code(char *buffer, int size) {
    read_line_or_die(buffer, size);
    long code = strtol(buffer, nullptr, 10);
    return code < 0 || code > 999 ? 0 : static_cast<int>(code);
}

int get_respcode() {
    char line[REPLY_LINE_SIZE];
    return read_reply_code(line, sizeof line);
}

void begin_reply() { reply_bytes = 0; }

int next_reply_line(char *buffer, int size) {
    read_line_or_die(buffer, size);
    reply_bytes += static_cast<long>(strlen(buffer)) + 2;
    if (reply_bytes > max_reply_bytes)
        end_reading("Reply from server too long (more than %d bytes)", max_reply_bytes);
    if (is_terminator(buffer))
        return 0;
    if (buffer[0] == '.')
        memmove(buffer, buffer + 1, strlen(buffer));
    return 1;
}

void reply_too_long(long records) {
    end_reading("Reply from server too long (more than %ld articles)", records);
}

namespace {

// Copies the rest of a multi-line reply into out; false when a write failed.
bool copy_reply(FILE *out) {
    char line[REPLY_TEXT_SIZE];
    begin_reply();
    bool ok = true;
    while (next_reply_line(line, sizeof line)) {
        if (ok && (fputs(line, out) == EOF || putc('\n', out) == EOF))
            ok = false;
    }
    ok = fflush(out) == 0 && ok;
    record_size(out);
    return ok;
}

// A new file for a reply that has no name at all, so that nothing is
// left behind however the program ends; where the file system cannot
// make one, a unique name is made and removed at once.
FILE *anonymous_reply_file() {
    char path[PATH_LEN];
    int fd = -1;
#ifdef O_TMPFILE
    fd = open(reply_file_dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
    if (fd < 0) {
        if (snprintf(path, sizeof path, "%skiv_nntpXXXXXX", reply_file_dir) >= PATH_LEN) {
            errno = ENAMETOOLONG;
        } else {
            fd = mkstemp(path);
            if (fd >= 0)
                unlink(path);
        }
    }
    FILE *fp = fd >= 0 ? fdopen(fd, "w+") : nullptr;
    if (fp)  // no lock a fatal signal's handler could find held (one thread)
        __fsetlocking(fp, FSETLOCKING_BYCALLER);
    if (!fp) {
        int error = errno;
        if (fd >= 0)
            close(fd);
        errno = error;
        snprintf(path, sizeof path, "%skiv_nntpXXXXXX", reply_file_dir);
        perror_message("nntp_to_fp: can't open %s", path);
    }
    return fp;
}

}  // namespace

int stuff_nntp(char *path) {
    int fd = -1;
    if (snprintf(path, PATH_LEN, "%skiv_nntpXXXXXX", reply_file_dir) < PATH_LEN)
        fd = mkstemp(path);
    else
        errno = ENAMETOOLONG;
    FILE *out = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (!out) {
        int error = errno;
        if (fd >= 0) {
            close(fd);
            unlink(path);
        }
        errno = error;
        perror_message("stuff_nntp: can't open %s", path);
        return 0;
    }
    __fsetlocking(out, FSETLOCKING_BYCALLER);  // as for the unnamed reply files
    copy_text(pending_reply_file, path, sizeof pending_reply_file);
    copy_reply(out);
    pending_reply_file[0] = '\0';
    fclose(out);
    return 1;
}

FILE *nntp_to_fp() {
    FILE *fp = anonymous_reply_file();
    if (!fp) {
        // The reply must still be read to its end, or it would pose as
        // the answer to the next command.
        char line[REPLY_TEXT_SIZE];
        begin_reply();
        while (next_reply_line(line, sizeof line)) {
        }
        return nullptr;
    }
    if (!copy_reply(fp)) {
        perror_message("nntp_to_fp: can't write %s", "reply file");
        fclose(fp);
        return nullptr;
    }
    rewind(fp);
    return fp;
}

FILE *open_server_list(const char *command, int code) {
    server_send(command);
    return server_reply_fp(code);
}

FILE *open_motd_fp(const char *date) {
    if (lists_via_server()) {
        send_formatted("xmotd %s", date ? date : "");
        return server_reply_fp(217);
    }
    return fopen(motd_path, "r");
}

FILE *open_overview_fmt_fp() {
    if (lists_via_server())
        return offers(server_link.server_has_xover) ? open_server_list("list overview.fmt", 215)
                                                    : nullptr;
    char path[PATH_LEN];
    if (snprintf(path, sizeof path, "%s/overview.fmt", news_lib_dir) >= static_cast<int>(sizeof path))
        return nullptr;
    return fopen(path, "r");
}

FILE *open_xover_fp(const char *group_path, long first, long last) {
    // Overview data belongs to one group: a mail group's is never the
    // server's, whatever group the server has selected.
    if (group_via_server()) {
        if (!offers(server_link.server_has_xover))
            return nullptr;
        send_formatted("xover %ld-%ld", first, last);
        return server_reply_fp(224);
    }
    char path[PATH_LEN];
    if (snprintf(path, sizeof path, "%s/%s/%s", overview_root, group_path, ".overview") >=
        static_cast<int>(sizeof path))
        return nullptr;
    return fopen(path, "r");
}

bool overview_names_articles() {
    return group_via_server() && offers(server_link.reader_mode_accepted) &&
           offers(server_link.server_has_xover);
}

int open_xover_reply(long first, long last) {
    if (!group_via_server() || !offers(server_link.server_has_xover))
        return 0;
    send_formatted("xover %ld-%ld", first, last);
    return get_respcode();
}

bool queue_xover(long first, long last) {
    char command[COMMAND_SIZE];
    snprintf(command, sizeof command, "xover %ld-%ld", first, last);
    return server_link.queue_command && server_link.queue_command(command);
}

void follow_queued_reply() {
    if (server_link.next_queued_reply)
        server_link.next_queued_reply();
}

int select_group(const char *group, long *first, long *last) {
    char line[REPLY_LINE_SIZE];
    send_formatted("group %s", group);
    read_line_or_die(line, sizeof line);
    long code = 0, count = 0;
    *first = *last = 0;
    int fields = sscanf(line, "%ld %ld %ld %ld", &code, &count, first, last);
    if (fields < 1 || code != 211)
        return 0;
    if (fields < 4 || !valid_number(*first) || !valid_number(*last)) {
        *first = *last = 0;
        return 0;
    }
    return 1;
}

void list_group_articles(const char *group) {
    char line[REPLY_LINE_SIZE];
    top_base = 0;
    send_formatted("listgroup %s", group);
    if (read_reply_code(line, sizeof line) != 211)
        return;
    begin_reply();
    long lines = 0;
    while (next_reply_line(line, sizeof line)) {
        if (++lines > max_reply_articles)
            reply_too_long(max_reply_articles);
        char *end;
        errno = 0;
        long n = strtol(line, &end, 10);
        if (end != line && errno == 0 && valid_number(n))
            add_listed(n);
    }
    sort_listed();
}

FILE *open_xindex_fp(const char *group, const char *index_path) {
    if (group_via_server() && offers(server_link.server_indexes)) {
        send_formatted("xindex %s", group);
        return server_reply_fp(218);
    }
    return index_path && index_path[0] ? fopen(index_path, "r") : nullptr;
}

FILE *open_art_fp(const char *group_path, long number) {
    FILE *fp;
    if (group_via_server()) {
        send_formatted("article %ld", number);
        fp = server_reply_fp(220);
    } else {
        char path[PATH_LEN];
        if (snprintf(path, sizeof path, "%s/%s/%ld", current_spool_root(), group_path, number) >=
            static_cast<int>(sizeof path))
            return nullptr;
        fp = fopen(path, "r");
        if (fp)
            record_size(fp);
    }
    return fp;
}

int stat_article(long number, const char *group_path) {
    if (group_via_server()) {
        send_formatted("stat %ld", number);
        return get_respcode() == 223;
    }
    char path[PATH_LEN];
    if (snprintf(path, sizeof path, "%s/%s/%ld", current_spool_root(), group_path, number) >=
        static_cast<int>(sizeof path))
        return 0;
    struct stat st;
    return stat(path, &st) == 0;
}

char *open_art_header(long number) {
    return group_via_server() ? server_header(number) : local_header(number);
}

void setup_base(const char *group, const char *group_path) {
    top_base = 0;
    if (group_via_server()) {
        setup_server_base(group);
        return;
    }
    // The active file's range tells how many names the directory holds:
    // room for them is made at once, untouched until filled, rather than
    // by growing (and clearing) the article table step by step.
    int g = find_group(group);
    if (g >= 0 && group_table[g].active_high >= group_table[g].active_low)
        reserve_art_table(std::min<long>(static_cast<long>(group_table[g].active_high) -
                                             group_table[g].active_low + 1,
                                         max_reply_articles));
    setup_local_base(group_path);
}

void log_user() {
    char name[PATH_LEN];
    full_name(name, sizeof name);
    if (read_news_via_nntp && offers(server_link.server_has_xuser)) {
        send_formatted("xuser %s (%s)", user_name, name);
        char line[REPLY_LINE_SIZE];
        read_line_or_die(line, sizeof line);  // answered but not examined
        return;
    }
    // The log lies in a directory everybody writes to: never follow a link
    // someone planted there, write only to a regular file, and keep it
    // writable by its owner alone.
    int fd = open(usage_log_path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0)
        return;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return;
    }
    FILE *log = fdopen(fd, "a");
    if (!log) {
        close(fd);
        return;
    }
    time_t now = time(nullptr);
    char when[64];
    if (!ctime_r(&now, when))
        snprintf(when, sizeof when, "?\n");
    fprintf(log, "%s%s: %-32s (%-8s) %s", KIV_VERSION, "PL" KIV_PATCHLEVEL, name, user_name, when);
    fclose(log);
}
