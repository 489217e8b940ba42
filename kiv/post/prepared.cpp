// Values of an edited composition file.  The user may have changed
// anything in the editor, so the subject, the groups and the recipients
// are always taken back from the file rather than from what was written.

#include "post/prepared.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/display.h"
#include "core/runmode.h"
#include "core/util.h"

namespace {

constexpr int LINE_SIZE = 1024;

// Appends the words of text as addresses: spaces, commas and double
// quotes separate words, a parenthesised comment after a word is dropped.
void add_addresses(std::string &out, const char *text) {
    std::string word;
    int depth = 0;
    auto flush = [&] {
        if (!word.empty()) {
            out += ' ';
            out += word;
            word.clear();
        }
    };
    for (const char *p = text; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 32)
            c = ' ';
        if (depth > 0) {
            if (c == '(')
                ++depth;
            else if (c == ')')
                --depth;
            continue;
        }
        if (c == '(') {
            flush();
            depth = 1;
        } else if (c == ' ' || c == ',' || c == '"') {
            flush();
        } else {
            word += static_cast<char>(c);
        }
    }
    flush();
}

}  // namespace

void find_header_value(int kind, const char *path, char *output) {
    output[0] = '\0';
    FILE *fp = fopen(path, "r");
    if (fp == nullptr) {
        perror_message("Can't open %s", path);
        return;
    }
    std::string value;
    bool found = false;
    bool in_address_line = false;
    char line[LINE_SIZE];
    while (fgets(line, sizeof line, fp) != nullptr) {
        line[strcspn(line, "\n")] = '\0';
        if (line[0] == '\0')
            break;
        if (kind == HEADER_RECIPIENTS) {
            if (strncmp(line, "To: ", 4) == 0 || strncmp(line, "Cc: ", 4) == 0) {
                add_addresses(value, line + 4);
                in_address_line = true;
            } else if (in_address_line && (line[0] == ' ' || line[0] == '\t')) {
                add_addresses(value, line);
            } else {
                in_address_line = false;
            }
        } else if (!found) {
            const char *name = kind == HEADER_SUBJECT ? "Subject: " : "Newsgroups: ";
            size_t n = strlen(name);
            if (strncmp(line, name, n) == 0) {
                value = line + n;
                found = true;
            }
        }
    }
    fclose(fp);
    const char *text = value.c_str();
    if (*text == ' ')
        ++text;
    copy_text(output, text, PATH_LEN);
}
