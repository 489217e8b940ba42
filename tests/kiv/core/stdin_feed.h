// Puts bytes on standard input for code that reads keys there.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

inline void feed_stdin(const std::string &bytes) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), (ssize_t)bytes.size());
    close(fds[1]);
    dup2(fds[0], 0);
    close(fds[0]);
}
