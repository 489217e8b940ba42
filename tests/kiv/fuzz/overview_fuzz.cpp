// Fuzz entry point for overview records.
//
// The input is overview data, one record a line, as a spool's .overview
// file or an XOVER reply gives it; each line goes to parse_overview_line
// for the group being loaded, which cuts it in place.
//
// Build with clang -fsanitize=fuzzer; the corpus is replayed by
// tests/kiv/articles/overview_fuzz_corpus_test.cpp.

#include <cstddef>
#include <cstdint>
#include <string>

#include "articles/index.h"
#include "kiv/fuzz/fuzz_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kiv_fuzz::set_up();
    kiv_fuzz::clear_articles();
    char problem[64];   // short: a long problem text is cut
    for (std::string line : kiv_fuzz::lines_of(data, size, 2000))
        parse_overview_line(line.data(), problem, sizeof problem);
    kiv_fuzz::clear_articles();
    return 0;
}
