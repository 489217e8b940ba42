/*
 * Checks how the attributes of each group are filled in. The fixture sets known option values and
 * two groups, comp.lang.c at index 0 and misc.test at index 1, and points the attributes file into
 * a temporary directory. load_group_attributes then gives the groups the option values and lays
 * the lines of the file over them; the tests read the outcome from group_table through attr().
 */
#include "sources/attrib.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/settings.h"
#include "core/runmode.h"
#include "core/tables.h"
#include "core/options.h"

namespace {

class Attributes : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init_tables(); }
    void SetUp() override {
        // The table is built when there is none, since TearDown gives it up after each test.
        if (group_table == nullptr) {
            group_capacity = INITIAL_GROUP_CAPACITY;
            grow_group_table();
        }
        group_count = 0;
        clear_group_hash();
        for (const char *name : {"comp.lang.c", "misc.test"}) {
            group_table[group_count].name = must_strdup(name);
            // The hash gets the index before it is raised, so the two names are entered as 0 and
            // 1.
            add_group_hash(group_count++);
        }
        snprintf(default_maildir, sizeof default_maildir, "%s", "/home/u/Mail");
        snprintf(default_savedir, sizeof default_savedir, "%s", "/home/u/News");
        default_organization[0] = '\0';
        thread_articles = true;
        thread_by_references = true;
        sort_article_type = 6;
        show_author = 2;
        char dir[] = "/tmp/kivattrXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        snprintf(attributes_file_path, sizeof attributes_file_path, "%s/attributes", dir);
        batch_mode = 1;
    }
    void TearDown() override {
        free_group_table();
        unlink(attributes_file_path);
        rmdir(dir_.c_str());
    }
    void write(const char *text) {
        FILE *fp = fopen(attributes_file_path, "w");
        fputs(text, fp);
        fclose(fp);
    }
    static const group_attributes &attr(int g) { return group_table[g].attribute; }
    std::string dir_;
};

TEST_F(Attributes, DefaultsComeFromTheOptions) {
    // Set beforehand to show that loading clears it.
    group_table[1].attribute.entered_this_run = 1;
    load_group_attributes();  // no file
    // Compares addresses, not text: the attribute points at the option's own buffer. An empty
    // default_organization becomes a null pointer instead.
    EXPECT_EQ(attr(0).maildir, default_maildir);
    EXPECT_EQ(attr(0).organization, nullptr);
    EXPECT_EQ(attr(0).thread_arts, 1u);
    EXPECT_EQ(attr(0).sort_art_type, 6u);
    EXPECT_EQ(attr(0).show_author, 2u);
    EXPECT_EQ(attr(0).thread_by_refs, 1u);
    EXPECT_EQ(attr(1).entered_this_run, 0u);
    thread_by_references = false;
    load_group_attributes();
    EXPECT_EQ(attr(0).thread_by_refs, 0u);
    thread_by_references = true;
}

// A newsgroup line chooses the group for the lines after it. Under an unknown name they are
// dropped and don't fall to misc.test, the group before. Naming misc.test again goes on with it,
// and its second savedir replaces the first.
TEST_F(Attributes, FileOverridesPerGroup) {
    write("# comment\n"
          "maildir=~/Mail/x\n"              // before any group: ignored
          "newsgroup=misc.test\n"
          "savedir=~/News/test\n"
          "thread_arts=on\n"                // lower case counts as OFF
          "thread_by_refs=OFF\n"
          "sort_art_type=17\n"              // low four bits: 1
          "followup_to=poster\n"
          "newsgroup=no.such.group\n"
          "savedir=/nowhere\n"
          "newsgroup=misc.test\n"
          "show_author=3\n"
          "savedir=/later/wins\n"
          "bogus_key=1\n");
    load_group_attributes();
    EXPECT_EQ(attr(0).maildir, default_maildir);
    EXPECT_EQ(attr(0).savedir, default_savedir);
    EXPECT_STREQ(attr(1).savedir, "/later/wins");
    EXPECT_EQ(attr(1).thread_arts, 0u);
    EXPECT_EQ(attr(1).thread_by_refs, 0u);
    EXPECT_EQ(attr(0).thread_by_refs, 1u);
    EXPECT_EQ(attr(1).sort_art_type, 1u);
    EXPECT_EQ(attr(1).show_author, 3u);
    EXPECT_STREQ(attr(1).followup_to, "poster");
    // A reload starts from the defaults again.
    write("");
    load_group_attributes();
    // The file is empty now, so values from the earlier load must be gone.
    EXPECT_EQ(attr(1).savedir, default_savedir);
    EXPECT_EQ(attr(1).followup_to, nullptr);
}

TEST_F(Attributes, NewFileHoldsTheCommentHeader) {
    create_attributes_file();
    FILE *fp = fopen(attributes_file_path, "r");
    ASSERT_NE(fp, nullptr);
    char line[256];
    ASSERT_NE(fgets(line, sizeof line, fp), nullptr);
    EXPECT_STREQ(line, "# Group attributes file\n");
    std::string rest;
    while (fgets(line, sizeof line, fp))
        rest += line;
    // The rest is searched as one string, so these lines must follow each other directly.
    EXPECT_NE(rest.find("#  thread_arts=ON/OFF\n"
                        "#  thread_by_refs=ON/OFF\n"
                        "#    ON=by References, OFF=by Subject\n#\n"),
              std::string::npos);
    fclose(fp);
    load_group_attributes();  // only comments: defaults stay
    EXPECT_EQ(attr(1).thread_arts, 1u);
}

}  // namespace
