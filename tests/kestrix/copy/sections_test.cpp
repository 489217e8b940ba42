// Which sections the rules of -R, -j and --keep-section remove, with plain
// names, patterns and "!" exemptions, and which rule decides a setting.

#include "copy/engine.h"
#include "copy/sections.h"
#include "copy/services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Tests how section rules are matched against section names and what follows from a match:
// removal, the rule that supplies a setting, and the report of names that matched nothing. Rules
// are entered through lookup_section_rule into the global copy_settings and then queried by name.
// Since they accumulate there, the fixture clears them around a test.
class SectionRules : public ::testing::Test {
 protected:
  void SetUp() override { reset_copy_settings(); }
  void TearDown() override { reset_copy_settings(); }

  // Options as (letter, name): 'R' remove, 'j' keep only, 'k' keep.
  void give(const std::vector<std::pair<char, std::string>> &options) {
    for (auto &[kind, name] : options) {
      section_rule *rule = lookup_section_rule(name.c_str(), true);
      if (kind == 'R') rule->remove = copy_settings.any_section_removed = true;
      if (kind == 'j') rule->keep_only = copy_settings.any_keep_only = true;
      if (kind == 'k') rule->keep = true;
    }
  }

  static bool removed(const char *name) {
    // Only the name is filled in; the other fields stay zero, so the decision rests on the name
    // and the rules.
    asection section{};
    section.name = name;
    return section_removed_by_rules(&section);
  }
};

TEST_F(SectionRules, RemovalByNamesPatternsAndExemptions) {
  struct {
    std::vector<std::pair<char, std::string>> options;
    std::vector<std::string> removed, kept;
  } cases[] = {
      {{{'R', ".comment"}}, {".comment"}, {".comments", ".text"}},
      {{{'R', ".debug_*"}}, {".debug_info", ".debug_"}, {".debug", ".zdebug_info"}},
      {{{'R', ".debug_*"}, {'R', "!.debug_info"}}, {".debug_line"}, {".debug_info"}},
      {{{'R', "!.debug_info"}, {'R', ".debug_*"}}, {".debug_line"}, {".debug_info"}},
      {{{'R', ".text.?"}}, {".text.a"}, {".text.ab", ".text"}},
      {{{'R', ".[bd]ata"}}, {".bata", ".data"}, {".rodata", ".cata"}},
      {{{'R', ".[!d]*"}}, {".text"}, {".data"}},
      {{{'j', ".text"}, {'j', ".note*"}}, {".data", ".debug_info"}, {".text", ".note.ABI-tag"}},
      {{{'j', "!.data"}}, {".data"}, {".text", ".bss"}},
      {{{'j', ".*"}, {'j', "!.bss"}}, {".bss"}, {".text"}},
      {{{'R', ".text*"}, {'k', ".text.keep"}}, {".text"}, {".text.keep"}},
      {{{'j', ".text"}, {'k', ".note*"}}, {".data"}, {".note.gnu.build-id"}},
  };
  for (auto &c : cases) {
    // SetUp runs once for the whole table, so without this reset the rules of one case would carry
    // into the next. The table shows that an exemption wins in either order, that .text.keep stays
    // despite .text*, and that a lone keep-only exemption of .data still keeps .text and .bss.
    reset_copy_settings();
    give(c.options);
    for (auto &name : c.removed) EXPECT_TRUE(removed(name.c_str())) << name;
    for (auto &name : c.kept) EXPECT_FALSE(removed(name.c_str())) << name;
  }
}

TEST_F(SectionRules, NewestMatchingRuleDecidesAndMarksItUsed) {
  // Picks the rules that carry the setting asked for; a rule without it is passed over even when
  // its name matches, as .text is below, and is not marked used.
  auto flags = [](const section_rule &r) { return r.flags_given; };
  section_rule *all = lookup_section_rule(".debug*", true);
  all->flags_given = true;
  section_rule *one = lookup_section_rule(".debug_info", true);
  one->flags_given = true;
  section_rule *other = lookup_section_rule(".text", true);  // carries nothing
  EXPECT_EQ(matching_section_rule(".debug_info", flags), one);
  EXPECT_EQ(matching_section_rule(".debug_line", flags), all);
  EXPECT_EQ(matching_section_rule(".text", flags), nullptr);
  EXPECT_TRUE(all->used && one->used);
  EXPECT_FALSE(other->used);

  // The newer exemption ends the search for .debug_line with no rule, but .debug_str does not
  // match it and still reaches .debug*.
  lookup_section_rule("!.debug_line", true)->flags_given = true;
  EXPECT_EQ(matching_section_rule(".debug_line", flags), nullptr);
  EXPECT_EQ(matching_section_rule(".debug_str", flags), all);
}

TEST_F(SectionRules, ExemptionIsItsOwnRule) {
  section_rule *plain = lookup_section_rule(".data", true);
  section_rule *exempt = lookup_section_rule("!.data", true);
  EXPECT_NE(plain, exempt);
  EXPECT_TRUE(exempt->negated);
  // The leading ! is taken off the name and kept as negated, so both rules are called .data and a
  // lookup must tell them apart by that flag.
  EXPECT_STREQ(exempt->name, ".data");
  EXPECT_EQ(lookup_section_rule("!.data", false), exempt);
  EXPECT_FALSE(plain->is_pattern);
  EXPECT_TRUE(lookup_section_rule(".d[a]ta", true)->is_pattern);
}

TEST_F(SectionRules, UnmatchedPlainNamesAreReported) {
  lookup_section_rule(".nosuch", true)->keep_only = true;
  lookup_section_rule(".none*", true)->dump_file = "x";  // a pattern may match nothing
  lookup_section_rule(".gone", true)->remove = true;     // -R of a missing name is fine
  testing::internal::CaptureStderr();
  EXPECT_FALSE(report_unmatched_section_rules("in.o"));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, std::string(program_name) +
                     ": in.o: --only-section: no section `.nosuch' in the input\n");
  // Marking the rule used by hand stands for a match; with no other name to report, the result
  // turns true.
  lookup_section_rule(".nosuch", false)->used = true;
  EXPECT_TRUE(report_unmatched_section_rules("in.o"));
}

}  // namespace
