// Signature blocks: which file is written under an article or a letter,
// with the fixed part in front of a random one and the fallbacks.

#include "post/signature.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/options.h"
#include "core/runmode.h"
#include "core/settings.h"
#include "core/tables.h"

namespace {

namespace fs = std::filesystem;

// Calls append_signature with different files in place and compares the exact bytes written. The
// fixture points the home directory and both signature paths into a fresh temporary directory and
// resets the globals that decide how news is sent. Its signature() collects the output in memory,
// so an empty string means that not even the separator was written. Drawing from a directory
// changes the working directory for a while, which is why SetUp records it and TearDown compares
// it.
void write_file(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

class Signature : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init_tables(); }
    void SetUp() override {
        char name[] = "/tmp/kivsig.XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
        snprintf(home_dir, sizeof home_dir, "%s", name);
        snprintf(signature_path, sizeof signature_path, "%s/.signature", name);
        snprintf(default_sigfile, sizeof default_sigfile, "%s/.Sig", name);
        read_news_via_nntp = 0;
        use_builtin_inews = true;
        selection_count = 0;
        current_group = 0;
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        cwd_ = cwd;
    }
    void TearDown() override {
        // This must not stop the function: the next line goes back to the saved directory before
        // the temporary one is removed.
        EXPECT_EQ(fs::current_path().string(), cwd_) << "the working directory was not restored";
        fs::current_path(cwd_);
        fs::remove_all(dir_);
        selection_count = 0;
    }
    std::string signature(bool mail) {
        char buffer[8192] = "";
        // The stream gets one byte less than the array, so the last zero from the initializer ends
        // the string. The text is complete only after fclose has flushed it.
        FILE *fp = fmemopen(buffer, sizeof buffer - 1, "w");
        append_signature(fp, mail);
        fclose(fp);
        return buffer;
    }
    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    std::string dir_, cwd_;
};

TEST_F(Signature, FixedFileAndTheSignatureFileRules) {
    // Only the signature path: written for news and mail alike.
    write_file(path(".Sig"), "fixed sig\n");
    EXPECT_EQ(signature(false), "\n--\nfixed sig\n");
    EXPECT_EQ(signature(true), "\n--\nfixed sig\n");
    // With ~/.signature: a letter gets it; news through inews gets nothing
    // (inews adds it); news through the built-in submitter gets it.
    write_file(path(".signature"), "dot signature\n");
    EXPECT_EQ(signature(true), "\n--\ndot signature\n");
    // The file .Sig still exists here, so the mere presence of .signature keeps news from falling
    // back to it.
    EXPECT_EQ(signature(false), "");
    // The built-in submitter takes part only with both flags set; clearing use_builtin_inews below
    // silences the signature again.
    read_news_via_nntp = 1;
    EXPECT_EQ(signature(false), "\n--\ndot signature\n");
    use_builtin_inews = false;
    EXPECT_EQ(signature(false), "");
    // Neither file: nothing.
    fs::remove(path(".signature"));
    fs::remove(path(".Sig"));
    EXPECT_EQ(signature(true), "");
}

TEST_F(Signature, RandomFromADirectoryWithTheFixedPartInFront) {
    fs::create_directory(path("sigs"));
    write_file(path("sigs/one"), "first\n");
    write_file(path("sigs/two"), "second\n");
    write_file(path(".sigfixed"), "always\n");
    snprintf(default_sigfile, sizeof default_sigfile, "%s", path("sigs").c_str());
    std::string sig = signature(false);
    // The draw is random, so either file is right, but the fixed part from the home directory must
    // come before it.
    EXPECT_TRUE(sig == "\n--\nalways\nfirst\n" || sig == "\n--\nalways\nsecond\n") << sig;
}

TEST_F(Signature, EmptyDirectoryFallsBack) {
    fs::create_directory(path("sigs"));
    snprintf(default_sigfile, sizeof default_sigfile, "%s", path("sigs").c_str());
    EXPECT_EQ(signature(true), "");
    write_file(path(".signature"), "dot signature\n");
    EXPECT_EQ(signature(true), "\n--\ndot signature\n");
    EXPECT_EQ(signature(false), "");
}

TEST_F(Signature, SubdirectoriesOnlyWhenTheDirectoryIsNamedOtherwise) {
    fs::create_directories(path("sigs/deeper"));
    write_file(path("sigs/deeper/only"), "deep\n");
    // Named as the working directory will be after entering it: no descent,
    // every draw fails, and with no other file nothing is written.
    snprintf(default_sigfile, sizeof default_sigfile, "%s", fs::canonical(path("sigs")).c_str());
    EXPECT_EQ(signature(true), "");
    // This path leads to the same directory but differs as text from the working directory after
    // entering it. The comparison therefore fails, the descent is allowed and deeper/only is
    // found.
    snprintf(default_sigfile, sizeof default_sigfile, "%s/./sigs", dir_.c_str());
    EXPECT_EQ(signature(true), "\n--\ndeep\n");
}

TEST_F(Signature, TheGroupsSigfileAttributeComesFirst) {
    write_file(path(".Sig"), "default\n");
    write_file(path("groupsig"), "group's own\n");
    group_count = 1;
    group_table[0].name = must_strdup("misc.test");
    group_table[0].attribute.sigfile = "~/groupsig";
    // current_group is a position in selection_list, which in turn holds the index into
    // group_table.
    selection_list[0] = 0;
    selection_count = 1;
    current_group = 0;
    EXPECT_EQ(signature(false), "\n--\ngroup's own\n");
    // A path whose variable is not set cannot be expanded, so the attribute is passed over and
    // default_sigfile is used.
    group_table[0].attribute.sigfile = "$KIV_NO_SUCH_VARIABLE/sig";
    EXPECT_EQ(signature(false), "\n--\ndefault\n");
    // The attribute points at a string literal and is only cleared, while the name came from
    // must_strdup and is freed. The table is set up once for the whole suite, so leftovers would
    // reach later tests.
    group_table[0].attribute.sigfile = nullptr;
    free(group_table[0].name);
    group_table[0].name = nullptr;
    group_count = 0;
}

}  // namespace
