// Fuzz entry point for the kill file.
//
// The input is a kill file.  It is read, written back and read again; the
// entry point stops the run (abort) unless the second reading gives the
// same rules as the first (every rule that holds a pattern, with its type,
// letter, group and patterns, a missing pattern reading back as an empty
// one) and, when the first reading found the file corrupt, the second
// finds it corrupt too: what could not be read was kept.
//
// Build with clang -fsanitize=fuzzer; the corpus is replayed by
// tests/kiv/rules/kill_fuzz_corpus_test.cpp.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/display.h"
#include "core/settings.h"
#include "core/tables.h"
#include "rules/kill.h"

namespace kill_fuzz {

struct rule_text {
    int type, hot;
    int32_t group;
    std::string subject, from;
    bool operator==(const rule_text &) const = default;
};

inline int corrupt_reports = 0;

inline void count_error(const char *, const char *) { ++corrupt_reports; }
inline void no_info(const char *) {}

inline void set_up_once() {
    static bool done = false;
    if (done)
        return;
    done = true;
    init_tables();
    static char dir[] = "/tmp/kiv_kill_fuzz_XXXXXX";
    if (mkdtemp(dir) == nullptr)
        abort();
    snprintf(kill_file_path, PATH_LEN, "%s/kill", dir);
    atexit([] { rmdir(dir); });
    message_line.error = count_error;
    message_line.info = no_info;
}

inline std::vector<rule_text> rules() {
    std::vector<rule_text> list;
    for (int i = 0; i < kill_count; ++i) {
        const kill_rule &r = kill_list[i];
        if (r.kill_subject == nullptr && r.kill_from == nullptr)
            continue;
        list.push_back({r.kill_type, r.kill_hot, r.kill_group,
                        r.kill_subject != nullptr ? r.kill_subject : "",
                        r.kill_from != nullptr ? r.kill_from : ""});
    }
    return list;
}

}  // namespace kill_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kill_fuzz::set_up_once();
    FILE *fp = fopen(kill_file_path, "wb");
    if (fp == nullptr)
        abort();
    fwrite(data, 1, size, fp);
    fclose(fp);
    kill_fuzz::corrupt_reports = 0;
    read_kill_file();
    bool corrupt = kill_fuzz::corrupt_reports > 0;
    std::vector<kill_fuzz::rule_text> first = kill_fuzz::rules();
    write_kill_file();
    kill_fuzz::corrupt_reports = 0;
    read_kill_file();
    if (kill_fuzz::rules() != first && !(first.empty() && kill_count == 0))
        abort();
    // With no rule to write the file stays as it was, corrupt or not.
    if (corrupt != (kill_fuzz::corrupt_reports > 0))
        abort();
    unlink(kill_file_path);
    return 0;
}
