// Sort orders, thread chains and the list of thread roots.

#include "articles/threading.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/runmode.h"
#include "core/tables.h"
#include "core/options.h"

namespace {

// Each test fills art_table through load(), sets marks such as killed, read or ART_ABSENT straight
// on the rows, then has build_threads() sort and link them and collect_thread_roots() list the
// roots. The outcome is read back as chains of article numbers, because sorting moves rows and
// makes indexes useless as names. Row 0 of group_table is the group under test, and SetUp()
// rebuilds it, so what a test changes through attr() doesn't reach the next one. The last test
// compares the links with those of a plain quadratic scan, reference_links().
struct article_spec {
    int number;
    const char *subject;
    const char *from;
    time_t date;
    const char *archive = nullptr;  // with part "01" when set
};

class ThreadingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Static, because gtest makes a new fixture object for each test while the tables are
        // global and need setting up once per process.
        static bool tables_ready = false;
        if (!tables_ready) {
            init_tables();
            tables_ready = true;
        }
        plain_output = 1;
        // Tests change kill_level and thread_articles, which are globals, so both are set again
        // here.
        kill_level = 1;
        thread_articles = true;
        clear_art_table();
        top = 0;
        // Static storage, since group_table[0].name still points at it after SetUp() has returned.
        static char name[] = "test.group";
        group_table[0] = group_rec{};
        group_table[0].name = name;
        group_table[0].attribute.thread_arts = 1;
        group_table[0].attribute.thread_by_refs = 0;  // these chains are by subject alone
        group_table[0].attribute.show_only_unread = 0;
        group_table[0].attribute.sort_art_type = SORT_BY_NUMBER;
        group_count = 1;
        selection_list[0] = 0;
        selection_count = 1;
        current_group = 0;
    }
    void TearDown() override {
        clear_art_table();
        top = 0;
        group_count = -1;
        selection_count = 0;
    }

    group_attributes &attr() { return group_table[0].attribute; }

    // Appends after the rows already there, so a test that loads twice must first clear the table
    // and set top to 0.
    void load(const std::vector<article_spec> &articles) {
        for (const article_spec &s : articles) {
            if (top >= art_capacity)
                grow_art_table();
            article_rec &a = art_table[top++];
            a.number = s.number;
            // -1 means no follower, which makes the row a present article at the end of its chain.
            // ART_ABSENT in the same field marks an article that the group doesn't have.
            a.thread_next = -1;
            reset_article(&a);
            // Equal texts are interned to one pointer, and reference_links() relies on it when it
            // compares subjects and archive names with ==.
            a.subject = intern_string(s.subject);
            a.from = intern_string(s.from);
            a.date = s.date;
            if (s.archive) {
                a.archive = intern_string(s.archive);
                // A heap copy for this row alone, not an interned string, so the random test can
                // free one article's part without touching another's.
                a.part = must_strdup("01");
            }
        }
    }

    // Finds the row wherever sorting has put it. The tests use the result directly as an index, so
    // the number must be one that was loaded.
    int index_of(int number) {
        for (int i = 0; i < top; i++)
            if (art_table[i].number == number)
                return i;
        return -1;
    }

    // Article numbers in table order.
    std::vector<int> order() {
        std::vector<int> out;
        for (int i = 0; i < top; i++)
            out.push_back(art_table[i].number);
        return out;
    }

    // Each thread as its article numbers, roots in thread_base order.
    std::vector<std::vector<int>> threads() {
        std::vector<std::vector<int>> out;
        for (int t = 0; t < top_base; t++) {
            std::vector<int> chain;
            // Any negative link ends the walk; -1 is the normal end of a chain.
            for (int i = thread_base[t]; i >= 0; i = art_table[i].thread_next)
                chain.push_back(art_table[i].number);
            out.push_back(chain);
        }
        return out;
    }

    // The links must exist before the roots are collected from them. Tests pass rethread as 1 when
    // the table has been threaded already and an option has changed since.
    void thread_and_collect(int rethread = 0) {
        build_threads(rethread);
        collect_thread_roots(0);
    }
};

using chains = std::vector<std::vector<int>>;

TEST_F(ThreadingTest, SameSubjectsFormChainsInTableOrder) {
    load({{1, "Help", "a@x", 10}, {2, "Other", "b@x", 20}, {3, "Help", "c@x", 30},
          {4, "Help", "d@x", 40}, {5, "Gone", "e@x", 50}, {6, "Gone", "f@x", 60}});
    // With 5 absent, 6 has no earlier "Gone" to follow, so it becomes a root and its in_thread
    // stays false.
    art_table[index_of(5)].thread_next = ART_ABSENT;  // not present in the group
    thread_and_collect();
    EXPECT_EQ(threads(), (chains{{1, 3, 4}, {2}, {6}}));
    EXPECT_EQ(art_table[index_of(5)].thread_next, ART_ABSENT);
    EXPECT_FALSE(art_table[index_of(6)].in_thread);
    EXPECT_TRUE(art_table[index_of(3)].in_thread);
}

TEST_F(ThreadingTest, ArchiveNameJoinsPartsOfOnePosting) {
    // The subjects of 1, 3 and 5 all differ, so only the shared archive "foo" can join them. 2 and
    // 6 have no archive and join by subject.
    load({{1, "foo part 1/3", "a@x", 10, "foo"}, {2, "chat", "b@x", 20},
          {3, "foo part 2/3", "a@x", 30, "foo"}, {4, "bar", "c@x", 40, "bar"},
          {5, "foo part 3/3", "a@x", 50, "foo"}, {6, "chat", "b@x", 60}});
    thread_and_collect();
    EXPECT_EQ(threads(), (chains{{1, 3, 5}, {2, 6}, {4}}));
}

TEST_F(ThreadingTest, NearerMatchWinsAndOnlyPartsMatchByArchive) {
    // 1 is followed by the nearer 2 (same subject); 2 has no part, so the
    // archive name of 3 does not bring it into the thread.
    load({{1, "foo", "a@x", 10, "foo"}, {2, "foo", "b@x", 20}, {3, "bar", "a@x", 30, "foo"}});
    thread_and_collect();
    EXPECT_EQ(threads(), (chains{{1, 2}, {3}}));
}

TEST_F(ThreadingTest, ThreadingOffMakesEveryPresentArticleARoot) {
    const std::vector<article_spec> group = {
        {1, "Help", "a@x", 10}, {2, "Help", "b@x", 20}, {3, "Help", "c@x", 30}};
    load(group);
    thread_and_collect();
    // Makes sure there was a chain to undo; otherwise the checks below would pass even if
    // rethreading did nothing.
    ASSERT_EQ(top_base, 1);
    // Turning the group's threading off and rethreading undoes the chains.
    attr().thread_arts = 0;
    thread_and_collect(1);
    EXPECT_EQ(threads(), (chains{{1}, {2}, {3}}));
    // The option alone also keeps the group unthreaded.
    attr().thread_arts = 1;
    thread_articles = false;
    thread_and_collect(1);
    EXPECT_EQ(threads(), (chains{{1}, {2}, {3}}));
}

TEST_F(ThreadingTest, OnlyUnreadListsThreadsWithSomethingLeftToRead) {
    // Thread A is listed whole, its read root included, because 2 is unread. B and D have nothing
    // left, and ART_WILL_RETURN keeps C in the list.
    load({{1, "A", "a@x", 10}, {2, "A", "a@x", 20}, {3, "B", "a@x", 30},
          {4, "B", "a@x", 40}, {5, "C", "a@x", 50}, {6, "D", "a@x", 60}});
    art_table[index_of(1)].status = ART_READ;       // read root, unread follower
    art_table[index_of(3)].status = ART_READ;       // all read
    art_table[index_of(4)].status = ART_READ;
    art_table[index_of(5)].status = ART_WILL_RETURN;
    art_table[index_of(6)].status = ART_READ;
    attr().show_only_unread = 1;
    thread_and_collect();
    EXPECT_EQ(threads(), (chains{{1, 2}, {5}}));
    attr().show_only_unread = 0;
    // No build_threads() here: the unread filter acts when roots are collected, so the existing
    // links serve for both settings.
    collect_thread_roots(0);
    EXPECT_EQ(threads(), (chains{{1, 2}, {3, 4}, {5}, {6}}));
}

TEST_F(ThreadingTest, KilledArticlesAreHiddenOnlyAtKillLevelOne) {
    load({{1, "A", "a@x", 10}, {2, "A", "a@x", 20}, {3, "A", "a@x", 30}, {4, "K", "k@x", 40}});
    // 2 is in the middle of its thread, so 1 has to link past it to 3. 4 is alone in its thread,
    // which disappears with it.
    art_table[index_of(2)].killed = 1;
    art_table[index_of(4)].killed = 1;
    thread_and_collect();
    EXPECT_EQ(threads(), (chains{{1, 3}}));
    kill_level = 0;
    thread_and_collect(1);
    EXPECT_EQ(threads(), (chains{{1, 2, 3}, {4}}));
}

TEST_F(ThreadingTest, EverySortOrder) {
    // Subjects differ in case only where the order must ignore it.
    const std::vector<article_spec> group = {
        {10, "beta", "carol@x", 300}, {11, "Alpha", "bob@x", 100}, {12, "alpha", "alice@x", 500},
        {13, "Beta", "Bob@x", 200},   {14, "gamma", "dave@x", 400}, {15, "alpha", "carol@x", 100},
    };
    // The chains follow the sorted order, not the numbers: by descending author 15 comes before
    // 12, giving {15, 12}, while by number it is {12, 15}. Sorting ignores case but threading
    // doesn't, so 11 "Alpha" never joins 12 and 15 "alpha".
    const struct {
        int sort_type;
        std::vector<int> order;
        chains threads;
    } cases[] = {
        {SORT_BY_NUMBER, {10, 11, 12, 13, 14, 15}, {{10}, {11}, {12, 15}, {13}, {14}}},
        // equal subjects in ascending date both ways; 11 and 15 tie fully
        {SORT_BY_SUBJECT_DESCEND, {14, 13, 10, 11, 15, 12}, {{14}, {13}, {10}, {11}, {15, 12}}},
        {SORT_BY_SUBJECT_ASCEND, {11, 15, 12, 13, 10, 14}, {{11}, {15, 12}, {13}, {10}, {14}}},
        {SORT_BY_FROM_DESCEND, {14, 15, 10, 11, 13, 12}, {{14}, {15, 12}, {10}, {11}, {13}}},
        {SORT_BY_FROM_ASCEND, {12, 11, 13, 15, 10, 14}, {{12, 15}, {11}, {13}, {10}, {14}}},
        {SORT_BY_DATE_DESCEND, {12, 14, 10, 13, 11, 15}, {{12, 15}, {14}, {10}, {13}, {11}}},
        {SORT_BY_DATE_ASCEND, {11, 15, 13, 10, 14, 12}, {{11}, {15, 12}, {13}, {10}, {14}}},
    };
    for (const auto &c : cases) {
        // Sorting reorders the table in place, so each case loads it afresh; 11 and 15, which can
        // tie, then start in the same order.
        clear_art_table();
        top = 0;
        load(group);
        attr().sort_art_type = c.sort_type;
        thread_and_collect();
        EXPECT_EQ(order(), c.order) << "sort type " << c.sort_type;
        EXPECT_EQ(threads(), c.threads) << "sort type " << c.sort_type;
    }
}

TEST_F(ThreadingTest, ComparatorsBreakTiesByDate) {
    article_rec a{}, b{};
    a.subject = b.subject = intern_string("same");
    a.from = intern_string("x@y");
    b.from = intern_string("X@Y");
    a.date = 1;
    b.date = 2;
    // The direction applies to the main key alone. With equal subjects, or authors that differ
    // only in case, the older article comes first both ways.
    for (bool down : {false, true}) {
        EXPECT_LT(compare_by_subject(a, b, down), 0);
        EXPECT_GT(compare_by_subject(b, a, down), 0);
        EXPECT_LT(compare_by_author(a, b, down), 0);
    }
    EXPECT_EQ(compare_by_date(a, b, true), 1);
    EXPECT_EQ(compare_by_date(a, a, false), 0);
    // The difference of these two numbers doesn't fit in 32 bits, so a comparator that subtracted
    // them as ints could return the wrong sign.
    a.number = -5;
    b.number = 2147483647;
    EXPECT_EQ(compare_by_number(a, b), -1);
    EXPECT_EQ(compare_by_number(b, a), 1);
}

// The chains of the straightforward forward scan, for comparison.
std::vector<int> reference_links(const std::vector<article_rec> &arts, int level) {
    // Killed articles count as hidden at any level above 0, both as the start of a link and as its
    // target.
    auto hidden = [&](const article_rec &a) { return a.killed && level > 0; };
    std::vector<int> next(arts.size());
    std::vector<bool> in_thread(arts.size(), false);
    for (size_t i = 0; i < arts.size(); i++)
        next[i] = arts[i].thread_next == ART_ABSENT ? ART_ABSENT : -1;
    for (size_t i = 0; i < arts.size(); i++) {
        // Row i gets its link only in its own turn, so a value other than -1 at this point means
        // ART_ABSENT.
        if (next[i] != -1 || hidden(arts[i]))
            continue;
        for (size_t j = i + 1; j < arts.size(); j++) {
            // A row that already has a predecessor is passed over, so two chains never run into
            // one another.
            if (next[j] == ART_ABSENT || hidden(arts[j]) || in_thread[j])
                continue;
            // The test is one-sided: row i needs a part or patch, row j just the same archive
            // pointer.
            bool by_archive = (arts[i].part || arts[i].patch) && arts[i].archive &&
                              arts[j].archive == arts[i].archive;
            if (arts[j].subject == arts[i].subject || by_archive) {
                next[i] = static_cast<int>(j);
                in_thread[j] = true;
                break;
            }
        }
    }
    return next;
}

TEST_F(ThreadingTest, MatchesTheForwardScanOnRandomGroups) {
    // The fixed seed gives the same forty groups on every run, so a reported round can be
    // repeated.
    std::mt19937 random(12345);
    for (int round = 0; round < 40; round++) {
        clear_art_table();
        top = 0;
        std::vector<article_spec> group;
        int count = 1 + static_cast<int>(random() % 300);
        std::vector<std::string> subjects, archives;
        // Few distinct values make matches and ties frequent: twelve subjects, and i % 4 leaves
        // just four different archive names.
        for (int i = 0; i < 12; i++) {
            subjects.push_back("subject " + std::to_string(i));
            archives.push_back("archive" + std::to_string(i % 4));
        }
        for (int i = 0; i < count; i++) {
            article_spec s{i + 1, subjects[random() % subjects.size()].c_str(), "a@b",
                   static_cast<time_t>(random() % 50)};
            if (random() % 3 == 0)
                s.archive = archives[random() % archives.size()].c_str();
            group.push_back(s);
        }
        load(group);
        for (int i = 0; i < top; i++) {
            if (random() % 7 == 0)
                art_table[i].killed = 1;
            if (random() % 11 == 0)
                art_table[i].thread_next = ART_ABSENT;
            if (art_table[i].archive && random() % 2)  // an archive name without a part
                free(art_table[i].part), art_table[i].part = nullptr;
        }
        // 2 and 7 share no factor, so the first 14 rounds pair both kill levels with each sort
        // type from 0 to 6.
        kill_level = static_cast<int>(round % 2);
        attr().sort_art_type = round % 7;
        attr().thread_arts = 0;
        build_threads(1);  // sorts only
        // The scan needs the rows in their final order, so they are copied after a pass that sorts
        // without threading. Comparing by index then depends on the second build_threads() leaving
        // that order as it is.
        std::vector<article_rec> sorted(art_table, art_table + top);
        std::vector<int> expected = reference_links(sorted, kill_level);
        attr().thread_arts = 1;
        build_threads(1);
        for (int i = 0; i < top; i++)
            ASSERT_EQ(art_table[i].thread_next, expected[i]) << "round " << round << " at " << i;
    }
}

}  // namespace
