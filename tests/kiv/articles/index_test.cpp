// Index file records and overview lines: the text written, the round
// trip, every truncation, and the messages for bad records.

#include "articles/index.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/runmode.h"
#include "core/settings.h"
#include "core/tables.h"
#include "sources/nntp.h"

namespace {

// Puts article records into the shared art_table, writes them out as index text, and reads such
// text back to compare every field, the count in top and the error code. One group, comp.lang.c,
// is entered once for the whole suite, while the article table, the string table, top and
// last_indexed are emptied before each test. written() and read_back() do both directions through
// in-memory streams, so the index tests need no files on disk. The last two tests fill the same
// table from news overview lines instead, the final one through a temporary overview directory.
class IndexTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        init_tables();
        group_count = 0;
        clear_group_hash();
        group_table[0].name = must_strdup("comp.lang.c");
        add_group_hash(0);
        group_count = 1;
    }
    void SetUp() override {
        clear_art_table();
        clear_string_table();
        top = 0;
        last_indexed = 0;
    }
    // The defaults stand for absent fields: a lines value of -1 is written as an empty line, and a
    // null name, part or patch as a line holding one space. Subject, sender, name and archive come
    // from the shared string table; xref, part and patch are copies of the record's own.
    static void add(int32_t number, const char *subject, const char *from, const char *name,
                    long date, const char *xref = nullptr, int lines = -1, const char *archive = nullptr,
                    const char *part = nullptr, const char *patch = nullptr) {
        article_rec &a = art_table[top++];
        reset_article(&a);
        a.number = number;
        // The writer leaves out a record whose link is ART_ABSENT, so a record that is to be
        // written needs another value here.
        a.thread_next = -1;
        a.subject = intern_string(subject);
        a.from = intern_string(from);
        a.realname = intern_string(name);
        a.date = date;
        a.xref = must_strdup(xref);
        a.lines = lines;
        a.archive = intern_string(archive);
        a.part = must_strdup(part);
        a.patch = must_strdup(patch);
    }
    static std::string written() {
        char *buf = nullptr;
        size_t len = 0;
        FILE *fp = open_memstream(&buf, &len);
        write_index_records(fp, 0);
        // The stream has to be closed before buf and len are used, because open_memstream sets
        // them on a flush or close. The buffer then belongs to the caller, hence the free below.
        fclose(fp);
        std::string text(buf, len);
        free(buf);
        return text;
    }
    // Returns -1 when the whole text was read, else the code of the step that failed. The tables
    // are emptied first, so top afterwards counts the records of this text alone.
    static int read_back(const std::string &text) {
        clear_art_table();
        top = 0;
        last_indexed = 0;
        FILE *fp = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
        int error = read_index_records(fp);
        fclose(fp);
        return error;
    }
};

TEST_F(IndexTest, RecordsReferToEarlierTexts) {
    add(3, "Pointers", "bob@example.net", "Bob", 100, "host comp.lang.c:3", 12);
    add(5, "Arrays", "amy@example.org", nullptr, 200);
    add(8, "Strings", "amy@example.org", "Amy", 300, nullptr, 4, "kit", "01", nullptr);
    add(9, "Strings", "bob@example.net", "bob@example.net", 400, nullptr, -1, "kit", "02", "p1");
    // The four keys are written in hexadecimal without leading zeros, in the order message-id,
    // first reference, grandparent, parent. The unset first reference comes out as 0.
    art_table[3].msgid_key = 0x9f;
    art_table[3].ref_keys[REF_GRANDPARENT] = 0xab;
    art_table[3].ref_keys[REF_PARENT] = ~0ULL;
    // The head is the group name, the record count and the highest article number, 9, although
    // last_indexed is still 0 here. A text met before is written as % and the position, from 0, of
    // a record that has it: %2 in article 9 is the subject of article 8, and also the archive,
    // each looked up in its own field. The name %3 points at the From of article 9 itself, which
    // is the same text.
    const std::string expected =
        "comp.lang.c\n4\n9\n"
        "3\n Pointers\n bob@example.net\n Bob\n100\n host comp.lang.c:3\n 12\n\n \n \n@0 0 0 0\n"
        "5\n Arrays\n amy@example.org\n \n200\n\n\n\n \n \n@0 0 0 0\n"
        "8\n Strings\n%1\n Amy\n300\n\n 4\n kit\n01\n \n@0 0 0 0\n"
        "9\n%2\n%0\n%3\n400\n\n\n%2\n02\np1\n@9f 0 ab ffffffffffffffff\n";
    EXPECT_EQ(written(), expected);
    ASSERT_EQ(read_back(expected), -1);
    ASSERT_EQ(top, 4);
    EXPECT_EQ(last_indexed, 9);
    EXPECT_STREQ(art_table[3].subject, "Strings");
    // Compares addresses, not letters: a reference must give the very string the earlier record
    // uses. The name and sender of article 9 are tested the same way below.
    EXPECT_EQ(art_table[3].subject, art_table[2].subject);
    EXPECT_STREQ(art_table[3].from, "bob@example.net");
    EXPECT_EQ(art_table[3].realname, art_table[3].from);
    EXPECT_EQ(art_table[1].realname, nullptr);
    EXPECT_STREQ(art_table[0].xref, "host comp.lang.c:3");
    EXPECT_EQ(art_table[0].lines, 12);
    EXPECT_EQ(art_table[1].lines, -1);
    EXPECT_STREQ(art_table[3].archive, "kit");
    EXPECT_STREQ(art_table[3].part, "02");
    EXPECT_STREQ(art_table[3].patch, "p1");
    EXPECT_EQ(art_table[0].part, nullptr);
    EXPECT_EQ(art_table[3].msgid_key, 0x9fu);
    EXPECT_EQ(art_table[3].ref_keys[REF_FIRST], 0u);
    EXPECT_EQ(art_table[3].ref_keys[REF_GRANDPARENT], 0xabu);
    EXPECT_EQ(art_table[3].ref_keys[REF_PARENT], ~0ULL);
    EXPECT_FALSE(index_without_references);
    // Writing what was read gives the same file again.
    for (int i = 0; i < top; ++i)
        art_table[i].thread_next = -1;
    EXPECT_EQ(written(), expected);
}

// A second file from the same strings refers only to records of its own,
// and numbers and keys of every length are written whole.
TEST_F(IndexTest, SecondWriteForgetsTheFirstsReferences) {
    add(1, "One", "a@b", nullptr, 1);
    add(2, "Two", "c@d", nullptr, 2);
    ASSERT_EQ(written(), "comp.lang.c\n2\n2\n"
                         "1\n One\n a@b\n \n1\n\n\n\n \n \n@0 0 0 0\n"
                         "2\n Two\n c@d\n \n2\n\n\n\n \n \n@0 0 0 0\n");
    art_table[1].subject = intern_string("Mid");
    art_table[1].from = intern_string("m@n");
    // The first write had "Two" and "c@d" in record 1, which now says "Mid" and "m@n". A position
    // remembered from that write would give %1 here and so name the wrong texts; both have to be
    // written in full.
    add(3, "Two", "c@d", nullptr, -1);
    art_table[2].msgid_key = 0x5;
    art_table[2].ref_keys[REF_FIRST] = 0x100;
    art_table[2].ref_keys[REF_GRANDPARENT] = 0x1000;
    art_table[2].ref_keys[REF_PARENT] = 0x123456789abcdefULL;
    EXPECT_EQ(written(), "comp.lang.c\n3\n3\n"
                         "1\n One\n a@b\n \n1\n\n\n\n \n \n@0 0 0 0\n"
                         "2\n Mid\n m@n\n \n2\n\n\n\n \n \n@0 0 0 0\n"
                         "3\n Two\n c@d\n \n-1\n\n\n\n \n \n@5 100 1000 123456789abcdef\n");
}

TEST_F(IndexTest, AbsentArticlesAreNotWritten) {
    add(1, "One", "a@b", nullptr, 1);
    add(2, "Two", "a@b", nullptr, 2);
    art_table[0].thread_next = ART_ABSENT;
    // The larger value must survive: 7 is written though the one record left is article 2. The
    // count falls to 1, and a@b is spelled out because the record that had it first is not in the
    // file.
    last_indexed = 7;
    EXPECT_EQ(written(), "comp.lang.c\n1\n7\n2\n Two\n a@b\n \n2\n\n\n\n \n \n@0 0 0 0\n");
}

// A file from before message-ids were kept reads whole and says so (the
// loader then indexes the group again); a file that has them must have
// them in every record, with four keys.
TEST_F(IndexTest, FilesWithoutMessageIdLines) {
    const std::string old_file = "g\n2\n5\n4\n One\n a@b\n \n1\n\n\n\n \n \n"
                                 "5\n Two\n%0\n \n2\n\n\n\n \n \n";
    EXPECT_EQ(read_back(old_file), -1);
    EXPECT_EQ(top, 2);
    EXPECT_TRUE(index_without_references);
    const std::string record = "4\n One\n a@b\n \n1\n\n\n\n \n \n";
    // The first record has its key line, so the second fails with code 20 when its own is missing,
    // has three or five keys, or is not hexadecimal. The failed record is not counted, which
    // leaves top at 1.
    for (const char *second : {"", "@1 2 3\n", "@1 2 3 4 5\n", "@x 0 0 0\n"}) {
        std::string text = "g\n2\n5\n" + record + "@1 0 0 0\n" + record + second;
        EXPECT_EQ(read_back(text), 20) << second;
        EXPECT_EQ(top, 1) << second;
    }
}

TEST_F(IndexTest, EveryTruncationIsAnError) {
    add(3, "Pointers", "bob@example.net", "Bob", 100, "host comp.lang.c:3", 12);
    add(8, "Strings", "amy@example.org", "Amy", 300, nullptr, 4, "kit", "01", nullptr);
    add(9, "Strings", "bob@example.net", nullptr, 400);
    const std::string whole = written();
    for (size_t len = 0; len < whole.size(); ++len) {
        std::string cut = whole.substr(0, len);
        // A cut inside the last line of a record can still parse when the
        // line's text itself is cut; only a missing line must be an error.
        int error = read_back(cut);
        // A cut right after a newline lacks at least one whole line. Even when just the last key
        // line is gone the read must fail, since the earlier records have theirs.
        bool last_line_complete = len == 0 || cut.back() == '\n';
        if (last_line_complete) {
            EXPECT_GE(error, 0) << "cut at " << len;
        }
        EXPECT_LE(top, 3);
    }
    EXPECT_EQ(read_back(whole), -1);
}

TEST_F(IndexTest, CorruptFilesGiveTheirCodes) {
    struct Case {
        const char *text;
        // Each row gets a little further than the one before, so the codes rise with the place in
        // the record. Subject, From, name and archive have three codes each: line missing,
        // reference to a record that is not there, and text with neither a leading space nor a %.
        // For the subject these are 3, 4 and 5.
        int error;
        // Complete records alone count, so a fault inside the first record leaves 0. A name of %0
        // is accepted in the first record, as its From is already read by then, whereas a subject
        // of %0 is not.
        int records;
    } cases[] = {
        {"", 0, 0},
        {"g\n", 0, 0},
        {"g\nx\n", 0, 0},
        {"g\n1\n", 1, 0},
        {"g\n1\n9\n", 2, 0},
        {"g\n1\n9\nx\n", 2, 0},
        {"g\n1\n9\n1\n", 3, 0},
        {"g\n1\n9\n1\n%0\n", 4, 0},
        {"g\n1\n9\n1\nx\n", 5, 0},
        {"g\n1\n9\n1\n s\n", 6, 0},
        {"g\n1\n9\n1\n s\n%3\n", 7, 0},
        {"g\n1\n9\n1\n s\nx\n", 8, 0},
        {"g\n1\n9\n1\n s\n a\n", 9, 0},
        {"g\n1\n9\n1\n s\n a\n%1\n", 10, 0},
        {"g\n1\n9\n1\n s\n a\nx\n", 11, 0},
        {"g\n1\n9\n1\n s\n a\n%0\n", 12, 0},
        {"g\n1\n9\n1\n s\n a\n%0\n5\n", 13, 0},
        {"g\n1\n9\n1\n s\n a\n%0\n5\n\n", 14, 0},
        {"g\n1\n9\n1\n s\n a\n%0\n5\n\n\n", 15, 0},
        {"g\n1\n9\n1\n s\n a\n%0\n5\n\n\n%2\n", 16, 0},
        {"g\n1\n9\n1\n s\n a\n%0\n5\n\n\nx\n", 17, 0},
        {"g\n1\n9\n1\n s\n a\n%0\n5\n\n\n\n", 18, 0},
        {"g\n1\n9\n1\n s\n a\n%0\n5\n\n\n\n \n", 19, 0},
        {"g\n1\n9\n1\n s\n a\n%0\n5\n\n\n\n \n \n", -1, 1},
        // Five records promised, three present: error 2 on article 3.
        {"g\n5\n9\n"
         "1\n s\n a\n \n5\n\n\n\n \n \n"
         "2\n%0\n%0\n \n5\n\n\n\n \n \n"
         "3\n%0\n%0\n \n5\n\n\n\n \n \n",
         2, 3},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(read_back(c.text), c.error) << c.text;
        EXPECT_EQ(top, c.records) << c.text;
    }
}

TEST_F(IndexTest, OverviewLines) {
    overview_has_full_xref = 1;
    char problem[1100] = "";
    // The parser gets a writable copy that is gone when the lambda returns, so the fields checked
    // afterwards cannot point into the line.
    auto parse = [&](const char *text) {
        std::string line = text;
        return parse_overview_line(line.data(), problem, sizeof problem);
    };
    // The reply prefixes are stripped, the sender is split into address and name, and the xref is
    // kept without its "Xref: " label.
    ASSERT_TRUE(parse(
        "17\tRe: Re: Pointers\tBob Keller <bob@example.net>\tMon, 14 Dec 2026 08:52:00 +0000"
        "\t<3@x>\t<1@x>\t467\t5\tXref: host comp.lang.c:17 misc.test:4"));
    ASSERT_EQ(top, 1);
    EXPECT_EQ(art_table[0].number, 17);
    EXPECT_STREQ(art_table[0].subject, "Pointers");
    EXPECT_STREQ(art_table[0].from, "bob@example.net");
    EXPECT_STREQ(art_table[0].realname, "Bob Keller");
    EXPECT_EQ(art_table[0].lines, 5);
    EXPECT_EQ(art_table[0].date, 1797238320);
    EXPECT_STREQ(art_table[0].xref, "host comp.lang.c:17 misc.test:4");
    EXPECT_EQ(last_indexed, 17);

    struct Bad {
        const char *line;
        const char *message;
    } bad[] = {
        {"18", "Bad overview record '18'\n"},
        {"18\tSubj", "Bad overview record (Subject) 'Subj'\n"},
        {"18\tSubj\ta@b", "Bad overview record (From) 'a@b'\n"},
        {"18\tSubj\ta@b\tdate", "Bad overview record (Date) 'date'\n"},
        {"18\tSubj\ta@b\tdate\t<m@x>", "Bad overview record (Msg-id) '<m@x>'\n"},
        {"18\tSubj\ta@b\tdate\t<m@x>\t", "Bad overview record (References) ''\n"},
        {"18\tSubj\ta@b\tdate\t<m@x>\t\t12", "Bad overview record (Bytes) '12'\n"},
        {"18\tSubj\ta@b\tdate\t<m@x>\t\t12\t", "Bad overview record (Lines) ''\n"},
    };
    // The message names the field at which the line ran out. The word "date" is no date, yet the
    // row after it gets as far as the Msg-id, so an unreadable date does not refuse a line. Empty
    // References pass too once a tab follows them.
    for (const Bad &b : bad) {
        EXPECT_FALSE(parse(b.line)) << b.line;
        EXPECT_EQ(std::string(problem) + "\n", b.message);
    }
    EXPECT_EQ(top, 1);

    // Long fields: References of any length pass, a Subject is cut at
    // 1,023 bytes and never inside a UTF-8 character.
    std::string refs;
    for (int i = 0; i < 1000; i++)
        refs += "<ref" + std::to_string(i) + "@example.net> ";
    // The two bytes of the é are the 1,023rd and 1,024th. A plain cut at 1,023 would keep half of
    // it, so the subject must end after the 1,022 letters.
    std::string subject = std::string(1022, 's') + "\xc3\xa9" + std::string(200, 't');
    ASSERT_TRUE(parse(("19\t" + subject + "\ta@b\tMon, 14 Dec 2026 08:52:00 +0000\t<m@x>\t" + refs +
                       "\t12\t3").c_str()));
    ASSERT_EQ(top, 2);
    EXPECT_EQ(std::string(art_table[1].subject), std::string(1022, 's'));
    EXPECT_EQ(art_table[1].lines, 3);
    // SetUp does not reset this setting, so it is put back here for the tests that follow.
    overview_has_full_xref = 0;
}

TEST_F(IndexTest, BadOverviewRecordsGiveOneMessage) {
    char dir[] = "/tmp/kiv_overview_testXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string group_dir = std::string(dir) + "/comp/lang/c";
    ASSERT_EQ(system(("mkdir -p " + group_dir).c_str()), 0);
    FILE *fp = fopen((group_dir + "/.overview").c_str(), "w");
    ASSERT_NE(fp, nullptr);
    // Articles 5, 7 and 8 are cut short. The first of them gives the message, and the other two
    // appear just as the "2 more" at its end.
    fputs("5\tSubj\n"
          "6\tGood\ta@b\tMon, 14 Dec 2026 08:52:00 +0000\t<m@x>\t\t12\t3\n"
          "7\n"
          "3\tEarlier\ta@b\tMon, 14 Dec 2026 08:52:00 +0000\t<n@x>\t\t12\t3\n"
          "8\tSubj\ta@b\n",
          fp);
    fclose(fp);
    snprintf(overview_root, sizeof overview_root, "%s", dir);
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_xover_file(0, 1, 10), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Bad overview record (Subject) 'Subj' (and 2 more bad overview records)\n");
    // The good records, in ascending order whatever the file's order.
    ASSERT_EQ(top, 2);
    EXPECT_EQ(art_table[0].number, 3);
    EXPECT_EQ(art_table[1].number, 6);
    EXPECT_EQ(system((std::string("rm -rf ") + dir).c_str()), 0);
}

}  // namespace
