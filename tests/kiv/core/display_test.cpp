// The output guard: what the program writes to standard output and
// standard error passes the one control-character filter, except the
// control sequences it sends itself.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/display.h"

namespace {

// Runs body in a child whose standard output and error go to one pipe, with
// the guard installed; the bytes it wrote.
std::string guarded_output(void (*body)()) {
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        install_output_guard();
        body();
        fflush(stdout);
        exit(0);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return out;
}

TEST(OutputGuard, OutsideControlsAreShownAndOwnSequencesPass) {
    std::string out = guarded_output([] {
        fputs("a\x1b]0;t\x07 \xc2\x9b \x7f \xe2\x80\xae\r\n\b", stdout);
        write_control_sequence("\x1b[H", 3);
        fputs("b", stdout);
        fflush(stdout);
        fprintf(stderr, "e\x1b[2J\n");
    });
    EXPECT_EQ(out, "a^[]0;t^G <9B> ^? <U+202E>\r\n\b\x1b[Hbe^[[2J\n");
}

TEST(OutputGuard, CharactersSplitBetweenWritesStayWhole) {
    std::string out = guarded_output([] {
        setvbuf(stdout, nullptr, _IONBF, 0);   // every byte its own write
        fputs("\xe2\x82\xac \xe2\x80\xae \xc2\x9b", stdout);
        fputs("\xe2", stdout);
        fputs("\x82", stdout);
        fputs("\xac|\xe2", stdout);
        write_control_sequence("!", 1);   // a cut character goes before it
        fputs("\x82\xac", stdout);
    });
    EXPECT_EQ(out, "\xe2\x82\xac <U+202E> <9B>\xe2\x82\xac|\xe2!<82>\xac");
}

}  // namespace
