// The article checker.  It reads a prepared article the way the news
// system will and tells the user, before anything leaves the machine, what
// would be refused or what looks wrong: a header that does not start at
// the first line, header lines without their colon or the space after it,
// a From line (the submitter writes that one), a Newsgroups line with
// spaces or without names, a missing Subject or Newsgroups line, no blank
// line after the header, and body lines wider than a terminal.  Groups
// the active file does not know are only warned about: the server decides.
//
// The findings go to the error stream on a cleared screen with the
// terminal out of raw mode, so that they stay readable under the menu
// prompt that follows.

#include "post/check.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/display.h"
#include "core/runmode.h"
#include "core/tables.h"
#include "core/util.h"
#include "screen/terminal.h"

namespace {

constexpr int CHECK_LINE_SIZE = 1024;   // lines are read up to 1023 bytes

// The screen is prepared for the findings on the first one.
struct check_output {
    bool started = false;
    bool was_raw = false;

    void say(const char *text) {
        if (!started) {
            started = true;
            was_raw = raw_state();
            if (!plain_output) {
                clear_screen();
                center_line(0, true, "Check Prepared Article");
                move_cursor(2, 0);
            }
            fflush(stdout);
            set_raw(false);
        }
        fputs(text, stderr);
    }
    void sayf(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void finish() {
        fflush(stderr);
        if (started && was_raw)
            set_raw(true);
    }
};

void check_output::sayf(const char *format, ...) {
    char text[3 * CHECK_LINE_SIZE];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    say(text);
}

// Reads one line of at most CHECK_LINE_SIZE - 1 bytes without its newline;
// the rest of a longer line is read as the next line.  False at the end.
bool read_check_line(FILE *fp, char *line) {
    if (fgets(line, CHECK_LINE_SIZE, fp) == nullptr)
        return false;
    size_t n = strlen(line);
    if (n > 0 && line[n - 1] == '\n')
        line[n - 1] = '\0';
    return true;
}

// Display width with tabs advancing to the next multiple of 8.
int display_width(const char *line) {
    int width = 0;
    for (const char *p = line; *p; ++p)
        width = *p == '\t' ? (width / 8 + 1) * 8 : width + 1;
    return width;
}

}  // namespace

int check_article(const char *path) {
    FILE *fp = fopen(path, "r");
    if (fp == nullptr) {
        perror_message("Can't open %s", path);
        return 0;
    }
    check_output out;
    char line[CHECK_LINE_SIZE];
    int errors = 0;
    int line_number = 0;
    bool saw_subject = false;
    bool saw_newsgroups = false;
    bool end_of_header = false;
    std::vector<std::string> groups;

    while (read_check_line(fp, line)) {
        ++line_number;
        if (line[0] == '\0') {
            if (line_number == 1) {
                out.say("Error: Article starts with blank line instead of header\n\n");
                ++errors;
            }
            end_of_header = true;
            break;
        }
        if (line_number > 1 && (line[0] == ' ' || line[0] == '\t'))
            continue;   // continues the header line before it
        char *colon = strchr(line, ':');
        if (colon == nullptr) {
            out.sayf("Error: Header on line %d does not have a colon after the header name:\n%s\n\n",
                     line_number, filter_control_chars(line).c_str());
            ++errors;
            continue;
        }
        if (colon[1] != ' ') {
            out.sayf("Error: Header on line %d does not have a space after the colon:\n%s\n\n",
                     line_number, filter_control_chars(line).c_str());
            ++errors;
        }
        std::string name(line, static_cast<size_t>(colon - line));
        if (name == "Subject") {
            saw_subject = true;
        } else if (name == "From") {
            out.sayf("Error on line %d: \"From:\" header not allowed (it will be added for you)\n",
                     line_number);
            ++errors;
        } else if (name == "Newsgroups") {
            saw_newsgroups = true;
            const char *value = colon + 1;
            while (*value == ' ')
                ++value;
            if (strchr(value, ' ') != nullptr) {
                out.say("Error: the \"Newsgroups:\" line has spaces in it that MUST be removed. The\n"
                        "only allowable space is the one separating the colon (:) from the contents.\n"
                        "Use a comma (,) to separate multiple newsgroup names.\n\n");
                ++errors;
            } else {
                groups.clear();
                for (const char *p = value; static_cast<int>(groups.size()) < CHECK_MAX_GROUPS;) {
                    const char *comma = strchr(p, ',');
                    size_t n = comma ? static_cast<size_t>(comma - p) : strlen(p);
                    if (n == 0)
                        break;   // an empty name ends the list
                    groups.emplace_back(p, n);
                    if (comma == nullptr)
                        break;
                    p = comma + 1;
                }
                if (groups.empty()) {
                    out.say("Error: the \"Newsgroups:\" line lists no newsgroups.\n\n");
                    ++errors;
                }
            }
        }
    }
    if (!saw_subject) {
        out.say("Error: the \"Subject:\" line is missing from the articles header.\n\n");
        ++errors;
    }
    if (!saw_newsgroups) {
        out.say("Error: the \"Newsgroups:\" line is missing from the articles header.\n\n");
        ++errors;
    }
    if (end_of_header) {
        while (read_check_line(fp, line)) {
            ++line_number;
            if (display_width(line) > CHECK_MAX_COLUMNS) {
                out.sayf("Warning: posting exceeds %d columns.  Line %d is the first long one:\n%-100s\n\n",
                         CHECK_MAX_COLUMNS, line_number, filter_control_chars(line).c_str());
                break;
            }
        }
    } else {
        out.say("Error: No blank line found after header.\n\n");
        ++errors;
    }
    fclose(fp);

    if (!groups.empty() && errors == 0) {
        out.sayf("Your article will be posted to the following newsgroup%s:\n",
                 groups.size() == 1 ? "" : "s");
        for (const std::string &group : groups) {
            int found = find_group(group.c_str());
            if (found >= 0) {
                const char *description = group_table[found].description;
                out.sayf("  %s\t%s\n", group.c_str(),
                         description ? filter_control_chars(description).c_str() : "");
            } else {
                out.sayf("Warning: \"%s\" is not a valid newsgroup at this site!\n\n",
                         filter_control_chars(group).c_str());
            }
        }
    }
    out.finish();
    return errors == 0;
}
