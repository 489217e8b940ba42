// The stabs writer on stores built by hand or read from stabs scripts: the
// layout of the sections, the texts of types, names, functions, blocks and
// lines, the messages, and reading the result back through the reader.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "debuginfo/debug.h"
#include "debuginfo/stabs.h"
#include "debuginfo/wrstabs.h"
#include "kestrix/debuginfo/print_writer.h"
#include "kestrix/debuginfo/wrstabs_test_support.h"

namespace {

using print_writer::print_store;
using wrstabs_support::decode;
using wrstabs_support::entry;
using wrstabs_support::output_object;
using wrstabs_support::read_back;

struct written {
  bool ok = false;
  stab_bytes symbols, strings;
  std::vector<entry> entries;
  std::string messages;
};

// Stderr is captured around the writer's call alone, so messages can be compared as exact text.
// big must agree with the target of out, as it steers only the decoding. Entries are decoded even
// when the writer failed, so a test checks ok before it relies on them.
written write(debug_store *store, output_object &out, bool big = false) {
  written w;
  testing::internal::CaptureStderr();
  w.ok = write_stabs_in_sections_debugging_info(out.abfd, store, &w.symbols,
                                                &w.strings);
  w.messages = testing::internal::GetCapturedStderr();
  w.entries = decode(w.symbols, w.strings, big);
  return w;
}

// The strings of the entries between the opening and the closing N_SO,
// each as "TYPE STRING" with the type in hex.
std::vector<std::string> body(const written &w) {
  std::vector<std::string> out;
  // Entry 0 is the header and entry 1 the opening N_SO, so element k of the result is entry k + 2.
  // The bound i + 1 < size drops the closing N_SO: an empty store has three entries and gives an
  // empty list. An entry without a string keeps the blank after its type, as in "44 ".
  for (size_t i = 2; i + 1 < w.entries.size(); ++i) {
    char type[8];
    snprintf(type, sizeof type, "%02x", w.entries[i].type);
    out.push_back(std::string(type) + " " + w.entries[i].string);
  }
  return out;
}

// A store read from a script of stabs (TYPE DESC VALUE STRING per line),
// after an N_SO for "t.c".
debug_store *read_script(const std::string &script) {
  std::vector<entry> entries;
  // strx is no real offset here: read_back only tests it for zero and passes the string on for any
  // other value.
  entries.push_back({1, N_SO, 0, 0, 0, "t.c"});
  std::istringstream in(script);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string type, desc, value, rest;
    fields >> type >> desc >> value;
    // The string is the rest of the line, because names such as "unsigned char" hold blanks. Just
    // the one blank that separates it from the value is removed.
    std::getline(fields, rest);
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    // Base 0 lets a script mix hex and decimal, so "0x26 0 8 s:S(0,1)" gives type 38 and value 8.
    // A stab without text gets strx 0 and reaches the reader as an empty string.
    entries.push_back({rest.empty() ? 0ul : 1ul,
                       (int)strtol(type.c_str(), nullptr, 0), 0,
                       (int)strtol(desc.c_str(), nullptr, 0),
                       strtoul(value.c_str(), nullptr, 0), rest});
  }
  // Null when the reader rejects the script. The EXPECT here only records the failure and prints
  // the script, so a caller has to assert on the result before using the store.
  debug_store *store = read_back(entries);
  EXPECT_NE(store, nullptr) << script;
  return store;
}

// gtest makes a new fixture for each test, so each has an output directory of its own. The tests
// release no store themselves but leave that to TearDown, which runs before out is destroyed.
class writer : public testing::Test {
 protected:
  output_object out;
  void TearDown() override { debug_free_all(); }
};

TEST_F(writer, EmptyStoreIsHeaderAndTwoSoEntries) {
  written w = write(debug_init(), out);
  ASSERT_TRUE(w.ok) << w.messages;
  ASSERT_EQ(w.entries.size(), 3u);
  // Offset 0 holds the empty string, then come the path and its terminator: a path of 25
  // characters makes a table of 27 bytes, the size that the header's value repeats.
  EXPECT_EQ(w.strings.size(), 1 + out.path.size() + 1);
  EXPECT_EQ(w.strings[0], 0);
  const entry &header = w.entries[0];
  EXPECT_EQ(header.type, 0);
  EXPECT_EQ(header.strx, 0u);
  EXPECT_EQ(header.desc, 0);
  EXPECT_EQ(header.value, w.strings.size());
  EXPECT_EQ(w.entries[1].type, N_SO);
  EXPECT_EQ(w.entries[1].string, out.path);
  EXPECT_EQ(w.entries[1].value, 0u);
  EXPECT_EQ(w.entries[2].type, N_SO);
  // An N_SO without a name marks the end of the unit. With no function or line in the store there
  // is no address to report, so both N_SO entries hold 0.
  EXPECT_EQ(w.entries[2].strx, 0u);
  EXPECT_EQ(w.entries[2].value, 0u);
  EXPECT_EQ(w.entries[2].other, 0);
}

TEST_F(writer, FieldsFollowTheTargetByteOrder) {
  output_object big_out("elf32-big");
  ASSERT_NE(big_out.abfd, nullptr);
  // A wrong byte order would show in both fields: the two-byte desc 7 would decode as 0x700 and
  // the four-byte value 0x10 as 0x10000000. No function is open, so the line keeps its absolute
  // address.
  debug_store *store = read_script("0x44 7 0x10\n");
  written w = write(store, big_out, true);
  ASSERT_TRUE(w.ok) << w.messages;
  ASSERT_EQ(w.entries.size(), 5u);
  EXPECT_EQ(w.entries[0].value, w.strings.size());
  EXPECT_EQ(w.entries[2].type, N_SOL);
  EXPECT_EQ(w.entries[2].string, "t.c");
  EXPECT_EQ(w.entries[3].type, N_SLINE);
  EXPECT_EQ(w.entries[3].desc, 7);
  EXPECT_EQ(w.entries[3].value, 0x10u);
  EXPECT_EQ(w.entries[4].value, 0x10u);  // closing N_SO: last text address
}

// Scripts and the entries they give (all strings after the unit's N_SOL).
struct text_case {
  // Becomes part of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  const char *name;
  const char *script;
  std::vector<std::string> expected;
};

// The hex types are 20 for a global, 24 a function, 26 a static variable, 40 a register variable,
// 80 a local, type or constant and a0 a parameter. Scripts number types as (file,index) pairs,
// while the output uses single numbers that the writer hands out itself: in
// PointerDefinedOnceThenByNumber, int becomes 1 and p's pointer 2, and q, numbered (0,3) in the
// script, is written as G2 because its type is the same pointer. A type may also stand in place
// without a number, as in Gar1;0;9;1, an array of type 1 indexed from 0 to 9.
const text_case text_cases[] = {
    {"SharedIntegerNumber",
     "0x20 0 0 x:G(0,1)=r(0,1);-2147483648;2147483647;\n"
     "0x20 0 0 y:G(0,1)\n",
     {"20 x:G1=r1;-2147483648;2147483647;", "20 y:G1"}},
    {"PointerDefinedOnceThenByNumber",
     "0x20 0 0 x:G(0,1)=r(0,1);-2147483648;2147483647;\n"
     "0x20 0 0 p:G(0,2)=*(0,1)\n"
     "0x20 0 0 q:G(0,3)=*(0,1)\n",
     {"20 x:G1=r1;-2147483648;2147483647;", "20 p:G2=*1", "20 q:G2"}},
    {"IntegerRanges",
     "0x20 0 0 a:G(0,1)=r(0,1);0;255;\n"
     "0x20 0 0 b:G(0,2)=r(0,2);-32768;32767;\n"
     "0x20 0 0 c:G(0,3)=r(0,3);0;4294967295;\n"
     "0x20 0 0 d:G(0,4)=r(0,4);01000000000000000000000;0777777777777777777777;\n"
     "0x20 0 0 e:G(0,5)=r(0,5);0;01777777777777777777777;\n"
     // With 64-bit addresses, 0 to -1 is the eight-byte unsigned range.
     "0x20 0 0 f:G(0,6)=r(0,6);0;-1;\n",
     {"20 a:G1=r1;0;255;", "20 b:G2=r2;-32768;32767;", "20 c:G3=r3;0;4294967295;",
      "20 d:G4=r4;01000000000000000000000;0777777777777777777777;",
      "20 e:G5=r5;0;01777777777777777777777;", "20 f:G5"}},
    {"FloatAfterItsIntegerBase",
     "0x80 0 0 int:t(0,1)=r(0,1);-2147483648;2147483647;\n"
     "0x80 0 0 double:t(0,2)=r(0,1);8;0;\n",
     {"80 int:t1=r1;-2147483648;2147483647;", "80 double:t2=r1;8;0;"}},
    {"TaggedEnumDefinedOnceAndReferredToByNumber",
     "0x80 0 0 col:T(0,1)=eRED:0,GREEN:5,;\n"
     "0x20 0 0 c:G(0,1)\n",
     {"80 col:T1=eRED:0,GREEN:5,;", "20 c:G1"}},
    {"EnumReferredToBeforeItsTag",
     "0x20 0 0 c:G(0,1)=xecol:\n"
     "0x80 0 0 col:T(0,1)=eRED:0,GREEN:5,;\n",
     {"20 c:Gxecol:", "80 col:T1=eRED:0,GREEN:5,;"}},
    {"IncompleteStructStaysAReference",
     "0x20 0 0 p:G(0,1)=*(0,2)=xsopaque:\n",
     {"20 p:G*xsopaque:"}},
    {"StructWithFieldsAndVisibility",
     "0x80 0 0 int:t(0,1)=r(0,1);-2147483648;2147483647;\n"
     "0x80 0 0 pt:T(0,2)=s8x:(0,1),0,32;y:/1(0,1),32,32;;\n",
     {"80 int:t1=r1;-2147483648;2147483647;", "80 pt:T2=s8x:1,0,32;y:/11,32,32;;"}},
    {"ConstantsAndTypedConstant",
     "0x80 0 0 n:c=i42\n"
     "0x80 0 0 int:t(0,1)=r(0,1);-2147483648;2147483647;\n"
     "0x80 0 0 e:c=e(0,1),3\n",
     {"80 n:c=i42", "80 int:t1=r1;-2147483648;2147483647;", "80 e:c=e1,3"}},
    {"ArrayAndRange",
     "0x80 0 0 int:t(0,1)=r(0,1);-2147483648;2147483647;\n"
     "0x20 0 0 v:G(0,2)=ar(0,1);0;9;(0,1)\n",
     {"80 int:t1=r1;-2147483648;2147483647;", "20 v:Gar1;0;9;1"}},
    {"TypedefNamedAfterItsUse",  // gcc names alias numbers after the struct
     "0x80 0 0 z:T(0,3)=s8next_in:(0,4)=*(0,5)=(0,6)=(0,7)=r(0,7);0;255;,0,64;;\n"
     "0x80 0 0 Bytef:t(0,5)\n"
     "0x80 0 0 Byte:t(0,6)\n"
     "0x80 0 0 unsigned char:t(0,7)\n",
     {"80 z:T1=s8next_in:3=*2,0,64;;", "80 Bytef:t2=4",
      "80 Byte:t4=5=r5;0;255;", "80 unsigned char:t5"}},
    {"BaseNamesOfOneType",  // char and signed char read alike
     "0x80 0 0 char:t(0,1)=r(0,1);0;127;\n"
     "0x80 0 0 signed char:t(0,2)=r(0,2);-128;127;\n"
     "0x20 0 0 a:G(0,1)\n"
     "0x20 0 0 b:G(0,2)\n",
     {"80 char:t1=r1;-128;127;", "80 signed char:t2=r2;-128;127;", "20 a:G1",
      "20 b:G2"}},
    {"BaseNameNamedAfterItsUse",  // signed char keeps its uses before it
     "0x80 0 0 s:T(0,1)=s2c:(0,2)=r(0,2);0;127;,0,8;d:(0,3)=r(0,3);-128;127;,8,8;;\n"
     "0x80 0 0 char:t(0,2)\n"
     "0x80 0 0 signed char:t(0,3)\n",
     {"80 s:T1=s2c:2=r2;-128;127;,0,8;d:3,8,8;;", "80 char:t2",
      "80 signed char:t3=r3;-128;127;"}},
    {"CrossReferenceDefinedUnderATypedef",  // gcc's __va_list_tag
     "0x20 0 0 ap:G(0,1)=ar(0,2)=r(0,2);0;-1;;0;0;(0,3)=xs__va_list_tag:\n"
     "0x80 0 0 __va_list_tag:t(0,3)=s4n:(0,4)=r(0,4);-2147483648;2147483647;,0,32;;\n",
     {"20 ap:Gar2=r2;0;01777777777777777777777;;0;0;1",
      "80 __va_list_tag:t3=s4n:4=r4;-2147483648;2147483647;,0,32;;", "80 :t1=3"}},
    // g++'s classes: a tag and a typedef of one name are one "Tt" stab, a
    // declared class's too; C's tag and typedef stay two stabs.
    {"DeclaredClassKeepsItsTag",
     "0x20 0 0 fp:G(0,1)=*(0,2)=xsFwd:\n"
     "0x80 0 0 Fwd:Tt(0,2)\n",
     {"20 fp:G*xsFwd:", "80 Fwd:Tt1=xsFwd:"}},
    {"ClassAndItsNameAsATypeInOneStab",
     "0x80 0 0 K:Tt(0,1)=s4a:(0,2)=r(0,2);-2147483648;2147483647;,0,32;;\n"
     "0x80 0 0 T:t(0,3)=(0,1)\n",
     {"80 K:Tt1=s4a:2=r2;-2147483648;2147483647;,0,32;;", "80 T:t3=1"}},
    {"TagAndTypedefOfCStayApart",
     "0x20 0 0 v:G(0,1)=(0,2)=xsfoo:\n"
     "0x80 0 0 foo:T(0,2)=s4a:(0,3)=r(0,3);-2147483648;2147483647;,0,32;;\n"
     "0x80 0 0 foo:t(0,1)\n",
     {"20 v:G1", "80 foo:T2=s4a:3=r3;-2147483648;2147483647;,0,32;;",
      "80 foo:t1=2"}},
    // gdb keeps a bit-field's size only for a type it knows there to be an
    // enumeration, and sizes an enumeration by its size attribute.
    {"EnumTypedefReferredToAhead",
     "0x80 0 0 S:Tt(0,1)=s8c:(0,2)=xecolor:,0,3;;\n"
     "0x80 0 0 color:t(0,2)=ered:0,green:1,;\n",
     {"80 S:Tt1=s8c:2=xecolor:,0,3;;", "80 color:t2=ered:0,green:1,;"}},
    {"EnumOfAByteKeepsItsSize",
     "0x80 0 0 vis:t(0,1)=@s8;eA:0,B:1,;\n",
     {"80 vis:t1=@s8;eA:0,B:1,;"}},
    // gdb names the type a typedef names unless that is a pointer or
    // function; a qualified type would rename its unqualified one.
    {"TypedefsOfQualifiedPointerAndReferenceTypes",
     "0x80 0 0 int:t(0,1)=r(0,1);-2147483648;2147483647;\n"
     "0x80 0 0 ci:t(0,2)=(0,3)=k(0,1)\n"
     "0x80 0 0 ip:t(0,4)=(0,5)=*(0,1)\n"
     "0x80 0 0 ir:t(0,6)=(0,7)=&(0,1)\n",
     {"80 int:t1=r1;-2147483648;2147483647;", "80 ci:t3=2=k1", "80 ip:t5=4=*1",
      "80 ir:t7=6=&1"}},
    {"VoidNamesItsOwnNumber",  // a typedef void would drop const void's const
     "0x24 0 0x100 f:F(0,1)=(0,1)\n"
     "0x80 0 0 void:t(0,1)\n"
     "0x20 0 0 p:G(0,2)=*(0,3)=k(0,1)\n",
     {"24 f:F1=1", "80 void:t1", "20 p:G*k1"}},
    {"VariableKinds",  // a function's locals keep their order
     "0x80 0 0 int:t(0,1)=r(0,1);-2147483648;2147483647;\n"
     "0x26 0 8 s:S(0,1)\n"
     "0x24 0 0x100 f:f(0,1)\n"
     "0x26 0 12 t:V(0,1)\n"
     "0x40 0 3 r:r(0,1)\n"
     "0x80 0 4 l:(0,1)\n"
     "0xa0 0 8 v:v(0,1)\n"
     "0x40 0 4 w:a(0,1)\n",
     {"80 int:t1=r1;-2147483648;2147483647;", "26 s:S1", "24 f:f1", "a0 v:v1",
      "40 w:a1", "26 t:V1", "40 r:r1", "80 l:1"}},
};

class texts : public writer, public testing::WithParamInterface<text_case> {};

TEST_P(texts, WritesTheExpectedStrings) {
  debug_store *store = read_script(GetParam().script);
  ASSERT_NE(store, nullptr);
  written w = write(store, out);
  ASSERT_TRUE(w.ok) << w.messages;
  // The unit's N_SOL opens the body for each script, because read_script names the unit t.c.
  std::vector<std::string> expected = {"84 t.c"};
  expected.insert(expected.end(), GetParam().expected.begin(),
                  GetParam().expected.end());
  EXPECT_EQ(body(w), expected);
}

INSTANTIATE_TEST_SUITE_P(cases, texts, testing::ValuesIn(text_cases),
                         [](const auto &info) { return info.param.name; });

TEST_F(writer, FunctionEndIsMarkedBeforeTheNextFunction) {
  debug_store *store = read_script(
      "0x24 0 0x100 f:F(0,1)=(0,1)\n"
      "0x44 1 0\n"
      "0x24 0 0x200 g:F(0,1)\n"
      "0x44 2 0\n"
      "0x44 3 0x80\n");
  ASSERT_NE(store, nullptr);
  written w = write(store, out);
  ASSERT_TRUE(w.ok) << w.messages;
  // f's end (0x200) is marked before g; g's end is unknown (the input ended
  // inside it), so nothing marks it.
  EXPECT_EQ(body(w), (std::vector<std::string>{"84 t.c", "24 f:F1=1", "44 ", "24 ",
                                               "24 g:F1", "44 ", "44 "}));
  // Body element 3 is entry 5. An end mark holds the function's size and not its address: 0x200 -
  // 0x100 = 0x100.
  EXPECT_EQ(w.entries[5].value, 0x100u);
}

TEST_F(writer, FunctionWithInnerBlockPutsLbracAfterItsLocal) {
  // The N_SO at 0x420 gives f an end, so an end mark is written though no function follows. The
  // script has z after its N_LBRAC and the output has it before, since the writer puts a block's
  // locals ahead of the block's opening entry.
  debug_store *store = read_script(
      "0x80 0 0 int:t(0,1)=r(0,1);-2147483648;2147483647;\n"
      "0x24 0 0x400 f:F(0,1)\n"
      "0xa0 0 8 a:p(0,1)\n"
      "0x44 3 0\n"
      "0xc0 0 4\n"
      "0x80 0 0xfffffffc z:(0,1)\n"
      "0xe0 0 0x10\n"
      "0x44 4 0x12\n"
      "0x64 0 0x420\n");
  ASSERT_NE(store, nullptr);
  written w = write(store, out);
  ASSERT_TRUE(w.ok) << w.messages;
  // Add two to a position in this list for the entry checked below: z is element 5 and entry 7,
  // its N_LBRAC entry 8, and the end mark entry 11.
  std::vector<std::string> expected = {
      "84 t.c",      "80 int:t1=r1;-2147483648;2147483647;",
      "24 f:F1",     "a0 a:p1",
      "44 ",         "80 z:1",
      "c0 ",         "e0 ",
      "44 ",         "24 "};
  EXPECT_EQ(body(w), expected);
  // The first N_SO and the N_FUN get the function's address; block and line
  // values are relative to it; the closing N_SO has the last address.
  EXPECT_EQ(w.entries[1].value, 0x400u);
  EXPECT_EQ(w.entries[4].value, 0x400u);
  EXPECT_EQ(w.entries[5].value, 8u);
  EXPECT_EQ(w.entries[6].desc, 3);
  EXPECT_EQ(w.entries[6].value, 0u);
  EXPECT_EQ(w.entries[8].value, 4u);
  EXPECT_EQ(w.entries[9].value, 0x10u);
  EXPECT_EQ(w.entries[10].value, 0x12u);
  // The function's end: an N_FUN without a string, valued with its size.
  EXPECT_EQ(w.entries[11].strx, 0u);
  EXPECT_EQ(w.entries[11].value, 0x20u);
  EXPECT_EQ(w.entries.back().value, 0x420u);
}

TEST_F(writer, LinesFromAnotherFileGetAnSolEachTime) {
  // f starts at 0x100, which is 256, so the lines at offsets 4 and 8 lie at 260 and 264. Those are
  // the values expected of the N_SOL entries before them, although the script's own N_SOL stabs
  // carry 0.
  debug_store *store = read_script(
      "0x24 0 0x100 f:F(0,1)=(0,1)\n"
      "0x44 1 0\n"
      "0x84 0 0 h.h\n"
      "0x44 9 4\n"
      "0x84 0 0 t.c\n"
      "0x44 2 8\n");
  ASSERT_NE(store, nullptr);
  written w = write(store, out);
  ASSERT_TRUE(w.ok) << w.messages;
  std::vector<std::string> sols;
  for (const entry &e : w.entries)
    if (e.type == N_SOL || e.type == N_SLINE)
      sols.push_back(e.type == N_SOL ? "sol " + e.string + " " +
                                           std::to_string(e.value)
                                     : "line " + std::to_string(e.desc));
  // The unit's files come first; a line in another file than the last
  // line's gets an N_SOL with its absolute address; the second file's own
  // N_SOL follows the objects of the first.
  EXPECT_EQ(sols, (std::vector<std::string>{"sol t.c 0", "line 1", "sol h.h 260",
                                            "line 9", "sol t.c 264", "line 2",
                                            "sol h.h 0"}));
}

TEST_F(writer, IdenticalStringsAreStoredOnce) {
  debug_store *store = read_script(
      "0x80 0 0 int:t(0,1)=r(0,1);-2147483648;2147483647;\n"
      "0x24 0 0x100 f:F(0,1)\n"
      "0x84 0 0 t.c\n"
      "0x44 1 0\n");
  ASSERT_NE(store, nullptr);
  written w = write(store, out);
  ASSERT_TRUE(w.ok);
  std::string all(w.strings.begin(), w.strings.end());
  // find and rfind agree when there is no second copy. The terminator is appended as a character,
  // because a literal with a zero in it would be cut there when converted to a string; including
  // it keeps t.c from matching at the start of a longer name.
  EXPECT_EQ(all.find(std::string("t.c") + '\0'), all.rfind(std::string("t.c") + '\0'));
}

TEST_F(writer, MethodWithoutArgumentsTakesVoid) {
  debug_store *store = debug_init();
  ASSERT_TRUE(debug_set_filename(store, "a.cc"));
  debug_type *v = debug_make_void_type(store);
  debug_type *cls = debug_make_struct_type(store, true, 4, nullptr);
  // The argument array has a single slot, which serves as the null that ends the list, so the
  // method has no arguments.
  debug_type *m = debug_make_method_type(
      store, v, cls, static_cast<debug_type **>(debug_alloc(sizeof(debug_type *))),
      false);
  ASSERT_TRUE(debug_record_variable(store, "m", debug_make_pointer_type(store, m),
                                    DEBUG_GLOBAL, 0));
  written w = write(store, out);
  ASSERT_TRUE(w.ok) << w.messages;
  // After the * of the pointer, # opens the method type. Its class is 2=s4;, a struct of four
  // bytes without fields, its return type 1=1 is void defined as its own number, and the final 1
  // is the void written in place of arguments.
  EXPECT_EQ(body(w), (std::vector<std::string>{"84 a.cc", "20 m:G*#2=s4;,1=1,1;"}));
}

TEST_F(writer, FloatWrittenFirstReadsBackAsFloat) {
  // Stabs describe a float as a range over an integer type, with the size as lower bound and 0 as
  // upper, so r1;8;0; needs type 1 to exist. Nothing in this store defines an integer, and the
  // writer emits an unnamed one first.
  debug_store *store = debug_init();
  ASSERT_TRUE(debug_set_filename(store, "a.c"));
  ASSERT_TRUE(debug_record_variable(store, "d", debug_make_float_type(store, 8),
                                    DEBUG_GLOBAL, 0));
  ASSERT_TRUE(debug_record_float_const(store, "pi", 3.141592653589793));
  written w = write(store, out);
  ASSERT_TRUE(w.ok) << w.messages;
  EXPECT_EQ(body(w), (std::vector<std::string>{
                         "84 a.c", "80 :t1=r1;-2147483648;2147483647;",
                         "20 d:G2=r1;8;0;", "80 pi:c=r3.1415926535897931"}));
  debug_store *back = read_back(w.entries);
  ASSERT_NE(back, nullptr);
  std::string text = print_store(back);
  EXPECT_NE(text.find("variable d: float8 global"), std::string::npos) << text;
  EXPECT_NE(text.find("float_constant pi = 3.14159"), std::string::npos) << text;
}

TEST_F(writer, TypedefReachingItselfReadsBack) {
  debug_store *store = debug_init();
  ASSERT_TRUE(debug_set_filename(store, "a.c"));
  debug_type **slot = static_cast<debug_type **>(debug_alloc(sizeof(debug_type *)));
  // The indirect type refers to slot and not to a type, so slot can be filled afterwards. The
  // result is a cycle: link names a pointer whose target is the indirect type, which leads back to
  // link. A writer that followed it without noting what it has begun would not end.
  debug_type *self = debug_make_indirect_type(store, slot, nullptr);
  *slot = debug_name_type(store, "link", debug_make_pointer_type(store, self));
  ASSERT_NE(*slot, nullptr);
  written w = write(store, out);
  ASSERT_TRUE(w.ok) << w.messages;
  ASSERT_EQ(body(w).size(), 2u);
  EXPECT_EQ(body(w)[1].compare(0, 9, "80 link:t"), 0) << body(w)[1];
  EXPECT_NE(read_back(w.entries), nullptr);
}

TEST_F(writer, BadIntegerSizeFails) {
  debug_store *store = debug_init();
  ASSERT_TRUE(debug_set_filename(store, "a.c"));
  // An integer of five bytes has no form the writer accepts, so the whole write fails and does not
  // just warn.
  ASSERT_TRUE(debug_record_variable(store, "x", debug_make_int_type(store, 5, false),
                                    DEBUG_GLOBAL, 0));
  written w = write(store, out);
  EXPECT_FALSE(w.ok);
  EXPECT_EQ(w.messages, "stab_int_type: bad size 5\n");
}

TEST_F(writer, FieldOfUnknownSizeWarnsAndGoesOn) {
  // v has bit position 8 and bit size 0, and its type, defined as its own number, is void, which
  // has no size either. The writer warns and still succeeds.
  debug_store *store = read_script(
      "0x80 0 0 s:T(0,1)=s0v:(0,2)=(0,2),8,0;;\n");
  ASSERT_NE(store, nullptr);
  written w = write(store, out);
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(w.messages,
            out.path + ": warning: unknown size for field `v' in struct\n");
}

// Reading the written sections gives the store that was written (one unit
// named after the output, the input's unit as a source of it).
TEST_F(writer, ScriptReadsBackTheSame) {
  // late is used before its tag is defined and opaque never gets one. f holds a block from 0 to
  // 0x18 with another from 8 to 0x10 inside, and each block's local stands before its N_LBRAC,
  // with the stack offset as a 32-bit value: 0xfffffff8 is -8. f ends where g starts, at 0x140,
  // and g at the final N_SO, 0x160.
  const char *script =
      "0x80 0 0 int:t(0,1)=r(0,1);-2147483648;2147483647;\n"
      "0x80 0 0 char:t(0,2)=r(0,2);0;127;\n"
      "0x80 0 0 long long int:t(0,3)=r(0,3);01000000000000000000000;0777777777777777777777;\n"
      "0x80 0 0 unsigned int:t(0,4)=r(0,4);0;-1;\n"
      "0x80 0 0 double:t(0,5)=r(0,1);8;0;\n"
      "0x80 0 0 complex float:t(0,6)=r(0,6);8;0;\n"
      "0x80 0 0 void:t(0,7)=(0,7)\n"
      "0x80 0 0 node:T(0,8)=s16next:(0,9)=*(0,8),0,64;val:(0,1),64,32;bits:(0,4),96,3;;\n"
      "0x80 0 0 u:T(0,10)=u8a:(0,1),0,32;b:(0,5),0,64;;\n"
      "0x80 0 0 col:T(0,11)=eRED:0,GREEN:5,BLUE:-2,;\n"
      "0x80 0 0 colour:t(0,11)\n"
      "0x80 0 0 fp:t(0,12)=*(0,13)=f(0,1)\n"
      "0x20 0 0 arr:G(0,14)=ar(0,1);0;3;(0,15)=ar(0,1);0;1;(0,2)\n"
      "0x20 0 0 cp:G(0,16)=*(0,17)=k(0,2)\n"
      "0x20 0 0 vp:G(0,18)=*(0,19)=B(0,1)\n"
      "0x20 0 0 op:G(0,20)=*(0,21)=xsopaque:\n"
      "0x20 0 0 later:G(0,22)=xslate:\n"
      "0x80 0 0 late:T(0,22)=s4x:(0,1),0,32;;\n"
      "0x26 0 0x20 st:S(0,1)\n"
      "0x80 0 0 N:c=i7\n"
      "0x24 0 0x100 f:F(0,1)\n"
      "0xa0 0 16 a:p(0,1)\n"
      "0x40 0 5 b:P(0,9)\n"
      "0x44 3 0\n"
      "0x80 0 0xfffffffc loc:(0,1)\n"
      "0xc0 0 0\n"
      "0x44 4 6\n"
      "0x80 0 0xfffffff8 in:(0,5)\n"
      "0xc0 0 8\n"
      "0xe0 0 0x10\n"
      "0xe0 0 0x18\n"
      "0x44 5 0x18\n"
      "0x24 0 0x140 g:f(0,7)\n"
      "0x44 9 0\n"
      "0x64 0 0x160\n";
  debug_store *store = read_script(script);
  ASSERT_NE(store, nullptr);
  // Printed before the writer runs, so that nothing it might change in the store can enter the
  // text compared below.
  std::string before = print_store(store);
  written w = write(store, out);
  ASSERT_TRUE(w.ok) << w.messages;
  std::string messages;
  debug_store *back = read_back(w.entries, &messages);
  ASSERT_NE(back, nullptr) << messages;
  // Printed stores are compared and not stab strings, because the strings may differ for one type:
  // char is read from the range 0 to 127 and written as -128 to 127, as the BaseNamesOfOneType
  // case shows.
  EXPECT_EQ(print_store(back), wrstabs_support::as_merged(before));
  EXPECT_EQ(messages, "");
}

}  // namespace
