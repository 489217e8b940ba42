// Threads by References: a table of small groups and the trees they give,
// the odd References that must neither hang nor lose an article, and the
// keys and subjects the loaders take from headers.

#include "articles/reference_threads.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "articles/refs.h"
#include "articles/threading.h"
#include "core/options.h"
#include "core/startup.h"
#include "core/tables.h"
#include "core/util.h"

namespace {

// Builds small groups of articles in memory, threads them and compares the result, written as
// text, with the expected trees. Rows of art pass through load() into the global art_table, where
// ids become keys; trees() then links the articles and prints each chain as article numbers with
// depths. The tables, top and the options are globals shared between tests, so SetUp puts them in
// a known state and a test that loads twice must empty the table in between. The ReferenceKeys
// tests use no fixture and check the header parsing directly.
struct art {
    int number;
    const char *msgid;       // "<...>" or "" for none
    const char *references;  // References value as posted
    const char *subject = "Topic";
    const char *archive = nullptr;  // with part "01" when set
};

class ReferenceThreads : public ::testing::Test {
protected:
    void SetUp() override {
        // The flag is shared by the tests of the fixture, so init_tables() runs once per process
        // and not before each test.
        static bool tables_ready = false;
        if (!tables_ready) {
            init_tables();
            tables_ready = true;
        }
        set_option_defaults("/home/u");
        plain_output = 1;
        kill_level = 1;
        thread_articles = true;
        clear_art_table();
        top = 0;
        // Static storage, so a pointer to the name stays valid after SetUp returns.
        static char name[] = "test.group";
        group_table[0] = group_rec{};
        group_table[0].name = name;
        group_table[0].attribute.thread_arts = 1;
        group_table[0].attribute.thread_by_refs = 1;
        group_table[0].attribute.sort_art_type = SORT_BY_NUMBER;
        // One group, at index 0, is both the only selected entry and the current group. Tests
        // switch threading or sorting through group_table[0].attribute.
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

    // Articles get dates in number order unless a test changes them.
    void load(const std::vector<art> &articles) {
        // Appends to what is already in the table. Growing comes before the reference a is taken,
        // because a reference into a table that moves would dangle.
        for (const art &s : articles) {
            if (top >= art_capacity)
                grow_art_table();
            article_rec &a = art_table[top++];
            a.number = s.number;
            a.thread_next = -1;
            // Must come before the fields below are filled, or the reset could wipe them.
            reset_article(&a);
            a.subject = intern_string(strip_subject_prefixes(s.subject));
            a.from = intern_string("a@x");
            // Article 3 gets date 1003. Cases that depend on which article is older rely on this.
            a.date = 1000 + s.number;
            a.msgid_key = first_message_id_key(s.msgid);
            take_references(s.references, &a);
            if (s.archive) {
                a.archive = intern_string(s.archive);
                a.part = must_strdup("01");
            }
        }
    }

    // Linear search by article number. Callers use the result directly as an index, so the number
    // must have been loaded; -1 would read before the table.
    int index_of(int number) {
        for (int i = 0; i < top; i++)
            if (art_table[i].number == number)
                return i;
        return -1;
    }

    // Each thread as "number.depth" words, roots in thread_base order.
    std::vector<std::string> trees() {
        // The order matters: the links are made first, then the roots are gathered into
        // thread_base and top_base, which the loop reads. Tests call trees() again after changing
        // an option or a record to see the new result.
        build_threads(0);
        collect_thread_roots(0);
        std::vector<std::string> out;
        for (int t = 0; t < top_base; t++) {
            std::string text;
            int steps = 0;
            // A sound chain has at most top entries. The step limit lets one more through, so a
            // ring yields a text that is too long and fails the comparison instead of looping
            // forever.
            for (int i = thread_base[t]; i >= 0 && steps++ <= top; i = art_table[i].thread_next) {
                if (!text.empty())
                    text += ' ';
                text += std::to_string(art_table[i].number) + "." +
                        std::to_string(art_table[i].depth);
            }
            out.push_back(text);
        }
        return out;
    }
};

using forest = std::vector<std::string>;

// A row of the table test: name is printed on failure, and expected lists the threads in
// thread_base order.
struct tree_case {
    const char *name;
    std::vector<art> articles;
    forest expected;
};

TEST_F(ReferenceThreads, SmallThreadsGiveTheirTrees) {
    // A reply follows its parent before the next sibling: in the first case 5 names 2 last, so it
    // comes after 3 and ahead of 4. A thread may start at depth 1, which means that its articles
    // share a missing parent: "2.1 4.2 3.1" keeps 2 and 3 side by side under the expired root.
    // With a single reply left that level is dropped, giving "2.0 4.1". An article without usable
    // references joins an earlier one of the same subject at depth 1.
    const tree_case cases[] = {
        {"replies in date order under their parents",
         {{1, "<1@x>", ""}, {2, "<2@x>", "<1@x>"}, {3, "<3@x>", "<1@x> <2@x>"},
          {4, "<4@x>", "<1@x>"}, {5, "<5@x>", "<1@x> <2@x>"}},
         {"1.0 2.1 3.2 5.2 4.1"}},
        {"a changed subject stays in its thread",
         {{1, "<1@x>", "", "Old topic"},
          {2, "<2@x>", "<1@x>", "New topic (was: Old topic)"},
          {3, "<3@x>", "", "Old topic"}},
         {"1.0 2.1 3.1"}},
        {"foreign reply prefixes and their case forms",
         {{1, "<1@x>", "", "Frage"}, {2, "<2@x>", "<1@x>", "AW: Frage"},
          {3, "<3@x>", "", "SV: Frage"}, {4, "<4@x>", "", "Re[2]: Frage"},
          {5, "<5@x>", "", "R\xc3\x89" "F: Frage"}, {6, "<6@x>", "", "odp: Frage"}},
         {"1.0 2.1 3.1 4.1 5.1 6.1"}},
        {"a missing parent: its replies hang from the grandparent",
         {{1, "<1@x>", ""}, {3, "<3@x>", "<1@x> <gone@x>"}, {4, "<4@x>", "<1@x> <gone@x>"},
          {5, "<5@x>", "<1@x>"}},
         {"1.0 3.1 4.1 5.1"}},
        {"an expired root keeps its replies together",
         {{2, "<2@x>", "<root@x>"}, {3, "<3@x>", "<root@x>"}, {4, "<4@x>", "<root@x> <2@x>"},
          {9, "<9@x>", "", "Elsewhere"}},
         {"2.1 4.2 3.1", "9.0"}},
        {"an expired root with one reply left",
         {{2, "<2@x>", "<root@x>"}, {4, "<4@x>", "<root@x> <2@x>"}},
         {"2.0 4.1"}},
        {"an expired middle of a long References",
         {{1, "<1@x>", ""}, {5, "<5@x>", "<1@x> <a@x> <b@x> <c@x>"},
          {6, "<6@x>", "<1@x> <a@x> <b@x> <c@x> <5@x>"}},
         {"1.0 5.1 6.2"}},
        {"an article naming itself",
         {{1, "<1@x>", "<1@x>"}, {2, "<2@x>", "<2@x> <1@x> <2@x>"}},
         {"1.0 2.1"}},
        {"two articles naming each other: the older is the root",
         {{1, "<1@x>", "<2@x>", "One"}, {2, "<2@x>", "<1@x>", "Two"}},
         {"1.0 2.1"}},
        {"a ring through missing articles",
         {{1, "<1@x>", "<p@x> <q@x>"}, {2, "<2@x>", "<q@x> <p@x>"}, {3, "<3@x>", "<1@x>"}},
         {"1.1 3.2 2.1"}},
        {"words that are no message-ids count for nothing",
         {{1, "<1@x>", "", "First"}, {2, "<2@x>", "1@x <> <a b> <<1@x", "Second"}},
         {"1.0", "2.0"}},
        {"no references: subject threading, other subjects apart",
         {{1, "<1@x>", "", "Help"}, {2, "<2@x>", "", "Other"}, {3, "<3@x>", "", "Re: Help"},
          {4, "<4@x>", "<3@x>", "Re: Help"}},
         {"1.0 3.1 4.2", "2.0"}},
        {"references matching nothing loaded: subject threading",
         {{1, "<1@x>", "", "Help"}, {2, "<2@x>", "<nowhere@x>", "Re: Help"}},
         {"1.0 2.1"}},
        {"one message-id twice: both articles stay",
         {{1, "<1@x>", "", "A"}, {2, "<1@x>", "", "B"}, {3, "<3@x>", "<1@x>", "A"}},
         {"1.0 3.1", "2.0"}},
        {"parts of a posting join by archive name",
         {{1, "<1@x>", "", "kit part 1", "kit"}, {2, "<2@x>", "", "kit part 2", "kit"},
          {3, "<3@x>", "<2@x>", "bug in part 2"}},
         {"1.0 2.1 3.2"}},
    };
    // load() appends, so the table is emptied before each case; otherwise articles of the case
    // before would join the new threads.
    for (const tree_case &c : cases) {
        clear_art_table();
        top = 0;
        load(c.articles);
        EXPECT_EQ(trees(), c.expected) << c.name;
    }
}

TEST_F(ReferenceThreads, DeepAndWideThreads) {
    // The rows of chain point into these strings, so the vector gets its full size at once and
    // does not reallocate. Index 0 stays unused.
    std::vector<std::string> ids(201);
    std::vector<art> chain;
    std::string refs;
    for (int n = 1; n <= 60; n++) {
        ids[n] = "<" + std::to_string(n) + "@deep>";
        chain.push_back({n, ids[n].c_str(), ""});
    }
    load(chain);
    // The articles were loaded without references; here each gets the ids of all its ancestors.
    // Article 3 gets "<1@deep> <2@deep>", so the expected text runs from "1.0 2.1 3.2" to "60.59".
    for (int n = 2; n <= 60; n++) {
        refs += (refs.empty() ? "" : " ") + ids[n - 1];
        take_references(refs.c_str(), &art_table[index_of(n)]);
    }
    std::string expected;
    for (int n = 1; n <= 60; n++)
        expected += (n > 1 ? " " : "") + std::to_string(n) + "." + std::to_string(n - 1);
    EXPECT_EQ(trees(), forest{expected});

    clear_art_table();
    top = 0;
    // The other extreme: 200 replies, with no message-id of their own, all directly under one root
    // at depth 1.
    std::vector<art> wide = {{1, "<root@wide>", ""}};
    for (int n = 2; n <= 201; n++)
        wide.push_back({n, "", "<root@wide>"});
    load(wide);
    expected = "1.0";
    for (int n = 2; n <= 201; n++)
        expected += " " + std::to_string(n) + ".1";
    EXPECT_EQ(trees(), forest{expected});
}

TEST_F(ReferenceThreads, SortOrderPlacesThreadsNotTheirInsides) {
    load({{1, "<1@x>", "", "Beta"}, {2, "<2@x>", "", "Alpha"}, {3, "<3@x>", "<1@x>", "Beta"},
          {4, "<4@x>", "<2@x>", "Zulu"}, {5, "<5@x>", "<1@x>", "Aardvark"}});
    // Threads are ordered by the subject of their root, so Alpha (2) comes before Beta (1). Inside
    // the thread of 1 the date order holds: 3 stays ahead of 5, although Aardvark sorts before
    // Beta.
    group_table[0].attribute.sort_art_type = SORT_BY_SUBJECT_ASCEND;
    EXPECT_EQ(trees(), (forest{"2.0 4.1", "1.0 3.1 5.1"}));
}

TEST_F(ReferenceThreads, KilledAndGoneArticlesArePassedOver) {
    // 4 names only its parent, 2; 2's own References place it under 1.
    load({{1, "<1@x>", ""}, {2, "<2@x>", "<1@x>", "Other"}, {3, "<3@x>", "<1@x> <2@x>"},
          {4, "<4@x>", "<2@x>", "Else"}, {5, "<5@x>", "<gone@x>", "Elsewhere"},
          {6, "<6@x>", "<5@x>", "Elsewhere"}});
    // With kill_level 1 a killed article is left out of the chains, but its keys still lead its
    // replies upwards: 3 and 4 move to depth 1 under 1.
    art_table[index_of(2)].killed = 1;
    // 5 has left the group; its record still says where it was.
    art_table[index_of(5)].thread_next = ART_ABSENT;
    // Replaces the key of <gone@x>, so that 6, whose parent 5 is absent, can be traced through 5
    // to 1.
    art_table[index_of(5)].ref_keys[REF_PARENT] = first_message_id_key("<1@x>");
    EXPECT_EQ(trees(), forest{"1.0 3.1 4.1 6.1"});
    // Now 2 is shown again at depth 1 and takes 3 and 4 back at depth 2, while 6 stays under 1
    // because 5 is still absent.
    kill_level = 0;
    EXPECT_EQ(trees(), (forest{"1.0 2.1 3.2 4.2 6.1"}));
}

TEST_F(ReferenceThreads, SubjectThreadingGivesTheChainsBySubject) {
    load({{1, "<1@x>", "", "Help"}, {2, "<2@x>", "<1@x>", "New topic"},
          {3, "<3@x>", "", "Help"}, {4, "<4@x>", "<1@x>", "AW: Help"}});
    // Subject chains are flat, so each depth is 0. 4 joins 1 and 3 because "AW: " is stripped when
    // it is loaded, and 2 stands alone in spite of its reference to 1.
    group_table[0].attribute.thread_by_refs = 0;
    EXPECT_EQ(trees(), (forest{"1.0 3.0 4.0", "2.0"}));
    // Switching back re-links the same articles as a tree.
    group_table[0].attribute.thread_by_refs = 1;
    // 2 now joins 1 by its References, and 3, which has none, by its subject. trees() then threads
    // once more and must keep this result.
    build_threads(1);
    EXPECT_EQ(trees(), forest{"1.0 2.1 3.1 4.1"});
}

// Whatever the References say, every present article is in exactly one
// chain, once, and threading ends.
TEST_F(ReferenceThreads, RandomReferencesLoseNothing) {
    // A fixed seed, with the raw engine output reduced by %, gives the same groups on each run, so
    // a failing round can be repeated.
    std::mt19937 random(29);
    for (int round = 0; round < 40; round++) {
        clear_art_table();
        top = 0;
        int count = 1 + static_cast<int>(random() % 300);
        std::vector<std::string> ids(count + 1), refs(count + 1);
        std::vector<art> group;
        // Ids are drawn from count + 5 values, so duplicates are common. References pick from the
        // ids of the whole group, so an article may name itself, a later article or a ring.
        for (int n = 1; n <= count; n++)
            ids[n] = "<" + std::to_string(random() % (count + 5)) + "@r>";
        for (int n = 1; n <= count; n++) {
            int k = static_cast<int>(random() % 6);
            for (int j = 0; j < k; j++)
                refs[n] += ids[1 + random() % count] + " ";
            group.push_back({n, ids[n].c_str(), refs[n].c_str(),
                             random() % 3 ? "Same" : "Other"});
        }
        load(group);
        // Some dates are redrawn from 50 values, giving ties and replies older than their parents;
        // some articles are marked absent. This follows load(), which sets both fields. Article n
        // is at index n - 1 because the table was empty.
        for (int n = 1; n <= count; n++) {
            if (random() % 7 == 0)
                art_table[n - 1].date = 1000 + static_cast<int>(random() % 50);
            if (random() % 11 == 0)
                art_table[n - 1].thread_next = ART_ABSENT;
        }
        build_threads(0);
        collect_thread_roots(0);
        std::multiset<int> seen;
        for (int t = 0; t < top_base; t++) {
            int steps = 0;
            for (int i = thread_base[t]; i >= 0; i = art_table[i].thread_next) {
                // More steps than articles means a ring; the assertion ends the test before the
                // walk can go on forever.
                ASSERT_LE(++steps, top);
                seen.insert(i);
            }
        }
        for (int i = 0; i < top; i++) {
            // A count of 0 for a present article means it was lost, and 2 or more that it was
            // linked twice. An absent article must not appear at all.
            size_t expected = art_table[i].thread_next == ART_ABSENT ? 0 : 1;
            ASSERT_EQ(seen.count(i), expected) << "round " << round << " article " << i;
        }
    }
}

TEST(ReferenceKeys, MessageIdsAreTakenFromOddText) {
    // Expected keys are given as the ids they come from. With two ids only grandparent and parent
    // are set; with four, first is <a@x> and <b@x> is dropped. In the last row "<<b@x>" still
    // yields <b@x>, while "<d@x" has no closing bracket and does not count.
    struct key_case {
        const char *references;
        int found;
        const char *first, *grandparent, *parent;  // "" for none
    } cases[] = {
        {"", 0, "", "", ""},
        {"no ids here", 0, "", "", ""},
        {"<a@x>", 1, "", "", "<a@x>"},
        {"<a@x>  <b@x>", 2, "", "<a@x>", "<b@x>"},
        {"<a@x>,<b@x>\t<c@x> <d@x>", 4, "<a@x>", "<c@x>", "<d@x>"},
        {"<> <a b> <a@x> <<b@x> c@x> <d@x", 2, "", "<a@x>", "<b@x>"},
    };
    for (const key_case &c : cases) {
        article_rec a{};
        EXPECT_EQ(take_references(c.references, &a), c.found) << c.references;
        // Key 0 stands for no id.
        auto key = [](const char *id) { return *id ? message_id_key(id, strlen(id)) : 0; };
        EXPECT_EQ(a.ref_keys[REF_FIRST], key(c.first)) << c.references;
        EXPECT_EQ(a.ref_keys[REF_GRANDPARENT], key(c.grandparent)) << c.references;
        EXPECT_EQ(a.ref_keys[REF_PARENT], key(c.parent)) << c.references;
    }
    // A thousand ids: the first and the last two are kept.
    std::string many;
    for (int i = 0; i < 1000; i++)
        many += "<" + std::to_string(i) + "@many> ";
    article_rec a{};
    EXPECT_EQ(take_references(many.c_str(), &a), 1000);
    EXPECT_EQ(a.ref_keys[REF_FIRST], message_id_key("<0@many>", 8));
    EXPECT_EQ(a.ref_keys[REF_PARENT], message_id_key("<999@many>", 10));
    // The same record is used again on purpose: the last id in the text becomes the parent, and
    // the first key left by the thousand ids must be cleared.
    EXPECT_EQ(take_in_reply_to("Your message of Monday <m@x> (was <n@x>)", &a), 1);
    EXPECT_EQ(a.ref_keys[REF_PARENT], message_id_key("<n@x>", 5));
    EXPECT_EQ(a.ref_keys[REF_FIRST], 0u);
    // Index files keep keys: a key's value never changes.
    EXPECT_EQ(message_id_key("<1@x>", 5), 0xa95a83d76e91fb48u);
    // Spaces around the id do not change its key.
    EXPECT_EQ(first_message_id_key(" <1@x> "), 0xa95a83d76e91fb48u);
}

TEST(ReferenceKeys, ReplyPrefixesComeOff) {
    set_option_defaults("/home/u");
    // A prefix needs its colon, a number inside any brackets, and must be the whole word, so "Re
    // Subject", "Re[]:" and "Aware:" stay. The é is tried in UTF-8 and as the single byte e9. The
    // literals are split after the escapes because a following f or F would be read as another hex
    // digit.
    const char *const cases[][2] = {
        {"Re: Re^2: Subject", "Subject"},  {"RE: re: Subject", "Subject"},
        {"Re[12]: Subject", "Subject"},    {"AW: Re: Subject", "Subject"},
        {"Sv: Subject", "Subject"},        {"ANTW: Subject", "Subject"},
        {"Odp: Subject", "Subject"},       {"R\xc3\xa9" "f: Subject", "Subject"},
        {"R\xc3\x89" "F: Subject", "Subject"}, {"R\xe9" "f: Subject", "Subject"},
        {"Re Subject", "Re Subject"},      {"Re[]: Subject", "Re[]: Subject"},
        {"Aware: Subject", "Aware: Subject"}, {"Fwd: Subject", "Fwd: Subject"},
        {"Re:", ""},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(strip_subject_prefixes(c[0]), c[1]) << c[0];
    // A list set by the user replaces the default one: "fwd:" comes off in any case form and Re
    // still does, but stripping stops at "AW:".
    copy_text(reply_prefixes, "Fwd,", sizeof reply_prefixes);
    EXPECT_STREQ(strip_subject_prefixes("fwd: Re: AW: x"), "AW: x");
    reply_prefixes[0] = '\0';   // Re alone, as ever
    EXPECT_STREQ(strip_subject_prefixes("Re: Re^2: AW: x"), "AW: x");
    // reply_prefixes is global, so the defaults are put back for the tests that run later.
    set_option_defaults("/home/u");
}

}  // namespace
