// Locating stabs in objects: string bases from header entries, continued
// strings, the context report after an error, and malformed sections.
// The objects are assembled at run time from hand-made section bytes.

#include "debuginfo/rddbg.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "debuginfo/stabs.h"
#include "kestrix/debuginfo/stabs_object.h"

namespace {

struct entry {
  uint32_t strx;   // string offset
  uint8_t type;    // stab type
  uint16_t desc;   // description
  uint32_t value;  // value
};

void put32(std::vector<uint8_t> *out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back((uint8_t)(v >> (8 * i)));
}

std::vector<uint8_t> entry_bytes(const std::vector<entry> &entries) {
  std::vector<uint8_t> out;
  for (const entry &e : entries) {
    put32(&out, e.strx);
    out.push_back(e.type);
    out.push_back(0);
    out.push_back((uint8_t)e.desc);
    out.push_back((uint8_t)(e.desc >> 8));
    put32(&out, e.value);
  }
  return out;
}

// Writes an object of TARGET with the given .stab and .stabstr bytes (a
// section is left out when its pointer is null) and reads it.
stabs_object::result read_sections(const std::vector<uint8_t> *stab,
                                   const std::string *stabstr,
                                   const char *target = "elf64-x86-64",
                                   const std::vector<std::string> &symbols = {}) {
  stabs_object::temp_dir dir;
  std::vector<stabs_object::section_data> sections;
  if (stab) sections.push_back({".stab", *stab});
  if (stabstr)
    sections.push_back(
        {".stabstr", std::vector<uint8_t>(stabstr->begin(), stabstr->end())});
  if (!stabs_object::write_object(dir.file("t.o"), target, sections, symbols))
    return {false, false, "", "cannot write the object"};
  return stabs_object::read_object(dir.file("t.o"), dir.path, target);
}

// A string table from strings, each NUL-terminated, starting with "".
std::string strings(const std::vector<std::string> &list) {
  std::string out(1, '\0');
  for (const std::string &s : list) out += s + '\0';
  return out;
}

TEST(StabSections, HeaderEntriesStartNewStringBases) {
  std::string first = strings({"a.c", "one:t1=r1;0;255;"});  // 1, 5
  first.resize(100, '\0');
  std::string second = strings({"b.c", "two:t1=r1;0;65535;"});
  second.resize(50, '\0');
  std::vector<uint8_t> stab = entry_bytes({{0, 0, 2, 100},
                                           {1, N_SO, 0, 0},
                                           {5, N_LSYM, 0, 0},
                                           {0, 0, 2, 50},
                                           {1, N_SO, 0, 0},
                                           {5, N_LSYM, 0, 0}});
  std::string table = first + second;
  stabs_object::result r = read_sections(&stab, &table);
  EXPECT_TRUE(r.ok) << r.messages;
  EXPECT_EQ(r.text,
            "unit a.c\ntypedef one = uint1\nunit b.c\ntypedef two = uint2\n");
  EXPECT_EQ(r.messages, "");
}

TEST(StabSections, BackslashContinuesAString) {
  // 1 "a.c", 5 "x:t1=r1;0;\", 17 "255;", 22 "tail\"
  std::string table = strings({"a.c", "x:t1=r1;0;\\", "255;", "tail\\"});
  std::vector<uint8_t> stab = entry_bytes({{1, N_SO, 0, 0},
                                           {5, N_LSYM, 0, 0},
                                           {17, N_LSYM, 7, 9},
                                           {22, N_LSYM, 0, 0}});
  stabs_object::result r = read_sections(&stab, &table);
  EXPECT_TRUE(r.ok) << r.messages;
  EXPECT_EQ(r.text, "unit a.c\ntypedef x = uint1\n");
}

TEST(StabSections, ErrorShowsTheLastSixteenStabsOldestFirst) {
  std::vector<std::string> list = {"a.c"};
  std::vector<entry> entries = {{1, N_SO, 0, 0x10}};
  uint32_t offset = 5;
  for (int i = 1; i <= 18; ++i) {
    list.push_back("t" + std::to_string(i) + ":t" + std::to_string(i) +
                   "=r1;0;255;");
    entries.push_back({offset, N_LSYM, (uint16_t)i, (uint32_t)i});
    offset += (uint32_t)list.back().size() + 1;
  }
  list.push_back("bad:t99=\\");
  entries.push_back({offset, N_LSYM, 19, 0xabc});
  offset += (uint32_t)list.back().size() + 1;
  list.push_back("Q");
  entries.push_back({offset, N_LSYM, 20, 0});
  entries.push_back({0, 0, 0, 0});  // not reached
  std::string table = strings(list);
  std::vector<uint8_t> stab = entry_bytes(entries);
  stabs_object::result r = read_sections(&stab, &table);
  EXPECT_FALSE(r.ok);
  std::string expected =
      "Bad stab: Q\n"
      "Last stabs entries before error:\n"
      "n_type n_desc n_value  string\n";
  for (int i = 4; i <= 18; ++i) {
    char line[100];
    snprintf(line, sizeof line, "LSYM   %-6d %08x t%d:t%d=r1;0;255;\n", i, i, i,
             i);
    expected += line;
  }
  expected += "LSYM   19     00000abc bad:t99=Q\n";
  EXPECT_EQ(r.messages, expected);
}

TEST(StabSections, MissingEmptyAndDamagedSections) {
  std::string table = strings({"a.c", "x:t1=r1;0;255;"});
  std::vector<uint8_t> stab = entry_bytes({{1, N_SO, 0, 0}, {5, N_LSYM, 0, 0}});

  // .stab without .stabstr: no section stabs at all.
  stabs_object::result r = read_sections(&stab, nullptr);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.messages, "TMP/t.o: no recognized debugging information\n");

  // An empty pair counts as debugging information.
  std::vector<uint8_t> none;
  std::string empty;
  r = read_sections(&none, &empty);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, "");
  EXPECT_EQ(r.messages, "");

  // A string offset past the string section reads as an empty string.
  std::vector<uint8_t> far =
      entry_bytes({{1, N_SO, 0, 0}, {5000, N_LSYM, 0, 0}, {5, N_LSYM, 0, 0}});
  r = read_sections(&far, &table);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, "unit a.c\ntypedef x = uint1\n");
  EXPECT_EQ(r.messages, "Warning: stab string offset out of range: 5000\n");

  // A truncated last entry is not read; a string without its NUL ends
  // with the section.
  std::string open_end = strings({"a.c"}) + "y:t1=r1;0;65535;";
  std::vector<uint8_t> cut = entry_bytes({{1, N_SO, 0, 0}, {5, N_LSYM, 0, 0}});
  cut.insert(cut.end(), {9, 0, 0, 0, N_LSYM, 0, 0});
  r = read_sections(&cut, &open_end);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, "unit a.c\ntypedef y = uint2\n");
  EXPECT_EQ(r.messages, "");
}

// Truncating the entries at every length never reads outside them.
// Continuations and N_SO file names cannot grow beyond the input.
TEST(StabSections, RepeatedContinuationsStayBounded) {
  std::string table = strings({"a.c", std::string(1000, 'x') + "\\"});
  std::vector<entry> entries = {{1, N_SO, 0, 0}};
  for (int i = 0; i < 3000; ++i) entries.push_back({5, N_LSYM, 0, 0});
  std::vector<uint8_t> stab = entry_bytes(entries);
  stabs_object::result r = read_sections(&stab, &table);
  EXPECT_TRUE(r.ok) << r.messages;

  std::string dirs = strings({"d/"});
  std::vector<entry> sos;
  for (int i = 0; i < 3000; ++i) sos.push_back({1, N_SO, 0, 0});
  sos.push_back({0, N_LSYM, 0, 0});
  stab = entry_bytes(sos);
  r = read_sections(&stab, &dirs);
  EXPECT_TRUE(r.ok) << r.messages;
  EXPECT_EQ(r.text, "unit " + [] {
    std::string name;
    for (int i = 0; i < 2048; ++i) name += "d/";
    return name;
  }() + "\n");
  EXPECT_EQ(r.messages.rfind("Warning: file name too long: d/\n", 0), 0u);
}

TEST(StabSections, EveryTruncationReadsSafely) {
  std::string table = strings({"a.c", "x:t1=r1;0;255;", "s:T2=s4a:1,0,8;;"});
  std::vector<uint8_t> stab = entry_bytes(
      {{1, N_SO, 0, 0}, {5, N_LSYM, 0, 0}, {20, N_LSYM, 0, 0}});
  for (size_t n = 0; n <= stab.size(); n += 5) {
    std::vector<uint8_t> part(stab.begin(), stab.begin() + (long)n);
    stabs_object::result r = read_sections(&part, &table);
    EXPECT_TRUE(r.ok) << n << ": " << r.messages;
  }
}

// Sections of many thousand entries: a string continued from one entry to
// the next and relocated values far into the section, in objects that the
// assembler writes with RELA (x86-64) and REL (i386) relocations.
TEST(StabSections, LongSectionsKeepContinuationsAndRelocations) {
  const int statics = 9000;
  std::string source = ".data\nbase: .zero 64\n"
                       ".stabs \"a.c\",100,0,0,0\n"
                       ".stabs \"int:t1=r1;-2147483648;2147483647;\",128,0,0,0\n";
  // The assembler's header entry and the two above come first: continued
  // strings start at entries 1000, 4095 and 8191 and end in the next.
  int entry = 3;
  for (int i = 0; i < statics; ++i, ++entry) {
    if (entry == 1000 || entry == 4095 || entry == 8191) {
      std::string n = std::to_string(entry);
      source += ".stabs \"c" + n + ":t\\\\\",128,0,0,0\n.stabs \"1\",128,0,0,0\n";
      entry += 2;
    }
    source += ".stabs \"s" + std::to_string(i) + ":S1\",38,0,0,base+" +
              std::to_string(4 * (i % 16)) + "\n";
  }
  for (bool m32 : {false, true}) {
    SCOPED_TRACE(m32 ? "i386" : "x86-64");
    stabs_object::temp_dir dir;
    {
      std::ofstream out(dir.file("many.s"));
      out << source;
    }
    std::vector<std::string> argv = {"gcc", "-c", "-o", "many.o", "many.s"};
    if (m32) argv.insert(argv.begin() + 1, "-m32");
    ASSERT_TRUE(stabs_object::run_in(dir.path, argv));
    stabs_object::result r = stabs_object::read_object(dir.file("many.o"));
    ASSERT_TRUE(r.ok) << r.messages;
    EXPECT_EQ(r.messages, "");
    for (const char *name : {"c1000", "c4095", "c8191"})
      EXPECT_NE(r.text.find(std::string("typedef ") + name + " = typedef(int)\n"),
                std::string::npos) << name;
    // Every static's address is that of base plus its own offset.
    std::istringstream lines(r.text);
    std::string line;
    int seen = 0;
    unsigned long long first = 0;
    while (std::getline(lines, line)) {
      unsigned long long address;
      int i;
      if (sscanf(line.c_str(), "variable s%d: typedef(int) static 0x%llx", &i,
                 &address) != 2)
        continue;
      if (seen == 0) first = address;
      ASSERT_EQ(address, first + 4 * (i % 16)) << line;
      ASSERT_EQ(i, seen);
      ++seen;
    }
    EXPECT_EQ(seen, statics);
    EXPECT_NE(first >> STAB_SECTION_SHIFT, 0u);
  }
}

// COFF objects go to the COFF reader only when they carry no stabs.
TEST(StabSections, CoffObjectsWithAndWithoutStabs) {
  // 1 "a.c", 5 "x:t1=r1;0;255;", 20 "g:G1": the global's address is that
  // of the symbol "_g" (the target's leading character), not the stab's.
  std::string table = strings({"a.c", "x:t1=r1;0;255;", "g:G1"});
  std::vector<uint8_t> stab = entry_bytes(
      {{1, N_SO, 0, 0}, {5, N_LSYM, 0, 0}, {20, N_GSYM, 0, 0x99}});
  stabs_object::result r =
      read_sections(&stab, &table, "pe-i386", {"_other", "_g"});
  EXPECT_TRUE(r.ok) << r.messages;
  EXPECT_EQ(r.text,
            "unit a.c\ntypedef x = uint1\nvariable g: typedef(x) global 0x4\n");
  EXPECT_EQ(r.messages, "");

  std::vector<uint8_t> code = {0x90};
  stabs_object::temp_dir dir;
  ASSERT_TRUE(stabs_object::write_object(dir.file("c.o"), "pe-i386",
                                         {{".text", code}}, {"_main"}));
  // Without stabs the COFF reader takes the object (what it makes of this
  // one is its own business).
  r = stabs_object::read_object(dir.file("c.o"), dir.path, "pe-i386");
  EXPECT_EQ(r.messages.find("no recognized debugging information"),
            std::string::npos);
}

TEST(StabContext, RingKeepsSixteenAndClears) {
  clear_saved_stabs();
  for (int i = 0; i < 20; ++i) remember_stab(N_LSYM, i, (bfd_vma)i, "s");
  remember_stab(0, 1, 2, "hidden");
  remember_stab(0x77, -3, 0x1234, "odd");
  testing::internal::CaptureStderr();
  report_stab_context();
  std::string text = testing::internal::GetCapturedStderr();
  std::string expected =
      "Last stabs entries before error:\nn_type n_desc n_value  string\n";
  for (int i = 6; i < 20; ++i) {
    char line[64];
    snprintf(line, sizeof line, "LSYM   %-6d %08x s\n", i, i);
    expected += line;
  }
  expected += "HdrSym 1      00000002\n";
  expected += "119    -3     00001234 odd\n";
  EXPECT_EQ(text, expected);
  clear_saved_stabs();
  testing::internal::CaptureStderr();
  report_stab_context();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Last stabs entries before error:\nn_type n_desc n_value  string\n");
}

}  // namespace
