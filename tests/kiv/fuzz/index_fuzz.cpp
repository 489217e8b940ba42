// Fuzz entry point for the program's index files.
//
// The input is an index file's records.  What read_index_records accepts
// is written back with write_index_records, and that text must read back
// and write again unchanged.
//
// Build with clang -fsanitize=fuzzer; the corpus is replayed by
// tests/kiv/articles/index_fuzz_corpus_test.cpp.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "articles/index.h"
#include "kiv/fuzz/fuzz_setup.h"

namespace index_fuzz {

inline std::string written() {
    char *buf = nullptr;
    size_t len = 0;
    FILE *fp = open_memstream(&buf, &len);
    write_index_records(fp, 0);
    fclose(fp);
    std::string text(buf, len);
    free(buf);
    return text;
}

inline int read_text(const std::string &text) {
    kiv_fuzz::clear_articles();
    last_indexed = 0;
    if (text.empty())
        return 0;
    FILE *fp = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    int error = read_index_records(fp);
    fclose(fp);
    return error;
}

}  // namespace index_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kiv_fuzz::set_up();
    index_fuzz::read_text(std::string(reinterpret_cast<const char *>(data), size));
    std::string once = index_fuzz::written();
    index_fuzz::read_text(once);
    std::string twice = index_fuzz::written();
    if (once != twice)
        abort();
    kiv_fuzz::clear_articles();
    return 0;
}
