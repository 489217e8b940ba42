// The options table: one row per key of the options file, each with its
// own variable; the defaults it gives; the menu's eighteen entries.

#include "core/options.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(OptionTable, EveryKeyOnceWithItsOwnVariable) {
    std::set<std::string> names;
    std::set<void *> variables;
    std::set<int> menu;
    for (int i = 0; i < option_count; ++i) {
        const option_entry &o = option_table[i];
        SCOPED_TRACE(o.name);
        EXPECT_TRUE(names.insert(o.name).second);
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
            EXPECT_EQ(n, o.max_value + 1);
        }
    }
    EXPECT_EQ(menu.size(), 18u);
    EXPECT_EQ(*menu.begin(), 1);
    EXPECT_EQ(*menu.rbegin(), 18);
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
    EXPECT_STREQ(reply_prefixes, "AW Sv Antw Odp R\xc3\xa9" "f");
}

}  // namespace
