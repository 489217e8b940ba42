// The levels' key tables: every key a help line names is a command of its
// level, every command key is named on the help page (or is a known
// synonym the page leaves out), no key is listed twice, and help lines keep
// the page's layout.

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "core/settings.h"
#include "screen/group.h"
#include "screen/listpage.h"
#include "screen/page.h"
#include "screen/select.h"
#include "screen/spooldir.h"
#include "screen/thread.h"

namespace {

// The keys of a help line's 9-column key field: ^X, <CR>, <TAB>, <SPACE>,
// or single characters.
std::vector<int> named_keys(const std::string &field) {
    std::vector<int> keys;
    for (size_t i = 0; i < field.size() && field[i] != ' ';) {
        if (field[i] == '^' && i + 1 < field.size() && field[i + 1] != ' ') {
            keys.push_back(ctrl(field[i + 1]));
            i += 2;
            continue;
        }
        bool named = false;
        for (auto [name, key] : {std::pair<const char *, int>{"<CR>", '\r'}, {"<TAB>", '\t'},
                                 {"<SPACE>", ' '}})
            if (field.compare(i, std::string(name).size(), name) == 0) {
                keys.push_back(key);
                i += std::string(name).size();
                named = true;
                break;
            }
        if (!named)
            keys.push_back(static_cast<unsigned char>(field[i++]));
    }
    return keys;
}

struct level_case {
    const char *level;
    std::vector<std::pair<int, const char *>> entries;   // key and help of each row
    std::vector<bool> handled;                            // the row has a handler
    size_t help_lines;   // lines of the level's help page
    std::string unlisted;   // printable command keys the help page leaves out
};

template <typename Entry>
level_case level_of(const char *name, const Entry *table, size_t count, size_t lines,
                    std::string unlisted) {
    level_case c{name, {}, {}, lines, unlisted};
    for (size_t i = 0; i < count; ++i) {
        c.entries.emplace_back(table[i].key, table[i].help);
        c.handled.push_back(table[i].handler != nullptr);
    }
    return c;
}

class KeyTables : public ::testing::Test {
protected:
    void SetUp() override {
        snprintf(bug_report_help_line, sizeof bug_report_help_line,
                 "R        Report bug/comment via mail to %s\r\n", "bugs@example.org");
    }
};

TEST_F(KeyTables, HelpLinesAndCommandsAgree) {
    const level_case levels[] = {
        level_of("selection", selection_keys, selection_key_count, 32, ""),
        level_of("index", index_keys, index_key_count, 50, "i"),
        level_of("thread", thread_keys, thread_key_count, 19, "*.@~"),
        level_of("pager", pager_keys, pager_key_count, 49, "%"),
        level_of("spool directories", spooldir_keys, spooldir_key_count, 13, ""),
    };
    for (const level_case &level : levels) {
        SCOPED_TRACE(level.level);
        std::set<int> table_keys, help_keys;
        size_t lines = 0;
        for (size_t i = 0; i < level.entries.size(); ++i) {
            auto [key, help] = level.entries[i];
            EXPECT_TRUE(table_keys.insert(key).second) << "key " << key << " listed twice";
            EXPECT_TRUE(level.handled[i]) << "key " << key << " has no command";
            if (help == nullptr)
                continue;
            ++lines;
            std::string line = help;
            ASSERT_GT(line.size(), 11u) << line;
            EXPECT_EQ(line.substr(line.size() - 2), "\r\n") << line;
            EXPECT_EQ(line[8], ' ') << line;
            EXPECT_NE(line[9], ' ') << line;
            std::vector<int> named = named_keys(line.substr(0, 9));
            ASSERT_FALSE(named.empty()) << line;
            EXPECT_EQ(named[0], key) << "the row's key starts its line: " << line;
            help_keys.insert(named.begin(), named.end());
        }
        EXPECT_EQ(lines, level.help_lines);
        for (int key : help_keys)
            EXPECT_TRUE(table_keys.count(key)) << "help names key " << key << " the level lacks";
        for (int key : table_keys) {
            bool printable = key == ' ' || key == '\r' || key == '\t' || (key > ' ' && key < 127);
            bool digit = key >= '0' && key <= '9';   // "4" stands for every number
            if (printable && !digit && level.unlisted.find(static_cast<char>(key)) == std::string::npos) {
                EXPECT_TRUE(help_keys.count(key)) << "key '" << static_cast<char>(key)
                                                  << "' missing from the help page";
            }
        }
    }
}

TEST(KeyFields, NamedKeys) {
    EXPECT_EQ(named_keys("^D^U     "), (std::vector<int>{ctrl('D'), ctrl('U')}));
    EXPECT_EQ(named_keys("b<SPACE> "), (std::vector<int>{'b', ' '}));
    EXPECT_EQ(named_keys("^R$      "), (std::vector<int>{ctrl('R'), '$'}));
    EXPECT_EQ(named_keys("<>       "), (std::vector<int>{'<', '>'}));
    EXPECT_EQ(named_keys("n<TAB>   "), (std::vector<int>{'n', '\t'}));
}

}  // namespace
