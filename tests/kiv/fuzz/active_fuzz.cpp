// Fuzz entry point for the active-file line reader.
//
// The input is an active file, one group a line; each line is split in
// place as read_active_file does, and the group-list matcher is asked
// about the name with the next line as the pattern list.
//
// Build with clang -fsanitize=fuzzer; the corpus is replayed by
// tests/kiv/sources/active_fuzz_corpus_test.cpp.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kiv/fuzz/fuzz_setup.h"
#include "sources/active.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kiv_fuzz::set_up();
    std::vector<std::string> lines = kiv_fuzz::lines_of(data, size, 500);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::vector<char> line(lines[i].begin(), lines[i].end());
        line.push_back('\n');
        line.push_back('\0');
        int32_t high = 0, low = 0;
        char moderation[PATH_LEN] = "";   // the size callers give
        if (split_active_line(line.data(), &high, &low, moderation) && i + 1 < lines.size())
            match_group_list(line.data(), lines[i + 1].c_str());
    }
    return 0;
}
