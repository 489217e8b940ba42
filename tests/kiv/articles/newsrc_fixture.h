// A private home for newsrc and active-file tests: every path the two
// modules use points into a fresh temporary directory, and group_table is
// rebuilt from an active file the test writes.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "core/settings.h"
#include "core/runmode.h"
#include "core/tables.h"
#include "core/options.h"
#include "sources/active.h"

// Gives each test an empty home. The paths and flags are globals that outlive a test, so SetUp
// sets them all again and a test may change them freely; a global not listed there must be put
// back by the test that changes it.
class NewsHome : public ::testing::Test {
  protected:
    std::string dir;

    void SetUp() override {
        // A writable array, because mkdtemp replaces the X characters in place.
        char name[] = "/tmp/kiv_newsrc_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        set(home_dir, dir);
        set(private_dir, dir + "/.kiv");
        mkdir(private_dir, 0755);
        set(newsrc_path, dir + "/.newsrc");
        set(new_newsrc_path, dir + "/.newnewsrc");
        set(delgroups_path, dir + "/.delgroups");
        set(active_file_path, dir + "/active");
        set(newsgroups_path, dir + "/newsgroups");
        set(subscriptions_path, dir + "/subscriptions");
        set(mailgroups_path, dir + "/.kiv/mailgroups");
        set(spool_dir, dir + "/spool");
        set(default_spooldir_alias, "news");
        plain_output = 1;
        batch_mode = 1;
        update_in_background = 0;
        read_news_via_nntp = 0;
        newsrc_groups_only = 0;
        check_new_groups = 1;
        verbose = 0;
        // Kept for the whole process: init_tables must run once, before the first group table is
        // built, and not again for each test.
        static bool tables_ready = false;
        if (!tables_ready)
            init_tables();
        tables_ready = true;
        reset_groups();
        // Each entry owns its two strings, so they are freed before the count is cleared and they
        // can no longer be reached.
        for (int i = 0; i < active_size_count; ++i) {
            free(active_size_list[i].source);
            free(active_size_list[i].stamp);
        }
        active_size_count = 0;
        top = 0;
        current_group = 0;
    }

    void TearDown() override {
        free_group_table();
        std::string command = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }

    // Every destination must have room for PATH_LEN bytes; a longer value is cut.
    static void set(char *dest, const std::string &value) {
        snprintf(dest, PATH_LEN, "%s", value.c_str());
    }

    // The capacity goes back to its initial value before the table grows again, so that a large
    // table in one test does not size the next.
    static void reset_groups() {
        free_group_table();
        group_capacity = INITIAL_GROUP_CAPACITY;
        grow_group_table();
    }

    static void write_file(const std::string &path, const std::string &text) {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }

    // A file that does not exist reads as empty text.
    static std::string read_file(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Replaces group_table by the groups of an active file.
    void load_active(const std::string &text) {
        // The old groups must go before the new file is read, or both sets would be in the table.
        write_file(active_file_path, text);
        reset_groups();
        read_active_file();
    }

    void write_newsrc(const std::string &text) { write_file(newsrc_path, text); }
    std::string newsrc() const { return read_file(newsrc_path); }

    static int group(const char *name) { return find_group(name); }
};
