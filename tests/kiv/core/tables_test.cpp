/*
 * Tests the global tables for groups, articles, kill entries and interned strings: how they grow,
 * how entries are looked up and what clearing leaves behind. The tables are set up once for the
 * whole suite, so one test's capacities and contents carry over to the next. Several starting
 * sizes are checked as exact numbers, and tests that free or fill a table put it back in a usable
 * state at the end.
 */
#include "core/tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class TablesTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, not before each one.
    static void SetUpTestSuite() { init_tables(); }
};

TEST_F(TablesTest, GroupTableGrowsByHalfKeepingIndices) {
    EXPECT_EQ(group_capacity, 1800);
    group_count = 0;
    clear_group_hash();
    char name[32];
    // The loop adds 1801 names. At i = 1800 the table is full, so it grows once, by 900 to 2700,
    // and the last name lands at index 1800.
    for (int i = 0; i <= 1800; ++i) {
        if (group_count >= group_capacity)
            grow_group_table();
        snprintf(name, sizeof name, "grp.%d", i);
        // The name buffer is rewritten on each pass, so the entry needs a copy of its own.
        group_table[group_count].name = must_strdup(name);
        selection_list[group_count] = group_count;
        add_group_hash(group_count);
        ++group_count;
    }
    EXPECT_EQ(group_capacity, 2700);
    EXPECT_EQ(find_group("grp.0"), 0);
    EXPECT_EQ(find_group("grp.1800"), 1800);
    EXPECT_EQ(selection_list[1799], 1799);
    free_group_table();
    // After freeing, the count is -1, not 0, and lookups find nothing.
    EXPECT_EQ(group_count, -1);
    EXPECT_EQ(find_group("grp.0"), -1);
    // A reload starts again from a fresh table of 2700 entries.
    group_capacity = 1800;
    grow_group_table();
    EXPECT_EQ(group_capacity, 2700);
}

TEST_F(TablesTest, FindGroupComparesWholeNames) {
    group_count = 0;
    clear_group_hash();
    group_table[0].name = must_strdup("comp.lang.c");
    add_group_hash(0);
    group_count = 1;
    EXPECT_EQ(find_group("comp.lang.c"), 0);
    EXPECT_EQ(find_group("comp.lang"), -1);
    EXPECT_EQ(find_group(""), -1);
    free_group_table();
    // Allocates the group table again for later tests; growing from 1800 gives 2700 entries.
    group_capacity = 1800;
    grow_group_table();
}

TEST_F(TablesTest, OtherTablesGrowByHalf) {
    int before = art_capacity;
    grow_art_table();
    EXPECT_EQ(before, 1200);
    EXPECT_EQ(art_capacity, 1800);
    thread_base[1799] = 7;  // both arrays have the new size
    art_table[1799].number = 7;
    EXPECT_EQ(active_size_capacity, 10);
    grow_active_size_list();
    EXPECT_EQ(active_size_capacity, 15);
    grow_kill_list();
    EXPECT_EQ(kill_capacity, 45);
}

TEST_F(TablesTest, FindArticleBinarySearch) {
    top = 1;
    art_table[0].number = 42;
    EXPECT_EQ(find_article(42), 0);
    EXPECT_EQ(find_article(41), -1);
    EXPECT_EQ(find_article(43), -1);
    // The numbers rise by 3, which leaves gaps. With n = 2 the table holds 10 and 13, and the
    // misses tried are 9 below it, 11 in a gap and 16 past the end.
    for (int n : {2, 3, 5, 8, 100, 1000}) {
        top = n;
        for (int i = 0; i < n; ++i)
            art_table[i].number = 10 + 3 * i;
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(find_article(10 + 3 * i), i) << "n=" << n;
        EXPECT_EQ(find_article(9), -1);
        EXPECT_EQ(find_article(11), -1);
        EXPECT_EQ(find_article(10 + 3 * n), -1);
    }
    top = 0;
}

TEST_F(TablesTest, InterningSharesOneCopy) {
    const char *a = intern_string("Re: hello");
    // An array with the same text at another address, so a match proves the text was compared.
    // EXPECT_EQ on the two pointers compares addresses, not characters.
    char copy[] = "Re: hello";
    EXPECT_EQ(intern_string(copy), a);
    EXPECT_NE(intern_string("Re: hellp"), a);
    EXPECT_EQ(intern_string(nullptr), nullptr);
    EXPECT_EQ(*interned_slot(a), -1);
    *interned_slot(a) = 17;
    EXPECT_EQ(*interned_slot(intern_string("Re: hello")), 17);
    EXPECT_STREQ(intern_string(""), "");
    // Clearing forgets the slot values too: the same text interned again starts at -1, not 17.
    clear_string_table();
    EXPECT_EQ(*interned_slot(intern_string("Re: hello")), -1);
    clear_string_table();
}

TEST_F(TablesTest, InterningKeepsEveryStringAsTheTableGrows) {
    // Many strings, some of them with equal hashes' neighbours: each one
    // found again as the same copy, with its slot, after every growth.
    std::vector<const char *> kept;
    for (int i = 0; i < 50000; ++i) {
        // 100003 is prime, so the 50000 products leave different remainders and no text repeats.
        // For i = 13, 102947 leaves 2944. The largest product, about 396 million, still fits in an
        // int.
        std::string text = "subject " + std::to_string(i * 7919 % 100003);
        kept.push_back(intern_string(text.c_str()));
        *interned_slot(kept.back()) = i;
    }
    for (int i = 0; i < 50000; ++i) {
        std::string text = "subject " + std::to_string(i * 7919 % 100003);
        ASSERT_EQ(intern_string(text.c_str()), kept[i]) << i;
        ASSERT_STREQ(kept[i], text.c_str());
        ASSERT_EQ(*interned_slot(kept[i]), i);
    }
    clear_string_table();
    // "subject 0" is the text made for i = 0, whose slot held 0 before the clearing.
    EXPECT_EQ(*interned_slot(intern_string("subject 0")), -1);
    clear_string_table();
}

TEST_F(TablesTest, ClearArtTableResetsEntries) {
    top = 3;
    // Each field gets a value unlike the one expected after clearing, so a field left alone would
    // show.
    for (int i = 0; i < top; ++i) {
        art_table[i].number = i + 1;
        art_table[i].thread_next = -1;
        art_table[i].status = ART_READ;
        art_table[i].xref = must_strdup("host a:1");
        art_table[i].killed = 1;
    }
    clear_art_table();
    for (int i = 0; i < top; ++i) {
        EXPECT_EQ(art_table[i].thread_next, ART_ABSENT);
        EXPECT_EQ(art_table[i].status, ART_UNREAD);
        EXPECT_EQ(art_table[i].xref, nullptr);
        EXPECT_EQ(art_table[i].killed, 0u);
    }
    reset_article(&art_table[0]);
    EXPECT_EQ(art_table[0].lines, -1);
    top = 0;
}

TEST_F(TablesTest, ReservingRoomKeepsRecordsAndZeroesTheRest) {
    int before = art_capacity;
    art_table[5].number = 55;
    thread_base[5] = 9;
    reserve_art_table(before - 1);  // never shrinks
    EXPECT_EQ(art_capacity, before);
    // Reserving sets exactly the capacity asked for, unlike growing, which adds half. The last new
    // index, before + 999, must read as zero in both arrays.
    reserve_art_table(before + 1000);
    ASSERT_EQ(art_capacity, before + 1000);
    EXPECT_EQ(art_table[5].number, 55);
    EXPECT_EQ(thread_base[5], 9);
    EXPECT_EQ(art_table[before + 999].number, 0);
    EXPECT_EQ(art_table[before + 999].subject, nullptr);
    EXPECT_EQ(thread_base[before + 999], 0);
    grow_art_table();  // growing on from there keeps both arrays alike
    // Writing the last index of each array would go out of bounds if only one of them had grown.
    thread_base[art_capacity - 1] = 1;
    art_table[art_capacity - 1].number = 1;
}

}  // namespace
