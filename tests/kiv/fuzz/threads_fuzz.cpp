// Fuzz entry point for threading by References.
//
// The input is overview lines (number, Subject, From, Date, Message-ID,
// References, Bytes, Lines, tab-separated), read as the overview reader
// reads them; a line starting with '!' gives a killed article.  The first
// byte of the input picks the sort order.  The articles are threaded by
// References, and the entry point stops the run (abort) unless every
// present article that is not killed is in exactly one chain and the
// depths follow the chains: each article at most one level below the one
// before it.
//
// Build with clang -fsanitize=fuzzer; the corpus is replayed by
// tests/kiv/articles/threads_fuzz_corpus_test.cpp.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "articles/index.h"
#include "articles/threading.h"
#include "core/options.h"
#include "core/runmode.h"
#include "core/tables.h"

namespace threads_fuzz {

constexpr size_t MAX_LINES = 3000;

inline void set_up_once() {
    static bool done = false;
    if (done)
        return;
    done = true;
    init_tables();
    set_option_defaults("/nonexistent");
    static char name[] = "fuzz.group";
    group_table[0] = group_rec{};
    group_table[0].name = name;
    group_table[0].attribute.thread_arts = 1;
    group_table[0].attribute.thread_by_refs = 1;
    group_count = 1;
    selection_list[0] = 0;
    selection_count = 1;
    current_group = 0;
    plain_output = 1;
    batch_mode = 1;
    kill_level = 1;
}

}  // namespace threads_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    threads_fuzz::set_up_once();
    clear_art_table();
    clear_string_table();
    top = 0;
    std::string text(reinterpret_cast<const char *>(data), size);
    group_table[0].attribute.sort_art_type = size > 0 ? data[0] % 7 : 0;
    size_t lines = 0;
    for (size_t start = 0; start < text.size() && lines < threads_fuzz::MAX_LINES; ++lines) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        bool killed = !line.empty() && line[0] == '!';
        int before = top;
        char problem[1100];
        if (line.find('\0') == std::string::npos)
            parse_overview_line(line.data() + (killed ? 1 : 0), problem, sizeof problem);
        if (top > before) {
            art_table[before].thread_next = -1;
            art_table[before].killed = killed;
        }
    }
    build_threads(1);
    collect_thread_roots(0);

    std::vector<int> seen(static_cast<size_t>(top), 0);
    for (int t = 0; t < top_base; ++t) {
        int steps = 0;
        unsigned previous_depth = 0;
        for (int i = thread_base[t]; i >= 0; i = art_table[i].thread_next) {
            if (i >= top || ++steps > top || ++seen[static_cast<size_t>(i)] > 1)
                abort();
            unsigned depth = art_table[i].depth;
            if (steps > 1 && depth > previous_depth + 1 && depth != DEPTH_MAX)
                abort();
            previous_depth = depth;
        }
    }
    for (int i = 0; i < top; ++i) {
        bool threaded = art_table[i].thread_next != ART_ABSENT && !art_table[i].killed;
        if (seen[static_cast<size_t>(i)] != (threaded ? 1 : 0))
            abort();
    }
    return 0;
}
