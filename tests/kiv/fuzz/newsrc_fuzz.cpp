// Fuzz entry point for the read ranges of a newsrc line.
//
// The input's first line gives the group's low and high article numbers
// (two decimal numbers; absent ones are 1 and 100), the rest is the text
// after "name:".  The ranges are read into the group's bitmap and written
// back; the written ranges must read back to the same bitmap.
//
// Build with clang -fsanitize=fuzzer; the corpus is replayed by
// tests/kiv/articles/newsrc_fuzz_corpus_test.cpp.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "articles/newsrc.h"
#include "kiv/fuzz/fuzz_setup.h"

namespace newsrc_fuzz {

inline std::string ranges(int group) {
    char *buf = nullptr;
    size_t len = 0;
    FILE *fp = open_memstream(&buf, &len);
    write_ranges_from_bitmap(fp, group);
    fclose(fp);
    std::string text(buf, len);
    free(buf);
    return text;
}

}  // namespace newsrc_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kiv_fuzz::set_up();
    std::string text(reinterpret_cast<const char *>(data), size);
    size_t nl = text.find('\n');
    std::string first = nl == std::string::npos ? "" : text.substr(0, nl);
    std::string rest = nl == std::string::npos ? text : text.substr(nl + 1);
    rest = rest.substr(0, strlen(rest.c_str()));   // a line ends at a NUL
    long low = 1, high = 100;
    sscanf(first.c_str(), "%ld %ld", &low, &high);
    // Keep the bitmap small: a range the size of a real group.
    if (low < -1000000 || low > 2000000000L || high < -1000000 || high > 2000000000L ||
        high - low > 1000000)
        return 0;
    group_rec &g = group_table[0];
    g.active_low = static_cast<int32_t>(low);
    g.active_high = static_cast<int32_t>(high);
    parse_read_ranges(rest.c_str(), 0);
    std::string once = newsrc_fuzz::ranges(0);
    parse_read_ranges((" " + once).c_str(), 0);
    std::string twice = newsrc_fuzz::ranges(0);
    if (once != twice)
        abort();
    return 0;
}
