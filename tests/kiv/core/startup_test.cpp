/*
 * Tests start-up steps that work on process-wide state: merging words from an environment variable
 * into the argument list, choosing remote reading from the program's name, and building the
 * version line. The merge cases go through one helper, which sets the variable, runs the merge and
 * hands back plain strings. The other tests write program_name directly before calling the code
 * that reads it.
 */
#include "core/startup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/tables.h"

namespace {

std::vector<std::string> merged(const char *value, std::vector<const char *> args) {
    if (value)
        setenv("KIVRC_TEST", value, 1);
    else
        unsetenv("KIVRC_TEST");
    // The count is taken before the closing null is added, and data() after it, since push_back
    // may move the array.
    int argc = static_cast<int>(args.size());
    args.push_back(nullptr);
    char **argv = const_cast<char **>(args.data());
    merge_env_arguments(&argc, &argv, "KIVRC_TEST");
    std::vector<std::string> out;
    for (int i = 0; i < argc; ++i)
        out.emplace_back(argv[i]);
    EXPECT_EQ(argv[argc], nullptr);
    // A changed argv means a new vector. For "-q -v" before three arguments, argc is 5 and
    // args.size() is 4, so argv[1] and argv[2] are freed.
    if (argv != const_cast<char **>(args.data())) {
        // The merged vector and its words are new; the rest are ours.
        for (int i = 1; i <= argc - static_cast<int>(args.size() - 1); ++i)
            free(argv[i]);
        free(argv);
    }
    return out;
}

TEST(MergeEnvArguments, WordsGoBeforeTheCommandLine) {
    using V = std::vector<std::string>;
    EXPECT_EQ(merged("-q -v", {"kiv", "-r", "comp.lang.c"}), (V{"kiv", "-q", "-v", "-r", "comp.lang.c"}));
    EXPECT_EQ(merged("  -q   -v  ", {"kiv"}), (V{"kiv", "-q", "-v"}));
    EXPECT_EQ(merged("", {"kiv", "-Z"}), (V{"kiv", "-Z"}));
    EXPECT_EQ(merged(nullptr, {"kiv", "-Z"}), (V{"kiv", "-Z"}));
    EXPECT_EQ(merged("   ", {"kiv", "-Z"}), (V{"kiv", "-Z"}));
    EXPECT_EQ(merged("-f /tmp/x", {"/usr/bin/kiv"}), (V{"/usr/bin/kiv", "-f", "/tmp/x"}));
}

TEST(ProgramName, RemoteNames) {
    struct Case {
        const char *name;
        int remote;
    } cases[] = {{"kiv", 0}, {"rkiv", 1}, {"cdkiv", 1}, {"ckiv", 0}, {"r", 1}, {"", 0}};
    // A leading r or cd selects remote reading; a lone c, as in ckiv, does not.
    for (const Case &c : cases) {
        read_news_via_nntp = 0;
        snprintf(program_name, sizeof program_name, "%s", c.name);
        set_mode_from_program_name();
        EXPECT_EQ(read_news_via_nntp, c.remote) << c.name;
    }
    read_news_via_nntp = 0;
}

TEST(VersionLine, Format) {
    snprintf(program_name, sizeof program_name, "%s", "kiv");
    build_version_line();
    EXPECT_EQ(std::string(version_line), std::string("kiv ") + KIV_VERSION + " PL" + KIV_PATCHLEVEL + " [UNIX]");
}

}  // namespace
