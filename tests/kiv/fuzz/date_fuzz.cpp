// Fuzz entry point for the date parser.
//
// The input is a Date text, read against a fixed moment and zone; the
// first byte picks the zone.  A parsed date is formatted back with the
// pager's format, which must fit its buffer.
//
// Build with clang -fsanitize=fuzzer; the corpus is replayed by
// tests/kiv/articles/date_fuzz_corpus_test.cpp.

#include <cstddef>
#include <cstdint>
#include <string>

#include "articles/date.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    date_now now = {1796112000, (static_cast<int>(data[0]) - 128) * 15};
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    time_t when = date_to_seconds(text.c_str(), &now);
    if (when != static_cast<time_t>(-1)) {
        struct tm parts;
        if (gmtime_r(&when, &parts) != nullptr) {
            char out[128];
            format_time(out, sizeof out, "%a, %d %b %Y %H:%M:%S", &parts);
        }
    }
    return 0;
}
