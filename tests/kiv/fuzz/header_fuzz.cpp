// Fuzz entry point for the header parser.
//
// The input is an article's header (what load_group reads of an article
// file): it goes to parse_header for a fresh article record, and each of
// its lines to header_value under a few names into a small buffer.
//
// Build with clang -fsanitize=fuzzer; the corpus is replayed by
// tests/kiv/articles/header_fuzz_corpus_test.cpp.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "articles/load.h"
#include "kiv/fuzz/fuzz_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kiv_fuzz::set_up();
    kiv_fuzz::clear_articles();
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    if (top >= art_capacity)
        grow_art_table();
    article_rec &a = art_table[0];
    reset_article(&a);
    parse_header(text.data(), &a);
    free(a.xref);   // what the loader frees when it drops a record
    free(a.part);
    free(a.patch);
    reset_article(&a);
    for (const std::string &line : kiv_fuzz::lines_of(data, size, 200)) {
        char value[16];
        for (const char *name : {"Subject", "From", "Date", "Xref", "Lines"})
            header_value(line.c_str(), name, value, sizeof value);
    }
    kiv_fuzz::clear_articles();
    return 0;
}
