// The IEEE-695 writer on handwritten stores: units, variables, functions,
// blocks, lines, address ranges, the ".debug" section and failures.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ieee_test_output.h"

using ieee_test::CODE;
using ieee_test::DATA;
using ieee_test::listing_of;
using ieee_test::output_object;

namespace {

// A unit with globals, a function with a parameter and lines, in an output
// with a code and a data section.
debug_store *small_program() {
  // Each call builds a new store with the same contents, so a test can write the program twice
  // without sharing anything between the two runs.
  debug_store *s = debug_init();
  debug_set_filename(s, "dir/main.c");
  debug_type *i = debug_make_int_type(s, 4, false);
  debug_record_variable(s, "a", i, DEBUG_GLOBAL, 0x1000);
  debug_record_variable(s, "b", i, DEBUG_STATIC, 0x1030);
  debug_record_function(s, "f", i, true, 0x10);
  debug_record_parameter(s, "x", i, DEBUG_PARM_STACK, 8);
  debug_record_line(s, 3, 0x10);
  // This line has the same address as the one before and replaces it in the output. The parameter
  // and the lines must come between the start and the end of the function, because they attach to
  // the function that is open.
  debug_record_line(s, 4, 0x10);
  debug_record_line(s, 5, 0x14);
  debug_end_function(s, 0x20);
  return s;
}

TEST(WrieeeWriter, UnitLayoutRangesAndGaps) {
  // The "prog" block covers what the unit leaves free. In .text that is 0 to 16 and 32 to 256, so
  // 224 bytes; in .data it is 4148 to 4608, so 460. In a BB11 line the first number is 1 for code
  // and 2 for data, and the second is the section's position, counted from 1.
  output_object out(
      {{".text", 0x0, 0x100, CODE}, {".data", 0x1000, 0x200, DATA}});
  // Name 32 is taken by the unit; the two globals are 4 bytes apart by
  // less than 64 and share one range; only the last line at 0x10 stays.
  EXPECT_EQ(listing_of(out.get(), small_program()),
            "BB1 \"main\"\n"
            "  NN 35 \"f\"\n"
            "  TY 256 35 x 64 0 0 6 1 6 0\n"
            "BE\n"
            "BB3 \"main\"\n"
            "  NN 33 \"a\"\n"
            "  ATN 33 6 8\n"
            "  ASN 33 4096\n"
            "  NN 34 \"b\"\n"
            "  ATN 34 6 3\n"
            "  ASN 34 4144\n"
            "  BB4 \"f\" 0 256 16\n"
            "    NN 36 \"x\"\n"
            "    ATN 36 6 1 8\n"
            "  BE 31\n"
            "BE\n"
            "BB5 \"dir/main.c\"\n"
            "  NN 37 \"\"\n"
            "  ATN 37 0 7 4 0\n"
            "  ASN 37 16\n"
            "  ATN 37 0 7 5 0\n"
            "  ASN 37 20\n"
            "BE\n"
            "BB10 \"main\" \"\" 0 \"QEL kestrix\"\n"
            "  BB11 \"\" 1 1 16\n"
            "  BE 16\n"
            "  BB11 \"\" 2 2 4096\n"
            "  BE 52\n"
            "BE\n"
            "BB10 \"prog\" \"\" 0 \"QEL kestrix\"\n"
            "  BB11 \"\" 1 1 0\n"
            "  BE 16\n"
            "  BB11 \"\" 1 1 32\n"
            "  BE 224\n"
            "  BB11 \"\" 2 2 4148\n"
            "  BE 460\n"
            "BE\n");
}

// The producer blocks of a listing: everything from the first BB10 on.
std::string producer_part(const std::string &listing) {
  // The first match is enough because the producer blocks come last in the unit. A listing without
  // one gives an empty string, which then fails the comparison.
  size_t at = listing.find("BB10");
  return at == std::string::npos ? "" : listing.substr(at);
}

TEST(WrieeeWriter, RangesFarApartStaySeparate) {
  output_object out({{".data", 0x1000, 0x200, DATA}});
  debug_store *s = debug_init();
  debug_set_filename(s, "v.c");
  debug_type *i = debug_make_int_type(s, 4, false);
  // The first variable ends at 0x1004 and the next starts at 0x1100, a gap of 252 bytes and too
  // wide to join. The gap goes to "prog", as do the 252 bytes from 0x1104 to the end of the
  // section at 0x1200.
  debug_record_variable(s, "a", i, DEBUG_GLOBAL, 0x1000);
  debug_record_variable(s, "b", i, DEBUG_GLOBAL, 0x1100);
  // A variable outside every section has no range block.
  debug_record_variable(s, "c", i, DEBUG_GLOBAL, 0x9000);
  EXPECT_EQ(producer_part(listing_of(out.get(), s)),
            "BB10 \"v\" \"\" 0 \"QEL kestrix\"\n"
            "  BB11 \"\" 2 1 4096\n"
            "  BE 4\n"
            "  BB11 \"\" 2 1 4352\n"
            "  BE 4\n"
            "BE\n"
            "BB10 \"prog\" \"\" 0 \"QEL kestrix\"\n"
            "  BB11 \"\" 2 1 4100\n"
            "  BE 252\n"
            "  BB11 \"\" 2 1 4356\n"
            "  BE 252\n"
            "BE\n");
}

TEST(WrieeeWriter, SectionTailOutsideTheUnit) {
  // The function fills the section from its start, so only the tail is left over: 0x480 to 0x600
  // is 384 bytes from address 1152. The .bss section has size 0 and gets no block of its own.
  output_object out({{".text", 0x400, 0x200, CODE}, {".bss", 0, 0, DATA}});
  debug_store *s = debug_init();
  debug_set_filename(s, "t.c");
  debug_record_function(s, "main", debug_make_void_type(s), true, 0x400);
  debug_end_function(s, 0x480);
  EXPECT_EQ(producer_part(listing_of(out.get(), s)),
            "BB10 \"t\" \"\" 0 \"QEL kestrix\"\n"
            "  BB11 \"\" 1 1 1024\n"
            "  BE 128\n"
            "BE\n"
            "BB10 \"prog\" \"\" 0 \"QEL kestrix\"\n"
            "  BB11 \"\" 1 1 1152\n"
            "  BE 384\n"
            "BE\n");
}

TEST(WrieeeWriter, ParametersAndNestedBlocks) {
  // With no sections in the output there is nothing to place a range in, so the unit's producer
  // block stays empty and no "prog" block follows.
  output_object out({});
  debug_store *s = debug_init();
  debug_set_filename(s, "g.c");
  debug_type *i = debug_make_int_type(s, 4, false);
  debug_type *ref = debug_make_reference_type(s, i);
  debug_record_function(s, "g", i, true, 0x100);
  debug_record_parameter(s, "p", i, DEBUG_PARM_STACK, 8);
  debug_record_parameter(s, "r", i, DEBUG_PARM_REG, 3);
  // A reference is listed with the pointer index 38, so it looks like a pointer in the function's
  // type and in its own ATN line. The record with 82 and "q" marks it as a reference.
  debug_record_parameter(s, "q", ref, DEBUG_PARM_STACK, 12);
  debug_start_block(s, 0x104);  // no locals: no block record
  debug_start_block(s, 0x108);
  // The frame offset is written in 32 bits, so -4 becomes 4294967292. The number in front tells
  // the kinds of storage apart: 1 for the frame, 2 for a register, and 3 for the static z, whose
  // address goes on an ASN line.
  debug_record_variable(s, "v", i, DEBUG_LOCAL, (bfd_vma)-4);
  debug_record_variable(s, "w", i, DEBUG_REGISTER, 5);
  debug_record_variable(s, "z", i, DEBUG_LOCAL_STATIC, 0x2000);
  // Blocks close from the inside out, so this ends the one opened at 0x108. End addresses are
  // written as the last address inside, here 0x10f or 271, and likewise 287 for the function.
  debug_end_block(s, 0x110);
  debug_end_block(s, 0x118);
  debug_end_function(s, 0x120);
  EXPECT_EQ(listing_of(out.get(), s),
            "BB1 \"g\"\n"
            "  NN 33 \"g\"\n"
            "  TY 256 33 x 64 0 0 6 3 6 6 38 0\n"
            "BE\n"
            "BB3 \"g\"\n"
            "  BB4 \"g\" 0 256 256\n"
            "    NN 34 \"p\"\n"
            "    ATN 34 6 1 8\n"
            "    NN 35 \"r\"\n"
            "    ATN 35 6 2 3\n"
            "    NN 36 \"q\"\n"
            "    ATN 36 38 1 12\n"
            "    NN 37 \"\"\n"
            "    ATN 37 0 62 80 3\n"
            "    ASN 37 82\n"
            "    ASN 37 2\n"
            "    ATN65 37 \"q\"\n"
            "    NN 38 \"\"\n"
            "    ATN 38 0 62 80 4\n"
            "    ASN 38 66\n"
            "    ATN65 38 \"g\"\n"
            "    ASN 38 0\n"
            "    ASN 38 3\n"
            "    BB6 \"\" 0 0 264\n"
            "      NN 39 \"v\"\n"
            "      ATN 39 6 1 4294967292\n"
            "      NN 40 \"w\"\n"
            "      ATN 40 6 2 5\n"
            "      NN 41 \"z\"\n"
            "      ATN 41 6 3\n"
            "      ASN 41 8192\n"
            "    BE 271\n"
            "  BE 287\n"
            "BE\n"
            "BB10 \"g\" \"\" 0 \"QEL kestrix\"\n"
            "BE\n");
}

// Lines of m.c, then of the included i.h, then (when asked) of m.c again.
debug_store *included_lines(bool back_to_main) {
  debug_store *s = debug_init();
  debug_set_filename(s, "m.c");
  debug_record_line(s, 1, 0);
  debug_start_source(s, "i.h");
  debug_record_line(s, 10, 4);
  // Without this step the store ends while the included file is still the current source, which is
  // the state that the second of the two tests using this helper needs.
  if (back_to_main) {
    debug_start_source(s, "m.c");
    debug_record_line(s, 2, 8);
  }
  return s;
}

TEST(WrieeeWriter, LinesMoveToAnIncludedFileAndBack) {
  output_object out({});
  // Each move between the files starts a new name, 33, 34 and then 35, although the last lines
  // belong to m.c again. The inner block is closed on the way back and the outer one goes on.
  EXPECT_EQ(listing_of(out.get(), included_lines(true)),
            "BB1 \"m\"\n"
            "BE\n"
            "BB3 \"m\"\n"
            "BE\n"
            "BB5 \"m.c\"\n"
            "  NN 33 \"\"\n"
            "  ATN 33 0 7 1 0\n"
            "  ASN 33 0\n"
            "  BB5 \"i.h\"\n"
            "    NN 34 \"\"\n"
            "    ATN 34 0 7 10 0\n"
            "    ASN 34 4\n"
            "  BE\n"
            "  NN 35 \"\"\n"
            "  ATN 35 0 7 2 0\n"
            "  ASN 35 8\n"
            "BE\n"
            "BB10 \"m\" \"\" 0 \"QEL kestrix\"\n"
            "BE\n");
}

TEST(WrieeeWriter, UnitEndingInsideAnIncludedFileClosesBothBlocks) {
  output_object out({});
  std::string listing = listing_of(out.get(), included_lines(false));
  // The indented BE closes i.h and the next one closes m.c. Both have to come before the producer
  // block, or that block would end up nested in the line records.
  EXPECT_NE(listing.find("    ASN 34 4\n  BE\nBE\nBB10"), std::string::npos)
      << listing;
}

TEST(WrieeeWriter, ReferenceGlobalGoesToTheDummyProcedure) {
  output_object out({});
  debug_store *s = debug_init();
  debug_set_filename(s, "r.cc");
  debug_type *i = debug_make_int_type(s, 4, false);
  debug_record_function(s, "h", debug_make_void_type(s), true, 0);
  debug_end_function(s, 0x40);
  // The variable itself is written as a plain global of type 38. That it is a reference is noted
  // only in the "__XRYCPP" block, which ends at 63, the last address of the function above.
  debug_record_variable(s, "rv", debug_make_reference_type(s, i), DEBUG_GLOBAL,
                        0x1000);
  EXPECT_EQ(listing_of(out.get(), s),
            "BB1 \"r\"\n"
            "  NN 33 \"h\"\n"
            "  TY 256 33 x 64 0 0 1 0 0\n"
            "BE\n"
            "BB3 \"r\"\n"
            "  BB4 \"h\" 0 256 0\n"
            "  BE 63\n"
            "  NN 34 \"rv\"\n"
            "  ATN 34 38 8\n"
            "  ASN 34 4096\n"
            "  BB6 \"__XRYCPP\" 0 0 63\n"
            "    NN 35 \"\"\n"
            "    ATN 35 0 62 80 3\n"
            "    ASN 35 82\n"
            "    ASN 35 0\n"
            "    ATN65 35 \"rv\"\n"
            "  BE 63\n"
            "BE\n"
            "BB10 \"r\" \"\" 0 \"QEL kestrix\"\n"
            "BE\n");
}

TEST(WrieeeWriter, TwoUnitsComeOutInOrder) {
  output_object out({});
  debug_store *s = debug_init();
  debug_set_filename(s, "one.c");
  // The unit name drops both the directory and the extension, giving "two". Neither unit has
  // lines, so no BB5 block appears.
  debug_set_filename(s, "/src/two.c");
  EXPECT_EQ(listing_of(out.get(), s),
            "BB1 \"one\"\nBE\nBB3 \"one\"\nBE\n"
            "BB10 \"one\" \"\" 0 \"QEL kestrix\"\nBE\n"
            "BB1 \"two\"\nBE\nBB3 \"two\"\nBE\n"
            "BB10 \"two\" \"\" 0 \"QEL kestrix\"\nBE\n");
}

TEST(WrieeeWriter, NothingToWriteMakesNoSection) {
  output_object out({{".bss", 0x100, 0, DATA}});
  debug_store *s = debug_init();
  // An empty store counts as success, so a caller must look for the section itself to find out
  // whether anything was written.
  EXPECT_TRUE(write_ieee_debugging_info(out.get(), s));
  EXPECT_EQ(bfd_get_section_by_name(out.get(), ".debug"), nullptr);
}

TEST(WrieeeWriter, SectionHoldsTheRecords) {
  output_object out(
      {{".text", 0x0, 0x100, CODE}, {".data", 0x1000, 0x200, DATA}});
  std::vector<unsigned char> expected;
  // The expected bytes come from a separate store with the same contents, so the write below
  // starts from a store that no earlier walk has touched.
  ASSERT_TRUE(ieee_debugging_bytes(out.get(), small_program(), &expected));
  ASSERT_TRUE(write_ieee_debugging_info(out.get(), small_program()));
  asection *made = bfd_get_section_by_name(out.get(), ".debug");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(bfd_section_flags(made),
            (flagword)(SEC_HAS_CONTENTS | SEC_DEBUGGING));
  EXPECT_EQ(bfd_section_size(made), expected.size());
  // The flags and the size are checked first because the section belongs to the output, which the
  // next call closes.
  std::vector<unsigned char> got;
  ASSERT_TRUE(out.close_and_read_debug(&got));
  EXPECT_EQ(got, expected);
}

// Large outputs cross many 490-byte blocks; the section gets every byte.
TEST(WrieeeWriter, LongOutputCrossesBlocks) {
  output_object out({{".data", 0x0, 0x100000, DATA}});
  debug_store *s = debug_init();
  debug_set_filename(s, "big.c");
  debug_type *i = debug_make_int_type(s, 4, false);
  // All the names are made before the first c_str() is taken. A growing vector moves its strings,
  // and pointers into short ones would then dangle. The vector also has to outlive both writes
  // below.
  std::vector<std::string> names;
  for (int n = 0; n < 400; n++)
    names.push_back("variable_" + std::to_string(n));
  for (int n = 0; n < 400; n++)
    debug_record_variable(s, names[n].c_str(), i, DEBUG_GLOBAL, n * 0x100);
  std::vector<unsigned char> bytes;
  ASSERT_TRUE(ieee_debugging_bytes(out.get(), s, &bytes));
  EXPECT_GT(bytes.size(), 10000u);
  std::string listing = ieee_listing::list_records(bytes);
  // The last variable has name 33 + 399 = 432 and address 399 * 256 = 102144. Finding it intact
  // near the end shows that the records before it did not upset the numbering.
  EXPECT_NE(listing.find(
                "NN 432 \"variable_399\"\n  ATN 432 6 8\n  ASN 432 102144\n"),
            std::string::npos);
  // Here the same store is written a second time, so the test also requires that the first walk
  // leaves it in a state that gives the same bytes again.
  ASSERT_TRUE(write_ieee_debugging_info(out.get(), s));
  std::vector<unsigned char> got;
  ASSERT_TRUE(out.close_and_read_debug(&got));
  EXPECT_EQ(got, bytes);
}

// Exactly one of the two function pointers is set in each case. The test looks at the type first
// and calls the builder only when that is null, so a case with neither would call a null pointer.
struct failure_case {
  const char *what;
  // Either the type of a global "odd", or a builder for the whole unit.
  debug_type *(*type)(debug_store *s);
  void (*build)(debug_store *s);
  // This is compared with everything printed to stderr, so it needs the final newline, and a
  // second message would fail the case.
  const char *message;
};

const failure_case failure_cases[] = {
    {"integer of 3 bytes",
     [](debug_store *s) { return debug_make_int_type(s, 3, false); }, nullptr,
     "IEEE unsupported integer type size 3\n"},
    {"bool of 3 bytes",
     [](debug_store *s) { return debug_make_bool_type(s, 3); }, nullptr,
     "IEEE unsupported integer type size 3\n"},
    {"float of 6 bytes",
     [](debug_store *s) { return debug_make_float_type(s, 6); }, nullptr,
     "IEEE unsupported float type size 6\n"},
    {"complex of 2 bytes",
     [](debug_store *s) { return debug_make_complex_type(s, 2); }, nullptr,
     "IEEE unsupported complex type size 2\n"},
    {"enumerator beyond 32 bits",
     [](debug_store *s) {
       // These arrays are static because the type is still read after the lambda has returned. The
       // value 1 << 40 is the 0x10000000000 in the message.
       static const char *names[] = {"a", "big", nullptr};
       static bfd_signed_vma values[] = {0, (bfd_signed_vma)1 << 40};
       return debug_make_enum_type(s, names, values);
     },
     nullptr, "IEEE numeric overflow: 0x10000000000\n"},
    {"name of 70000 characters", nullptr,
     [](debug_store *s) {
       // The string is static for the same reason: the name must still exist when the store is
       // written.
       static std::string name(70000, 'n');
       debug_record_variable(s, name.c_str(), debug_make_int_type(s, 4, false),
                             DEBUG_GLOBAL, 0);
     },
     "IEEE string length overflow: 70000\n"},
    {"frame offset beyond 32 bits", nullptr,
     [](debug_store *s) {
       debug_record_function(s, "f", debug_make_void_type(s), true, 0);
       // The variable is a local of the open function, so its value is a frame offset. 1 << 33
       // needs more than 32 bits, while the small negative offsets of ordinary locals fit.
       debug_record_variable(s, "far", debug_make_int_type(s, 4, false),
                             DEBUG_LOCAL, (bfd_vma)1 << 33);
       debug_end_function(s, 4);
     },
     "IEEE numeric overflow: 0x200000000\n"},
};

TEST(WrieeeWriter, FailuresLeaveNoSection) {
  for (const failure_case &c : failure_cases) {
    SCOPED_TRACE(c.what);
    // Every case gets a fresh output, so a section found at the end can only come from that case.
    output_object out({{".data", 0, 0x100, DATA}});
    debug_store *s = debug_init();
    debug_set_filename(s, "bad.c");
    if (c.type != nullptr)
      debug_record_variable(s, "odd", c.type(s), DEBUG_GLOBAL, 0);
    else
      c.build(s);
    // Capturing starts just before the write and is read back right after it, because googletest
    // allows only one capture of stderr at a time and the next case starts another.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(write_ieee_debugging_info(out.get(), s));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(bfd_get_section_by_name(out.get(), ".debug"), nullptr);
  }
}

}  // namespace
