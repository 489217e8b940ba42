// Keeping the posted-articles history.  A new record goes in front of the
// old ones: the record and a copy of the history are written into a new
// file beside the history, which then replaces it, so that a failure at
// any point leaves the old history whole.  The history is shown as a
// paged list in the help viewer, one entry per line.

#include "post/history.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/display.h"
#include "core/process.h"
#include "core/runmode.h"
#include "core/settings.h"
#include "core/util.h"
#include "screen/help.h"

void add_posted_record(const char *groups, char letter, const char *subject) {
    if (posted_file_path[0] == '\0')
        return;
    FILE *old = fopen(posted_file_path, "r");
    if (old == nullptr && errno != ENOENT)
        return;   // unreadable: keep it as it is
    char temp[PATH_LEN + 8];
    snprintf(temp, sizeof temp, "%s.XXXXXX", posted_file_path);
    FILE *out = make_temp_file(temp, "w");
    if (out == nullptr) {
        perror_message("Can't open %s", posted_file_path);
        if (old)
            fclose(old);
        return;
    }
    struct stat st;
    if (old != nullptr && fstat(fileno(old), &st) == 0)
        fchmod(fileno(out), st.st_mode & 07777);
    else
        fchmod(fileno(out), 0644 & ~saved_umask);

    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    fprintf(out, "%02d-%02d-%02d|%c|%s|%s\n", local.tm_mday, local.tm_mon + 1, local.tm_year % 100,
            letter, groups ? groups : "", subject ? subject : "");
    bool ok = old == nullptr || copy_fp(old, out, "") != 0;
    if (old != nullptr) {
        if (ferror(old))
            ok = false;
        fclose(old);
    }
    if (fclose(out) != 0)
        ok = false;
    if (!ok || !replace_file(temp, posted_file_path))
        unlink(temp);
}

namespace {

constexpr int LINE_SIZE = 1024;

// Copies the first n bytes of text into a field of size bytes, cut to fit.
void copy_field(char *field, size_t size, const char *text, size_t n) {
    if (n >= size)
        n = size - 1;
    memcpy(field, text, n);
    field[n] = '\0';
}

}  // namespace

bool parse_posted_line(const char *line, posted_entry &entry) {
    memset(&entry, 0, sizeof entry);
    const char *bar = strchr(line, '|');
    if (bar == nullptr)
        return false;
    copy_field(entry.date, sizeof entry.date, line, static_cast<size_t>(bar - line));
    const char *p = bar + 1;
    if (*p == '\0' || *p == '\n')
        return true;
    entry.letter = *p;
    const char *groups = strchr(p, '|');
    if (groups == nullptr)
        return true;
    ++groups;
    const char *end = strchr(groups, '|');
    size_t length = end ? static_cast<size_t>(end - groups) : strcspn(groups, "\n");
    std::string list(groups, length);
    size_t comma = list.find(',');
    if (comma != std::string::npos) {
        // keep room for ",..." however long the first name is
        std::string first = list.substr(0, comma);
        if (first.size() > sizeof entry.groups - 5)
            first.resize(sizeof entry.groups - 5);
        list = first + ",...";
    }
    copy_field(entry.groups, sizeof entry.groups, list.c_str(), list.size());
    if (end != nullptr) {
        const char *subject = end + 1;
        copy_field(entry.subject, sizeof entry.subject, subject, strcspn(subject, "\n"));
    }
    return true;
}

int show_posted_history() {
    FILE *fp = posted_file_path[0] ? fopen(posted_file_path, "r") : nullptr;
    if (fp == nullptr) {
        clear_message();
        return 0;
    }
    std::vector<posted_entry> entries;
    char line[LINE_SIZE];
    bool corrupt = false;
    while (fgets(line, sizeof line, fp) != nullptr) {
        bool whole = strchr(line, '\n') != nullptr;
        posted_entry entry;
        if (!parse_posted_line(line, entry))
            corrupt = true;
        else
            entries.push_back(entry);
        // the rest of an overlong line belongs to this entry
        while (!whole && fgets(line, sizeof line, fp) != nullptr)
            whole = strchr(line, '\n') != nullptr;
    }
    fclose(fp);
    if (corrupt) {
        error_message("Corrupted file %s", posted_file_path);
        sleep(1);
        return 0;
    }
    if (entries.empty()) {
        info_message("No articles have been posted");
        return 0;
    }
    int widest = 0;
    std::vector<std::string> groups, subjects;
    for (const posted_entry &entry : entries) {
        groups.push_back(filter_control_chars(entry.groups));
        subjects.push_back(filter_control_chars(entry.subject));
        if (static_cast<int>(groups.back().size()) > widest)
            widest = static_cast<int>(groups.back().size());
    }
    std::vector<std::string> texts;
    for (size_t i = 0; i < entries.size(); ++i) {
        char letter = entries[i].letter >= ' ' && entries[i].letter < 127 ? entries[i].letter : '?';
        std::string date = filter_control_chars(entries[i].date);
        char text[LINE_SIZE];
        snprintf(text, sizeof text, "%8s  %c  %-*s  %s", date.c_str(), letter, widest, groups[i].c_str(),
                 subjects[i].c_str());
        texts.push_back(text);
    }
    std::vector<const char *> lines;
    for (const std::string &text : texts)
        lines.push_back(text.c_str());
    lines.push_back(nullptr);
    show_info_page(1, lines.data(), "Posted articles history (page %d of %d)");
    return 1;
}
