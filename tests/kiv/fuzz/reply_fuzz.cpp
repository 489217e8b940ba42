// Fuzz entry point for the NNTP reply reader.
//
// The input is what a server sends, all of it, before it hangs up.  The
// client reads it as it reads replies: a command goes out now and then (so
// that the next line is read as a status line, with the login a 480 asks
// for), and lines are read with a short buffer and a long one until the
// connection is lost; the reconnect question and any login prompt are
// answered no.  An input that starts with 'M' is instead the body of a
// multi-line reply (its final "." added, as a lost connection there ends
// the program), read line by line as overview data and lists are read.
//
// Build with clang -fsanitize=fuzzer; the corpus is replayed by
// tests/kiv/sources/reply_fuzz_corpus_test.cpp.

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kiv/fuzz/fuzz_setup.h"
#include "sources/access.h"
#include "sources/nntp.h"
#include "sources/transport.h"

namespace reply_fuzz {

inline bool refuse_prompt(const char *, char *dest) {
    dest[0] = '\0';
    return false;
}

}  // namespace reply_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kiv_fuzz::set_up();
    terminal_link.prompt_string = reply_fuzz::refuse_prompt;
    server_link.send_command = send_command;   // as main installs them
    server_link.read_reply_line = read_reply_line;
    if (size == 0 || size > 65536)
        return 0;   // what a socket buffer holds at once
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return 0;
    bool multi_line = data[0] == 'M';
    std::string sent(reinterpret_cast<const char *>(data) + (multi_line ? 1 : 0),
                     size - (multi_line ? 1 : 0));
    if (multi_line)
        sent += "\r\n.\r\n";
    size_t done = 0;
    while (done < sent.size()) {
        ssize_t n = write(fds[1], sent.data() + done, sent.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    shutdown(fds[1], SHUT_WR);
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    link_attach(fds[0]);
    char small[40];
    char line[1024] = "";
    if (multi_line) {
        begin_reply();
        for (int i = 0; next_reply_line(i % 2 ? small : line, i % 2 ? sizeof small : sizeof line) == 1;
             ++i) {
        }
        link_close();
        close(fds[1]);
        return 0;
    }
    for (int i = 0; i < 2000 && link_is_open(); ++i) {
        if (i % 5 == 0) {
            send_command("group fuzz.group");
            char sent[4096];   // the server reads what it is sent
            while (read(fds[1], sent, sizeof sent) > 0) {
            }
        }
        bool use_small = i % 3 == 1;
        if (read_reply_line(use_small ? small : line, use_small ? sizeof small : sizeof line) < 0)
            break;
        reply_text(atoi(line));
    }
    link_close();
    close(fds[1]);
    return 0;
}
