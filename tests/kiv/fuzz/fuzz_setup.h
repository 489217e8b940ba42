// What the newsreader's fuzz entry points share: the tables set up once
// with one group, messages and questions that go nowhere (a fuzzed input
// reports many faults, and a question must not wait for a key), and the
// input cut into lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/display.h"
#include "core/options.h"
#include "core/runmode.h"
#include "core/tables.h"

namespace kiv_fuzz {

inline void no_text(const char *) {}
inline void no_error(const char *, const char *) {}
inline bool answer_no(int, const char *, int) { return false; }
inline void nothing() {}

// Once per process: the tables, the option defaults, group 0
// "fuzz.group", plain output and silent messages.
inline void set_up() {
    static bool done = false;
    if (done)
        return;
    done = true;
    plain_output = 1;
    batch_mode = 1;
    init_tables();
    set_option_defaults("/nonexistent");
    group_count = 0;
    clear_group_hash();
    static char name[] = "fuzz.group";
    group_table[0].name = name;
    add_group_hash(0);
    group_count = 1;
    message_line = {nothing, no_text, no_text, no_error, no_error, answer_no};
}

// Empties the current group's articles and strings between two inputs.
inline void clear_articles() {
    clear_art_table();
    clear_string_table();
    top = 0;
}

// The input's lines without their newlines, at most max of them.
inline std::vector<std::string> lines_of(const uint8_t *data, size_t size, size_t max) {
    std::vector<std::string> lines;
    std::string text(reinterpret_cast<const char *>(data), size);
    size_t start = 0;
    while (start <= text.size() && lines.size() < max) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            if (start < text.size())
                lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace kiv_fuzz
