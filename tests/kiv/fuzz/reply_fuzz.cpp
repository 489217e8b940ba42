// Fuzz entry point for the NNTP reply reader.
//
// The input is what a server sends; it is read as reply lines (with a
// short buffer, so that long lines are cut) and as reply codes until it
// ends, as the client reads a greeting and the replies after it.  At the
// end of the input the reconnect question is answered no.  (The code
// reader is only given whole lines: a lost connection ends the program
// there.)
//
// Build with clang -fsanitize=fuzzer; the corpus is replayed by
// tests/kiv/sources/reply_fuzz_corpus_test.cpp.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "kiv/fuzz/fuzz_setup.h"
#include "sources/access.h"
#include "sources/nntp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kiv_fuzz::set_up();
    server_link.send_command = send_command;   // as main installs them
    server_link.read_reply_line = read_reply_line;
    if (size == 0)
        return 0;
    std::string text(reinterpret_cast<const char *>(data), size);
    nntp_read_fp = fmemopen(text.data(), text.size(), "r");
    nntp_write_fp = fopen("/dev/null", "w");
    char small[40];
    char line[1024];
    for (int i = 0; i < 10000 && nntp_read_fp != nullptr; ++i) {
        // The code reader ends the program on a lost connection: it gets
        // only replies that are whole.
        long at = ftell(nntp_read_fp);
        bool whole = at >= 0 && text.find('\n', static_cast<size_t>(at)) != std::string::npos;
        int got = i % 3 == 0 && whole ? read_reply_code(line, sizeof line)
                                      : read_reply_line(i % 3 == 1 ? small : line,
                                                        i % 3 == 1 ? sizeof small : sizeof line);
        if (got < 0)
            break;
        reply_text(got > 0 ? got : 200);
    }
    if (nntp_read_fp != nullptr)
        fclose(nntp_read_fp);
    if (nntp_write_fp != nullptr)
        fclose(nntp_write_fp);
    nntp_read_fp = nntp_write_fp = nullptr;
    return 0;
}
