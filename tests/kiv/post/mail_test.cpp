// The mail transport's command line built from recipients anyone can
// write, the history viewer's reading of each record, and the delete
// command of a mail group, which removes exactly the numbered file.

#include "post/mail.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "../screen/message_line.h"
#include "../screen/pty_session.h"
#include "core/options.h"
#include "core/runmode.h"
#include "core/settings.h"
#include "core/tables.h"
#include "post/cancel.h"
#include "post/history.h"
#include "screen/terminal.h"

namespace {

namespace fs = std::filesystem;

// Compares what the mail code produces with exact strings and files. The command and history tests
// call one function per table row and look at the buffers it fills. Deleting asks a question on
// the screen, so MailGroupDelete first lays out a spool in a temporary directory. Its run() then
// sets up the global group and article tables inside a pty session and calls cancel_article there,
// which answers through a report string. The tests judge a deletion by the prompt, that report and
// the files still on disk.
TEST(MailCommand, EveryAddressIsOneQuotedWord) {
    // The setting holds a space and an option and is expected at the front of the command
    // unquoted; the quoting applies to the recipients and the letter's path.
    snprintf(mailer, sizeof mailer, "%s", "/usr/local/bin/my mailer -v");
    struct Case {
        const char *recipients;
        // A single quote cannot stand inside single quotes, so o'brien@x has to become
        // 'o'\''brien@x': close the quote, add an escaped one, open again. Otherwise the shell
        // would read the rest of the address as its own syntax.
        const char *command;   // null: refused with message
        // ESC in a refused address comes back as ^[ so that showing the message cannot send a
        // control sequence to the terminal.
        const char *message;
    } cases[] = {
        {"a@example.org b@example.org", "/usr/local/bin/my mailer -v 'a@example.org' 'b@example.org' < '/h/.letter'",
         ""},
        {"o'brien@x $(id)@x `id`@x a;b@x", "/usr/local/bin/my mailer -v 'o'\\''brien@x' '$(id)@x' '`id`@x' 'a;b@x' < '/h/.letter'",
         ""},
        {" spaced@x ", "/usr/local/bin/my mailer -v 'spaced@x' < '/h/.letter'", ""},
        {"a@x -oQ/tmp/x", nullptr, "Not mailed: the address -oQ/tmp/x begins with \"-\""},
        {"", nullptr, "Not mailed: no recipients in the To and Cc lines"},
        {"-\033[2J", nullptr, "Not mailed: the address -^[[2J begins with \"-\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.recipients);
        char command[4 * PATH_LEN] = "unchanged";
        char message[PATH_LEN];
        bool ok = mail_command(c.recipients, "/h/.letter", command, sizeof command, message, sizeof message);
        EXPECT_EQ(ok, c.command != nullptr);
        if (c.command != nullptr) {
            EXPECT_STREQ(command, c.command);
        }
        EXPECT_STREQ(message, c.message);
    }
    // The built-in transport would end the letter at a line holding a lone ".".
    snprintf(mailer, sizeof mailer, "%s", "/usr/sbin/sendmail");
    char command[4 * PATH_LEN];
    char message[PATH_LEN];
    ASSERT_TRUE(mail_command("a@x", "/h/.letter", command, sizeof command, message, sizeof message));
    EXPECT_STREQ(command, "/usr/sbin/sendmail -oi 'a@x' < '/h/.letter'");
}

TEST(PostedHistory, EntriesFromRecords) {
    // Three bars split a record, so a further bar belongs to the subject, as in "A | in the
    // subject". A record that ends after the letter is accepted with empty groups and subject.
    // Several groups shrink to the first one: "a.b,c.d,e.f" becomes "a.b,...".
    struct Case {
        const char *line;
        bool ok;
        const char *date, *groups, *subject;
        char letter;
    } cases[] = {
        {"05-03-96|f|comp.lang.c|Re: Pointers\n", true, "05-03-96", "comp.lang.c", "Re: Pointers", 'f'},
        {"05-03-96|x|a.b,c.d,e.f|Three\n", true, "05-03-96", "a.b,...", "Three", 'x'},
        {"05-03-96|w|misc.test|A | in the subject\n", true, "05-03-96", "misc.test", "A | in the subject", 'w'},
        {"05-03-96|d\n", true, "05-03-96", "", "", 'd'},
        {"no bar at all\n", false, "", "", "", 0},
        {"\n", false, "", "", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        posted_entry entry;
        ASSERT_EQ(parse_posted_line(c.line, entry), c.ok);
        if (!c.ok)
            continue;
        EXPECT_STREQ(entry.date, c.date);
        EXPECT_STREQ(entry.groups, c.groups);
        EXPECT_STREQ(entry.subject, c.subject);
        EXPECT_EQ(entry.letter, c.letter);
    }
    // Each text is cut to its field, a long first group keeps its ",...".
    std::string long_line = "0123456789abcdef|r|" + std::string(100, 'g') + ",h|" + std::string(200, 's') + "\n";
    posted_entry entry;
    ASSERT_TRUE(parse_posted_line(long_line.c_str(), entry));
    EXPECT_EQ(std::string(entry.date), "012345678");
    // The 5 is four characters of ",..." plus the terminating null, so the group name gives way
    // and the marker survives the cut.
    EXPECT_EQ(std::string(entry.groups), std::string(POSTED_GROUP_SIZE - 5, 'g') + ",...");
    EXPECT_EQ(std::string(entry.subject), std::string(POSTED_SUBJECT_SIZE - 1, 's'));
}

// A mail group of one article, number 2, in a spool of files 1, 2 and 20.
class MailGroupDelete : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/kivmaildel.XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root_ = name;
        fs::create_directories(root_ + "/mail/box");
        // File 20 begins with the digit of file 2, so a delete by prefix or pattern would take it
        // too and be noticed.
        for (const char *n : {"1", "2", "20"})
            std::ofstream(root_ + "/mail/box/" + n) << "article " << n << "\n";
    }
    void TearDown() override { fs::remove_all(root_); }

    // Runs the delete command answering key; what the prompt said.
    std::string run(const std::string &key) {
        std::string root = root_;
        pty_test::Result r = pty_test::run(24, 80, {"TERM=vt100", "LINES", "COLUMNS"}, {{key}}, [&] {
            strcpy(program_name, "kiv");
            init_tables();
            main_spool = 1;
            beginner_level = false;
            if (!setup_screen())
                return 2;
            init_screen();
            // The name must be in the entry before add_group_hash(0), which is given the index
            // alone.
            group_rec &g = group_table[0];
            g.name = must_strdup("mail.box");
            g.spool_root = must_strdup(root.c_str());
            g.group_type = GROUP_MAIL;
            group_count = 1;
            add_group_hash(0);
            // Index 0 holds number 2, so a delete that mixed up index and number would miss the
            // file.
            art_table[0].number = 2;
            top = 1;
            pty_test::ready();
            pty_test::report("%d", cancel_article("mail.box", 0));
            return 0;
        });
        // The session returns 2 when the screen cannot be set up; the report counts as an answer
        // only with status 0.
        EXPECT_EQ(r.status, 0);
        result_ = r.report;
        return r.output;
    }
    bool exists(const char *n) const { return fs::exists(root_ + "/mail/box/" + n); }
    std::string root_;
    std::string result_;
};

TEST_F(MailGroupDelete, RemovesExactlyTheNumberedFile) {
    std::string shown = run("y");
    // The dots of mail.box turn into slashes below the spool root, and the article number is the
    // file name.
    EXPECT_NE(shown.find("Delete article [" + root_ + "/mail/box/2]? (y/n): "), std::string::npos) << shown;
    EXPECT_EQ(result_, "1");
    EXPECT_FALSE(exists("2"));
    EXPECT_TRUE(exists("1"));
    EXPECT_TRUE(exists("20"));
}

TEST_F(MailGroupDelete, NoKeepsIt) {
    run("n");
    EXPECT_EQ(result_, "0");
    EXPECT_TRUE(exists("2"));
}

}  // namespace
