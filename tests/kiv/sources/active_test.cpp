// The active file, new-group detection, descriptions and the stamps.

#include "sources/active.h"

#include <climits>
#include <string>
#include <vector>

#include "articles/newsrc.h"
#include "sources/access.h"
#include "kiv/articles/newsrc_fixture.h"

namespace {

// Fixture for start-up reads of the active file. It adds scripted key presses and captured output
// to NewsHome, because the questions about new groups are read from standard input and asked on
// standard output.
class Active : public NewsHome {
  protected:
    // The real standard input while a pipe stands in its place, or -1 when nothing is replaced.
    int saved_stdin = -1;

    void SetUp() override {
        NewsHome::SetUp();
        // The newsrc work, as start-up installs it.
        newsrc_link = {remove_group_line, add_to_selection, set_subscription, load_newsrc};
    }

    // Puts back what would reach into the next test: standard input, the two environment variables
    // and batch mode. The base class comes last because its directories are in use until then.
    void TearDown() override {
        restore_stdin();
        unsetenv("AUTOSUBSCRIBE");
        unsetenv("AUTOUNSUBSCRIBE");
        batch_mode = 1;
        NewsHome::TearDown();
    }

    // Standard input gives these keys, then the end of input.
    void type_keys(const std::string &keys) {
        // Undoes an earlier redirection first; otherwise dup(0) below would save the old pipe as
        // if it were the real input.
        restore_stdin();
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // The keys are written before anyone reads, which works because a few bytes fit into the
        // pipe's own buffer.
        ASSERT_EQ(write(fds[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
        // With the writing end closed, a read past the last key gets end of input instead of
        // waiting forever.
        close(fds[1]);
        saved_stdin = dup(0);
        dup2(fds[0], 0);
        close(fds[0]);
    }

    // May be called when nothing is redirected, so TearDown can call it after start_with has
    // already done so.
    void restore_stdin() {
        if (saved_stdin >= 0) {
            dup2(saved_stdin, 0);
            close(saved_stdin);
            saved_stdin = -1;
        }
    }

    // A start-up read of the active file with new-group detection; returns
    // what it printed.
    std::string start_with(const std::string &active, const std::string &keys = "") {
        type_keys(keys);
        // Detection doesn't run in batch mode, so it is off during the read and on again
        // afterwards. The keys must be in place before load_active asks its first question.
        batch_mode = 0;
        testing::internal::CaptureStdout();
        load_active(active);
        std::string out = testing::internal::GetCapturedStdout();
        batch_mode = 1;
        restore_stdin();
        return out;
    }

    // The group names stored at the last start, one to a line, against which the next start finds
    // what is new.
    std::string known_groups() const { return read_file(std::string(private_dir) + "/active"); }
};

TEST_F(Active, SplitActiveLine) {
    const struct {
        const char *line;
        int result;
        int32_t high, low;
        const char *moderation;
        const char *message;
    } cases[] = {
        {"alt.foo 00123 00001 y\n", 1, 123, 1, "y", ""},
        {"alt.mod 5 3 m\n", 1, 5, 3, "m", ""},
        {"alt.keep 5 3 \n", 1, 5, 3, "m", ""},   // empty field 4 keeps the last letter
        {"alt.more 7 1 =alt.real\n", 1, 7, 1, "=alt.real", ""},
        {"alt.top 2147483647 1 y", 1, INT32_MAX, 1, "y", ""},
        // Numbers beyond 32 bits or below 0: the group is kept empty.
        {"alt.big 99999999999 3 y", 1, 0, 1, "y",
         "Article numbers of alt.big are out of range: its newsrc line is left as it is\n"},
        {"alt.neg 5 -3 y", 1, 0, 1, "y",
         "Article numbers of alt.neg are out of range: its newsrc line is left as it is\n"},
        {"# comment line\n", 0, 0, 0, "y", ""},
        {"\n", 0, 0, 0, "y", ""},
        {"alt.bad 10\n", 0, 0, 0, "y", "Active file corrupt - alt.bad\n"},
        {"alt.bad2 10 1", 0, 0, 0, "y", "Active file corrupt - alt.bad2\n"},
        {"garbage\n", 0, 0, 0, "y", "Active file corrupt - garbage\n"},
    };
    // Declared outside the loop on purpose: a line with an empty fourth field keeps the letter of
    // the line before. alt.keep expects "m" because alt.mod precedes it, so the order of the rows
    // matters.
    char moderation[PATH_LEN] = "y";
    for (auto &c : cases) {
        SCOPED_TRACE(c.line);
        char line[PATH_LEN];
        // The line is split in place, so each case works on a copy it may change.
        snprintf(line, sizeof line, "%s", c.line);
        int32_t high = 0, low = 0;
        testing::internal::CaptureStderr();
        EXPECT_EQ(split_active_line(line, &high, &low, moderation), c.result);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        // For a line that is skipped or corrupt, the numbers and the name are not part of the
        // promise and are not compared.
        if (c.result) {
            EXPECT_EQ(high, c.high);
            EXPECT_EQ(low, c.low);
            EXPECT_STREQ(moderation, c.moderation);
            EXPECT_EQ(strchr(line, ' '), nullptr);   // line holds the name
        }
    }
}

// Of the lines below, comp.lang.c, alt.empty and alt.mod become groups. Type x and the = aliases
// are dropped silently, as are comments, blank lines and the repeated name.
TEST_F(Active, ReadActiveFile) {
    std::string text =
        "comp.lang.c 00123 00001 y\n"
        "alt.removed 10 1 x\n"
        "alt.alias 10 1 =alt.real\n"
        "# a comment\n"
        "\n"
        "alt.short 10\n"
        "comp.lang.c 999 1 y\n"
        "\x01\xfe\xff\n"
        "alt.empty 0 1 \n"
        "alt.mod 5 2 m\n";
    text += std::string(3000, 'n') + " 5 1 y\n";   // a name no buffer holds
    testing::internal::CaptureStderr();
    load_active(text);
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors.find("Active file corrupt - alt.short\n"), 0u);
    EXPECT_NE(errors.find("Active file corrupt - ^A\xfe\xff\n"), std::string::npos);   // shown through the filter
    // alt.short lacks fields, the line of odd bytes has none, and the 3000-letter name is too
    // long. Comments and blank lines don't count as corrupt.
    EXPECT_EQ(active_corrupt_lines, 3);
    ASSERT_EQ(group_count, 3);
    const group_rec &c = group_table[group("comp.lang.c")];
    EXPECT_EQ(c.active_high, 123);   // the first entry wins
    EXPECT_EQ(c.active_low, 1);
    EXPECT_EQ(c.moderation, 'y');
    EXPECT_EQ(c.group_type, GROUP_NEWS);
    EXPECT_EQ(c.subscription_flags, SUB_UNLISTED);
    EXPECT_EQ(c.spool_root, spool_dir);
    EXPECT_EQ(group_table[1].moderation, 'y');   // alt.empty: the letter of the line before
    EXPECT_STREQ(group_table[2].name, "alt.mod");
    EXPECT_EQ(group("alt.removed"), -1);
    EXPECT_EQ(group("alt.alias"), -1);
}

TEST_F(Active, UnusableActiveFileEndsTheProgram) {
    set(program_name, "kiv");
    // No active file has been written yet, so opening it fails. The exit happens in a child
    // process and the test goes on.
    EXPECT_EXIT(read_active_file(), testing::ExitedWithCode(1),
                "Can't open .*/active. Try kiv -r to read news via NNTP.\n");
    // The file can be opened now, but a comment and a line with too few fields leave no group,
    // which ends the program as well.
    write_file(active_file_path, "# nothing\nalt.bad 5\n");
    EXPECT_EXIT(read_active_file(), testing::ExitedWithCode(1),
                "/active contains no newsgroups. Exiting.");
}

std::vector<std::string> sent;
std::vector<std::string> replies;
void fake_send(const char *command) { sent.emplace_back(command); }
// Gives one reply per call and -1 when none is left. A reply longer than the buffer is cut, not
// continued on the next call.
int fake_reply(char *buffer, int size) {
    if (replies.empty())
        return -1;
    snprintf(buffer, static_cast<size_t>(size), "%s", replies.front().c_str());
    replies.erase(replies.begin());
    return 0;
}

// With -n the groups come from the newsrc, one server query each.
TEST_F(Active, GroupsFromTheNewsrc) {
    // alt.b is marked unsubscribed with "!" and "no marker" has neither sign, so the server is
    // asked about neither.
    write_newsrc("comp.a: 1-3\nalt.b! 1\nmisc.c:\nno marker\nrec.d:\n");
    sent.clear();
    replies = {"211 10 5 14 comp.a", "411 No such group", "211 0 1 0 rec.d"};
    server_link_ops saved = server_link;
    server_link.send_command = fake_send;
    server_link.read_reply_line = fake_reply;
    newsrc_groups_only = 1;
    reset_groups();
    read_active_file();
    // Restored before the checks, because a failing ASSERT leaves the test at once and would leave
    // the fakes installed.
    server_link = saved;
    EXPECT_EQ(sent, (std::vector<std::string>{"group comp.a", "group misc.c", "group rec.d"}));
    // Three queries but two groups: 411 drops misc.c, while rec.d stays although its reply reports
    // no articles.
    ASSERT_EQ(group_count, 2);
    EXPECT_STREQ(group_table[0].name, "comp.a");
    EXPECT_EQ(group_table[0].active_low, 5);
    EXPECT_EQ(group_table[0].active_high, 14);
    // The reply to group gives low 5 and high 14 but no moderation letter, so "n" is filled in.
    EXPECT_EQ(group_table[0].moderation, 'n');
    EXPECT_STREQ(group_table[1].name, "rec.d");
}

// Patterns are tried from left to right, and a match sets the result to 1, or to 0 after "!". For
// comp.os.linux the first list gives 1 and then 0; the same patterns reversed end with 1. Without
// a match the result is 0, and empty entries match nothing.
TEST_F(Active, MatchGroupList) {
    const struct {
        const char *name, *list;
        int result;
    } cases[] = {
        {"comp.lang.c", "comp.*,!comp.os.*", 1},
        {"comp.os.linux", "comp.*,!comp.os.*", 0},
        {"comp.os.linux", "!comp.os.*,comp.*", 1},   // the last match decides
        {"alt.test", "comp.*", 0},
        {"alt.test", "*", 1},
        {"alt.test", "", 0},
        {"alt.test", ",,alt.t?st,", 1},
        {"alt.test", "alt.[s-u]est", 1},
        {"alt.test", "!alt.test", 0},
    };
    for (auto &c : cases)
        EXPECT_EQ(match_group_list(c.name, c.list), c.result) << c.name << " " << c.list;
}

// An entry is a source name with its stamp in brackets. Text after the closing bracket is ignored,
// and a line without brackets adds nothing.
TEST_F(Active, Stamps) {
    add_active_stamp("local[1234]");
    add_active_stamp("news.example.org[261220 101500]trailing");
    add_active_stamp("no bracket");
    ASSERT_EQ(active_size_count, 2);
    EXPECT_EQ(find_active_stamp("local"), 0);
    EXPECT_STREQ(active_size_list[1].source, "news.example.org");
    EXPECT_STREQ(active_size_list[1].stamp, "261220 101500");
    EXPECT_EQ(find_active_stamp("other"), -1);
    for (int i = 0; i < 9; ++i)
        add_active_stamp(("s" + std::to_string(i) + "[1]").c_str());
    // Two entries and nine more make 11, which makes the list grow. The capacity of 15 pins the
    // size of that growth and must change along with it.
    EXPECT_EQ(active_size_count, 11);
    EXPECT_EQ(active_size_capacity, 15);
}

// New groups are found on the next start once the active file has grown.
TEST_F(Active, NewGroupsOnTheNextStart) {
    write_newsrc("alt.a: 1-5\n");
    std::string active = "alt.a 5 1 y\n";
    std::string out = start_with(active);
    // The first start has no earlier list to compare with, so it asks nothing and just stores the
    // names and the stamp.
    EXPECT_EQ(out.find("Subscribe"), std::string::npos);
    EXPECT_EQ(known_groups(), "alt.a\n");
    ASSERT_EQ(find_active_stamp("local"), 0);
    // The stamp of the local file is its size in bytes, here "12". A later start compares sizes to
    // decide whether to look for new groups.
    EXPECT_EQ(std::string(active_size_list[0].stamp), std::to_string(active.size()));

    // comp.lang.c is taken by AUTOSUBSCRIBE, comp.os.linux is asked about.
    setenv("AUTOSUBSCRIBE", "comp.*,!comp.os.*", 1);
    active += "comp.os.linux 3 1 y\ncomp.lang.c 7 1 y\n";
    // One key is enough: comp.lang.c is taken without a question, while "!comp.os.*" leaves
    // comp.os.linux to be asked about.
    out = start_with(active, "n");
    EXPECT_NE(out.find("Subscribe to new group comp.os.linux (y/n/q) [n]: n\r\nChecking..."),
              std::string::npos);
    EXPECT_EQ(out.find("comp.lang.c (y/n/q)"), std::string::npos);
    EXPECT_EQ(newsrc(), "alt.a: 1-5\ncomp.lang.c:\n");
    ASSERT_EQ(selection_count, 1);
    EXPECT_STREQ(group_table[selection_list[0]].name, "comp.lang.c");
    EXPECT_EQ(group_table[selection_list[0]].subscription_flags, SUB_SUBSCRIBED);
    // The refused group is stored as known too, in the order of the active file, so it is not new
    // at the next start.
    EXPECT_EQ(known_groups(), "alt.a\ncomp.os.linux\ncomp.lang.c\n");

    // The same file again: nothing to check.
    out = start_with(active, "y");
    // The key was y, so a question asked by mistake would also have subscribed a group.
    EXPECT_EQ(out.find("Subscribe"), std::string::npos);

    // AUTOUNSUBSCRIBE * passes over what AUTOSUBSCRIBE does not take.
    setenv("AUTOUNSUBSCRIBE", "*", 1);
    active += "comp.os.minix 3 1 y\nmisc.new 1 1 y\n";
    out = start_with(active, "y");
    EXPECT_EQ(out.find("Subscribe"), std::string::npos);
    EXPECT_EQ(newsrc(), "alt.a: 1-5\ncomp.lang.c:\n");
}

TEST_F(Active, QuitAtTheFirstNewGroup) {
    std::string active = "alt.a 5 1 y\n";
    start_with(active);
    active += "b.new2 1 1 y\nb.new1 1 1 y\nb.new3 1 1 y\n";
    std::string out = start_with(active, "q");
    // b.new2 stands first in the file but b.new1 is offered first: new groups are asked about in
    // sorted order.
    EXPECT_NE(out.find("Subscribe to new group b.new1 (y/n/q) [n]: q"), std::string::npos);
    EXPECT_EQ(out.find("b.new2"), std::string::npos);
    // The stamp is stored all the same: they are not offered again.
    out = start_with(active, "y");
    EXPECT_EQ(out.find("Subscribe"), std::string::npos);
    // A new group accepted with y is subscribed.
    write_newsrc("alt.a: 1-5\n");
    // The extra line makes the file grow, so the check runs again and b.new1 is once more the
    // first on offer. The single y answers that question; then input ends, and the newsrc gains no
    // other group.
    out = start_with(active + "c.yes 4 1 y\n", "y");
    EXPECT_NE(out.find("Subscribe to new group b.new1 (y/n/q) [n]: y"), std::string::npos);
    EXPECT_EQ(newsrc(), "alt.a: 1-5\nb.new1:\n");
}

TEST_F(Active, BogusGroupsAreOfferedForRemoval) {
    write_newsrc("alt.a: 1-5\nalt.b: 1-2\n");
    start_with("alt.a 5 1 y\nalt.b 2 1 y\n");
    // alt.a is gone and the file grew: its line may go to .delgroups.
    std::string out = start_with("alt.b 2 1 y\nalt.c.with.a.longer.name 3 1 y\n", "ny");
    EXPECT_NE(out.find("Subscribe to new group alt.c.with.a.longer.name (y/n/q) [n]: n"),
              std::string::npos);
    EXPECT_NE(out.find("Remove bogus group alt.a (y/n/q) [y]: "), std::string::npos);
    EXPECT_EQ(newsrc(), "alt.b: 1-2\n");
    // The removed line is kept whole, with its read articles, in the file at delgroups_path.
    EXPECT_EQ(read_file(delgroups_path), "alt.a: 1-5\n");
    EXPECT_EQ(known_groups(), "alt.b\nalt.c.with.a.longer.name\n");
}

TEST_F(Active, NoDetectionInBatchModeOrWhenSwitchedOff) {
    // The fixture runs in batch mode here, so the groups are read but neither the list of names
    // nor a stamp is stored. The second half turns batch mode off and check_new_groups off
    // instead.
    load_active("alt.a 5 1 y\n");
    EXPECT_EQ(access((std::string(private_dir) + "/active").c_str(), F_OK), -1);
    EXPECT_EQ(active_size_count, 0);
    check_new_groups = 0;
    start_with("alt.a 5 1 y\n");
    EXPECT_EQ(active_size_count, 0);
}

TEST_F(Active, Descriptions) {
    load_active("alt.a 5 1 y\ncomp.lang.c 7 1 y\nmail.only 1 1 y\n");
    write_file(newsgroups_path,
               "alt.a\tFirst text\nalt.a Second text\n# comment\n\nunknown.group x\n"
               "comp.lang.c  \t The C language\n");
    write_file(mailgroups_path, "mail.only Mail group\n");
    bool saved = show_description;
    show_description = true;
    catchup_mode = 0;
    save_news = 0;
    // Each progress line is a line of its own; a batch run prints none.
    batch_mode = 0;
    testing::internal::CaptureStdout();
    load_mailgroups_descriptions();
    load_newsgroups_descriptions();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Reading mailgroups file...\nReading newsgroups file...\n");
    batch_mode = 1;
    testing::internal::CaptureStdout();
    load_newsgroups_descriptions();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The first description of a group wins over a later one. Tabs and blanks between name and
    // text are skipped, whatever their mix.
    EXPECT_STREQ(group_table[group("alt.a")].description, "First text");
    EXPECT_STREQ(group_table[group("comp.lang.c")].description, "The C language");
    EXPECT_STREQ(group_table[group("mail.only")].description, "Mail group");

    reset_groups();
    load_active("alt.a 5 1 y\n");
    catchup_mode = 1;
    load_newsgroups_descriptions();
    // In catch-up mode the file is passed over, so the freshly loaded group has no description.
    EXPECT_EQ(group_table[group("alt.a")].description, nullptr);
    catchup_mode = 0;
    show_description = saved;
}

std::string viewed_group;
// Stands in for the selection screen and keeps the name it is given, to show which group was
// current after the reload.
void record_view(bool, const char *name) { viewed_group = name; }

TEST_F(Active, ReloadKeepsTheCurrentGroup) {
    load_active("alt.a 5 1 y\nalt.b 5 1 y\n");
    write_newsrc("alt.a: 1-2\nalt.b: 1-5\n");
    load_newsrc(1);
    // Index 1 is alt.b here, but the new file lists alt.b first. An index kept across the reload
    // would point at alt.a, so the group has to be found again by name.
    current_group = 1;
    write_file(active_file_path, "alt.b 9 1 y\nalt.a 5 1 y\nalt.new 1 1 y\n");
    selection_view_hook = record_view;
    reread_active_due = 0;
    reload_active();
    EXPECT_EQ(group_count, 2);   // not due: nothing happens
    reread_active_due = 1;
    reload_active();
    // The hook is a global; left set, it would still be called by later tests.
    selection_view_hook = nullptr;
    EXPECT_EQ(reread_active_due, 0);
    EXPECT_EQ(group_count, 3);
    EXPECT_EQ(group_capacity, 2700);
    EXPECT_EQ(viewed_group, "alt.b");
    ASSERT_EQ(selection_count, 2);
    // The selection follows the newsrc, so entry 1 is alt.b. Its high number is now 9 and 1-5 are
    // read, which leaves 6 to 9, four articles.
    EXPECT_EQ(group_table[selection_list[1]].unread_count, 4);
}

}  // namespace
