// The source access layer against a local spool and a scripted server.

#include "sources/access.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/runmode.h"
#include "core/tables.h"

namespace {

// The server side: replies handed out line by line, commands recorded.
// A line longer than the reader's buffer is handed out in pieces, as a
// line reader does; an exhausted script is a lost connection.
std::deque<std::string> replies;
// Sent commands pile up here for the whole test, across several calls, so a later comparison must
// list the earlier ones too unless the test clears the vector in between.
std::vector<std::string> commands;
// What the scripted server can do. SetUp puts the addresses of these flags into server_link, so a
// test switches an ability on by plain assignment, even halfway through.
int fake_xover = 0, fake_reader_mode = 0, fake_indexes = 0, fake_xuser = 0;

void fake_send(const char *command) { commands.push_back(command); }

// Returns 0 with a terminated piece in buffer, or -1 once the script is used up. At most size - 1
// bytes go out per call and the rest stays at the front of the queue: with size 4, "abcdef" is
// read as "abc" and then "def".
int fake_read(char *buffer, int size) {
    if (replies.empty())
        return -1;
    std::string &line = replies.front();
    size_t n = std::min(line.size(), static_cast<size_t>(size - 1));
    memcpy(buffer, line.data(), n);
    buffer[n] = '\0';
    // A line that fits exactly is popped here. Left in the queue as an empty string, it would be
    // read as an extra blank line.
    if (n < line.size())
        line.erase(0, n);
    else
        replies.pop_front();
    return 0;
}

// Reads from the current position to the end and leaves fp open for the caller to close. The int c
// keeps EOF apart from a byte of value 0xFF.
std::string read_all(FILE *fp) {
    std::string text;
    int c;
    while ((c = getc(fp)) != EOF)
        text += static_cast<char>(c);
    return text;
}

void write_file(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Copies the first top_base entries of thread_base, so a result can be compared as a whole, order
// included.
std::vector<int> listed() { return std::vector<int>(thread_base, thread_base + top_base); }

class AccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The flag is static because the tables belong to the process, while SetUp runs again
        // before each test.
        static bool tables_ready = false;
        if (!tables_ready) {
            init_tables();
            tables_ready = true;
        }
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char dir_template[] = "/tmp/kiv_access_testXXXXXX";
        ASSERT_NE(mkdtemp(dir_template), nullptr);
        dir = dir_template;
        mkdir((dir + "/alt").c_str(), 0755);
        mkdir((dir + "/alt/test").c_str(), 0755);
        snprintf(spool_dir, sizeof spool_dir, "%s", dir.c_str());
        // Spool and overview share one root, which is why the tests put .overview beside the
        // articles in group_dir().
        snprintf(overview_root, sizeof overview_root, "%s", dir.c_str());
        snprintf(home_dir, sizeof home_dir, "%s", dir.c_str());
        snprintf(reply_file_dir, sizeof reply_file_dir, "%s/", dir.c_str());
        snprintf(usage_log_path, sizeof usage_log_path, "%s/.kiv_log", dir.c_str());
        snprintf(user_name, sizeof user_name, "jdoe");
        snprintf(user_password.gecos, sizeof user_password.gecos, "Jane Doe,Room 5,555");

        // group_table keeps this pointer after SetUp has returned, so the array must be static.
        static char name[] = "alt.test";
        group_table[0] = group_rec{};
        group_table[0].name = name;
        group_table[0].spool_root = spool_dir;
        group_table[0].group_type = GROUP_NEWS;
        group_count = 1;
        selection_list[0] = 0;
        selection_count = 1;
        current_group = 0;
        plain_output = 1;
        // Tests start in local mode. Those about the server set this to 1 themselves, and SetUp
        // puts it back for the next one.
        read_news_via_nntp = 0;

        replies.clear();
        commands.clear();
        fake_xover = fake_reader_mode = fake_indexes = fake_xuser = 0;
        server_link = {fake_send,     fake_read,     &fake_reader_mode,
                       &fake_xover,   &fake_indexes, &fake_xuser, nullptr, nullptr};
        next_available = -1;
        top_base = 0;
        // A descriptor for the starting directory, since a test may chdir into the spool. TearDown
        // returns through it before the tree is removed.
        old_dir = open(".", O_RDONLY);
    }

    void TearDown() override {
        if (old_dir >= 0) {
            EXPECT_EQ(fchdir(old_dir), 0);
            close(old_dir);
        }
        std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(command.c_str()), 0);
        // These globals outlive the fixture object, so the group set up here is taken out of use
        // again.
        group_count = -1;
        selection_count = 0;
        read_news_via_nntp = 0;
    }

    std::string group_dir() { return dir + "/alt/test"; }

    // Files left in the reply directory (the spool lies there too).
    int reply_files() {
        int count = 0;
        // The stream opened on a reply may be read long after its file has lost its name, so
        // leftovers are looked for by their first eight characters, "kiv_nntp".
        DIR *d = opendir(dir.c_str());
        while (struct dirent *e = readdir(d))
            count += strncmp(e->d_name, "kiv_nntp", 8) == 0;
        closedir(d);
        return count;
    }

    // Appends to the queue and does not replace it: lines left over from an earlier reply are
    // still read first.
    void script(std::initializer_list<const char *> lines) {
        for (const char *line : lines)
            replies.push_back(line);
    }

    std::string dir;
    int old_dir = -1;
};

TEST_F(AccessTest, LocalArticleListHoldsOnlyNumberedFiles) {
    for (const char *name : {"12", "3", ".overview", "7a", "0012x", "450"})
        write_file(group_dir() + "/" + name, "x");
    mkdir((group_dir() + "/99").c_str(), 0755);  // a numbered subdirectory counts too
    setup_base("alt.test", "alt/test");
    // The numbers come back in numeric order. Sorted as text, 12 would stand before 3. The names
    // 7a and 0012x start with digits but are not numbers as a whole, so they are left out.
    EXPECT_EQ(listed(), (std::vector<int>{3, 12, 99, 450}));

    setup_base("alt.missing", "alt/missing");
    // A directory that can't be read gives an empty list; the four articles of the call before
    // must not remain.
    EXPECT_EQ(top_base, 0);
}

TEST_F(AccessTest, LocalArticleListGrowsTheTables) {
    for (int n = 1; n <= 1300; n++)
        write_file(group_dir() + "/" + std::to_string(n), "");
    setup_base("alt.test", "alt/test");
    ASSERT_EQ(top_base, 1300);
    EXPECT_GE(art_capacity, 1300);
    for (int i = 0; i < top_base; i++)
        ASSERT_EQ(thread_base[i], i + 1);  // the directory's order, sorted
}

TEST_F(AccessTest, LocalHeaderIsCutAndKeptTerminated) {
    // The files below are written under bare names, and open_art_header gets just a number, so
    // both depend on the current directory.
    ASSERT_EQ(chdir(group_dir().c_str()), 0);
    // The two header lines take 22 bytes, so the text exceeds the buffer by 3022 bytes. What comes
    // back is its first HEADER_BUFFER_SIZE - 1 bytes, with the last place kept for the terminator.
    std::string big = "From: a@b\nDate: today\n" + std::string(HEADER_BUFFER_SIZE + 3000, 'x');
    write_file("1", big);
    // The length 13 is given because a string built from the literal alone would end at the
    // embedded NUL.
    write_file("2", std::string("Subject: a\0b\n", 13));
    write_file("3", "");
    mkdir("4", 0755);
    char *header = open_art_header(1);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(strlen(header), static_cast<size_t>(HEADER_BUFFER_SIZE - 1));
    EXPECT_EQ(std::string(header), big.substr(0, HEADER_BUFFER_SIZE - 1));
    header = open_art_header(2);
    ASSERT_NE(header, nullptr);
    EXPECT_STREQ(header, "Subject: a b\n");  // the NUL no longer ends the text
    // An empty file, a directory and a missing file are reported alike, by a null pointer.
    EXPECT_EQ(open_art_header(3), nullptr);
    EXPECT_EQ(open_art_header(4), nullptr);
    EXPECT_EQ(open_art_header(5), nullptr);
}

TEST_F(AccessTest, LocalArticlesAndOverview) {
    write_file(group_dir() + "/7", "Subject: seven\n\nbody\n");
    write_file(group_dir() + "/.overview", "7\tseven\n");
    FILE *fp = open_art_fp("alt/test", 7);
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(read_all(fp), "Subject: seven\n\nbody\n");
    // The size is that of the whole article, header and body: 15 + 1 + 5 = 21 bytes.
    EXPECT_EQ(last_article_size, 21);
    fclose(fp);
    EXPECT_EQ(open_art_fp("alt/test", 8), nullptr);
    EXPECT_EQ(stat_article(7, "alt/test"), 1);
    EXPECT_EQ(stat_article(8, "alt/test"), 0);
    fp = open_xover_fp("alt/test", 1, 7);
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(read_all(fp), "7\tseven\n");
    fclose(fp);
    // The fakes are installed in local mode too, so an empty list proves that none of these calls
    // went to the server.
    EXPECT_TRUE(commands.empty());
}

TEST_F(AccessTest, UsageLogLineAndSafety) {
    log_user();
    std::ifstream in(usage_log_path);
    std::string line;
    std::getline(in, line);
    // version, name padded to 32, login padded to 8, then the ctime text
    char start[128];
    snprintf(start, sizeof start, "%sPL%s: %-32s (%-8s) ", KIV_VERSION, KIV_PATCHLEVEL,
             "Jane Doe", "jdoe");
    std::string expected_start = start;
    EXPECT_EQ(line.substr(0, expected_start.size()), expected_start);
    // The time itself can't be predicted, but ctime gives 24 characters before its newline, so the
    // length can be checked. getline has already dropped that newline.
    EXPECT_EQ(line.size(), expected_start.size() + 24);  // "Sun Dec 20 02:13:08 2026"
    struct stat st;
    ASSERT_EQ(stat(usage_log_path, &st), 0);
    EXPECT_EQ(st.st_mode & 0002, 0u);  // nobody else may write to it

    // A link planted at the log's name is not followed.
    std::string target = dir + "/victim";
    write_file(target, "keep");
    // The first log_user() made this file, and symlink() fails when the name exists.
    unlink(usage_log_path);
    ASSERT_EQ(symlink(target.c_str(), usage_log_path), 0);
    log_user();
    std::ifstream victim(target);
    std::string text;
    std::getline(victim, text);
    EXPECT_EQ(text, "keep");
}

// The reply gives count, low and high. Without listgroup the gaps are unknown, so the list holds
// the full range: 11 numbers from 100 to 110, although the count says 5.
TEST_F(AccessTest, ServerRangeWithoutListgroup) {
    read_news_via_nntp = 1;
    script({"211 5 100 110 alt.test"});
    setup_base("alt.test", "alt/test");
    EXPECT_EQ(commands, (std::vector<std::string>{"group alt.test"}));
    std::vector<int> expected;
    for (int n = 100; n <= 110; n++)
        expected.push_back(n);
    EXPECT_EQ(listed(), expected);

    // An error code, an empty group whose high number is below its low one, and a line that
    // doesn't parse each leave the list empty.
    for (const char *reply : {"411 No such group", "211 0 10 9 alt.test", "211 x"}) {
        script({reply});
        setup_base("alt.test", "alt/test");
        EXPECT_EQ(top_base, 0) << reply;
    }
    // A range wider than the bound is cut to its newest numbers.
    long saved_bound = max_reply_articles;
    // With a bound of 1000 the list runs from 2147482648 to 2147483647. The top is the largest
    // 32-bit int, so a loop that steps past it would overflow.
    max_reply_articles = 1000;
    script({"211 3 1 2147483647 alt.test"});
    setup_base("alt.test", "alt/test");
    ASSERT_GT(top_base, 0);
    EXPECT_EQ(top_base, 1000);
    EXPECT_EQ(thread_base[top_base - 1], 2147483647);
    max_reply_articles = saved_bound;
}

// In reader mode group is followed by listgroup, whose lines are taken one at a time. The text
// after 7 is ignored, the second 3 is merged with the first, and garbage, the negative number and
// the one beyond 32 bits are dropped.
TEST_F(AccessTest, ServerListgroupIsSortedAndChecked) {
    read_news_via_nntp = 1;
    fake_reader_mode = 1;
    script({"211 4 3 12 alt.test", "211 list follows", "12", "3", "garbage", "7 extra", "3",
            "-5", "99999999999", "."});
    setup_base("alt.test", "alt/test");
    EXPECT_EQ(commands, (std::vector<std::string>{"group alt.test", "listgroup alt.test"}));
    EXPECT_EQ(listed(), (std::vector<int>{3, 7, 12}));
}

TEST_F(AccessTest, ReplyFilesUndoDotStuffingAndLeaveNoName) {
    read_news_via_nntp = 1;
    script({"220 3 <id> article", "Subject: x", "", "..foo", ".", "after"});
    FILE *fp = open_art_fp("alt/test", 3);
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(read_all(fp), "Subject: x\n\n.foo\n");
    // Counted after the doubled dot is undone: 11 for the subject line, 1 for the blank line and 5
    // for ".foo" with its newline.
    EXPECT_EQ(last_article_size, 17);
    fclose(fp);
    EXPECT_EQ(commands, (std::vector<std::string>{"article 3"}));
    EXPECT_EQ(reply_files(), 0);
    EXPECT_EQ(replies.front(), "after");  // the reply ended at "."

    script({"423 no such article"});
    EXPECT_EQ(open_art_fp("alt/test", 4), nullptr);
    EXPECT_EQ(reply_files(), 0);
}

// The expected first codes are 217 for motd, 215 for the overview format, 224 for xover and 223
// for stat. Another code means null, or 0 from stat_article.
TEST_F(AccessTest, ServerListsNeedTheirCodes) {
    read_news_via_nntp = 1;
    script({"217 motd", "hello", "."});
    FILE *fp = open_motd_fp("20261220 000000");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(read_all(fp), "hello\n");
    fclose(fp);
    EXPECT_EQ(open_overview_fmt_fp(), nullptr);  // no xover: not asked
    fake_xover = 1;
    // Two replies are queued at once. The first call has to stop at its "." or the second would
    // not find 224 as its first line.
    script({"215 order", "Subject:", "Xref:full", ".", "224 data", "1\ta", "."});
    fp = open_overview_fmt_fp();
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(read_all(fp), "Subject:\nXref:full\n");
    fclose(fp);
    fp = open_xover_fp("alt/test", 1, 9);
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(read_all(fp), "1\ta\n");
    fclose(fp);
    fake_indexes = 1;
    script({"418 no index"});
    EXPECT_EQ(open_xindex_fp("alt.test", "/nonexistent"), nullptr);
    script({"223 3 <id>", "423 gone"});
    EXPECT_EQ(stat_article(3, "alt/test"), 1);
    EXPECT_EQ(stat_article(4, "alt/test"), 0);
    // The overview format request made while fake_xover was 0 leaves no trace here: list
    // overview.fmt appears once.
    EXPECT_EQ(commands, (std::vector<std::string>{"xmotd 20261220 000000", "list overview.fmt",
                                                  "xover 1-9", "xindex alt.test", "stat 3",
                                                  "stat 4"}));
}

// A failed head is followed by next, and the number in its reply is kept in next_available.
// Article 58 lies below 60, so it is refused without another command; the script is empty by then,
// and a command would find the connection lost.
TEST_F(AccessTest, ServerHeaderFailureLearnsTheNextArticle) {
    read_news_via_nntp = 1;
    script({"423 no such article", "223 60 <id> next"});
    EXPECT_EQ(open_art_header(57), nullptr);
    EXPECT_EQ(next_available, 60);
    EXPECT_EQ(open_art_header(58), nullptr);
    EXPECT_EQ(commands, (std::vector<std::string>{"head 57", "next"}));

    script({"221 60 <id> head", "From: a@b", "..dotted", "."});
    char *header = open_art_header(60);
    ASSERT_NE(header, nullptr);
    EXPECT_STREQ(header, "From: a@b\n.dotted\n");
}

TEST_F(AccessTest, ServerHeaderLongerThanTheBufferIsCut) {
    read_news_via_nntp = 1;
    replies.push_back("221 1 <id> head");
    // Each line has at least 112 characters, so HEADER_BUFFER_SIZE / 50 of them come to more than
    // twice the buffer.
    for (int i = 0; i < HEADER_BUFFER_SIZE / 50; i++)
        replies.push_back("X-Filler-" + std::to_string(i) + ": " + std::string(100, 'f'));
    // fake_read hands this out in pieces. None of them is a lone ".", so the reader must go on to
    // the real end of the reply.
    replies.push_back(std::string(3000, 'L'));  // one line longer than a reply line
    replies.push_back(".");
    replies.push_back("223 2 <id>");
    char *header = open_art_header(1);
    ASSERT_NE(header, nullptr);
    size_t length = strlen(header);
    EXPECT_LT(length, static_cast<size_t>(HEADER_BUFFER_SIZE));
    // The cut may fall up to 544 bytes short of the buffer's size, but it falls at a line end, as
    // the check for the final newline shows.
    EXPECT_GE(length, static_cast<size_t>(HEADER_BUFFER_SIZE - 32 - 512));
    EXPECT_EQ(header[length - 1], '\n');
    EXPECT_EQ(std::string(header).substr(0, 12), "X-Filler-0: ");
    // Everything up to "." was consumed: the next command reads its own reply.
    EXPECT_EQ(stat_article(2, "alt/test"), 1);
}

TEST_F(AccessTest, XuserTellsTheServerWhoReads) {
    read_news_via_nntp = 1;
    fake_xuser = 1;
    script({"200 ok", "211 1 1 1 alt.test"});
    log_user();
    EXPECT_EQ(commands, (std::vector<std::string>{"xuser jdoe (Jane Doe)"}));
    setup_base("alt.test", "alt/test");  // the reply to xuser was consumed
    // Had "200 ok" been left in the queue, setup_base would have taken it for the answer to group
    // and found no articles.
    EXPECT_EQ(listed(), (std::vector<int>{1}));
    // An ampersand in the comment field stands for the login name.
    snprintf(user_password.gecos, sizeof user_password.gecos, "& Smith,,");
    commands.clear();
    script({"200 ok"});
    log_user();
    // The login name gets a capital where it replaces the ampersand, while the login at the front
    // of the command stays as it is.
    EXPECT_EQ(commands, (std::vector<std::string>{"xuser jdoe (Jdoe Smith)"}));
    struct stat st;
    // When the server is told who reads, no local log is written; the file must not exist at all.
    EXPECT_NE(stat(usage_log_path, &st), 0);
}

// Server reading and xover are both switched on, so the group's type alone keeps these calls on
// the local files. No reply is scripted either.
TEST_F(AccessTest, MailGroupsAreNeverAskedOfTheServer) {
    read_news_via_nntp = 1;
    group_table[0].group_type = GROUP_MAIL;
    fake_xover = 1;
    write_file(group_dir() + "/5", "x");
    write_file(group_dir() + "/.overview", "5\tx\n");
    setup_base("alt.test", "alt/test");
    EXPECT_EQ(listed(), (std::vector<int>{5}));
    FILE *fp = open_xover_fp("alt/test", 5, 5);
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(read_all(fp), "5\tx\n");
    fclose(fp);
    EXPECT_EQ(stat_article(5, "alt/test"), 1);
    EXPECT_TRUE(commands.empty());
}

using AccessDeathTest = AccessTest;

// The script stops before the closing ".", so fake_read returns -1 in mid-article. EXPECT_EXIT
// runs the call in a child process, which leaves this one alive to clean up.
TEST_F(AccessDeathTest, LostConnectionInAReplyEndsTheProgram) {
    read_news_via_nntp = 1;
    script({"220 3 <id> article", "Subject: x"});
    EXPECT_EXIT(open_art_fp("alt/test", 3), testing::ExitedWithCode(1),
                "Connection to server broken");
}

}  // namespace
