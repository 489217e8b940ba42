// Reading COFF symbol-table debugging information from generated objects:
// a whole small program, the basic types, malformed tables, stabs taking
// precedence, and files cut short.

#include "debuginfo/rdcoff.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "debuginfo/stabs.h"
#include "kestrix/debuginfo/coff_fixtures.h"

namespace {

using namespace coff_fixtures;

// An object with one file symbol for a.c, to which a case adds symbols.
object one_file() {
  // Sections are numbered from 1 in the order given here, so a case uses section 1 for code and
  // section 2 for data. Swapping the two would move functions into the data section.
  object o;
  o.sections = {text_section(), data_section()};
  // The .file symbol and its auxiliary entry take numbers 0 and 1, so the first symbol a case adds
  // is number 2. The numbers in the expected messages and the literal indexes in the cases rest on
  // this.
  o.add(sym(".file", C_FILE, 0, 0, N_DEBUG, {aux_file("a.c")}));
  return o;
}

// The text is compared as a whole, so the order of the records is checked as well as their
// content. A typedef, for instance, has to appear just before the first record that uses it.
TEST(CoffProgram, WholeProgramReadsAsExpected) {
  stabs_object::temp_dir dir;
  stabs_object::result r = read_coff(dir, sample_program());
  ASSERT_TRUE(r.opened);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.messages, "");
  // Member positions print as bit offset and bit size: next, at byte 4, is @32/0, and the bit
  // field b is @3/5. Local offsets print unsigned, so 4294967292 is -4 in 32 bits. The tag "later"
  // keeps number 4 from its first use in _forward to its definition near the end of a.c.
  EXPECT_EQ(r.text,
            "unit a.c\n"
            "typedef int = int4\n"
            "tag node = struct node #1 size 8 {value: typedef(int) @0/0; "
            "next: ptr(tag(struct node #1)) @32/0}\n"
            "typedef node_t = tag(struct node #1)\n"
            "typedef char = int1\n"
            "typedef long = int4\n"
            "tag u = union u #2 size 4 {c: typedef(char) @0/0; "
            "l: typedef(long) @0/0}\n"
            "tag color = enum color {RED=0, GREEN=5, BLUE=-1}\n"
            "typedef unsigned int = uint4\n"
            "tag bits = struct bits #3 size 4 {a: typedef(unsigned int) @0/3; "
            "b: typedef(unsigned int) @3/5}\n"
            "function _main global: typedef(int)\n"
            "  param argc: typedef(int) stack 8\n"
            "  param argv: ptr(ptr(typedef(char))) stack 12\n"
            "  block 0x0\n"
            "    variable r: typedef(char) register 3\n"
            "    variable st: int2 local_static 0x104\n"
            "    line a.c:10 0x3\n"
            "    block 0x4\n"
            "      variable inner: typedef(int) local 4294967292\n"
            "      line a.c:11 0x6\n"
            "      line a.c:13 0xc\n"
            "    end_block 0x10\n"
            "  end_block 0x20\n"
            "end_function\n"
            "typedef short = int2\n"
            "typedef void = void\n"
            "function _helper static: typedef(void)\n"
            "  block 0x20\n"
            "    line a.c:1 0x22\n"
            "  end_block 0x24\n"
            "end_function\n"
            "variable _grid: array(array(typedef(int), typedef(int), 0, 2), "
            "typedef(int), 0, 1) global 0x100\n"
            "variable _s: typedef(short) static 0x118\n"
            "variable _head: tag(struct node #1) global 0x11c\n"
            "variable _forward: ptr(tag(struct later #4)) global 0x0\n"
            "variable _fp: ptr(func(typedef(int); ?)) global 0x0\n"
            "typedef float = float4\n"
            "variable _f: typedef(float) global 0x0\n"
            "typedef double = float8\n"
            "variable _d: typedef(double) global 0x0\n"
            "typedef unsigned char = uint1\n"
            "variable _uc: typedef(unsigned char) global 0x0\n"
            "typedef unsigned long = uint4\n"
            "variable _ul: typedef(unsigned long) global 0x0\n"
            "tag later = struct later #4 size 4 "
            "{n: ptr(tag(struct node #1)) @0/0}\n"
            "unit b.c\n"
            "variable _other: typedef(int) global 0x0\n"
            "unit *globals*\n"
            "variable _shared: typedef(int) global 0x0\n");
}

// Every basic type number, made through the cache, as one variable each.
TEST(CoffTypes, BasicTypesAreNamedSizedAndCached) {
  debug_store *store = debug_init();
  ASSERT_TRUE(debug_set_filename(store, "t.c"));
  coff_type_slots slots{};
  coff_symbol_cursor cursor{};
  // Numbers 8, 9 and 10 are left out because they stand for structures, unions and enumerations,
  // which are described through tags. The numbers listed can be read with a null bfd, an empty
  // cursor and no auxiliary entry.
  for (int n : {0, 1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 14, 15, 16, 20}) {
    debug_type *t = read_coff_base_type(nullptr, &cursor, &slots, 0, n, nullptr, store);
    ASSERT_NE(t, nullptr) << n;
    // Numbers up to 16 are cached, so a second request has to return the very same pointer and not
    // just an equal type. For 20 no such identity holds.
    if (n < 17) {
      EXPECT_EQ(t, read_coff_base_type(nullptr, &cursor, &slots, 0, n, nullptr, store)) << n;
    }
    // Recording a variable for the type makes it show up in the printed store. The name is built
    // in a temporary std::string that dies with this statement, hence debug_strdup.
    ASSERT_TRUE(debug_record_variable(store, debug_strdup(("v" + std::to_string(n)).c_str()),
                                      t, DEBUG_GLOBAL, 0));
  }
  // Numbers above the cache make a new void each time.
  EXPECT_NE(read_coff_base_type(nullptr, &cursor, &slots, 0, 17, nullptr, store),
            read_coff_base_type(nullptr, &cursor, &slots, 0, 17, nullptr, store));
  // Although numbers 1 to 7 and 12 to 16 were each requested twice, their typedefs print once,
  // which shows that the cached request records nothing more. Numbers 0, 11 and 20 give a plain
  // void with no typedef.
  EXPECT_EQ(print_writer::print_store(store),
            "unit t.c\n"
            "variable v0: void global 0x0\n"
            "typedef void = void\n"
            "variable v1: typedef(void) global 0x0\n"
            "typedef char = int1\n"
            "variable v2: typedef(char) global 0x0\n"
            "typedef short = int2\n"
            "variable v3: typedef(short) global 0x0\n"
            "typedef int = int4\n"
            "variable v4: typedef(int) global 0x0\n"
            "typedef long = int4\n"
            "variable v5: typedef(long) global 0x0\n"
            "typedef float = float4\n"
            "variable v6: typedef(float) global 0x0\n"
            "typedef double = float8\n"
            "variable v7: typedef(double) global 0x0\n"
            "variable v11: void global 0x0\n"
            "typedef unsigned char = uint1\n"
            "variable v12: typedef(unsigned char) global 0x0\n"
            "typedef unsigned short = uint2\n"
            "variable v13: typedef(unsigned short) global 0x0\n"
            "typedef unsigned int = uint4\n"
            "variable v14: typedef(unsigned int) global 0x0\n"
            "typedef unsigned long = uint4\n"
            "variable v15: typedef(unsigned long) global 0x0\n"
            "typedef long double = float12\n"
            "variable v16: typedef(long double) global 0x0\n"
            "variable v20: void global 0x0\n");
  // The store has to be printed before this call, which releases what the types and names are made
  // of.
  debug_free_all();
}

TEST(CoffTypes, SlotsAreStableAndSparse) {
  coff_type_slots slots{};
  debug_type **a = get_type_slot(&slots, 3);
  // With 16 slots to a block, 3 and 19 both fall at position 3, in blocks 0 and 1. A lookup that
  // mixed up the blocks would return the same address for both.
  debug_type **b = get_type_slot(&slots, 19);
  EXPECT_EQ(*a, nullptr);
  EXPECT_NE(a, b);
  // Touching 200 slots adds blocks after a and b were taken. The two checks that follow require
  // the old addresses to stay good, since code may hold a slot's address while further slots are
  // being made.
  for (long n = 0; n < 200; ++n) get_type_slot(&slots, n);
  EXPECT_EQ(a, get_type_slot(&slots, 3));
  EXPECT_EQ(b, get_type_slot(&slots, 19));
  // A far number makes one block, not the blocks before it.
  get_type_slot(&slots, 0x7fffffffL);
  // 200 / 16 gives 12 full blocks; one more holds slots 192 to 199 and one the far number, 14 in
  // all. Filling the gap up to 0x7fffffff would make the count enormous.
  EXPECT_EQ(slots.blocks.size(), 200u / 16 + 2);
  debug_free_all();
}

// A case: symbols added to one_file(), and what reading gives.
struct table_case {
  const char *name;                      // what the case shows
  std::function<void(object &)> build;   // adds the symbols
  bool ok;                               // a store results
  std::string text;                      // its printed text
  std::string messages;                  // the error stream
};

// In a message such as "kestrix: 3:", the number is a symbol number, and auxiliary entries count
// too. Messages without one, such as those starting with debug_end_function, come from the debug
// store and not from the COFF reader. Adding a symbol or an auxiliary entry to a case therefore
// shifts the numbers it expects.
TEST(CoffTables, OddAndMalformedTables) {
  const table_case cases[] = {
      {".ef with no open function",
       [](object &o) { o.add(sym(".ef", C_FCN, 0, 0, 1)); }, false, "",
       "kestrix: 2: unexpected .ef\n"},
      {".bf with no function before it",
       [](object &o) {
         // The type is a plain int, so this symbol leaves no function waiting for the .bf at
         // number 3.
         o.add(sym("_x", C_EXT, T_INT, 0, 2));
         o.add(sym(".bf", C_FCN, 0, 0, 1));
       },
       false, "", "kestrix: 3: .bf without preceding function\n"},
      {"second .bf of one function",
       [](object &o) {
         o.add(sym("_f", C_EXT, type_word(T_INT, {DT_FCN}), 0, 1));
         o.add(sym(".bf", C_FCN, 0, 0, 1));
         // The first .bf, number 3, has used up the function _f, so this one at number 4 finds
         // none waiting.
         o.add(sym(".bf", C_FCN, 0, 2, 1));
       },
       false, "", "kestrix: 4: .bf without preceding function\n"},
      {"function left open by a block",
       [](object &o) {
         o.add(sym("_f", C_EXT, type_word(T_INT, {DT_FCN}), 0, 1));
         o.add(sym(".bf", C_FCN, 0, 0, 1));
         // No .eb follows, so the block is still open when .ef asks the store to end the function.
         // The refusal comes from the store.
         o.add(sym(".bb", C_BLOCK, 0, 2, 1));
         o.add(sym(".ef", C_FCN, 0, 4, 1));
       },
       false, "", "debug_end_function: some blocks were not closed\n"},
      {"block outside a function",
       [](object &o) { o.add(sym(".bb", C_BLOCK, 0, 2, 1)); }, false, "",
       "debug_start_block: no current block\n"},
      {".bf without .ef where the table ends",
       [](object &o) {
         o.add(sym("_f", C_EXT, type_word(T_INT, {DT_FCN}), 0, 1));
         o.add(sym(".bf", C_FCN, 0, 0, 1));
       },
       false, "", "kestrix: 3: .bf without .ef\n"},
      {".bf without .ef where the next file starts",
       [](object &o) {
         o.add(sym("_f", C_EXT, type_word(T_INT, {DT_FCN}), 0, 1));
         o.add(sym(".bf", C_FCN, 0, 0, 1));
         // This .file takes numbers 4 and 5, yet the message has to name the .bf at 3, which is
         // where the fault lies.
         o.add(sym(".file", C_FILE, 0, 0, N_DEBUG, {aux_file("b.c")}));
         o.add(sym("_g", C_EXT, T_INT, 0, 2));
       },
       false, "", "kestrix: 3: .bf without .ef\n"},
      {"line numbers of a variable",
       [](object &o) {
         long v = o.add(sym("_v", C_EXT, T_INT, 0, 2));
         long f = o.add(sym("_f", C_EXT, type_word(T_INT, {DT_FCN}), 0, 1, {aux_function(0, 8)}));
         o.sections[0].lines = {{(uint32_t)f, 0}, {3, 2}, {(uint32_t)v, 0}, {5, 1}};
       },
       false, "", "kestrix: 2: line numbers for _v, which is no function\n"},
      {"function size past its section",
       [](object &o) {
         // Starting at 0x20 with size 0x40, the function would end at 0x60, beyond the end of the
         // text section.
         o.add(sym("_f", C_EXT, type_word(T_INT, {DT_FCN}), 0x20, 1, {aux_function(0, 0x40)}));
       },
       false, "", "kestrix: 2: function size 0x40 runs past its section\n"},
      {"file name past the string table",
       [](object &o) {
         aux_entry a{};
         // Four zero bytes followed by an offset mean that the file name is in the string table.
         // Bytes 0 to 3 stay zero from the initialization, and 0x100000 is the 1048576 of the
         // message.
         put32(&a[4], 0x100000);
         o.add(sym(".file", C_FILE, 0, 0, N_DEBUG, {a}));
       },
       false, "", "kestrix: 2: file name offset 1048576 past the string table\n"},
      {"file name that ends before its last auxiliary entry",
       [](object &o) {
         // The second entry claimed is the next symbol's.
         symbol f = sym(".file", C_FILE, 0, 0, N_DEBUG, {aux_file("b.c")});
         // One auxiliary entry is attached but two are claimed, so the entry of _g, number 4, is
         // taken for the second. The name b.c already ends inside the first, which is how the
         // reader can tell that the count is wrong.
         f.numaux = 2;
         o.add(f);
         o.add(sym("_g", C_EXT, T_INT, 0, 2));
         o.add(sym("_h", C_EXT, T_INT, 4, 2));
       },
       false, "", "kestrix: 2: file name ends before the last of its 2 auxiliary entries\n"},
      {"symbols before any file go to a unit named after the object",
       [](object &o) {
         // This drops the .file symbol that one_file() added, so _x comes with no file before it
         // and its unit takes the object's path.
         o.symbols.clear();
         o.add(sym("_x", C_EXT, T_INT, 0, 2));
       },
       true, "unit TMP/c.o\ntypedef int = int4\nvariable _x: typedef(int) global 0x0\n", ""},
      {"static without type word and auxiliary entry is a variable",
       [](object &o) { o.add(sym("_v", C_STAT, 0, 4, 2)); }, true,
       "unit a.c\nvariable _v: void static 0x4\n", ""},
      {"static section symbol records nothing",
       [](object &o) { o.add(sym(".data", C_STAT, 0, 0, 2, {aux_section(0x20)})); },
       true, "unit a.c\n", ""},
      {"ignored classes",
       [](object &o) {
         // The library refuses 5, 7 and 14 in its own reading of the table.
         for (uint8_t c : {C_LINE, C_ALIAS, C_HIDDEN, C_EFCN})
           o.add(sym("_i", c, T_INT, 0, 1));
         o.add(sym("_l", C_LABEL, T_INT, 0, 1));  // read, not recorded
       },
       true, "unit a.c\ntypedef int = int4\n", ""},
      {"tag index past the table",
       [](object &o) { o.add(sym("_x", C_EXT, T_STRUCT, 0, 2, {aux_object(1000000, 4)})); },
       false, "", "kestrix: 2: tag index 1000000 names no tag\n"},
      {"tag index naming a variable",
       [](object &o) {
         // _v is number 2, a valid symbol but not a tag. The message therefore shows 2 as the
         // index and 3, the number of _x, as the place.
         long v = o.add(sym("_v", C_EXT, T_INT, 0, 2));
         o.add(sym("_x", C_EXT, T_STRUCT, 4, 2, {aux_object((uint32_t)v, 4)}));
       },
       false, "", "kestrix: 3: tag index 2 names no tag\n"},
      {"negative tag index",
       [](object &o) { o.add(sym("_x", C_EXT, T_STRUCT, 0, 2, {aux_object(0xffffffff, 4)})); },
       false, "", "kestrix: 4: end index 0 out of range\n"},
      {"tag that is its own tag index",
       [](object &o) {
         long t = add_aggregate(o, "self", C_STRTAG, T_STRUCT, 4,
                                {sym("m", C_MOS, T_INT, 0, N_ABS)});
         // The tag is number 2 and now refers to itself, so it no longer introduces its members as
         // a definition would. The member m, number 4, is then met on its own and reported as
         // outside a structure.
         set_aux32(o.at(t), AUX_TAGNDX, (uint32_t)t);
         o.add(sym("_x", C_EXT, T_STRUCT, 0, 2, {aux_object((uint32_t)t, 4)}));
       },
       false, "", "kestrix: 4: member m outside a structure\n"},
      {"end index pointing backwards",
       [](object &o) {
         long t = add_aggregate(o, "back", C_STRTAG, T_STRUCT, 4,
                                {sym("m", C_MOS, T_INT, 0, N_ABS)});
         // Members start at number 4, after the tag and its auxiliary entry. An end index of 0
         // lies before them, and following it would send the reader back over the table.
         set_aux32(o.at(t), AUX_ENDNDX, 0);
       },
       false, "", "kestrix: 4: end index 0 out of range\n"},
      {"end index pointing at the tag itself",
       [](object &o) {
         long t = add_aggregate(o, "self", C_STRTAG, T_STRUCT, 4,
                                {sym("m", C_MOS, T_INT, 0, N_ABS)});
         // Here the end index is 2, the tag's own number. Going on from there would read the same
         // tag again without end.
         set_aux32(o.at(t), AUX_ENDNDX, (uint32_t)t);
       },
       false, "", "kestrix: 4: end index 2 out of range\n"},
      {"end index past the table, no .eos",
       [](object &o) {
         long t = o.add(sym("past", C_STRTAG, T_STRUCT, 0, N_DEBUG, {aux_tag(8, 0)}));
         // The end index is far beyond the few symbols present, so it has to be refused before it
         // is used as a limit for reading members.
         set_aux32(o.at(t), AUX_ENDNDX, 100000);
         o.add(sym("m", C_MOS, T_INT, 0, N_ABS));
         o.add(sym("_y", C_EXT, T_INT, 4, 2));
       },
       false, "", "kestrix: 4: end index 100000 out of range\n"},
      {"structure whose members run to its end index without .eos",
       [](object &o) {
         long t = o.add(sym("open", C_STRTAG, T_STRUCT, 0, N_DEBUG, {aux_tag(4, 0)}));
         o.add(sym("m", C_MOS, T_INT, 0, N_ABS));
         // The tag takes 2 and 3 and m takes 4, so the end index becomes 5, the number of _y. It
         // is in range and passes that check; what fails is that no .eos comes before it.
         set_aux32(o.at(t), AUX_ENDNDX, (uint32_t)o.next_number());
         o.add(sym("_y", C_EXT, T_INT, 4, 2));
       },
       false, "", "kestrix: 5: members without .eos\n"},
      {"member outside a structure",
       [](object &o) { o.add(sym("_m", C_MOS, T_INT, 0, N_ABS)); }, false, "",
       "kestrix: 2: member _m outside a structure\n"},
      {"bit field without auxiliary entry, member of another class",
       [](object &o) {
         // Without an auxiliary entry the width of b is unknown and prints as 0, with its value 5
         // as the bit position. The C_AUTO symbol is kept as a member, but its value 9 is not used
         // as an offset: it prints at @0/0.
         add_aggregate(o, "s", C_STRTAG, T_STRUCT, 4,
                       {sym("b", C_FIELD, T_UINT, 5, N_ABS),
                        sym("odd", C_AUTO, T_INT, 9, N_ABS)});
       },
       true,
       "unit a.c\ntypedef unsigned int = uint4\ntypedef int = int4\n"
       "tag s = struct s #1 size 4 {b: typedef(unsigned int) @5/0; odd: typedef(int) @0/0}\n",
       ""},
      {"enumeration with other symbols and no .eos",
       [](object &o) {
         long t = o.add(sym("e", C_ENTAG, T_ENUM, 0, N_DEBUG, {aux_tag(4, 0)}));
         o.add(sym("A", C_MOE, T_MOE, 1, N_ABS));
         o.add(sym("z", C_MOS, T_INT, 0, N_ABS));
         o.add(sym("B", C_MOE, T_MOE, 0x80000000, N_ABS));
         // A, z and B take numbers 4 to 6, so the end index is 7. The member of another class at 5
         // and the value 0x80000000 at 6 raise no message of their own; the read fails at 7 for
         // want of an .eos.
         set_aux32(o.at(t), AUX_ENDNDX, (uint32_t)o.next_number());
         o.add(sym("_y", C_EXT, T_ENUM, 0, 2, {aux_object((uint32_t)t, 4)}));
       },
       false, "", "kestrix: 7: members without .eos\n"},
      {"more members than the first allocations hold",
       [](object &o) {
         std::vector<symbol> names, fields;
         for (int i = 0; i < 21; ++i)
           names.push_back(sym("E" + std::to_string(i), C_MOE, T_MOE, (uint32_t)i, N_ABS));
         // Each field is one char at byte i, so the structure size passed below is 11, the same as
         // the number of fields.
         for (int i = 0; i < 11; ++i)
           fields.push_back(sym("f" + std::to_string(i), C_MOS, T_CHAR, (uint32_t)i, N_ABS));
         add_aggregate(o, "many", C_ENTAG, T_ENUM, 4, names);
         add_aggregate(o, "wide", C_STRTAG, T_STRUCT, 11, fields);
       },
       true,
       [] {
         // The text is built with the same counts as the symbols, so both places have to change
         // together. The last enumerator prints as E20=20 and the last field as f10 at bit 80. The
         // enumeration gets no number, so the structure after it is #1.
         std::string text = "unit a.c\ntag many = enum many {";
         for (int i = 0; i < 21; ++i)
           text += (i ? ", E" : "E") + std::to_string(i) + "=" + std::to_string(i);
         text += "}\ntypedef char = int1\ntag wide = struct wide #1 size 11 {";
         for (int i = 0; i < 11; ++i)
           text += (i ? "; f" : "f") + std::to_string(i) + ": typedef(char) @" +
                   std::to_string(8 * i) + "/0";
         return text + "}\n";
       }(),
       ""},
      {"enumeration and structure without auxiliary entry",
       [](object &o) {
         // With no auxiliary entry there is no tag to follow. The enumeration prints without a
         // name or values, and the union as an empty one of size 0 that still takes a number.
         o.add(sym("_e", C_EXT, T_ENUM, 0, 2));
         o.add(sym("_u", C_EXT, T_UNION, 0, 2));
       },
       true,
       "unit a.c\nvariable _e: enum global 0x0\nvariable _u: union #1 size 0 {} global 0x0\n",
       ""},
      {"array with more derivations than dimensions",
       [](object &o) {
         // The derivations are listed from the outermost inwards and take the dimensions in the
         // same order: 4 gives bounds 0 to 3, 2 gives 0 to 1. The third array has no dimension
         // left and gets 0 to -1.
         o.add(sym("_a", C_EXT, type_word(T_CHAR, {DT_ARY, DT_ARY, DT_ARY}), 0, 2,
                   {aux_object(0, 8, {4, 2})}));
         o.add(sym("_p", C_EXT, type_word(T_CHAR, {DT_PTR, DT_ARY}), 0, 2));
       },
       true,
       "unit a.c\ntypedef char = int1\ntypedef int = int4\n"
       "variable _a: array(array(array(typedef(char), typedef(int), 0, -1), "
       "typedef(int), 0, 1), typedef(int), 0, 3) global 0x0\n"
       "variable _p: ptr(array(typedef(char), typedef(int), 0, -1)) global 0x0\n",
       ""},
      {"six derivations",
       [](object &o) {
         // Six is the most a type word can hold: 4 bits for the basic type and 6 times 2 bits for
         // the derivations make 16.
         o.add(sym("_d", C_EXT,
                   type_word(T_INT, {DT_PTR, DT_FCN, DT_PTR, DT_FCN, DT_PTR, DT_PTR}), 0, 2));
       },
       true,
       "unit a.c\ntypedef int = int4\n"
       "variable _d: ptr(func(ptr(func(ptr(ptr(typedef(int))); ?)); ?)) global 0x0\n",
       ""},
      {"derivation gap in the type word",
       [](object &o) { o.add(sym("_y", C_EXT, 0x104, 0, 2)); }, false, "",
       "kestrix: 2: bad type code 0x104\n"},
      {"structures nested in members",
       [](object &o) {
         // The outer tag starts at number 2, and it and the 40 members take two numbers each, so
         // the end is 2 + 2 + 80 = 84. Every member carries the same end index and no tag index,
         // so it opens a structure inside the one before it. The read has to stop at 68, short of
         // the end, or the depth would follow the input.
         const uint32_t end = 2 + 2 + 40 * 2;
         o.add(sym("outer", C_STRTAG, T_STRUCT, 0, N_DEBUG, {aux_tag(4, end)}));
         for (int i = 0; i < 40; ++i)
           o.add(sym("m", C_MOS, T_STRUCT, 0, N_ABS, {aux_tag(4, end)}));
       },
       false, "", "kestrix: 68: structures nested too deeply\n"},
      {"auxiliary line number 0, lines out of order",
       [](object &o) {
         long f = o.add(sym("_f", C_EXT, type_word(T_INT, {DT_FCN}), 0, 1,
                            {aux_function(0, 8)}));
         o.add(sym(".bf", C_FCN, 0, 0, 1, {aux_marker(0)}));
         // The expected block ends at 0x8, the function's start plus the size 8 in its auxiliary
         // entry, and not at the 4 given here.
         o.add(sym(".ef", C_FCN, 0, 4, 1));
         // Line numbers count from the function's first line, which the .bf gives as 0: 65535
         // becomes 0 + 65535 - 1 = 65534, 1 becomes 0 and 5 becomes 4. The addresses 3, 1, 2 are
         // printed in table order, not sorted.
         o.sections[0].lines = {{(uint32_t)f, 0}, {3, 65535}, {1, 1}, {2, 5}};
       },
       true,
       "unit a.c\ntypedef int = int4\nfunction _f global: typedef(int)\n"
       "  block 0x0\n    line a.c:65534 0x3\n    line a.c:0 0x1\n    line a.c:4 0x2\n"
       "  end_block 0x8\nend_function\n",
       ""},
  };
  for (const table_case &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh object for each case keeps the numbering starting at 2 and stops one case's damage
    // from reaching the next.
    object o = one_file();
    c.build(o);
    stabs_object::temp_dir dir;
    stabs_object::result r = read_coff(dir, o);
    // A failed ASSERT leaves the whole test, so the cases after it are not run; the EXPECT checks
    // below let the loop go on. The trace above names the case in either event.
    ASSERT_TRUE(r.opened);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.messages, c.messages);
  }
}

// The layouts of today's PE producers, each read to its text.
TEST(CoffLayouts, TablesOfTodaysProducers) {
  struct layout_case {
    const char *name;
    object table;
    std::string text;
  };
  // A function without .bf is still expected to print one block. Where both ends are the same, as
  // for _helper at 0x20, that block is empty. Symbols ahead of the first .file belong to a unit
  // named after the object.
  const layout_case cases[] = {
      {"symbols before the first file", symbols_before_file(),
       "unit TMP/c.o\n"
       "function _start static: void\n  block 0x4\n  end_block 0xc\nend_function\n"
       "typedef int = int4\n"
       "variable _early: typedef(int) global 0x8\n"
       "unit a.c\n"
       "variable _late: typedef(int) global 0xc\n"},
      {"several files, functions without .bf", several_files(),
       "unit crt.c\n"
       "typedef int = int4\n"
       "function _crt_init global: typedef(int)\n  block 0x0\n  end_block 0x10\nend_function\n"
       "variable _s0: void static 0x0\n"
       "unit a.c\n"
       "function _main global: typedef(int)\n  block 0x10\n  end_block 0x20\nend_function\n"
       "variable _s1: void static 0x4\n"
       "unit b.c\n"
       "function _helper static: typedef(int)\n  block 0x20\n  end_block 0x20\nend_function\n"
       "variable _s2: void static 0x8\n"
       "unit *globals*\n"
       "variable _global: void global 0x10\n"},
      {"section symbols, weak externals, long names", pe_symbol_kinds(),
       "unit a_source_file_with_a_long_name.c\n"
       "typedef int = int4\n"
       "function a_function_with_a_long_name global: typedef(int)\n"
       "  block 0x20\n  end_block 0x38\nend_function\n"
       "variable a_variable_with_a_long_name: typedef(int) global 0x4\n"
       "function _weak_default global: typedef(int)\n  block 0x38\n  end_block 0x38\n"
       "end_function\n"
       "variable _after: void static 0x8\n"},
  };
  for (const layout_case &c : cases) {
    SCOPED_TRACE(c.name);
    stabs_object::temp_dir dir;
    stabs_object::result r = read_coff(dir, c.table);
    ASSERT_TRUE(r.opened);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.messages, "");
  }
}

// Stab entries for the sections: string offset, type, description, value.
std::vector<uint8_t> stab_entries(const std::vector<std::array<uint32_t, 4>> &entries) {
  std::vector<uint8_t> out;
  for (const auto &e : entries) {
    // An entry is 12 bytes: the string offset at 0, the type at 4, the description at 6 and the
    // value at 8. Byte 5 is never written and stays 0 from this initialization.
    uint8_t b[12] = {};
    put32(b, e[0]);
    b[4] = (uint8_t)e[1];
    put16(b + 6, e[2]);
    put32(b + 8, e[3]);
    out.insert(out.end(), b, b + 12);
  }
  return out;
}

TEST(CoffProgram, StabsSectionsTakePrecedence) {
  // The object keeps its full COFF symbol table, which on its own would give the long text of the
  // first test. The two records expected below show that the table was not read as well.
  object o = sample_program();
  // The length is given because the text has NULs inside, and a plain C string would stop at the
  // first: 1 + 4 + 14 + 1 = 20 bytes. "a.c" is at offset 1 and the type string at 5, the offsets
  // used in the entries below.
  std::string strings("\0a.c\0x:t1=r1;0;255;\0", 20);
  section stab, stabstr;
  stab.name = ".stab";
  stab.bytes = stab_entries({{1, N_SO, 0, 0}, {5, N_LSYM, 0, 0}});
  stab.flags = DEBUG_FLAGS;
  stabstr.name = ".stabstr";
  stabstr.bytes.assign(strings.begin(), strings.end());
  stabstr.flags = DEBUG_FLAGS;
  o.sections.push_back(stab);
  o.sections.push_back(stabstr);
  stabs_object::temp_dir dir;
  stabs_object::result r = read_coff(dir, o);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, "unit a.c\ntypedef x = uint1\n");
  EXPECT_EQ(r.messages, "");
}

// Every prefix of an object opens (or is refused by the library) and reads
// without a fault.
TEST(CoffProgram, EveryTruncationReadsSafely) {
  std::vector<uint8_t> bytes = build(sample_program());
  stabs_object::temp_dir dir;
  // The bound leaves out the complete object, which other tests read; n = 0 gives an empty file.
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::vector<uint8_t> part(bytes.begin(), bytes.begin() + (long)n);
    ASSERT_TRUE(write_file(dir.file("cut.o"), part));
    stabs_object::result r =
        stabs_object::read_object(dir.file("cut.o"), dir.path, "pe-i386");
    // A refused prefix is a valid outcome, and so is a successful read. What may not happen is a
    // read that claims success and yields no text.
    if (r.ok) {
      EXPECT_NE(r.text, "") << n;
    }
  }
}

// The library's symbols read from one file, the entries behind them from
// another version of it written afterwards: the reader's own checks on the
// entries are all that stands between it and a wrong table.
struct swapped_read {
  bool ok;               // read_coff_debugging's result
  std::string text;      // the printed store
  std::string messages;  // the error stream
};

// Lets the library take its symbols from the first version, then replaces the file and runs the
// reader, which fetches the raw entries from the second. drop_symbol, when not negative, is an
// index into the library's symbol list and removes that symbol. If the setup fails, the result is
// not ok and has no messages, which a caller expecting a message will notice.
swapped_read read_swapped(const object &first, const std::vector<uint8_t> &second,
                          long drop_symbol = -1) {
  swapped_read out{false, "", ""};
  stabs_object::temp_dir dir;
  std::string path = dir.file("s.o");
  if (!write(path, first)) return out;
  bfd *abfd = bfd_openr(path.c_str(), "pe-i386");
  if (abfd == nullptr) return out;
  if (!bfd_check_format(abfd, bfd_object)) {
    bfd_close(abfd);
    return out;
  }
  std::vector<asymbol *> syms((size_t)bfd_get_symtab_upper_bound(abfd) / sizeof(asymbol *) + 1);
  // This has to come before the file is overwritten, or the symbols and the entries would stem
  // from the same version.
  long count = bfd_canonicalize_symtab(abfd, syms.data());
  if (drop_symbol >= 0 && drop_symbol < count) {
    syms.erase(syms.begin() + drop_symbol);
    // The count has to shrink with the list, since the reader is given the two separately.
    --count;
  }
  // The library opens the file again, and sees the second version.
  write_file(path, second);
  // This drops the open stream but keeps abfd usable, with the headers already parsed from the
  // first version. The next access opens the path again.
  bfd_cache_close(abfd);
  debug_store *store = debug_init();
  testing::internal::CaptureStderr();
  out.ok = read_coff_debugging(abfd, syms.data(), count, store);
  out.messages = testing::internal::GetCapturedStderr();
  // The temporary path changes from run to run, so it is replaced by a fixed name. The loop ends
  // because the replacement is shorter than the path and cannot contain it.
  for (size_t at; (at = out.messages.find(path)) != std::string::npos;)
    out.messages.replace(at, path.size(), "s.o");
  // Printing has to come before debug_free_all() below. After a failed read the text stays empty.
  if (out.ok) out.text = print_writer::print_store(store);
  bfd_close(abfd);
  debug_free_all();
  return out;
}

TEST(CoffTables, EntriesAreCheckedAgainstTheLibrarysSymbols) {
  object o = one_file();
  o.add(sym("_x", C_EXT, T_INT, 0, 2));
  o.add(sym("_y", C_EXT, T_INT, 4, 2));
  std::vector<uint8_t> good = build(o);
  // Swapping in identical bytes comes first, to show that the swap itself does not disturb a read.
  // The failures below are then due to the differences.
  swapped_read r = read_swapped(o, good);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text,
            "unit a.c\ntypedef int = int4\nvariable _x: typedef(int) global 0x0\n"
            "variable _y: typedef(int) global 0x4\n");

  // A symbol table that is not the object's own, in its order.
  r = read_swapped(o, good, 1);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.messages, "kestrix: s.o: bfd_coff_get_syment failed: invalid operation\n");

  // An auxiliary count that runs past the table.
  object more = o;
  // _y is the last symbol, number 3, so the auxiliary entry it now claims would be number 4, just
  // past the end.
  more.symbols.back().numaux = 1;
  r = read_swapped(o, build(more));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.messages, "kestrix: s.o: bfd_coff_get_auxent failed: invalid operation\n");

  // An auxiliary count that swallows the next symbol, whose name is then
  // read as a tag index.
  more = o;
  // symbols[1] is _x, so the entry of _y becomes its auxiliary entry. The first four bytes are
  // then "_y" and two zeros, read as little-endian 0x0000795f, which is the 31071 in the message.
  more.symbols[1].numaux = 1;
  r = read_swapped(o, build(more));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.messages, "kestrix: 2: tag index 31071 names no tag\n");

  // A table said to be larger than the file.
  more = o;
  // At 18 bytes for each entry, this count would need about 4.8 GB. The library's symbols still
  // come from the small first version, so the failure appears when an entry is fetched.
  more.nsyms = 0x10000000;
  r = read_swapped(o, build(more));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.messages, "kestrix: s.o: bfd_coff_get_syment failed: file truncated\n");
}

}  // namespace
