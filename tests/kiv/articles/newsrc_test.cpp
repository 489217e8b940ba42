// Newsrc reading, the bitmaps, and every rewrite of the file.

#include "articles/newsrc.h"
#include "articles/newsrc_file.h"
#include "articles/ranges.h"

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <set>
#include <vector>

#include "kiv/articles/newsrc_fixture.h"

using namespace std::string_literals;

namespace {

// Adds ways to look at and fill the shared tables that the newsrc code works on: group_table,
// art_table and selection_list. Most tests load an active file, write a newsrc, call one operation
// and compare the whole file afterwards, so that a line changed by accident is noticed too.
class Newsrc : public NewsHome {
  protected:
    // The read numbers of a group's bitmap within its active range.
    static std::set<int> read_numbers(int g) {
        std::set<int> read;
        const group_rec &rec = group_table[g];
        // A clear bit means read, a set one unread. The bounds are those of the bitmap, which may
        // lag behind the group's active range until it is realigned.
        for (int n = rec.newsrc.low; n <= rec.newsrc.high; ++n)
            if (bitmap_bit(rec.newsrc, n) == 0)
                read.insert(n);
        return read;
    }

    static std::string ranges_of(void (*writer)(FILE *, int), int g) {
        char *buf = nullptr;
        size_t size = 0;
        FILE *out = open_memstream(&buf, &size);
        writer(out, g);
        // The buffer and its size are settled only once the stream is closed, and from then on the
        // caller owns the memory.
        fclose(out);
        std::string text(buf, size);
        free(buf);
        return text;
    }

    // Loads articles numbered first.. into art_table with the given statuses.
    static void load_articles(const std::vector<std::pair<int, int>> &articles) {
        // The variable top is the number of loaded articles, so setting it to zero drops those of
        // an earlier call.
        top = 0;
        for (auto [number, status] : articles) {
            while (top >= art_capacity)
                grow_art_table();
            // Clears the whole record, because the slot may still hold an article from an earlier
            // load.
            art_table[top] = article_rec{};
            art_table[top].number = number;
            art_table[top].status = status;
            ++top;
        }
    }

    // The names in the temporary home.
    std::set<std::string> files_in_home() const {
        std::set<std::string> names;
        DIR *d = opendir(dir.c_str());
        // A directory that cannot be opened gives a null entry at once and so an empty set.
        while (struct dirent *e = d ? readdir(d) : nullptr)
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                names.insert(e->d_name);
        if (d)
            closedir(d);
        return names;
    }

    // Reads the newsrc and writes every group line back from its bitmap.
    void round_trip() {
        load_newsrc(0);
        // Only groups flagged as changed are written from their bitmaps; without the flag the old
        // lines would just be copied and the test would prove nothing.
        for (int i = 0; i < selection_count; ++i)
            group_table[selection_list[i]].newsrc.changed = 1;
        // Index -1 stands for no current group, so art_table plays no part and only the flagged
        // groups are rewritten.
        write_group_line("", -1, 0);
    }
};

// Holds one range text and the active range it is read against. The estimate is the unread count
// that parse_read_ranges returns, and read is what the bitmap must then say; the two can differ,
// as for the absurd number, where the estimate is 0 though no article is marked.
struct ranges_case {
    const char *ranges;
    int low, high;
    int estimate;
    std::set<int> read;
};

TEST_F(Newsrc, ParseReadRanges) {
    // In the first case 3 to 10 is eight articles, of which 3, 4, 5 and 8 are read, which leaves
    // 4. Items are judged one by one: in the garbage case "y6" still marks 6 and the open "7-"
    // marks 7, so six of ten are read.
    const ranges_case cases[] = {
        {" 1-5,8", 3, 10, 4, {3, 4, 5, 8}},
        {"", 3, 10, 8, {}},
        {" 1-10", 1, 10, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {" 1-3,7", 1, 10, 6, {1, 2, 3, 7}},
        {" 1-20", 1, 10, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},          // beyond the active range
        {" 9-2", 1, 10, 8, {}},                                         // reversed: reads nothing
        {" 1-6,4-8", 1, 10, 2, {1, 2, 3, 4, 5, 6, 7, 8}},                // overlapping
        {" 1-4,x,y6,,7-", 1, 10, 4, {1, 2, 3, 4, 6, 7}},                // garbage between items
        {" 99999999999999", 1, 10, 0, {}},                              // absurd number
        {" 1-3", 1, 0, 0, {}},                                          // empty group
        {"", 5, 2, -1, {}},                                             // low above high
    };
    load_active("alt.test 10 3 y\n");
    int g = group("alt.test");
    for (const ranges_case &c : cases) {
        SCOPED_TRACE(c.ranges);
        // Replaces the range from the active file, so one group serves all cases. The parser has
        // to fit the bitmap to the new range each time, whatever the previous case left there.
        group_table[g].active_low = c.low;
        group_table[g].active_high = c.high;
        EXPECT_EQ(parse_read_ranges(c.ranges, g), c.estimate);
        EXPECT_EQ(group_table[g].newsrc.low, c.low);
        EXPECT_EQ(group_table[g].newsrc.high, c.high);
        EXPECT_EQ(read_numbers(g), c.read);
    }
}

TEST_F(Newsrc, BitmapWriter) {
    load_active("alt.test 10 1 y\n");
    int g = group("alt.test");
    // Numbers below active_low no longer exist and count as read. With a low of 3 and only 5
    // marked, 1 and 2 are read and 4 is not, which gives "1-2,5".
    const struct {
        int low, high;
        const char *ranges;
        const char *written;
    } cases[] = {
        {1, 10, " 2-5,9", "2-5,9"},           // article 1 unread: no leading 1
        {2, 10, " 2,4", "1-2,4"},             // a run at active_low joins the leading range
        {3, 10, " 5", "1-2,5"},
        {5, 10, "", "1-4"},
        {1, 10, " 1-10", "1-10"},
        {1, 0, " 1-10", ""},                  // nothing when active_high is below 1
        {8, 10, " 1-10", "1-10"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.ranges);
        group_table[g].active_low = c.low;
        group_table[g].active_high = c.high;
        parse_read_ranges(c.ranges, g);
        EXPECT_EQ(ranges_of(write_ranges_from_bitmap, g), c.written);
    }
}

TEST_F(Newsrc, ArticleWriter) {
    load_active("alt.test 10 3 y\n");
    int g = group("alt.test");
    // A number that is not loaded counts as read, so only loaded articles can leave gaps. Here
    // none is unread, and the single range runs to the active high of 10.
    load_articles({{3, ART_READ}, {4, ART_READ}, {9, ART_READ}});
    EXPECT_EQ(ranges_of(write_ranges_from_articles, g), "1-10");
    // An article marked to return is written as unread, like 3. The run from 6 goes on to 12,
    // beyond the active high of 10, because an article with that number is loaded.
    load_articles({{3, ART_UNREAD}, {5, ART_WILL_RETURN}, {6, ART_READ}, {12, ART_READ}});
    EXPECT_EQ(ranges_of(write_ranges_from_articles, g), "1-2,4,6-12");
    load_articles({{9, ART_UNREAD}, {4, ART_UNREAD}, {10, ART_UNREAD}});   // any order
    EXPECT_EQ(ranges_of(write_ranges_from_articles, g), "1-3,5-8");
    load_articles({});
    EXPECT_EQ(ranges_of(write_ranges_from_articles, g), "1-10");
}

TEST_F(Newsrc, LoadBuildsSelectionAndCounts) {
    load_active("comp.lang.c 1062 1 y\nalt.test 10 3 y\nmisc.misc 50 40 m\nrec.arts 5 1 y\n");
    write_newsrc(
        "options -n all\n"
        "comp.lang.c: 1-1041,1043,1050-1062\n"
        "alt.test: 1-5,8\n"
        "misc.misc! 1-45\n"
        "rec.arts\n");
    load_newsrc(0);
    ASSERT_EQ(selection_count, 4);
    EXPECT_STREQ(group_table[selection_list[0]].name, "comp.lang.c");
    // Unread are 1042 and 1044 to 1049, seven in all.
    EXPECT_EQ(group_table[selection_list[0]].unread_count, 7);
    EXPECT_EQ(group_table[selection_list[0]].subscription_flags, SUB_SUBSCRIBED);
    EXPECT_EQ(group_table[selection_list[1]].unread_count, 4);
    EXPECT_EQ(group_table[selection_list[2]].subscription_flags, 0);
    EXPECT_EQ(group_table[selection_list[3]].subscription_flags, SUB_SUBSCRIBED);  // no marker
    EXPECT_EQ(group_table[selection_list[3]].unread_count, 5);

    // With 1 only subscribed groups are selected. The unsubscribed one drops out of the list and
    // carries SUB_UNLISTED instead.
    load_newsrc(1);
    ASSERT_EQ(selection_count, 3);
    EXPECT_EQ(group_table[group("misc.misc")].subscription_flags & SUB_UNLISTED, SUB_UNLISTED);
    EXPECT_EQ(count_unread_in_newsrc("alt.test", group("alt.test")), 4);
    // The answer is -1 when the file has no line for the name; the index given is merely a valid
    // one.
    EXPECT_EQ(count_unread_in_newsrc("no.such", group("alt.test")), -1);
}

// Realistic newsrc files come back byte for byte after a read and a rewrite.
TEST_F(Newsrc, RoundTrip) {
    // A large newsrc as this program writes it: everything below the low
    // end read, then (in every tenth group) runs of four read articles in
    // every nine, else one run up to near the top.
    std::string big_active, big_newsrc;
    for (int i = 0; i < 20000; ++i) {
        std::string name = "big.group" + std::to_string(i);
        int low = i % 50 + 1, high = 1000 + i % 100 * 7;
        // A step of 9 gives repeated runs, while a step of high lets the loop below run just once.
        int step = i % 10 == 0 ? 9 : high;
        big_active += name + " " + std::to_string(high) + " " + std::to_string(low) + " y\n";
        // Two more than high, because index 0 is unused and number high needs its own place.
        std::vector<bool> read(high + 2, false);
        for (int n = 1; n < low; ++n)
            read[n] = true;
        // With the step of 9 a run covers n to n + 3. Otherwise n is 1 and the run ends at high -
        // i % 7, up to six short of the top. For group 10, whose low is 11, the numbers below it
        // join the first two runs, and the text starts "1-13,19-22".
        for (int n = 1; n + 3 <= high; n += step)
            for (int k = n; k <= n + (step == 9 ? 3 : high - 1 - i % 7); ++k)
                read[k] = true;
        std::string ranges;
        for (int n = 1; n <= high; ++n) {
            if (!read[n])
                continue;
            // Extends the run as far as it goes; setting n to its end afterwards keeps a number
            // from being written twice.
            int end = n;
            while (end + 1 <= high && read[end + 1])
                ++end;
            ranges += (ranges.empty() ? "" : ",") + std::to_string(n);
            if (end > n)
                ranges += "-" + std::to_string(end);
            n = end;
        }
        big_newsrc += name + (i % 5 ? ": " : "! ") + ranges + "\n";
    }
    std::string long_ranges;
    // Every odd number stands alone, so nothing can be merged: 10000 items and more than 54000
    // characters on one line.
    for (int n = 1; n < 20000; n += 2)
        long_ranges += (long_ranges.empty() ? "" : ",") + std::to_string(n);
    // The newsrc texts are of type std::string because one of them contains a zero byte, which a C
    // string would not carry past.
    const struct {
        const char *label;
        std::string active, newsrc;
    } cases[] = {
        {"plain", "comp.lang.c 1062 1 y\nalt.test 10 3 y\n",
         "comp.lang.c: 1-1041,1043,1050-1062\nalt.test: 1-5,8\n"},
        {"unread and unsubscribed", "a.b 100 20 y\nc.d 7 1 n\ne.f 0 1 y\ng.h 9 1 y\n",
         "a.b: 1-30,40\nc.d! 1-7\ne.f:\ng.h!\n"},
        {"not understood lines", "a.b 100 1 y\n",
         "options -n all !foo\n\n   \n:orphan ranges\na.b: 1-50\n"
         "\x01\x02\xff binary\nbin\0ary: 1-3\n"s},
        {"over-long line", "long.group 20000 1 y\n", "long.group: " + long_ranges + "\n"},
        {"large", big_active, big_newsrc},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.label);
        load_active(c.active);
        write_newsrc(c.newsrc);
        round_trip();
        EXPECT_EQ(newsrc(), c.newsrc);
    }
}

// A newsrc cut at any byte loads without harm and keeps every line.
TEST_F(Newsrc, TruncatedAtEveryByte) {
    load_active("comp.lang.c 1062 1 y\nalt.test 10 3 y\n");
    const std::string text = "options -x\ncomp.lang.c: 1-1041,1043,1050-1062\nalt.test! 1-5,8\n";
    // Includes the full length, so the uncut file is tested as well.
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        SCOPED_TRACE(cut);
        std::string prefix = text.substr(0, cut);
        write_newsrc(prefix);
        round_trip();
        std::string result = newsrc();
        // A last line without its newline counts as a line, and the rewrite has to finish it with
        // one. A prefix that ends in a newline adds none.
        size_t lines = std::count(prefix.begin(), prefix.end(), '\n') +
                       (!prefix.empty() && prefix.back() != '\n');
        EXPECT_EQ(static_cast<size_t>(std::count(result.begin(), result.end(), '\n')), lines);
    }
}

TEST_F(Newsrc, BogusGroupsLeaveWithAMessage) {
    load_active("a.b 10 1 y\n");
    const std::string text = "gone.away: 1-5\na.b: 1-3\n\nweird line without marker\ngone.away!\n";
    write_newsrc(text);
    // A batch run never deletes.
    load_newsrc(0);
    EXPECT_EQ(newsrc(), text);

    // SetUp turns batch mode on; deletion happens only with it off.
    batch_mode = 0;
    testing::internal::CaptureStdout();
    load_newsrc(0);
    std::string out = testing::internal::GetCapturedStdout();
    // There is one message for each line, not for each group, since gone.away has two lines. Both
    // are kept in the side file in their old order.
    EXPECT_EQ(out,
              "Group gone.away not in active file. Deleting.\n"
              "Group gone.away not in active file. Deleting.\n"
              "Deleted lines kept in " + dir + "/.newsrc.removed\n");
    EXPECT_EQ(newsrc(), "a.b: 1-3\n\nweird line without marker\n");
    EXPECT_EQ(read_file(dir + "/.newsrc.removed"), "gone.away: 1-5\ngone.away!\n");
    EXPECT_EQ(selection_count, 1);

    // A list that lacks most of the user's groups deletes nothing.
    load_active("z.z 10 1 y\n");
    // Two of the three groups are unknown to this active file, which points to an incomplete list
    // more than to groups that are gone.
    write_newsrc("a.b: 1-3\nc.d: 1\nz.z: 2\n");
    testing::internal::CaptureStdout();
    load_newsrc(0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("None deleted"), std::string::npos);
    EXPECT_EQ(newsrc(), "a.b: 1-3\nc.d: 1\nz.z: 2\n");
}

TEST_F(Newsrc, CorruptActiveFileKeepsUnknownGroups) {
    // The capture has to start before the active file is read, because the message is printed
    // during that read.
    testing::internal::CaptureStderr();
    load_active("a.b 10 1 y\nc.d 5\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Active file corrupt - c.d\n");
    write_newsrc("c.d: 1-5\na.b: 1-3\n");
    testing::internal::CaptureStdout();
    load_newsrc(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Group c.d not in active file. Kept: the active file is corrupt.\n");
    // The line stays in its place although the group is not in the table.
    EXPECT_EQ(newsrc(), "c.d: 1-5\na.b: 1-3\n");
}

TEST_F(Newsrc, MissingNewsrcIsCreated) {
    load_active("a.b 10 1 y\nc.d 5 1 y\n");
    // The order of this file decides the order of the new newsrc. Comments, blank lines and groups
    // that the active file lacks are passed over.
    write_file(subscriptions_path, "# comment\nc.d\n\nx\na.b\n");
    batch_mode = 0;
    testing::internal::CaptureStdout();
    load_newsrc(1);
    // Ends the first capture, which must happen before another can start; the text itself is not
    // checked.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(newsrc(), "c.d:\na.b:\n");   // x is not in the active file
    EXPECT_EQ(selection_count, 2);

    // With both files gone the new newsrc lists the groups of the active file, in its order.
    unlink(newsrc_path);
    unlink(subscriptions_path);
    testing::internal::CaptureStdout();
    load_newsrc(1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Creating .newsrc...\n");
    EXPECT_EQ(newsrc(), "a.b:\nc.d:\n");
    ASSERT_EQ(selection_count, 2);
    // Listed as the new file says: subscribed, everything unread.
    EXPECT_EQ(group_table[selection_list[0]].subscription_flags, SUB_SUBSCRIBED);
    EXPECT_EQ(group_table[selection_list[0]].unread_count, 10);
    EXPECT_EQ(group_table[selection_list[1]].unread_count, 5);
}

// The line written for the current group after a catch-up, and the lines of
// other groups whose bitmaps changed.
TEST_F(Newsrc, WriteGroupLine) {
    load_active("a.b 10 3 y\nc.d 20 1 y\ne.f 1 1 y\ng.h 5 1 y\ni.j 5 1 y\n");
    write_newsrc("options -x\na.b: 1-4\nc.d: 1-10\ne.f\ni.j 1-2\ng.h! 1-3\n");
    load_newsrc(0);
    int c = group("c.d");
    group_table[c].newsrc.changed = 1;
    group_table[c].active_high = 25;   // grew since the newsrc was read: realigned
    load_articles({{5, ART_READ}, {6, ART_READ}, {8, ART_READ}});
    // The current group is written from art_table and c.d from its bitmap. The bare "e.f" gains a
    // colon, while "i.j 1-2" comes back as it was.
    write_group_line("a.b", group("a.b"), 0);
    EXPECT_EQ(newsrc(), "options -x\na.b: 1-10\nc.d: 1-10\ne.f:\ni.j 1-2\ng.h! 1-3\n");
    EXPECT_EQ(group_table[c].newsrc.changed, 0);

    // 6 is unread and 9 is to return, so both are gaps: 1-5, 7-8 and 10 remain.
    load_articles({{5, ART_READ}, {6, ART_UNREAD}, {9, ART_WILL_RETURN}});
    write_group_line("a.b", group("a.b"), 0);
    EXPECT_EQ(newsrc(), "options -x\na.b: 1-5,7-8,10\nc.d: 1-10\ne.f:\ni.j 1-2\ng.h! 1-3\n");
    // The last argument set to 1 drops the ranges whatever art_table says, so every article is
    // unread again.
    write_group_line("a.b", group("a.b"), 1);
    EXPECT_EQ(newsrc(), "options -x\na.b:\nc.d: 1-10\ne.f:\ni.j 1-2\ng.h! 1-3\n");
}

TEST_F(Newsrc, SubscriptionCatchupResetAndOptionsLine) {
    load_active("a.b 10 3 y\nc.d 20 1 y\ne.f 1 1 y\n");
    write_newsrc("options -x\na.b: 1-4\nc.d 1-10\n");
    load_newsrc(0);
    // Only the marker changes and the ranges stay. In a line without a marker, as c.d has, it
    // takes the place of the blank after the name.
    set_subscription("a.b", '!', group("a.b"), 0);
    EXPECT_EQ(newsrc(), "options -x\na.b! 1-4\nc.d:1-10\n");
    EXPECT_EQ(group_table[group("a.b")].subscription_flags, 0);
    // This group has no line yet, so one is added at the end of the file.
    set_subscription("e.f", ':', group("e.f"), 0);
    EXPECT_EQ(newsrc(), "options -x\na.b! 1-4\nc.d:1-10\ne.f:\n");

    mark_group_line_read("a.b", group("a.b"));
    EXPECT_EQ(newsrc(), "options -x\na.b! 1-10\nc.d:1-10\ne.f:\n");
    // The bitmap has to follow the file: articles 3 to 10 are eight numbers.
    EXPECT_EQ(read_numbers(group("a.b")).size(), 8u);
    mark_group_line_read("e.f", group("e.f"));   // a one-article group
    EXPECT_EQ(newsrc(), "options -x\na.b! 1-10\nc.d:1-10\ne.f: 1\n");

    // Empties the ranges of all groups but keeps their markers and the options line. The bitmaps
    // are released as well, and the unread count becomes -1 until the next load.
    clear_newsrc_ranges();
    EXPECT_EQ(newsrc(), "options -x\na.b!\nc.d:\ne.f:\n");
    EXPECT_EQ(group_table[group("c.d")].newsrc.bits, nullptr);
    EXPECT_EQ(group_table[group("c.d")].unread_count, -1);
}

TEST_F(Newsrc, DeleteAndUndelete) {
    load_active("a.b 10 1 y\nc.d 20 1 y\ne.f 5 1 y\n");
    write_newsrc("a.b: 1-4\nc.d: 1-10\ne.f! 1-2\n");
    load_newsrc(1);
    ASSERT_EQ(selection_count, 2);
    // The removed line moves to the end of the deleted-groups file, which works as a stack. A
    // group without a line still leaves an entry, written as unsubscribed.
    remove_group_line("a.b");
    remove_group_line("no.line");
    EXPECT_EQ(newsrc(), "c.d: 1-10\ne.f! 1-2\n");
    EXPECT_EQ(read_file(delgroups_path), "a.b: 1-4\nno.line!\n");

    // The unknown group stays on the stack; a.b comes back in front of the
    // first line that is not among the groups above the cursor.
    load_newsrc(1);
    ASSERT_EQ(selection_count, 1);
    // One group, c.d, is above the cursor. The newest entry, no.line, is not in the active file,
    // so it is passed over and a.b is taken.
    current_group = 1;
    EXPECT_EQ(restore_group_line(), 1);
    EXPECT_EQ(newsrc(), "c.d: 1-10\na.b: 1-4\ne.f! 1-2\n");
    ASSERT_EQ(selection_count, 2);
    EXPECT_EQ(selection_list[1], group("a.b"));
    // Ten articles less the four of the restored range.
    EXPECT_EQ(group_table[group("a.b")].unread_count, 6);
    EXPECT_EQ(read_file(delgroups_path), "no.line!\n");
    // Only the unknown group is left on the stack, so there is nothing to restore.
    EXPECT_EQ(restore_group_line(), 0);

    // With the cursor at the end of the list the line goes to the end.
    remove_group_line("e.f");
    load_newsrc(1);
    // Two groups are selected, so this is one past the last. The line goes behind them with its
    // marker kept.
    current_group = 2;
    EXPECT_EQ(restore_group_line(), 1);
    EXPECT_EQ(newsrc(), "c.d: 1-10\na.b: 1-4\ne.f! 1-2\n");
    EXPECT_EQ(group_table[group("e.f")].subscription_flags, 0);
}

TEST_F(Newsrc, Reposition) {
    load_active("a.b 10 1 y\nc.d 20 1 y\ne.f 5 1 y\ng.h 5 1 y\n");
    write_newsrc("options -x\na.b: 1-4\nu.v! 3\nc.d: 1-10\n\ne.f: 1-2\ng.h!\n");
    // Works on the file directly, without a load before it. Positions start at 1 and count
    // subscribed groups; unsubscribed lines such as u.v move behind these, while the options line
    // stays first.
    EXPECT_EQ(reposition_group_line("e.f", 1), 1);
    EXPECT_EQ(newsrc(), "options -x\ne.f: 1-2\na.b: 1-4\nc.d: 1-10\n\nu.v! 3\ng.h!\n");
    // A position past the end means behind the last subscribed group, still ahead of the
    // unsubscribed ones.
    EXPECT_EQ(reposition_group_line("e.f", 99), 1);
    EXPECT_EQ(newsrc(), "options -x\na.b: 1-4\nc.d: 1-10\n\ne.f: 1-2\nu.v! 3\ng.h!\n");
    EXPECT_EQ(reposition_group_line("g.h", 1), 0);   // unsubscribed lines stay put
    EXPECT_EQ(reposition_group_line("x.y", 1), 0);
}

TEST_F(Newsrc, GroupReadState) {
    load_active("a.b 10 3 y\n");
    write_newsrc("a.b: 1-5,8,20\n");
    load_articles({{2, ART_UNREAD}, {4, ART_UNREAD}, {6, ART_UNREAD}, {8, ART_UNREAD},
                   {11, ART_UNREAD}, {20, ART_UNREAD}});
    // Zero makes the bitmap count as out of date, so the state has to come from the file.
    newsrc_load_time = 0;
    load_group_read_state("a.b");
    // The file is followed beyond the active range of 3 to 10: 2 is in 1-5 and 20 is listed, so
    // both are read, while 11 is not listed.
    const int expected[] = {ART_READ, ART_READ, ART_UNREAD, ART_READ, ART_UNREAD, ART_READ};
    for (int i = 0; i < top; ++i)
        EXPECT_EQ(art_table[i].status, expected[i]) << art_table[i].number;
    EXPECT_NE(newsrc_load_time, 0);

    // Within a minute the bitmap is used, not the file.
    write_newsrc("a.b:\n");
    load_articles({{2, ART_UNREAD}, {4, ART_UNREAD}, {6, ART_UNREAD}, {20, ART_UNREAD}});
    load_group_read_state("a.b");
    EXPECT_EQ(art_table[0].status, ART_READ);    // below active_low
    EXPECT_EQ(art_table[1].status, ART_READ);
    EXPECT_EQ(art_table[2].status, ART_UNREAD);
    EXPECT_EQ(art_table[3].status, ART_UNREAD);  // above active_high
    // SetUp does not reset this time, and a recent one would let the next test use a bitmap in
    // place of its file.
    newsrc_load_time = 0;
}

// A rewrite that cannot be completed leaves the old newsrc as it was.
TEST_F(Newsrc, FailedWriteKeepsOldNewsrc) {
    std::string active, text;
    // 400 lines come to 4290 bytes, well above the limit set below, so a rewrite cannot fit.
    for (int i = 0; i < 400; ++i) {
        active += "g" + std::to_string(i) + " 100 1 y\n";
        text += "g" + std::to_string(i) + ": 1-50\n";
    }
    load_active(active);
    write_newsrc(text);
    load_newsrc(1);

    struct rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    struct rlimit small = old_limit;
    // Only the soft limit is lowered; the process could not raise the hard one again without
    // privileges.
    small.rlim_cur = 512;
    // By default this signal ends the process. Ignored, it lets the write fail with an error that
    // the code has to handle.
    signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    testing::internal::CaptureStderr();
    mark_group_line_read("g1", group("g1"));
    // Restored before the checks, so that the test's own output is not cut short.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Error writing", 0), 0u);
    EXPECT_EQ(newsrc(), text);
    // No partly written temporary file may stay behind.
    EXPECT_EQ(files_in_home(), std::set<std::string>({".kiv", ".newsrc", "active"}));
    EXPECT_FALSE(save_read_state());   // the run ends with a failure
    // This counter is global and SetUp does not clear it, so a later save_read_state would report
    // failure as well.
    newsrc_write_failures = 0;
}

TEST_F(Newsrc, BackupKeepsGenerations) {
    const std::string old = dir + "/.oldnewsrc";
    // Each new content pushes the older ones one place down. After the third write the backups
    // hold 1-3, 1-2 and 1, and the last two writes must not move them.
    for (const char *text : {"a.b: 1\n", "a.b: 1-2\n", "a.b: 1-3\n", "a.b: 1-3\n", ""}) {
        write_newsrc(text);
        save_newsrc_backup();
    }
    // An unchanged newsrc adds no generation, an empty one replaces none.
    EXPECT_EQ(read_file(old), "a.b: 1-3\n");
    EXPECT_EQ(read_file(old + ".1"), "a.b: 1-2\n");
    EXPECT_EQ(read_file(old + ".2"), "a.b: 1\n");
    // The exact set also shows that no fourth backup was made for the repeated or the empty
    // newsrc.
    EXPECT_EQ(files_in_home(), std::set<std::string>({".kiv", ".newsrc", ".oldnewsrc",
                                                       ".oldnewsrc.1", ".oldnewsrc.2"}));
}

TEST_F(Newsrc, MergeReadRanges) {
    const struct {
        const char *base, *ours, *theirs;
        int64_t high;
        const char *merged;
    } cases[] = {
        {"1-3", "1-3,5", "1-4", 10, "1-5"},                // each adds its own reads
        {"1-10", "1-6,8-10", "1-12", 12, "1-6,8-12"},      // ours marked 7 unread
        {"1-3", "1-3", "", 10, ""},                        // theirs reset the group
        {"1-20", "1-10", "1-20", 10, "1-20"},              // above ours_high theirs stays
        {"", "1-100", "5,200", 100, "1-100,200"},          // a catch-up
        {"2,4", "1-4", "2,4,6", 4, "1-4,6"},
        {"", "", "", 10, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.base) + " / " + c.ours + " / " + c.theirs);
        EXPECT_EQ(merge_read_ranges(c.base, c.ours, c.theirs, c.high), c.merged);
    }
}

// Another writer changed the newsrc while the group was being read: both
// its changes and ours end up in the file, and the articles follow.
TEST_F(Newsrc, ChangesOfAnotherWriterAreMerged) {
    load_active("a.b 10 1 y\nc.d 5 1 y\n");
    write_newsrc("a.b: 1-2\nc.d: 1\n");
    load_newsrc(1);
    load_articles({{1, ART_UNREAD}, {2, ART_UNREAD}, {3, ART_UNREAD}, {9, ART_UNREAD},
                   {10, ART_UNREAD}});
    // Has to come before the other writer's change, because the state read here is the base of the
    // later merge.
    load_group_read_state("a.b");
    // Stands for the other program: it reads 9 and 10 here and finishes c.d.
    write_newsrc("a.b: 1-2,9-10\nc.d: 1-5\n");
    art_table[2].status = ART_READ;   // the user reads article 3
    art_table[0].status = ART_UNREAD; // and marks 1 unread
    // From the base 1-2, ours takes out 1 and adds 3 to 8, theirs adds 9 and 10, and the result is
    // 2-10. The line of c.d, which we did not touch, is kept as the other writer left it.
    write_group_line("a.b", group("a.b"), 0);
    // (numbers that are not loaded count as read, as always)
    EXPECT_EQ(newsrc(), "a.b: 2-10\nc.d: 1-5\n");
    // Article 9, unread when loaded, now has the status that the merge gave it.
    EXPECT_EQ(art_table[3].status, ART_READ);
    EXPECT_EQ(art_table[0].status, ART_UNREAD);
    // The catch-up of the selection page keeps the other writer's reads too.
    write_newsrc("a.b: 2-10,12\nc.d: 1-5\n");
    mark_group_line_read("a.b", group("a.b"));
    EXPECT_EQ(newsrc(), "a.b: 1-10,12\nc.d: 1-5\n");
}

TEST_F(Newsrc, RewriteKeepsModeAndFollowsLinks) {
    load_active("a.b 10 1 y\n");
    const std::string target = dir + "/.kiv/real-newsrc";
    write_file(target, "a.b: 1\n");
    // Set explicitly, since the mode of a new file depends on the umask; it also differs from the
    // usual default.
    chmod(target.c_str(), 0640);
    ASSERT_EQ(symlink(target.c_str(), newsrc_path), 0);
    load_newsrc(1);
    mark_group_line_read("a.b", group("a.b"));
    // lstat looks at the link itself and would show if a rename had replaced it by a plain file.
    struct stat st;
    ASSERT_EQ(lstat(newsrc_path, &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(read_file(target), "a.b: 1-10\n");
    EXPECT_EQ(files_in_home(), std::set<std::string>({".kiv", ".newsrc", "active"}));
}

// A huge active range costs memory only where articles are marked.
TEST_F(Newsrc, BitmapIsSizedByMarkedArticles) {
    // 2 to the power of 30 articles; a bitmap with one bit for each would take 128 MiB.
    load_active("a.b 1073741824 1 y\n");
    write_newsrc("a.b: 1-10\n");
    load_newsrc(1);
    int g = group("a.b");
    EXPECT_EQ(group_table[g].newsrc.bit_count, 1);
    EXPECT_EQ(bitmap_bit(group_table[g].newsrc, 10), 0);
    // Numbers beyond the stored part of the bitmap still have to read as unread.
    EXPECT_EQ(bitmap_bit(group_table[g].newsrc, 11), 1);
    load_articles({{1073741823, ART_UNREAD}, {1073741824, ART_READ}});
    write_group_line("a.b", g, 0);
    // More than a thousand million numbers have become read, and the bitmap has grown only from 1
    // to 2.
    EXPECT_EQ(group_table[g].newsrc.bit_count, 2);
    EXPECT_EQ(newsrc(), "a.b: 1-1073741822,1073741824\n");
    EXPECT_EQ(ranges_of(write_ranges_from_bitmap, g), "1-1073741822,1073741824");
}

TEST_F(Newsrc, BatchCatchupWritesOnceAtTheEnd) {
    load_active("a.b 10 1 y\nc.d 5 1 y\n");
    write_newsrc("a.b: 1-2\nc.d: 1\n");
    load_newsrc(1);
    // In this mode write_group_line only remembers the result, so the file must still be the old
    // one until save_read_state writes both groups.
    catchup_mode = 1;
    load_articles({{3, ART_READ}, {10, ART_READ}});
    write_group_line("a.b", group("a.b"), 0);
    load_articles({{5, ART_READ}});
    write_group_line("c.d", group("c.d"), 0);
    EXPECT_EQ(newsrc(), "a.b: 1-2\nc.d: 1\n");
    EXPECT_TRUE(save_read_state());
    // Not reset by SetUp; left on, it would hold back the writes of later tests.
    catchup_mode = 0;
    EXPECT_EQ(newsrc(), "a.b: 1-10\nc.d: 1-5\n");
}

TEST_F(Newsrc, OutOfRangeNumbersLeaveTheLineAlone) {
    testing::internal::CaptureStderr();
    // The high number does not fit in 32 bits, so the group's range cannot be relied on.
    load_active("a.b 99999999999 1 y\nc.d 5 1 y\n");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("out of range"), std::string::npos);
    write_newsrc("a.b: 1-5,7\nc.d: 1\n");
    load_newsrc(1);
    // Neither a catch-up nor a normal write may touch the ranges of such a group, as the numbers
    // would be computed from a wrong range and the user's marks lost.
    mark_group_line_read("a.b", group("a.b"));
    load_articles({{1, ART_READ}});
    write_group_line("a.b", group("a.b"), 0);
    EXPECT_EQ(newsrc(), "a.b: 1-5,7\nc.d: 1\n");
}

}  // namespace
