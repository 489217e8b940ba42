// The options table: one row per key of the options file, each with its
// own variable; the defaults it gives; the menu's twenty-five entries.

#include "core/options.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Covers the options from table to file: the shape of option_table, the defaults that
// set_option_defaults() puts into the globals, and what write_config_file() and read_config_file()
// do with them. The file tests share the OptionsFile fixture, which points the global
// options_file_path at a kivrc in a temporary directory of the test's own. Option values and
// active_size_list are global and outlive a test, so the fixture empties the stamps and sets the
// defaults before a test starts. Tests then check either the globals or the bytes of the file.
TEST(OptionTable, EveryKeyOnceWithItsOwnVariable) {
    std::set<std::string> names;
    std::set<void *> variables;
    std::set<int> menu;
    for (int i = 0; i < option_count; ++i) {
        const option_entry &o = option_table[i];
        SCOPED_TRACE(o.name);
        EXPECT_TRUE(names.insert(o.name).second);
        // Comparing the two conditions checks both directions: a stamps row must have no variable,
        // and a row of any other kind must have one.
        EXPECT_EQ(o.variable == nullptr, o.kind == option_kind::stamps);
        if (o.variable != nullptr) {
            EXPECT_TRUE(variables.insert(o.variable).second);
        }
        if (o.comment != nullptr) {
            std::string comment = o.comment;
            EXPECT_EQ(comment.front(), '#');
            EXPECT_EQ(comment.back(), '\n');
        }
        if (o.menu_entry != 0) {
            EXPECT_TRUE(menu.insert(o.menu_entry).second);
            EXPECT_NE(o.menu_label, nullptr);
            EXPECT_NE(o.menu_help, nullptr);
        }
        if (o.value_names != nullptr) {
            int n = 0;
            while (o.value_names[n] != nullptr)
                ++n;
            // The list ends with a null pointer and has a name for each value from 0 to max_value,
            // hence the one extra.
            EXPECT_EQ(n, o.max_value + 1);
        }
    }
    // The entries are known to be distinct, so 25 of them with lowest 1 and highest 25 leave no
    // gap in the menu.
    EXPECT_EQ(menu.size(), 25u);
    EXPECT_EQ(*menu.begin(), 1);
    EXPECT_EQ(*menu.rbegin(), 25);
    EXPECT_STREQ(option_table[0].name, "auto_save");
    EXPECT_STREQ(option_table[option_count - 1].name, "active_file_info");
}

TEST(OptionTable, DefaultsOfEachKind) {
    set_option_defaults("/home/u");
    EXPECT_TRUE(auto_save);
    EXPECT_FALSE(batch_save);
    EXPECT_EQ(sort_article_type, 6);
    EXPECT_EQ(reread_active_file_secs, 600);
    EXPECT_EQ(hot_art_mark, '*');
    EXPECT_STREQ(default_savedir, "/home/u/News");
    EXPECT_STREQ(default_sigfile, "/home/u/.Sig");
    EXPECT_STREQ(quote_chars, ": ");
    EXPECT_STREQ(mail_quote_format, "In article %M you wrote:");
    EXPECT_STREQ(default_spooldir_alias, "news");
    EXPECT_STREQ(default_shell_command, "");
    EXPECT_EQ(default_move_group, 0);
    EXPECT_TRUE(thread_by_references);
    // The literal is split because f is a hex digit and would otherwise be read as part of the
    // \xa9 escape.
    EXPECT_STREQ(reply_prefixes, "AW Sv Antw Odp R\xc3\xa9" "f");
}

}  // namespace

/* The options file */

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/runmode.h"
#include "core/settings.h"
#include "core/tables.h"

namespace {

// A file that can't be opened gives an empty string, so a caller sees a failed comparison and not
// an error.
std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces what the file held. The stream closes on return, so the text is on file before the
// caller reads it.
void write_text(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Empties active_size_list.
void clear_stamps() {
    for (int i = 0; i < active_size_count; ++i) {
        free(active_size_list[i].source);
        free(active_size_list[i].stamp);
    }
    // The freed pointers stay in their slots; the zero count is what keeps them from being used or
    // freed again.
    active_size_count = 0;
}

class OptionsFile : public ::testing::Test {
protected:
    std::string dir, path;
    void SetUp() override {
        char name[] = "/tmp/kiv_options_file.XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        path = dir + "/kivrc";
        snprintf(options_file_path, sizeof options_file_path, "%s", path.c_str());
        // A null list means that no earlier test in this process has set up the tables. It has to
        // come before clear_stamps() and the adding of stamps.
        if (active_size_list == nullptr)
            init_tables();
        clear_stamps();
        set_option_defaults("/home/u");
        plain_output = 1;
    }
    void TearDown() override {
        clear_stamps();
        std::string command = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    // The defaults, then the given lines read over them.
    void read_lines(const std::string &text) {
        // Starts from the defaults on each call, because ReadingCases calls it many times within
        // one test and values from the previous case would otherwise remain.
        set_option_defaults("/home/u");
        clear_stamps();
        write_text(path, text);
        ASSERT_TRUE(read_config_file());
    }
};

// The save command's letters, the stored numbers and the menu's names come
// from one table: type n has letter n of "nsuleLE" and back.
TEST(PostProcessKinds, LettersAndTypesMatchBothWays) {
    const char letters[] = "nsuleLE";
    for (int type = 0; type < POST_PROCESS_TYPES; ++type) {
        EXPECT_EQ(post_process_letter(type), letters[type]) << type;
        EXPECT_EQ(post_process_type_of(letters[type]), type) << type;
    }
    // A type outside the table, on either side, falls back to 'n', the letter of type 0.
    EXPECT_EQ(post_process_letter(-1), 'n');
    EXPECT_EQ(post_process_letter(POST_PROCESS_TYPES), 'n');
    EXPECT_EQ(post_process_type_of('q'), -1);
    // Character 0 must not match, though a search through a C string of letters could find its
    // terminating NUL.
    EXPECT_EQ(post_process_type_of(0), -1);
    EXPECT_STREQ(post_process_kinds[POST_PROCESS_EXTRACT_ZIP].menu_name, "Uudecode & extract zip archive");
}

TEST_F(OptionsFile, DefaultsRoundTripToTheSameBytes) {
    add_active_stamp("news.example[261220 101500]");
    write_config_file();
    std::string first = read_file(path);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The file is readable and writable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    clear_stamps();
    // A different home directory, so that "/home/u/News" below can have come only from the file.
    set_option_defaults("/elsewhere");
    ASSERT_TRUE(read_config_file());
    EXPECT_STREQ(default_savedir, "/home/u/News");
    // The value ends in a space, which the file shows as an underscore: ":_" is read back as ": ".
    EXPECT_STREQ(quote_chars, ": ");
    ASSERT_EQ(active_size_count, 1);
    EXPECT_STREQ(active_size_list[0].source, "news.example");
    write_config_file();
    EXPECT_EQ(read_file(path), first);

    // The file's shape: comments before keys, the grouped keys without
    // empty lines between them, and the special forms.
    EXPECT_EQ(first.rfind("# if ON articles/threads with Archive-name: in mail header will\n"
                          "# be automatically saved with the Archive-name & part/patch no.\n"
                          "auto_save=ON\n\n"
                          "# if ON articles/threads will be saved in batch mode when save -S\n",
                          0),
              0u);
    for (const char *part :
         {"# %E Editor  %F Filename  %N Linenumber\ndefault_editor_format=%E +%N %F\n\n",
          "kill_level=1\n\n", "quote_chars=:_\n\n", "unread_art_mark=+\n\n",
          "news_quote_format=%F wrote:\nmail_quote_format=In article %M you wrote:\n\n",
          "# default action/prompt strings\ndefault_spooldir_alias=news\ndefault_author_search=\n",
          "default_move_group=0\ndefault_pipe_command=\n",
          "default_shell_command=\n\n# news motd file dates",
          "motd_file_info=\n\n"
          "# active file sizes/dates from different servers used for detecting new groups\n"
          "active_file_info=news.example[261220 101500]\n"}) {
        EXPECT_NE(first.find(part), std::string::npos) << part;
    }
    // The stamp lines close the file, with no empty line after them as there is after other
    // groups.
    EXPECT_EQ(first.substr(first.size() - 2), "]\n");
    // No stamp known yet: one line for the current source.
    clear_stamps();
    write_config_file();
    EXPECT_NE(read_file(path).find("active_file_info=local[]\n"), std::string::npos);
}

TEST_F(OptionsFile, ReadingCases) {
    char cwd[PATH_LEN];
    // Passed to the checks as an argument, since lambdas used as plain function pointers can't
    // capture it. Only a bare "." turns into this directory; "./News" is kept as written.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    struct Case {
        const char *lines;
        void (*check)(const char *cwd);
    };
    const Case cases[] = {
        {"draw_arrow=on\ninverse_okay=OFF\nauto_save=ONE\n",
         [](const char *) {
             EXPECT_FALSE(draw_arrow);   // only upper-case ON counts
             EXPECT_FALSE(inverse_okay);
             EXPECT_TRUE(auto_save);
         }},
        {"quote_chars=>_\n", [](const char *) { EXPECT_STREQ(quote_chars, "> "); }},
        {"default_savedir=.\n", [](const char *cwd) { EXPECT_STREQ(default_savedir, cwd); }},
        {"default_savedir=./News\n", [](const char *) { EXPECT_STREQ(default_savedir, "./News"); }},
        {"kill_level=0\nsort_article_type=2x\nreread_active_file_secs=abc\n",
         [](const char *) {
             EXPECT_EQ(kill_level, 0);
             // Reading stops at the first character that isn't a digit, so "2x" gives 2. "abc" has
             // no digits and gives 0, not the default of 600.
             EXPECT_EQ(sort_article_type, 2);
             EXPECT_EQ(reread_active_file_secs, 0);
         }},
        {"show_author=9\npost_process_type=-1\n",   // out of range: the default
         [](const char *) {
             EXPECT_EQ(show_author, 2);
             EXPECT_EQ(post_process_type, 0);
         }},
        {"nntp_compression=7\nnntp_read_timeout_secs=5\nnntp_use_starttls=ON\n",
         [](const char *) {
             EXPECT_EQ(nntp_compression, 1);
             EXPECT_EQ(nntp_read_timeout_secs, 5);
             EXPECT_TRUE(nntp_use_starttls);
         }},
        {"post_process_type=3\n",
         [](const char *) {
             EXPECT_EQ(post_process_type, 3);
             // Reading the type also sets the matching letter: 3 is 'l' in "nsuleLE", counting
             // from 0.
             EXPECT_EQ(post_process_default, 'l');
         }},
        {"active_file_info=local[1234]\nactive_file_info=news.example[261220 101500]\n",
         [](const char *) {
             ASSERT_EQ(active_size_count, 2);
             EXPECT_STREQ(active_size_list[0].source, "local");
             EXPECT_STREQ(active_size_list[0].stamp, "1234");
             EXPECT_STREQ(active_size_list[1].stamp, "261220 101500");
         }},
        {"active_file_info=local\nactive_file_info=\n",
         [](const char *) { EXPECT_EQ(active_size_count, 0); }},
        {"# kill_level=0\n\nno equals sign here\nunknown_key=5\nkill_level 0\nhot_art_mark=#\n",
         [](const char *) {
             // Neither line sets it: one is a comment and the other has no equals sign. A # starts
             // a comment only at the start of a line, so it is still valid as the value of
             // hot_art_mark.
             EXPECT_EQ(kill_level, 1);
             EXPECT_EQ(hot_art_mark, '#');
         }},
        {"unread_art_mark=\nreturn_art_mark=\x1b\n",   // no value, a control byte: kept
         [](const char *) {
             EXPECT_EQ(unread_art_mark, '+');
             EXPECT_EQ(return_art_mark, '-');
         }},
        {"default_printer=/usr/bin/lp -d x\nnews_quote_format=\n",
         [](const char *) {
             EXPECT_STREQ(default_printer, "/usr/bin/lp -d x");
             // An empty value does replace a string option, whereas an empty mark character, as in
             // the case above, leaves the default.
             EXPECT_STREQ(news_quote_format, "");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines);
        read_lines(c.lines);
        c.check(cwd);
    }
}

TEST_F(OptionsFile, OverLongLineIsCutAndItsRestIgnored) {
    std::string value(3000, 'x');
    // The inserted text is 13 characters long, so value stays at 3000. Its newline ends the first
    // line after 16 + 1500 + 12 = 1528 characters, and the 1487 x's behind it form a line without
    // a key.
    value.replace(1500, 13, "kill_level=0\n");   // a key inside the long line: not a line
    read_lines("default_sigfile=" + value + "\nhot_art_mark=!\n");
    // The limit applies to the whole line, key included, so the value gets what "default_sigfile="
    // leaves of PATH_LEN - 1.
    EXPECT_EQ(strlen(default_sigfile), static_cast<size_t>(PATH_LEN - 1 - strlen("default_sigfile=")));
    EXPECT_EQ(kill_level, 1);
    EXPECT_EQ(hot_art_mark, '!');
}

TEST_F(OptionsFile, SymbolicLinkStaysALink) {
    std::string real = dir + "/real-kivrc";
    write_text(real, "kill_level=0\n");
    ASSERT_EQ(symlink(real.c_str(), path.c_str()), 0);
    ASSERT_TRUE(read_config_file());
    write_config_file();
    struct stat st;
    // lstat looks at the link itself; stat would follow it and report a regular file even with the
    // link intact.
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // The leading newline matters: the handwritten file begins with this key, so a match shows
    // that the full options file was written to the link's target.
    EXPECT_NE(read_file(real).find("\nkill_level=0\n"), std::string::npos);
}

TEST_F(OptionsFile, MissingFileKeepsTheDefaults) {
    EXPECT_FALSE(read_config_file());
    EXPECT_TRUE(auto_save);
}

TEST_F(OptionsFile, FailedWriteKeepsTheOldFile) {
    write_text(path, "kill_level=0\n");
    chmod(path.c_str(), 0640);
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // Going over the file size limit raises SIGXFSZ, which by default ends the process. Ignored,
    // it lets the write fail with an error that the code under test can handle.
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    // 512 bytes is less than the options file needs. Lowering just the soft limit means it can be
    // raised again without privileges.
    small.rlim_cur = 512;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    testing::internal::CaptureStderr();
    write_config_file();
    std::string said = testing::internal::GetCapturedStderr();
    // Restored before the checks, so that neither their output nor later tests run under the small
    // limit.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(read_file(path), "kill_level=0\n");
    EXPECT_NE(said.find("Cannot write options file " + path), std::string::npos) << said;
    // Nothing is left beside it.
    int entries = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        (void)entry;
        ++entries;
    }
    // The one entry is the old options file itself, so a failed write has to remove any temporary
    // file it made in this directory.
    EXPECT_EQ(entries, 1);
}

}  // namespace
