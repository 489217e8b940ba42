// Fuzz entry point for the options file reader.
//
// The input is an options file.  It is read over the defaults and written
// back; what was written must read back and write again unchanged.
//
// Build with clang -fsanitize=fuzzer; the corpus is replayed by
// tests/kiv/core/options_fuzz_corpus_test.cpp.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "core/options.h"
#include "core/settings.h"
#include "kiv/fuzz/fuzz_setup.h"

namespace options_fuzz {

// A private directory for the file, made once and removed at exit.
inline const std::string &file_path() {
    static std::string path = [] {
        char dir[] = "/tmp/kiv-options-fuzz-XXXXXX";
        std::string made = mkdtemp(dir) != nullptr ? dir : "/nonexistent";
        static std::string remove = made;
        atexit([] {
            unlink((remove + "/kivrc").c_str());
            rmdir(remove.c_str());
        });
        return made + "/kivrc";
    }();
    return path;
}

inline std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void forget_stamps() {
    for (int i = 0; i < active_size_count; ++i) {
        free(active_size_list[i].source);
        free(active_size_list[i].stamp);
    }
    active_size_count = 0;
}

// Reads the file over the defaults and writes it again; its new text.
inline std::string read_and_write() {
    forget_stamps();
    set_option_defaults("/nonexistent");
    read_config_file();
    write_config_file();
    return read_file(file_path());
}

}  // namespace options_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kiv_fuzz::set_up();
    const std::string &path = options_fuzz::file_path();
    snprintf(options_file_path, PATH_LEN, "%s", path.c_str());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    }
    std::string once = options_fuzz::read_and_write();
    std::string twice = options_fuzz::read_and_write();
    if (once != twice)
        abort();
    options_fuzz::forget_stamps();
    return 0;
}
