// The kill file (its format byte for byte, corrupt files, truncation) and
// applying the rules to a group's loaded articles.

#include "rules/kill.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "../articles/newsrc_fixture.h"
#include "core/display.h"
#include "core/util.h"
#include "screen/group.h"

namespace {

// Feeds kill files to read_kill_file and checks the loaded rules, the bytes write_kill_file puts
// back and the effect on articles. The Kill fixture builds on NewsHome, adds two active groups and
// redirects message_line, so that errors collect in this vector and can be compared. Reading fills
// the global kill_list and kill_count; apply_kill_rules and unkill_all then change the entries of
// art_table and the counters killed_count and hot_count. As this state is global, SetUp empties
// the rules and the kept file tail before each test.
std::vector<std::string> errors;

void capture_error(const char *format, const char *arg) {
    char text[2048];
    snprintf(text, sizeof text, format, arg);
    errors.push_back(text);
}

void quiet_info(const char *) {}

// Saved files are compared byte for byte with this text in front, so it must match what
// write_kill_file puts out, spaces included.
const char *const header =
    "# 1st line  1=(Subject: only)  2=(From: only)  3=(Subject: & From:)\n"
    "#           K=(kill) H=(auto-selection)\n"
    "# 2nd line  0=(kill on all newsgroups)  >0=(kill on specific newsgroup)\n";

class Kill : public NewsHome {
  protected:
    std::string kill_path;

    void SetUp() override {
        // The base class comes first, because dir, used for the path below, belongs to it.
        NewsHome::SetUp();
        kill_path = dir + "/.kiv/kill";
        set(kill_file_path, kill_path);
        message_line.error = capture_error;
        message_line.info = quiet_info;
        errors.clear();
        clear_kill_list();
        // The tail holds the unreadable rest of a corrupt file and is added to the next save, so
        // one left from an earlier test would spoil the comparison.
        kill_file_tail.clear();
        load_active("comp.lang.c 0000000010 00001 y\nmisc.test 0000000010 00001 y\n");
        kill_level = 1;
    }
    void TearDown() override {
        clear_kill_list();
        // The error function set in SetUp is taken out again so that later tests do not report
        // into this vector.
        message_line = plain_messages;
        NewsHome::TearDown();
    }

    // Appends at index top, so the calls of a test fill indexes 0, 1, 2 and so on, with numbers
    // one higher. The slot is reset first because it may still hold an earlier article.
    static void add_article(const char *subject, const char *from, const char *name,
                            int status = ART_UNREAD) {
        article_rec &a = art_table[top];
        reset_article(&a);
        a.number = top + 1;
        a.subject = intern_string(subject);
        a.from = intern_string(from);
        a.realname = name != nullptr ? intern_string(name) : nullptr;
        a.status = static_cast<unsigned>(status);
        a.thread_next = -1;
        ++top;
    }
    void write_kill(const std::string &text) { write_file(kill_path, text); }
};

TEST_F(Kill, FileFormatPerRuleType) {
    // The third line of a rule is 0 for all groups or the string_key of one group's name, which
    // may be negative. Types 1 and 2 have one pattern line, type 3 has two: Subject, then From.
    write_kill(std::string(header) +
               "#\n# 001 KILL\n1\tK\n0\n*abc*\n"
               "#\n# 002 HOT\n2\tH\n1656650723\n*alice@example.org*\n"
               "#\n# 003 KILL\n3\tK\n-271160012\n*spam*\n*spam*\n");
    ASSERT_EQ(read_kill_file(), 3);
    EXPECT_TRUE(errors.empty());
    const kill_rule &r2 = kill_list[1];
    EXPECT_EQ(r2.kill_type, 2);
    EXPECT_EQ(r2.kill_hot, 1);
    EXPECT_EQ(r2.kill_group, string_key("comp.lang.c"));
    EXPECT_EQ(r2.kill_subject, nullptr);
    EXPECT_STREQ(r2.kill_from, "*alice@example.org*");
    EXPECT_EQ(kill_list[2].kill_group, string_key("misc.test"));
    // Both patterns of a type 3 rule are owned separately.
    EXPECT_NE(kill_list[2].kill_subject, kill_list[2].kill_from);
    std::string before = read_file(kill_path);
    // With the old file gone, the save must create one, which brings the 0600 mode of a new file
    // into play.
    unlink(kill_path.c_str());
    write_kill_file();
    EXPECT_EQ(read_file(kill_path), before);
    struct stat st;
    ASSERT_EQ(stat(kill_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Kill, SaveKeepsALinkAndTheMode) {
    const std::string target = dir + "/kill.real";
    write_file(target, std::string(header) + "1\tK\n0\n*abc*\n");
    // 0640 differs from the 0600 a new file gets, so a save that replaced the target without
    // copying its mode would be noticed.
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(symlink(target.c_str(), kill_path.c_str()), 0);
    ASSERT_EQ(read_kill_file(), 1);
    write_kill_file();
    struct stat st;
    // lstat examines the link itself, while the stat below follows it to the file that was
    // rewritten.
    ASSERT_EQ(lstat(kill_path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(read_file(target), std::string(header) + "#\n# 001 KILL\n1\tK\n0\n*abc*\n");
}

TEST_F(Kill, NothingWrittenWithoutRules) {
    write_kill("left as it is\n");
    clear_kill_list();
    write_kill_file();
    // The content is no valid kill file, so any save with an empty list would show.
    EXPECT_EQ(read_file(kill_path), "left as it is\n");
    unlink(kill_path.c_str());
    EXPECT_EQ(read_kill_file(), 0);   // a missing file: no rules, no message
    EXPECT_TRUE(errors.empty());
}

TEST_F(Kill, CorruptFilesKeepTheRulesBeforeAndTheRest) {
    const std::string good = "#\n# 001 KILL\n1\tK\n0\n*abc*\n";
    const struct {
        const char *what;
        const char *comments;   // before the rule that cannot be read
        const char *bad;        // from that rule's first line to the end
    } cases[] = {
        {"no number", "#\n# 002 KILL\n", "not a number\n0\n*x*\n"},
        {"blank rule line", "", "\n0\n*x*\n"},
        {"no group line", "#\n# 002 KILL\n", "1\tK\n"},
        {"unknown type", "#\n# 002 KILL\n", "4\tK\n0\n*x*\n#\n# 003 KILL\n1\tK\n0\n*y*\n"},
        {"type zero", "", "0\tK\n0\n*x*\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        errors.clear();
        const std::string text = std::string(header) + good + c.comments + c.bad;
        write_kill(text);
        // A corrupt file gives 0 even though the rule before the damage stays loaded; kill_count,
        // not the result, tells how many rules are in force.
        EXPECT_EQ(read_kill_file(), 0);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], "Corrupt kill file " + kill_path);
        ASSERT_EQ(kill_count, 1);
        EXPECT_STREQ(kill_list[0].kill_subject, "*abc*");
        EXPECT_EQ(read_file(kill_path), text);   // reading leaves the file alone
        // A save keeps what could not be read, as it was, behind the rules.
        write_kill_file();
        // The kept part starts at the bad rule's first line, so the comment lines in front of it
        // are not written back. It runs to the end of the file: after the unknown type 4, the
        // valid rule 003 is kept as text without being loaded.
        EXPECT_EQ(read_file(kill_path), std::string(header) + good + c.bad);
    }
}

TEST_F(Kill, MissingPatternLineLeavesThePatternNull) {
    write_kill(std::string(header) + "3\tH\n0\n*abc*\n");
    ASSERT_EQ(read_kill_file(), 1);
    EXPECT_STREQ(kill_list[0].kill_subject, "*abc*");
    // Type 3 expects two pattern lines and the file ends after one. The rule still counts, so code
    // that uses kill_from has to allow for null.
    EXPECT_EQ(kill_list[0].kill_from, nullptr);
    EXPECT_EQ(kill_list[0].kill_hot, 1);
}

TEST_F(Kill, TruncatedAtEveryByte) {
    const std::string full = std::string(header) +
                             "#\n# 001 KILL\n1\tK\n0\n*abc*\n"
                             "#\n# 002 HOT\n3\tH\n1656650723\n*x*\n*y*\n";
    // The bounds run from the empty file to the whole one. The list is not cleared between rounds,
    // so kill_count stays within 2 only if each read starts over.
    for (size_t n = 0; n <= full.size(); ++n) {
        write_kill(full.substr(0, n));
        int count = read_kill_file();
        EXPECT_LE(count, 2) << n;
        EXPECT_LE(kill_count, 2) << n;
        if (n == full.size()) {
            EXPECT_EQ(count, 2);
        }
    }
}

TEST_F(Kill, ApplyingRules) {
    int clc = group("comp.lang.c"), misc = group("misc.test");
    add_article("Pointer arithmetic", "alice@example.org", "Alice Marsh");
    add_article("Buy now", "spam@example.com", nullptr);
    add_article("Linkage", "bob@example.org", "Bob Stone", ART_READ);
    add_article("Buy later", "bob@example.org", "Bob Stone", ART_READ);
    // The first rule hits articles 1 and 3 by subject. The second matches the address with the
    // real name in parentheses, which is article 0. The third has two patterns, of which only the
    // subject fits article 2.
    write_kill(std::string(header) +
               "1\tK\n0\n*Buy*\n"                           // everywhere
               "2\tH\n1656650723\nalice@example.org (Alice Marsh)\n"  // comp.lang.c only
               "3\tH\n0\nLinkage\n*nobody*\n");
    ASSERT_EQ(read_kill_file(), 3);

    // Level 1 looks at every article, read ones too.
    kill_level = 1;
    EXPECT_TRUE(apply_kill_rules(clc));
    EXPECT_EQ(killed_count, 2);
    EXPECT_EQ(hot_count, 2);
    EXPECT_TRUE(art_table[1].killed && art_table[3].killed);
    // Killing also marks an article as read.
    EXPECT_EQ(art_table[1].status, ART_READ);
    EXPECT_TRUE(art_table[0].selected);
    EXPECT_TRUE(art_table[2].selected);   // type 3: the subject alone matched

    EXPECT_TRUE(unkill_all());
    EXPECT_EQ(killed_count, 0);
    EXPECT_EQ(art_table[3].status, ART_UNREAD);   // a killed article comes back unread
    EXPECT_FALSE(art_table[1].killed);
    // The result tells whether anything was restored; the second call finds no killed article
    // left.
    EXPECT_FALSE(unkill_all());

    // Level 0 passes read articles over; the group rule stays in its group.
    for (int i = 0; i < top; ++i)
        art_table[i].selected = 0;
    // Article 3 came back unread from unkill_all, so it has to be marked read again before level 0
    // can pass it over.
    art_table[3].status = ART_READ;
    art_table[2].status = ART_READ;
    kill_level = 0;
    EXPECT_TRUE(apply_kill_rules(misc));
    // Only article 1 is left to kill: it is unread and the rule for "*Buy*" covers all groups. The
    // rule for article 0 belongs to comp.lang.c.
    EXPECT_EQ(killed_count, 1);
    EXPECT_FALSE(art_table[3].killed);
    EXPECT_FALSE(art_table[0].selected);
    EXPECT_FALSE(art_table[2].selected);
    EXPECT_EQ(hot_count, 0);

    // A hot read article is not counted while the group shows only unread ones.
    group_table[clc].attribute.show_only_unread = 1;
    kill_level = 1;
    apply_kill_rules(clc);
    EXPECT_TRUE(art_table[2].selected);
    // Article 2 is selected but read, so the count of 1 comes from article 0 alone.
    EXPECT_EQ(hot_count, 1);
}

TEST_F(Kill, RulesOfOtherGroupsOnly) {
    add_article("Anything", "a@b", nullptr);
    // The pattern * matches any subject, so the group line alone decides whether this rule takes
    // effect.
    write_kill(std::string(header) + "1\tK\n1656650723\n*\n");
    ASSERT_EQ(read_kill_file(), 1);
    killed_count = 7;
    // False means that no rule touched an article; the same article is killed once comp.lang.c is
    // given.
    EXPECT_FALSE(apply_kill_rules(group("misc.test")));
    EXPECT_FALSE(art_table[0].killed);
    EXPECT_TRUE(apply_kill_rules(group("comp.lang.c")));
    EXPECT_TRUE(art_table[0].killed);
}

TEST_F(Kill, RulesFromTheMenuAreWrittenLikeThis) {
    // What the menu stores for the text abc on the Subject in all groups.
    write_kill(std::string(header) + "1\tK\n0\n*abc*\n");
    ASSERT_EQ(read_kill_file(), 1);
    write_kill_file();
    // The save adds the "#" line and a numbered title, counted from 001, which the file as read
    // did not have.
    EXPECT_EQ(read_file(kill_path), std::string(header) + "#\n# 001 KILL\n1\tK\n0\n*abc*\n");
}

}  // namespace
