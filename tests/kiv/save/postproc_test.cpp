/*
 * Checks how file names and begin lines found in article text are rewritten, each as a table of
 * inputs and exact results.
 */
#include "save/postproc.h"

#include <gtest/gtest.h>

#include <string>

#include "save/save.h"

namespace {

// Names from article text stay one harmless path component.
TEST(SafeNames, ArchiveParts) {
    // A dot or dash changes only in first place, a slash or newline anywhere: "../x" becomes
    // "_._x". An empty name still yields "_".
    const std::pair<const char *, const char *> cases[] = {
        {"foo", "foo"},     {"..", "_."},       {"../x", "_._x"}, {"-rf", "_rf"},
        {".hidden", "_hidden"}, {"a/b/c", "a_b_c"}, {"", "_"},     {"x\ny", "x_y"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(safe_name_component(in), out) << in;
}

TEST(SafeNames, BeginLine) {
    // Here a path is cut down to its last component, so "dir/" leaves nothing and becomes "_".
    // Mode 4755 drops to 755, and CR LF ends as LF.
    const std::pair<const char *, const char *> cases[] = {
        {"begin 644 data.bin\n", "begin 644 data.bin\n"},
        {"begin 644 /etc/passwd\n", "begin 644 passwd\n"},
        {"begin 4755 ../../x.sh\r\n", "begin 755 x.sh\n"},
        {"begin 644 ..\n", "begin 644 _\n"},
        {"begin 644 dir/\n", "begin 644 _\n"},
        {"begin 644 -n\n", "begin 644 _n\n"},
        {"begin-base64 600 a/.profile\n", "begin-base64 600 _profile\n"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(safe_begin_line(in), out) << in;
}

}  // namespace
