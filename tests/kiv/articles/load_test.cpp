// Header parsing and loading a group from a local spool.

#include "articles/load.h"
#include "articles/refs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "articles/date.h"
#include "articles/index.h"
#include "articles/threading.h"
#include "core/settings.h"
#include "core/runmode.h"
#include "core/tables.h"
#include "core/options.h"

namespace {

// Parses header texts into a single article record, then loads whole groups from a spool built in
// a temporary directory. HeaderTest owns the record and the text buffer, and a test that parses
// more than once calls fresh() in between, because the record keeps allocated strings. LoadTest
// builds on it: it points the global settings at its own directories and enters one group,
// alt.test. Its tests write article files first, call load_group, and then read the result from
// art_table, top, thread_base and top_base.
constexpr time_t BASE = 792583872;  // Sun, 12 Feb 1995 10:11:12 GMT

void write_file(const std::string &path, const std::string &text) {
    // The stream is closed when the function returns, so the text is in the file before a load
    // looks for it.
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Makes the given keys the standard input of the process. They are written before anyone reads,
// which works because a few bytes fit into the pipe.
void put_stdin(const std::string &bytes) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // With the write end closed, a read past the last key finds the end of input instead of
    // waiting for ever.
    close(fds[1]);
    dup2(fds[0], 0);
    close(fds[0]);
}

class HeaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The flag belongs to the function, so the tables are set up once per process, also when
        // LoadTest calls this SetUp.
        static bool tables_ready = false;
        if (!tables_ready) {
            init_tables();
            tables_ready = true;
        }
        // Fixes the local time zone, so that no date result depends on the machine the test runs
        // on.
        setenv("TZ", "UTC0", 1);
        tzset();
        // Sets the pointers to null, so the first fresh() has nothing wrong to free.
        article = article_rec{};
        article.number = 1;
        article.thread_next = -1;
        reset_article(&article);
    }
    void TearDown() override { fresh(); }
    // Frees what the last parse kept and readies the record again.
    void fresh() {
        // These three strings belong to the record. Subject, sender and archive are not freed
        // because they come from the shared string table. The reset has to follow the frees:
        // TearDown calls fresh() again after a test that ended with it, and old pointers would
        // then be freed twice.
        free(article.xref);
        free(article.part);
        free(article.patch);
        reset_article(&article);
    }
    // The text is copied into a member because the parser wants a writable buffer. This form
    // passes no length, so a text with a NUL inside has to go to the three-argument parse_header
    // directly.
    int parse(const std::string &text) {
        buffer = text;
        return parse_header(buffer.data(), &article);
    }
    std::string buffer;
    article_rec article;
};

// The least a header needs to be accepted. Both lines end in a newline, so tests can put more
// header lines before or after them.
const char *const FROM_DATE = "From: a@b\nDate: Sun, 12 Feb 1995 10:11:12 GMT\n";

TEST_F(HeaderTest, FieldsOfAFullHeader) {
    ASSERT_EQ(parse("Path: x!y\nFrom: Joe Bloggs <jb@x.org>\nSubject: Re: Re: Help\n"
                    "Date: Sun, 12 Feb 1995 10:11:12 GMT\nXref: host alt.test:5 alt.b:7\n"
                    "Lines: 42\nMessage-ID: <1@x>\n"),
              1);
    EXPECT_STREQ(article.from, "jb@x.org");
    EXPECT_STREQ(article.realname, "Joe Bloggs");
    // Equal texts from the string table share one address, so this pointer comparison also shows
    // that the subject was interned without its reply prefixes.
    EXPECT_EQ(article.subject, intern_string("Help"));
    EXPECT_EQ(article.date, BASE);
    EXPECT_STREQ(article.xref, "host alt.test:5 alt.b:7");
    EXPECT_EQ(article.lines, 42);
    EXPECT_EQ(article.archive, nullptr);
}

TEST_F(HeaderTest, DefaultsAndRequiredHeaders) {
    ASSERT_EQ(parse(FROM_DATE), 1);
    EXPECT_EQ(article.subject, intern_string("<No subject>"));
    EXPECT_EQ(article.lines, -1);
    EXPECT_EQ(article.realname, nullptr);

    fresh();
    EXPECT_EQ(parse("From: a@b\nSubject: no date\nXref: h g:1\nLines: 3\n"), 0);
    EXPECT_EQ(article.xref, nullptr);  // nothing is kept of a rejected header
    fresh();
    EXPECT_EQ(parse("Subject: x\nDate: Sun, 12 Feb 1995 10:11:12 GMT\n"), 0);
    fresh();
    EXPECT_EQ(parse(""), 0);
    fresh();
    // To stands in for From; a Date that is no date is still a Date.
    ASSERT_EQ(parse("To: someone@x\nDate: whenever\n"), 1);
    EXPECT_STREQ(article.from, "someone@x");
    EXPECT_EQ(article.date, -1);
}

TEST_F(HeaderTest, HeaderNamesNeedColonAndSpace) {
    // "Subject:Help" and "Lines:7" have no blank after the colon, and "subject" is in lower case,
    // so all three lines are passed over and the defaults stay.
    ASSERT_EQ(parse(std::string(FROM_DATE) + "Subject:Help\nsubject: lower\nLines:7\n"), 1);
    EXPECT_EQ(article.subject, intern_string("<No subject>"));
    EXPECT_EQ(article.lines, -1);
    char value[16];
    EXPECT_EQ(header_value("Subject:   spaced", "Subject", value, sizeof value), 1);
    EXPECT_STREQ(value, "spaced");
    EXPECT_EQ(header_value("Subjects: x", "Subject", value, sizeof value), 0);
    // A size of 8 leaves room for seven characters and the closing NUL. The result is still 1: it
    // says that the header was found, not that it fitted, just as an empty value below counts as
    // found.
    EXPECT_EQ(header_value("Subject: a rather long value", "Subject", value, 8), 1);
    EXPECT_STREQ(value, "a rathe");
    EXPECT_EQ(header_value("Subject: ", "Subject", value, sizeof value), 1);
    EXPECT_STREQ(value, "");
}

// Subject and From folded over several lines read whole, as unfolding
// gives them: encoded words split by the fold join again; a fold after
// other fields belongs to the field above it only.
TEST_F(HeaderTest, FoldedSubjectAndFrom) {
    // The fold between two encoded words vanishes, so the blank before "aus" comes from the
    // underscore inside the second word. In the From line, the fold becomes the blank in "A long
    // name".
    ASSERT_EQ(parse("Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\n =?UTF-8?Q?_aus_K=C3=B6ln?=\n"
                    "From: \"A long\n name\" <a@b>\nDate: Sun, 12 Feb 1995 10:11:12 GMT\n"
                    "Lines: 3\n folded lines value\n"),
              1);
    EXPECT_STREQ(article.subject, "Grüße aus Köln");
    EXPECT_STREQ(article.from, "a@b");
    EXPECT_STREQ(article.realname, "A long name");
    EXPECT_EQ(article.lines, 3);

    fresh();
    ASSERT_EQ(parse(std::string(FROM_DATE) + "Subject: a plain\n\tfolded subject\n"), 1);
    EXPECT_STREQ(article.subject, "a plain folded subject");

    // A fold never makes the value longer than one header value.
    fresh();
    std::string longer = std::string(FROM_DATE) + "Subject: x";
    // Unfolded, this subject would have 6,101 characters: the x and a hundred times a blank with
    // 60 letters.
    for (int i = 0; i < 100; i++)
        longer += "\n " + std::string(60, 'y');
    ASSERT_EQ(parse(longer + "\n"), 1);
    EXPECT_LT(strlen(article.subject), static_cast<size_t>(HEADER_VALUE_SIZE));
}

// References folded over many lines (which are no header lines of their
// own), the Message-ID, and In-Reply-To when there is no References.
TEST_F(HeaderTest, MessageIdsAndReferences) {
    set_option_defaults("/home/u");   // the reply prefixes
    auto key = [](const char *id) { return message_id_key(id, strlen(id)); };
    std::string folded = "References: <a@x>\n";
    // Of the 41 references three are kept: the first, <a@x>, and the last two, <f38@x> and
    // <f39@x>. The Message-ID comes after 41 physical lines and is still found, so folded lines do
    // not use up the 25-line limit tested further down.
    for (int i = 0; i < 40; i++)
        folded += "\t<f" + std::to_string(i) + "@x>\n";
    ASSERT_EQ(parse(folded + "Message-ID: <me@x>\n" + FROM_DATE + "Subject: AW: Help\n"), 1);
    EXPECT_EQ(article.msgid_key, key("<me@x>"));
    EXPECT_EQ(article.ref_keys[REF_FIRST], key("<a@x>"));
    EXPECT_EQ(article.ref_keys[REF_GRANDPARENT], key("<f38@x>"));
    EXPECT_EQ(article.ref_keys[REF_PARENT], key("<f39@x>"));
    EXPECT_STREQ(article.subject, "Help");

    fresh();
    // The words before the angle bracket are skipped, and the id becomes the parent.
    ASSERT_EQ(parse(std::string(FROM_DATE) + "In-Reply-To: note of today <p@x>\n"), 1);
    EXPECT_EQ(article.ref_keys[REF_PARENT], key("<p@x>"));
    fresh();
    // References wins although In-Reply-To stands above it, so the choice cannot be made while the
    // lines are still being read in order.
    ASSERT_EQ(parse(std::string(FROM_DATE) +
                    "In-Reply-To: <p@x>\nReferences: <r@x>\nMessage-Id: <lower@x>\n"), 1);
    EXPECT_EQ(article.ref_keys[REF_PARENT], key("<r@x>"));
    EXPECT_EQ(article.msgid_key, key("<lower@x>"));
}

TEST_F(HeaderTest, FirstOccurrenceWins) {
    ASSERT_EQ(parse("From: first@x\nSubject: one\nFrom: second@x\nSubject: two\n"
                    "Date: Sun, 12 Feb 1995 10:11:12 GMT\nDate: 1 Jan 2000 00:00 GMT\n"
                    "Xref: a b:1\nxref: c d:2\nLines: 1\nLines: 2\n"),
              1);
    EXPECT_STREQ(article.from, "first@x");
    EXPECT_STREQ(article.subject, "one");
    EXPECT_EQ(article.date, BASE);
    EXPECT_STREQ(article.xref, "a b:1");
    EXPECT_EQ(article.lines, 1);
}

TEST_F(HeaderTest, ArchiveNames) {
    ASSERT_EQ(parse(std::string(FROM_DATE) + "Archive-name: foo/part03\nSubject: late\n"), 1);
    EXPECT_STREQ(article.archive, "foo");
    // The part number stays text and keeps its leading zero.
    EXPECT_STREQ(article.part, "03");
    EXPECT_EQ(article.patch, nullptr);
    // The scan ends at the archive name: the Subject after it is not seen.
    EXPECT_EQ(article.subject, intern_string("<No subject>"));

    fresh();
    ASSERT_EQ(parse(std::string(FROM_DATE) + "Archive-Name: bar/Patch7\n"), 1);
    EXPECT_STREQ(article.archive, "bar");
    EXPECT_STREQ(article.patch, "7");

    // Before the Date, the archive name ends the scan too early.
    fresh();
    EXPECT_EQ(parse("From: a@b\nArchive-name: foo/part01\nDate: Sun, 12 Feb 1995 10:11:12 GMT\n"),
              0);
    EXPECT_EQ(article.part, nullptr);
    // Without a slash, or with neither part nor patch, nothing is taken.
    fresh();
    // The first Archive-name has no slash, and the usable second one is not taken in its place.
    // Nor does such a line end the scan, for the From and Date below it are still found.
    ASSERT_EQ(parse("Archive-name: foo\nArchive-name: x/part1\n" + std::string(FROM_DATE)), 1);
    EXPECT_EQ(article.archive, nullptr);
    fresh();
    ASSERT_EQ(parse("Archive-name: foo/volume1\n" + std::string(FROM_DATE)), 1);
    EXPECT_EQ(article.archive, nullptr);
}

TEST_F(HeaderTest, LineLimitRisesWithReceived) {
    std::string filler;
    for (int i = 0; i < 24; i++)
        filler += "X-Filler: " + std::to_string(i) + "\n";
    // From on line 1, filler on lines 2-25, Date on line 26: not seen.
    EXPECT_EQ(parse("From: a@b\n" + filler + "Date: Sun, 12 Feb 1995 10:11:12 GMT\n"), 0);
    fresh();
    // Date on line 25 is still seen.
    filler.erase(0, filler.find('\n') + 1);
    EXPECT_EQ(parse("From: a@b\n" + filler + "Date: Sun, 12 Feb 1995 10:11:12 GMT\n"), 1);
    fresh();
    std::string more;
    for (int i = 0; i < 45; i++)
        more += "X-Filler: " + std::to_string(i) + "\n";
    // With a Received line, up to line 50.
    EXPECT_EQ(parse("Received: by x\nFrom: a@b\n" + more.substr(0, more.size()) +
                    "Date: Sun, 12 Feb 1995 10:11:12 GMT\n"),
              1);
    fresh();
    EXPECT_EQ(parse("Received: by x\nFrom: a@b\n" + more + "X: 1\nX: 2\nX: 3\n" +
                    "Date: Sun, 12 Feb 1995 10:11:12 GMT\n"),
              0);
}

TEST_F(HeaderTest, HostileText) {
    // Control characters are blanks, CR LF ends lines, the body is not header.
    ASSERT_EQ(parse("From: a@b\r\nSubject: Re: tab\there\x01\r\n"
                    "Date: Sun, 12 Feb 1995 10:11:12 GMT\r\n\r\nLines: 9\n"),
              1);
    // The last blank is the \x01 turned into a space: blanks at the end of a value stay, while
    // those at its start are dropped.
    EXPECT_STREQ(article.subject, "tab here ");
    EXPECT_EQ(article.date, BASE);
    EXPECT_EQ(article.lines, -1);
    fresh();
    EXPECT_EQ(parse("From: a@b\nSubject: x\n\nDate: Sun, 12 Feb 1995 10:11:12 GMT\n"), 0);
    fresh();
    // A value longer than the value buffer is cut to it.
    ASSERT_EQ(parse(std::string(FROM_DATE) + "Subject: " + std::string(5000, 's') + "\n"), 1);
    EXPECT_EQ(strlen(article.subject), static_cast<size_t>(HEADER_VALUE_SIZE - 1));
    fresh();
    // Huge numbers stay in range; a header without any newline still parses.
    ASSERT_EQ(parse("From: a@b\nLines: 99999999999999999999\nDate: 1 Jan 2000 00:00 GMT"), 1);
    EXPECT_EQ(article.lines, 2147483647);
}

TEST_F(HeaderTest, ControlCharactersAtEveryOffset) {
    // The scan goes eight bytes at a time: a control character, a CR LF and
    // a NUL (within the length given) each count wherever they fall.
    const std::string date = "Date: Sun, 12 Feb 1995 10:11:12 GMT";
    // Twenty paddings move the character through all eight positions of a word at least twice, on
    // both sides of a word boundary.
    for (size_t pad = 0; pad < 20; ++pad) {
        std::string x(pad, 'x');
        fresh();
        ASSERT_EQ(parse("Subject: " + x + "\x1f" "y\r\nFrom: a@b\r\n" + date + "\r\n\r\nLines: 9\n"), 1) << pad;
        EXPECT_STREQ(article.subject, pad ? (x + " y").c_str() : "y") << pad;  // leading blanks go
        EXPECT_EQ(article.date, BASE) << pad;
        EXPECT_EQ(article.lines, -1) << pad;
        fresh();
        // A NUL ends the header even though the length reaches beyond it: "cd" and the Lines field
        // are not seen. With no padding the subject is empty text, not "<No subject>", because the
        // header itself was there.
        buffer = "From: a@b\n" + date + "\nSubject: " + x + std::string(1, '\0') + "cd\nLines: 5\n";
        ASSERT_EQ(parse_header(buffer.data(), buffer.size(), &article), 1) << pad;
        EXPECT_STREQ(article.subject, x.c_str()) << pad;
        EXPECT_EQ(article.lines, -1) << pad;
    }
}

TEST_F(HeaderTest, RandomHeadersNeverCrash) {
    const char *const pieces[] = {"From: ", "Subject: ", "Date: ", "Xref: ", "Lines: ",
                                  "Archive-name: ", "Received: ", "To: ", "a@b", "<x@y>",
                                  "(Name)", "Re: ", "/part", "/patch", "\n", "\r\n", "\t",
                                  "\x01", "\xff", "12 Feb 1995", "10:11 GMT", "99999", " ", "/"};
    // The fixed seed gives the same 5,000 texts in every run, so a failure can be repeated.
    std::mt19937 random(5);
    for (int round = 0; round < 5000; round++) {
        std::string text;
        int count = static_cast<int>(random() % 40);
        for (int i = 0; i < count; i++)
            text += pieces[random() % (sizeof pieces / sizeof pieces[0])];
        int result = parse(text);
        EXPECT_TRUE(result == 0 || result == 1);
        // An accepted header must have a subject, if need be the default one, since later code can
        // then use it without a null check.
        EXPECT_TRUE(result == 0 || article.subject != nullptr);
        // Without this, every round would leak the strings kept by the round before.
        fresh();
    }
}

// A local spool holding one group, loaded through the real layers.
class LoadTest : public HeaderTest {
protected:
    void SetUp() override {
        // The base part comes first because the group hash and the record need the tables it sets
        // up.
        HeaderTest::SetUp();
        char dir_template[] = "/tmp/kiv_load_testXXXXXX";
        ASSERT_NE(mkdtemp(dir_template), nullptr);
        dir = dir_template;
        mkdir((dir + "/alt").c_str(), 0755);
        mkdir((dir + "/alt/test").c_str(), 0755);
        mkdir((dir + "/index").c_str(), 0755);
        snprintf(spool_dir, sizeof spool_dir, "%s", dir.c_str());
        snprintf(overview_root, sizeof overview_root, "%s", dir.c_str());
        snprintf(index_dir, sizeof index_dir, "%s/index", dir.c_str());
        snprintf(newsrc_path, sizeof newsrc_path, "%s/newsrc", dir.c_str());
        same_ids = 1;
        // Static, because group_table keeps the pointer after SetUp has returned.
        static char name[] = "alt.test";
        group_table[0] = group_rec{};
        group_table[0].name = name;
        // The group refers to the spool_dir array itself, so a test that writes another path into
        // the array moves the group along with it.
        group_table[0].spool_root = spool_dir;
        group_table[0].group_type = GROUP_NEWS;
        group_table[0].attribute.thread_arts = 1;
        group_table[0].hash_next = -1;
        clear_group_hash();
        group_count = 1;
        add_group_hash(0);
        selection_list[0] = 0;
        selection_count = 1;
        current_group = 0;
        read_news_via_nntp = 0;
        // In batch mode a load asks nothing. The test that answers prompts turns this off for
        // itself.
        batch_mode = 1;
        plain_output = 1;
        verbose = 0;
        purge_index = 0;
        kill_level = 1;
        thread_articles = true;
        // Remembers the working directory, so that TearDown can go back there wherever a load has
        // left the process.
        old_dir = open(".", O_RDONLY);
    }
    // The order matters: leave the temporary tree before deleting it, then empty the tables, and
    // let the base class free its record last.
    void TearDown() override {
        if (old_dir >= 0) {
            EXPECT_EQ(fchdir(old_dir), 0);
            close(old_dir);
        }
        std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(command.c_str()), 0);
        clear_art_table();
        top = 0;
        group_count = -1;
        selection_count = 0;
        HeaderTest::TearDown();
    }
    void article_file(int number, const std::string &text) {
        write_file(dir + "/alt/test/" + std::to_string(number), text);
    }
    // Looks an article up by number and gives null when it was not loaded. The pointer leads into
    // art_table, so it is good until the next load.
    const article_rec *loaded(int number) {
        int i = top > 0 ? find_article(number) : -1;
        return i >= 0 ? &art_table[i] : nullptr;
    }
    std::string dir;
    int old_dir = -1;
};

TEST_F(LoadTest, BrokenArticlesLoadWithTheirFields) {
    const std::string date = "Date: Sun, 12 Feb 1995 10:11:12 GMT\n";
    article_file(1, "From: Joe <jb@x>\nSubject: Hello\n" + date + "Lines: 3\n\nbody\n");
    article_file(2, "From: a@b\nSubject: no date\n\nDate: in the body\n");
    article_file(3, "From: c@d\n" + date);
    article_file(4, "From: first@x\nFrom: second@x\nSubject: one\nSubject: two\n" + date);
    article_file(5, "From: e@f\n" + date + "Subject: " + std::string(6000, 'L') + "\n");
    article_file(6, "From: g@h\r\nSubject: Re: Hello\r\n" + date + "\r\nbody\r\n");
    // The explicit length of 26 keeps what follows the NUL; made from the bare literal, the string
    // would stop after "Hel".
    article_file(7, std::string("From: i@j\nSubject: Hel\0lo\n", 26) + date);
    article_file(8, "");
    article_file(10, "From: k@l\n" + date + "Archive-name: foo/part03\n");
    // Its name is no number, so it must not turn up among the articles.
    write_file(dir + "/alt/test/.overview-not", "junk");

    ASSERT_EQ(load_group("alt.test", "alt/test"), 1);
    std::vector<int> numbers;
    for (int i = 0; i < top; i++)
        numbers.push_back(art_table[i].number);
    // Article 2 has its Date below the blank line, in the body, and 8 is an empty file. Both are
    // left out without stopping the load, and 9 was never written.
    EXPECT_EQ(numbers, (std::vector<int>{1, 3, 4, 5, 6, 7, 10}));
    EXPECT_EQ(loaded(2), nullptr);
    EXPECT_STREQ(loaded(1)->realname, "Joe");
    EXPECT_EQ(loaded(1)->lines, 3);
    EXPECT_EQ(loaded(3)->subject, intern_string("<No subject>"));
    EXPECT_STREQ(loaded(4)->from, "first@x");
    EXPECT_STREQ(loaded(4)->subject, "one");
    EXPECT_GT(strlen(loaded(5)->subject), 1900u);
    EXPECT_EQ(loaded(6)->subject, loaded(1)->subject);  // CR LF article threads with 1
    // In an article file the NUL becomes a blank and the subject goes on, unlike in the direct
    // parse above, where it ends the header.
    EXPECT_STREQ(loaded(7)->subject, "Hel lo");
    EXPECT_STREQ(loaded(10)->archive, "foo");
    EXPECT_EQ(last_indexed, 10);
    for (int i = 0; i < top; i++)
        EXPECT_EQ(art_table[i].date, BASE) << art_table[i].number;

    // Thread roots: 1 with 6 (its CR LF copy), the rest by subject.
    std::vector<std::vector<int>> threads;
    // thread_base holds the table index of each thread's first article, and thread_next leads from
    // there to the next one until it is negative.
    for (int t = 0; t < top_base; t++) {
        std::vector<int> chain;
        for (int i = thread_base[t]; i >= 0; i = art_table[i].thread_next)
            chain.push_back(art_table[i].number);
        threads.push_back(chain);
    }
    // 3 and 10 share the subject "<No subject>".
    EXPECT_EQ(threads, (std::vector<std::vector<int>>{{1, 6}, {3, 10}, {4}, {5}, {7}}));
}

TEST_F(LoadTest, UnknownGroupAndEmptyGroup) {
    // An unknown group also gives 1. The value 0 is for a load that the user broke off, as in the
    // next test.
    EXPECT_EQ(load_group("alt.nothere", "alt/nothere"), 1);
    ASSERT_EQ(load_group("alt.test", "alt/test"), 1);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(top_base, 0);
    EXPECT_EQ(any_article_absent(), 0);
}

TEST_F(LoadTest, IndexingCanBeAbandonedOrContinued) {
    const std::string header = "From: a@b\nSubject: s\nDate: Sun, 12 Feb 1995 10:11:12 GMT\n";
    // Keys are looked at on every tenth article, so 25 files give two such points, at 10 and at
    // 20.
    for (int n = 1; n <= 25; n++)
        article_file(n, header);
    batch_mode = 0;
    testing::internal::CaptureStdout();
    put_stdin("qn");  // q at the tenth article, then "no": go on
    int result = load_group("alt.test", "alt/test");
    std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(top, 25);
    EXPECT_NE(shown.find("Do you want to abort indexing group? (y/n): "), std::string::npos);
    // The nine backspaces step back over the counter "  10/25  ", which is nine characters wide.
    // Seeing 20/25 proves that indexing went on after the "n".
    EXPECT_NE(shown.find("\b\b\b\b\b\b\b\b\b  20/25  "), std::string::npos);

    // Without the index file every article is new again; this time the
    // user leaves, and what was indexed so far stays loaded.
    std::string command = "rm -f '" + dir + "'/index/*";
    ASSERT_EQ(system(command.c_str()), 0);
    testing::internal::CaptureStdout();
    // The q is again read at the tenth article, but now the answer is yes, so the result is 0 and
    // ten articles remain.
    put_stdin("qy");
    result = load_group("alt.test", "alt/test");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(top, 10);
}

// A group made by the spool generator: threads whose replies carry "Re: ",
// a root that itself starts with "Re: ", a subject differing only in case,
// and dates that do not follow the article numbers.
const char *const GENERATED_GROUP = R"(
group alt.test y Test group
date 2026-12-01 08:00
thread Pointer arithmetic | alice bob carol>0 alice>2
date 2026-11-20 10:00
article zebra crossing | dave
thread Apple pie | carol alice
date 2026-11-25 10:00
article pointer ARITHMETIC | bob
thread Re: Apple pie | eve
)";

// Articles 1 to 4 are the pointer thread, 5 the zebra, 6 and 7 Apple pie, 8 the subject in other
// case, and 9 the "Re: Apple pie" root. Article 9 joins 6 and 7 in every order because its prefix
// is dropped, while 8 stays alone because threads respect case.
TEST_F(LoadTest, GeneratedGroupInEverySortOrder) {
    using chains = std::vector<std::vector<int>>;
    const struct {
        int sort_type;
        // Equal keys fall back to the date, oldest first, in both directions. Alice's articles
        // come as 7, 1, 4 whether senders ascend or descend, because 7 is from November. Sorting
        // ignores case, so 8 and 1 tie on subject and the older 8 goes first both times.
        std::vector<int> order;
        // Threads are listed by whichever member comes first in the sorted table, and the chain
        // inside follows the same order. Sorted by sender ascending, 7 leads, so its thread is {7,
        // 6, 9}.
        chains threads;
    } cases[] = {
        {SORT_BY_NUMBER, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {{1, 2, 3, 4}, {5}, {6, 7, 9}, {8}}},
        {SORT_BY_SUBJECT_DESCEND, {5, 8, 1, 2, 3, 4, 6, 7, 9}, {{5}, {8}, {1, 2, 3, 4}, {6, 7, 9}}},
        {SORT_BY_SUBJECT_ASCEND, {6, 7, 9, 8, 1, 2, 3, 4, 5}, {{6, 7, 9}, {8}, {1, 2, 3, 4}, {5}}},
        {SORT_BY_FROM_DESCEND, {9, 5, 6, 3, 8, 2, 7, 1, 4}, {{9, 6, 7}, {5}, {3, 2, 1, 4}, {8}}},
        {SORT_BY_FROM_ASCEND, {7, 1, 4, 8, 2, 6, 3, 5, 9}, {{7, 6, 9}, {1, 4, 2, 3}, {8}, {5}}},
        {SORT_BY_DATE_DESCEND, {4, 3, 2, 1, 9, 8, 7, 6, 5}, {{4, 3, 2, 1}, {9, 7, 6}, {8}, {5}}},
        {SORT_BY_DATE_ASCEND, {5, 6, 7, 8, 9, 1, 2, 3, 4}, {{5}, {6, 7, 9}, {8}, {1, 2, 3, 4}}},
    };
    // Once from the article files, once from the overview data.
    for (const char *overview : {"overview no\n", ""}) {
        std::string description = dir + "/description";
        write_file(description, std::string(overview) + GENERATED_GROUP);
        std::string command = std::string("/usr/bin/python3 " TEST_SOURCE_DIR "/../scripts/mkspool.py '") +
                              description + "' '" + dir + "/gen'";
        ASSERT_EQ(system(command.c_str()), 0);
        // This also redirects the group, whose spool_root is this array.
        snprintf(spool_dir, sizeof spool_dir, "%s/gen/spool", dir.c_str());
        snprintf(overview_root, sizeof overview_root, "%s", spool_dir);
        std::string rm_index = "rm -f '" + dir + "'/index/*";
        // An index left from the first round would let the second one load without reading the
        // overview data it is meant to test.
        ASSERT_EQ(system(rm_index.c_str()), 0);
        for (const auto &c : cases) {
            group_table[0].attribute.sort_art_type = c.sort_type;
            ASSERT_EQ(load_group("alt.test", "alt/test"), 1);
            std::vector<int> order;
            for (int i = 0; i < top; i++)
                order.push_back(art_table[i].number);
            chains threads;
            for (int t = 0; t < top_base; t++) {
                std::vector<int> chain;
                for (int i = thread_base[t]; i >= 0; i = art_table[i].thread_next)
                    chain.push_back(art_table[i].number);
                threads.push_back(chain);
            }
            EXPECT_EQ(order, c.order) << "sort type " << c.sort_type << overview;
            EXPECT_EQ(threads, c.threads) << "sort type " << c.sort_type << overview;
            // A batch walk's load: the same order, every article present
            // and standing alone.
            load_links_threads = false;
            ASSERT_EQ(load_group("alt.test", "alt/test"), 1);
            // Put back straight after the load, so that the next sort type gets its threads again.
            load_links_threads = true;
            std::vector<int> batch_order;
            for (int i = 0; i < top; i++) {
                batch_order.push_back(art_table[i].number);
                EXPECT_EQ(art_table[i].thread_next, -1) << art_table[i].number;
            }
            EXPECT_EQ(batch_order, c.order) << "batch, sort type " << c.sort_type << overview;
        }
    }
}

}  // namespace
