// The engine's pure pieces: byte extraction, section order, rules, lists.

#include "copy/cmdline.h"
#include "copy/engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Exercises engine functions that need no object file on disk: byte extraction, section sorting,
// rule and symbol lists, flag words and the choice of stripping by program name. Several tests
// change the global copy_settings, so the fixture resets it before and after a test to keep rules
// and lists from leaking into the next.
class Engine : public ::testing::Test {
 protected:
  void SetUp() override { reset_copy_settings(); }
  void TearDown() override { reset_copy_settings(); }
};

TEST_F(Engine, ExtractBytes) {
  struct {
    int interleave, byte;
    std::string in, out;
  } cases[] = {
      {4, 1, "0123456789", "15"},  // bytes 1, 5, 9 moved, size 10 / 4 = 2
      {2, 1, "abcdef", "bdf"},
      {2, 0, "abcdef", "ace"},
      {4, 3, "0123", "3"},
      {4, 0, "012", ""},
      {1, 0, "xyz", "xyz"},
  };
  for (auto &c : cases) {
    copy_settings.interleave = c.interleave;
    copy_settings.byte_index = c.byte;
    std::string buffer = c.in;
    bfd_size_type size = buffer.size();
    // The chosen bytes are gathered at the front of the same buffer and size shrinks to match, so
    // only that prefix is compared; 3 bytes at interleave 4 give 3 / 4 = 0.
    extract_bytes(reinterpret_cast<unsigned char *>(buffer.data()), &size);
    EXPECT_EQ(buffer.substr(0, size), c.out) << c.in << " " << c.interleave << "/" << c.byte;
  }
}

TEST_F(Engine, SectionOrderPutsLoadedSectionsLastByAddressThenSize) {
  asection a{}, b{}, c{}, d{};
  a.flags = SEC_LOAD | SEC_HAS_CONTENTS;
  a.vma = 0x200;
  b.flags = SEC_LOAD | SEC_HAS_CONTENTS;
  b.vma = 0x100;
  b.size = 0x20;
  c.flags = SEC_LOAD | SEC_HAS_CONTENTS;
  c.vma = 0x100;
  c.size = 0x10;
  d.flags = SEC_ALLOC;  // no contents: first
  d.vma = 0x900;
  std::vector<asection *> list = {&a, &b, &c, &d};
  // d comes first despite its address 0x900; b and c tie at 0x100, so the smaller size 0x10 puts c
  // before b, and a at 0x200 ends the list.
  qsort(list.data(), list.size(), sizeof(asection *), section_order);
  EXPECT_EQ(list, (std::vector<asection *>{&d, &c, &b, &a}));
}

TEST_F(Engine, SectionRulesByExactName) {
  EXPECT_EQ(lookup_section_rule(".text", false), nullptr);
  section_rule *text = lookup_section_rule(".text", true);
  ASSERT_NE(text, nullptr);
  EXPECT_FALSE(text->remove || text->used || text->flags_given);
  EXPECT_EQ(text->vma_action, VMA_KEEP);
  EXPECT_EQ(lookup_section_rule(".text", true), text);
  section_rule *data = lookup_section_rule(".data", true);
  // A new rule goes in at the head of the list; the repeated lookup above added nothing.
  EXPECT_EQ(copy_settings.section_rules, data);
  EXPECT_EQ(data->next, text);
  EXPECT_EQ(lookup_section_rule(".tex", false), nullptr);
}

TEST_F(Engine, SymbolListKeepsOrStrips) {
  copy_settings.symbol_list = new symbol_name{nullptr, "a"};
  copy_settings.symbol_list = new symbol_name{copy_settings.symbol_list, "b"};
  EXPECT_TRUE(symbol_is_stripped("a"));
  EXPECT_FALSE(symbol_is_stripped("c"));
  copy_settings.symbol_list_keeps = true;
  EXPECT_FALSE(symbol_is_stripped("b"));
  EXPECT_TRUE(symbol_is_stripped("c"));
}

TEST_F(Engine, SectionFlagWords) {
  struct {
    const char *text;
    flagword flags;
  } cases[] = {
      {"alloc", SEC_ALLOC},
      {"alloc,load", SEC_ALLOC | SEC_LOAD},
      {"alloc,load,nonsense", SEC_ALLOC | SEC_LOAD},
      {"r", SEC_READONLY | SEC_ROM},
      {"", SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_CODE | SEC_DATA | SEC_ROM},
      {"code,,data", SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_CODE | SEC_DATA | SEC_ROM},
      {"readonlyx", 0},
      {"d", SEC_DATA},
      {"lo,co", SEC_LOAD | SEC_CODE},
  };
  // A word sets the flags whose names begin with it: r gives readonly and rom, while readonlyx is
  // longer than the name and gives none. The empty word in code,,data begins them all.
  for (auto &c : cases) EXPECT_EQ(parse_section_flags(c.text), c.flags) << c.text;
}

TEST_F(Engine, StripperByName) {
  struct {
    tool_mode_kind mode;
    const char *name;
    bool strips;
  } cases[] = {
      {TOOL_BY_NAME, "strip", true},     {TOOL_BY_NAME, "/usr/bin/kxstrip", true},
      {TOOL_BY_NAME, "strip-new", false}, {TOOL_BY_NAME, "trip", false},
      {TOOL_BY_NAME, "kestrix", false},  {TOOL_COPY, "strip", false},
      {TOOL_STRIP, "kestrix", true},
  };
  // By name, only the ending counts: kxstrip qualifies, strip-new does not. The other two modes
  // decide regardless of the name.
  for (auto &c : cases) EXPECT_EQ(runs_stripper(c.mode, c.name), c.strips) << c.name;
}

}  // namespace
