// The IEEE-695 writer's type records on handwritten stores: every type
// kind, the shared and unit type blocks, enumerations, typedef names,
// function types, structures and C++ classes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ieee_test_output.h"

using ieee_test::listing_of;
using ieee_test::output_object;

namespace {

// The top-level blocks of a listing, each with its lines.
std::vector<std::string> top_blocks(const std::string &listing) {
  // Nested blocks are indented in a listing, so a newline directly followed by BE can only close a
  // top-level block, and the inner BE lines stay inside the text that is cut out. Text after the
  // last such line is not returned, so a block without its closing BE turns up in a test as an
  // empty string.
  std::vector<std::string> blocks;
  size_t pos = 0;
  while (pos < listing.size()) {
    size_t end = listing.find("\nBE", pos);
    if (end == std::string::npos) break;
    // Searching from one past the newline in front of BE finds the newline that ends the BE line,
    // so the whole line belongs to the block. If the listing stops without a final newline, the
    // block runs to the end of the text.
    end = listing.find('\n', end + 1);
    end = end == std::string::npos ? listing.size() : end + 1;
    blocks.push_back(listing.substr(pos, end - pos));
    pos = end;
  }
  return blocks;
}

// The first top-level block that begins with `head`, or "".
std::string block_of(const std::string &listing, const std::string &head) {
  // The match is by prefix and the first hit wins. A plain "BB3" therefore gives the first unit's
  // block, and tests with several units add the quoted unit name. The space after the number in a
  // head such as BB1 "e2" also keeps a BB10 block from matching.
  for (const std::string &b : top_blocks(listing))
    if (b.compare(0, head.size(), head) == 0) return b;
  return "";
}

// The lines of a global variable at address 0.
std::string global_at_0(unsigned n, const char *name, unsigned type) {
  // The number n ties the three lines together. The 8 is what a DEBUG_GLOBAL variable gets, while
  // a DEBUG_STATIC one would show 3. For example, 36, "p1" and 258 give NN 36 "p1", then ATN 36
  // 258 8, then ASN 36 0.
  std::string k = std::to_string(n);
  return "  NN " + k + " \"" + name + "\"\n  ATN " + k + " " +
         std::to_string(type) + " 8\n  ASN " + k + " 0\n";
}

// The listings show this type as builtin 6 and a pointer or reference to it as 38, which is 6 +
// 32. Neither needs a record of its own, so using it takes no type index.
debug_type *int4(debug_store *s) { return debug_make_int_type(s, 4, false); }

// A structure with int fields at 4-byte steps.
debug_type *int_struct(debug_store *s, const std::vector<const char *> &names,
                       unsigned size) {
  // The extra slot is never assigned, so the null that ends the list has to come from debug_alloc
  // handing out zeroed memory. The hand-filled arrays further down rely on the same thing.
  debug_field **fields =
      (debug_field **)debug_alloc((names.size() + 1) * sizeof(debug_field *));
  // Field positions are given in bits but the structure size in bytes. The third field of a
  // 12-byte structure starts at bit 64, and the listing shows it at byte 8.
  for (size_t i = 0; i < names.size(); i++)
    fields[i] = debug_make_field(s, names[i], int4(s), 32 * i, 32,
                                 DEBUG_VISIBILITY_PUBLIC);
  return debug_make_struct_type(s, true, size, fields);
}

// Types and variables draw their name numbers from one counter, where 32 goes to the unit, and
// written types draw indexes from 256 upwards. The order of the calls below therefore fixes each
// expected number, and a variable or type added in the middle moves the ones after it.
TEST(WrieeeTypes, BasicAndDerivedTypes) {
  output_object out({});
  debug_store *s = debug_init();
  debug_set_filename(s, "t.c");
  debug_field **fields = (debug_field **)debug_alloc(3 * sizeof(debug_field *));
  fields[0] = debug_make_field(s, "a", int4(s), 0, 32, DEBUG_VISIBILITY_PUBLIC);
  // A width of 3 bits in a 4-byte type makes this a bit field. The structure takes name 33 and
  // index 256 first, then b takes 34 and 257, so record 257 is printed ahead of 256. In that
  // record 3 is the width and 7 the unsigned 4-byte builtin.
  fields[1] = debug_make_field(s, "b", debug_make_int_type(s, 4, true), 32, 3,
                               DEBUG_VISIBILITY_PUBLIC);
  debug_type *st =
      debug_tag_type(s, "s", debug_make_struct_type(s, true, 8, fields));
  debug_record_variable(s, "p1", debug_make_pointer_type(s, st), DEBUG_GLOBAL,
                        0);
  // The typedef gets a 'T' record of its own, index 259, but a pointer to it resolves to the
  // structure behind it. That is why p2 ends up with 258, the pointer already made for p1.
  debug_type *named = debug_name_type(s, "S", st);
  debug_record_variable(s, "p2", debug_make_pointer_type(s, named),
                        DEBUG_GLOBAL, 0);
  // Const and volatile both become an 'n' record over builtin 6, told apart by the number in
  // front: 1 here, 2 for vv.
  debug_record_variable(s, "c", debug_make_const_type(s, int4(s)), DEBUG_GLOBAL,
                        0);
  debug_record_variable(s, "vv", debug_make_volatile_type(s, int4(s)),
                        DEBUG_GLOBAL, 0);
  // A lower bound of 0 selects the short 'Z' form, which holds only the element type and the
  // count: 0 to 9 gives 10.
  debug_record_variable(s, "arr",
                        debug_make_array_type(s, int4(s), int4(s), 0, 9, false),
                        DEBUG_GLOBAL, 0);
  // Any other lower bound needs the 'C' form with both ends, and the upper one is written one past
  // the last index. Bounds 1 to 5 come out as 1 and 6.
  debug_record_variable(s, "arr1",
                        debug_make_array_type(s, int4(s), int4(s), 1, 5, false),
                        DEBUG_GLOBAL, 0);
  // The flag that sets this array apart from arr does not reach the record. With the same element
  // type and bounds, it reuses index 262 and takes only a name number, 47.
  debug_record_variable(s, "arr2",
                        debug_make_array_type(s, int4(s), int4(s), 0, 9, true),
                        DEBUG_GLOBAL, 0);
  // The negative lower bound is kept as its low 32 bits, so -1 appears as 4294967295 while 5 stays
  // as it is.
  debug_record_variable(s, "rng", debug_make_range_type(s, int4(s), -1, 5),
                        DEBUG_GLOBAL, 0);
  debug_record_variable(s, "st", debug_make_set_type(s, int4(s), false),
                        DEBUG_GLOBAL, 0);
  debug_record_variable(s, "cx", debug_make_complex_type(s, 8), DEBUG_GLOBAL,
                        0);
  debug_record_variable(s, "cx2", debug_make_complex_type(s, 16), DEBUG_GLOBAL,
                        0);
  debug_record_variable(s, "cx4", debug_make_complex_type(s, 4), DEBUG_GLOBAL,
                        0);
  debug_record_variable(s, "fl", debug_make_float_type(s, 8), DEBUG_GLOBAL, 0);
  debug_record_variable(s, "ld", debug_make_float_type(s, 12), DEBUG_GLOBAL, 0);
  debug_record_variable(s, "bo", debug_make_bool_type(s, 1), DEBUG_GLOBAL, 0);
  // An offset type is written as builtin 7, the same index as the unsigned 4-byte integer under
  // the bit field. The structure and the member type are both lost, and no record is made.
  debug_record_variable(s, "off", debug_make_offset_type(s, st, int4(s)),
                        DEBUG_GLOBAL, 0);
  debug_record_variable(s, "pi", debug_make_pointer_type(s, int4(s)),
                        DEBUG_GLOBAL, 0);
  // Void is builtin 1, so the pointer is 1 + 32 = 33. That this is also a name number in the same
  // listing is a coincidence, since names and types are numbered separately.
  debug_record_variable(s, "pv",
                        debug_make_pointer_type(s, debug_make_void_type(s)),
                        DEBUG_GLOBAL, 0);
  // The indirect type holds the address of this slot, so the variable must live until the listing
  // has been made. It stays null, which gives the global type 0 in place of a failure.
  debug_type *empty_slot = nullptr;
  debug_record_variable(s, "unknown",
                        debug_make_indirect_type(s, &empty_slot, "x"),
                        DEBUG_GLOBAL, 0);

  std::string listing = listing_of(out.get(), s);
  // The bit field 'b' gets a 'g' type and its offset in bits; a pointer to
  // the structure is made once, also through the typedef name; pointers to
  // builtins are builtin + 32; complex sizes 8 and 16 share one 'd'.
  EXPECT_EQ(block_of(listing, "BB2"),
            "BB2 \"\"\n"
            "  NN 34 \"\"\n"
            "  TY 257 34 g 0 3 7\n"
            "  NN 33 \"s\"\n"
            "  TY 256 33 S 8 \"a\" 6 0 \"b\" 257 32\n"
            "  NN 35 \"\"\n"
            "  TY 258 35 P 256\n"
            "  NN 37 \"S\"\n"
            "  TY 259 37 T 256\n"
            "  NN 39 \"\"\n"
            "  TY 260 39 n 1 6\n"
            "  NN 41 \"\"\n"
            "  TY 261 41 n 2 6\n"
            "  NN 43 \"\"\n"
            "  TY 262 43 Z 6 10\n"
            "  NN 45 \"\"\n"
            "  TY 263 45 C 6 1 6\n"
            "  NN 48 \"\"\n"
            "  TY 264 48 R 4294967295 5 1 4\n"
            "  NN 50 \"\"\n"
            "  TY 265 50 s 4 6\n"
            "  NN 52 \"\"\n"
            "  TY 266 52 d \"\"\n"
            "  NN 55 \"\"\n"
            "  TY 267 55 c \"\"\n"
            "BE\n");
  // The name numbers missing here belong to the type records in the other block. Where two
  // variables have consecutive numbers, such as 46 and 47 or the run from 56 to 63, the later one
  // needed no new record.
  EXPECT_EQ(block_of(listing, "BB3"),
            "BB3 \"t\"\n" + global_at_0(36, "p1", 258) +
                global_at_0(38, "p2", 258) + global_at_0(40, "c", 260) +
                global_at_0(42, "vv", 261) + global_at_0(44, "arr", 262) +
                global_at_0(46, "arr1", 263) + global_at_0(47, "arr2", 262) +
                global_at_0(49, "rng", 264) + global_at_0(51, "st", 265) +
                global_at_0(53, "cx", 266) + global_at_0(54, "cx2", 266) +
                global_at_0(56, "cx4", 267) + global_at_0(57, "fl", 11) +
                global_at_0(58, "ld", 12) + global_at_0(59, "bo", 3) +
                global_at_0(60, "off", 7) + global_at_0(61, "pi", 38) +
                global_at_0(62, "pv", 33) + global_at_0(63, "unknown", 0) +
                "BE\n");
}

TEST(WrieeeTypes, EnumerationsSharedAndLocal) {
  output_object out({});
  debug_store *s = debug_init();
  // Two arrays with equal contents make the later units pass a different pointer from the first.
  // The shared "color" can then only be found by comparing the enumerators, not the address of the
  // list.
  static const char *rgb[] = {"r", "g", "b", nullptr};
  static const char *rgb2[] = {"r", "g", "b", nullptr};
  static bfd_signed_vma seq[] = {0, 1, 2};
  static const char *xy[] = {"x", "y", nullptr};
  static bfd_signed_vma gap[] = {0, 2};
  static bfd_signed_vma gap3[] = {0, 3};
  for (int unit = 0; unit < 3; unit++) {
    debug_set_filename(s, unit == 0 ? "e1.c" : unit == 1 ? "e2.c" : "e3.c");
    debug_type *color = debug_tag_type(
        s, "color", debug_make_enum_type(s, unit == 0 ? rgb : rgb2, seq));
    debug_record_variable(s, "c", color, DEBUG_GLOBAL, 0);
    // Only the middle unit uses the values 0 and 3. The third goes back to 0 and 2, which shows
    // that the shared definition is still the first unit's and was not replaced by the second's.
    debug_type *sparse = debug_tag_type(
        s, "sparse", debug_make_enum_type(s, xy, unit == 1 ? gap3 : gap));
    debug_record_variable(s, "e", sparse, DEBUG_GLOBAL, 0);
  }
  std::string listing = listing_of(out.get(), s);
  // Values 0, 1, 2 give 'E'; others 'N' with the values.  The second unit's
  // different "sparse" goes into its own block, and its variable refers to
  // that one; the third unit reuses the shared definitions.
  EXPECT_EQ(block_of(listing, "BB2"),
            "BB2 \"\"\n"
            "  NN 33 \"color\"\n"
            "  TY 256 33 E 4 \"r\" \"g\" \"b\"\n"
            "  NN 35 \"sparse\"\n"
            "  TY 257 35 N \"x\" 0 \"y\" 2\n"
            "BE\n");
  // Index 258 continues from the shared block's 257, so local and shared types are numbered in one
  // sequence. The unit's reused "color" is not repeated here.
  EXPECT_EQ(block_of(listing, "BB1 \"e2\""),
            "BB1 \"e2\"\n"
            "  NN 39 \"sparse\"\n"
            "  TY 258 39 N \"x\" 0 \"y\" 3\n"
            "BE\n");
  EXPECT_EQ(block_of(listing, "BB3 \"e2\""),
            "BB3 \"e2\"\n" + global_at_0(38, "c", 256) +
                global_at_0(40, "e", 258) + "BE\n");
  // With both types found in the shared block, the unit still writes its type block, just with no
  // records in it.
  EXPECT_EQ(block_of(listing, "BB1 \"e3\""), "BB1 \"e3\"\nBE\n");
  EXPECT_EQ(block_of(listing, "BB3 \"e3\""),
            "BB3 \"e3\"\n" + global_at_0(42, "c", 256) +
                global_at_0(43, "e", 257) + "BE\n");
}

TEST(WrieeeTypes, FunctionTypesAreWrittenWhenUsed) {
  output_object out({});
  debug_store *s = debug_init();
  debug_set_filename(s, "fn.c");
  debug_type *i = int4(s);
  // A null argument list means that the parameters are unknown. The count is then written as
  // 4294967295, which is -1 in 32 bits, and no parameter types follow it.
  debug_record_variable(s, "fp",
                        debug_make_pointer_type(
                            s, debug_make_function_type(s, i, nullptr, false)),
                        DEBUG_GLOBAL, 0);
  // One slot for the int and one left null to end the list. Together with the varargs flag below,
  // the record counts 2 parameters: 6 for the int and an added 33, the pointer to void, standing
  // for the rest.
  debug_type **args = (debug_type **)debug_alloc(2 * sizeof(debug_type *));
  args[0] = i;
  debug_type *handler = debug_name_type(
      s, "handler",
      debug_make_function_type(s, debug_make_void_type(s), args, true));
  // As with structures, the pointer looks through the typedef: it is made on function type 258,
  // not on 259, the index of the name "handler".
  debug_record_variable(s, "h1", debug_make_pointer_type(s, handler),
                        DEBUG_GLOBAL, 0);
  // A variable of the function type itself needs no pointer record and refers to 258 directly.
  debug_record_variable(s, "h2", handler, DEBUG_GLOBAL, 0);
  // Only dropped: nothing written for it here ...
  debug_type *l8 = debug_make_int_type(s, 8, false);
  // The constant uses up no numbers either: h2 has name 40 and the next type record is 41, with
  // index 261. If this first use marked the function type as written, the pointer made for g would
  // refer to a record that does not exist.
  debug_record_typed_const(s, "k",
                           debug_make_function_type(s, l8, nullptr, false), 1);
  // ... but the same function type used later still gets its record.
  debug_record_variable(s, "g",
                        debug_make_pointer_type(
                            s, debug_make_function_type(s, l8, nullptr, false)),
                        DEBUG_GLOBAL, 0);
  std::string listing = listing_of(out.get(), s);
  EXPECT_EQ(block_of(listing, "BB2"),
            "BB2 \"\"\n"
            "  NN 33 \"\"\n"
            "  TY 256 33 x 65 0 0 6 4294967295 0\n"
            "  NN 34 \"\"\n"
            "  TY 257 34 P 256\n"
            "  NN 36 \"\"\n"
            "  TY 258 36 x 65 0 0 1 2 6 33 0\n"
            "  NN 37 \"handler\"\n"
            "  TY 259 37 T 258\n"
            "  NN 38 \"\"\n"
            "  TY 260 38 P 258\n"
            "  NN 41 \"\"\n"
            "  TY 261 41 x 65 0 0 8 4294967295 0\n"
            "  NN 42 \"\"\n"
            "  TY 262 42 P 261\n"
            "BE\n");
  EXPECT_EQ(block_of(listing, "BB3"),
            "BB3 \"fn\"\n" + global_at_0(35, "fp", 257) +
                global_at_0(39, "h1", 260) + global_at_0(40, "h2", 258) +
                global_at_0(43, "g", 262) + "BE\n");
}

TEST(WrieeeTypes, TypedefNamesOfBuiltins) {
  output_object out({});
  debug_store *s = debug_init();
  for (const char *file : {"b.c", "b2.c"}) {
    debug_set_filename(s, file);
    // Three names are put on the same 4-byte integer in this loop, and the index depends on the
    // name: "long" gives 20, "int" gives 16, and "myint" stays at the plain 6.
    debug_type *lng = debug_name_type(s, "long", int4(s));
    debug_record_variable(s, "l", lng, DEBUG_GLOBAL, 0);
    debug_type *in = debug_name_type(s, "int", int4(s));
    debug_record_variable(s, "i", in, DEBUG_GLOBAL, 0);
    debug_type *ch =
        debug_name_type(s, "char", debug_make_int_type(s, 1, false));
    debug_record_variable(s, "ch", ch, DEBUG_GLOBAL, 0);
    debug_type *my = debug_name_type(s, "myint", int4(s));
    debug_record_variable(s, "m", my, DEBUG_GLOBAL, 0);
  }
  std::string listing = listing_of(out.get(), s);
  // Builtin names select builtin indexes and write nothing; "myint" is
  // written once, and a reference to it stands for the named type (6).
  EXPECT_EQ(block_of(listing, "BB2"),
            "BB2 \"\"\n"
            "  NN 36 \"myint\"\n"
            "  TY 256 36 T 6\n"
            "BE\n");
  EXPECT_EQ(block_of(listing, "BB3 \"b\""),
            "BB3 \"b\"\n" + global_at_0(33, "l", 20) +
                global_at_0(34, "i", 16) + global_at_0(35, "ch", 19) +
                global_at_0(37, "m", 6) + "BE\n");
  // The second unit starts at name 38, so its variables are 39 to 42 without a gap. "myint" is
  // found again and takes no new number, unlike in the first unit, where it took 36.
  EXPECT_EQ(block_of(listing, "BB3 \"b2\""),
            "BB3 \"b2\"\n" + global_at_0(39, "l", 20) +
                global_at_0(40, "i", 16) + global_at_0(41, "ch", 19) +
                global_at_0(42, "m", 6) + "BE\n");
}

TEST(WrieeeTypes, StructuresSharedOnceAndLocalWhenDifferent) {
  output_object out({});
  debug_store *s = debug_init();
  const char *files[] = {"s1.c", "s2.c", "s3.c"};
  const char *vars[] = {"a", "b", "c"};
  for (int unit = 0; unit < 3; unit++) {
    debug_set_filename(s, files[unit]);
    // int_struct builds fresh objects on each pass, so the second unit's "pt" can match the first
    // only by its contents. The third has one more field and a larger size under the same tag,
    // which forces a local definition.
    debug_type *pt =
        debug_tag_type(s, "pt",
                       unit < 2 ? int_struct(s, {"x", "y"}, 8)
                                : int_struct(s, {"x", "y", "z"}, 12));
    debug_record_variable(s, vars[unit], pt, DEBUG_GLOBAL, 0);
  }
  // Types built on a unit's own type are its own too, and not shared: the
  // second pointer is made again.
  debug_type *local_pt = nullptr;
  // The tagged type from the loop is out of scope, so it is fetched back from the current file's
  // globals, where debug_tag_type put the tag. This works only while "s3.c" is still the current
  // file and has this one tag.
  for (debug_name *n = s->current_file->globals->list; n != nullptr;
       n = n->next)
    if (n->kind == DEBUG_OBJECT_TAG) local_pt = n->u.tag;
  debug_record_variable(s, "pc", debug_make_pointer_type(s, local_pt),
                        DEBUG_GLOBAL, 0);
  debug_record_variable(s, "pc2", debug_make_pointer_type(s, local_pt),
                        DEBUG_GLOBAL, 0);
  std::string listing = listing_of(out.get(), s);
  EXPECT_EQ(block_of(listing, "BB2"),
            "BB2 \"\"\n"
            "  NN 33 \"pt\"\n"
            "  TY 256 33 S 8 \"x\" 6 0 \"y\" 6 4\n"
            "BE\n");
  EXPECT_EQ(block_of(listing, "BB1 \"s2\""), "BB1 \"s2\"\nBE\n");
  // The variable has 37 rather than 36 because one name number goes unused in this unit, though
  // the shared structure is not written again. Type indexes have no such gap: the next new one is
  // 257.
  EXPECT_EQ(block_of(listing, "BB3 \"s2\""),
            "BB3 \"s2\"\n" + global_at_0(37, "b", 256) + "BE\n");
  // The local structure comes ahead of the two pointers that name it. Records 258 and 259 have
  // equal contents on purpose, and each of pc and pc2 refers to its own.
  EXPECT_EQ(block_of(listing, "BB1 \"s3\""),
            "BB1 \"s3\"\n"
            "  NN 39 \"pt\"\n"
            "  TY 257 39 S 12 \"x\" 6 0 \"y\" 6 4 \"z\" 6 8\n"
            "  NN 41 \"\"\n"
            "  TY 258 41 P 257\n"
            "  NN 43 \"\"\n"
            "  TY 259 43 P 257\n"
            "BE\n");
  EXPECT_EQ(block_of(listing, "BB3 \"s3\""),
            "BB3 \"s3\"\n" + global_at_0(40, "c", 257) +
                global_at_0(42, "pc", 258) + global_at_0(44, "pc2", 259) +
                "BE\n");
}

// A tagged type whose tag object no namespace holds: the walk refers to it
// and never defines it.
debug_type *ghost_tag(debug_store *s, const char *name, debug_type *type) {
  // Adding the tag through a local namespace pointer keeps it out of the file's own lists. Once
  // the function returns, the tag can be reached only through the tagged type, so a walk over the
  // file's names does not meet it.
  debug_namespace *nowhere = nullptr;
  debug_name *tag = debug_add_to_namespace(s, &nowhere, name, DEBUG_OBJECT_TAG,
                                           DEBUG_LINKAGE_NONE);
  // The tagged type is put together by hand because debug_tag_type would also enter the tag in the
  // current file, and the walk would then define it.
  debug_type *tagged = (debug_type *)debug_alloc(sizeof(debug_type));
  tagged->kind = DEBUG_KIND_TAGGED;
  tagged->u.knamed = (debug_named_type *)debug_alloc(sizeof(debug_named_type));
  tagged->u.knamed->name = tag;
  tagged->u.knamed->type = type;
  // The tag and the type point at each other, as they do for an ordinary tag, so code that starts
  // from either one finds the other.
  tag->u.tag = tagged;
  return tagged;
}

TEST(WrieeeTypes, TagsReferredToBeforeOrWithoutDefinition) {
  output_object out({});
  debug_store *s = debug_init();
  debug_set_filename(s, "f.c");
  // A variable that comes before its structure's tag object.
  debug_type *slot = nullptr;
  debug_record_variable(
      s, "early",
      debug_make_pointer_type(s, debug_make_indirect_type(s, &slot, "late")),
      DEBUG_GLOBAL, 0);
  slot = debug_tag_type(s, "late", int_struct(s, {"v"}, 4));
  // The same for an enumeration.
  static const char *ab[] = {"a", "b", nullptr};
  static bfd_signed_vma seq[] = {0, 1};
  debug_type *eslot = nullptr;
  debug_record_variable(s, "mode", debug_make_indirect_type(s, &eslot, "mode"),
                        DEBUG_GLOBAL, 0);
  eslot = debug_tag_type(s, "mode", debug_make_enum_type(s, ab, seq));
  // Never defined at all.
  debug_record_variable(s, "g",
                        debug_make_pointer_type(
                            s, ghost_tag(s, "ghost", int_struct(s, {"q"}, 4))),
                        DEBUG_GLOBAL, 0);
  std::string listing = listing_of(out.get(), s);
  // An index is handed out at the first reference, so P 256 may stand ahead of the record that
  // defines 256. For "ghost" no definition ever turns up, so an empty structure of size 0 closes
  // the block and gives 259 a meaning. Its field q is not written.
  EXPECT_EQ(block_of(listing, "BB2"),
            "BB2 \"\"\n"
            "  NN 33 \"\"\n"
            "  TY 257 33 P 256\n"
            "  NN 35 \"late\"\n"
            "  TY 256 35 S 4 \"v\" 6 0\n"
            "  NN 37 \"mode\"\n"
            "  TY 258 37 E 4 \"a\" \"b\"\n"
            "  NN 38 \"\"\n"
            "  TY 260 38 P 259\n"
            "  NN 40 \"ghost\"\n"
            "  TY 259 40 S 0\n"
            "BE\n");
  EXPECT_EQ(block_of(listing, "BB3"), "BB3 \"f\"\n" +
                                          global_at_0(34, "early", 257) +
                                          global_at_0(36, "mode", 258) +
                                          global_at_0(39, "g", 260) + "BE\n");
}

// A null-terminated array of the given records, in the store's arena.
template <typename T>
T **array_of(std::initializer_list<T *> items) {
  // One slot more than there are items is allocated, and the loop leaves it alone, so it ends the
  // list. An empty list gives an array that holds just the terminator.
  T **a = (T **)debug_alloc((items.size() + 1) * sizeof(T *));
  size_t i = 0;
  for (T *item : items) a[i++] = item;
  return a;
}

TEST(WrieeeTypes, ClassWithBasesAndVirtualMethods) {
  output_object out({});
  debug_store *s = debug_init();
  debug_set_filename(s, "c.cc");
  // A list with only the terminator says that a method takes no arguments. That differs from a
  // null list, which means that the arguments are unknown.
  debug_type *none[] = {nullptr};

  // The methods are left null for now. A method type needs the tagged class and the tag needs the
  // class, so the class must exist first and gets its methods afterwards. The final true, with no
  // class before it, gives Base its own virtual table pointer: the 122 entry with empty names.
  debug_type *base_class = debug_make_class_type(
      s, true, 8,
      array_of<debug_field>(
          {debug_make_field(s, "b", int4(s), 32, 32, DEBUG_VISIBILITY_PUBLIC)}),
      nullptr, nullptr, nullptr, true);
  debug_type *base = debug_tag_type(s, "Base", base_class);
  // The 2 before the last argument is the method's virtual table offset, and it appears in the
  // listing right after the mangled name. The class has to be patched before the listing is made,
  // or the method entries would be missing.
  base_class->u.kclass->methods = array_of<debug_method>({debug_make_method(
      s, "vf",
      array_of<debug_method_variant>({debug_make_method_variant(
          s, "_ZN4Base2vfEv",
          debug_make_method_type(s, debug_make_void_type(s), base, none, false),
          DEBUG_VISIBILITY_PUBLIC, false, false, 2, base)}))});

  // Without members, bases or a virtual table pointer, the C++ record shrinks to its three leading
  // values, as the 3 at the end of ATN 37 shows.
  debug_type *vb =
      debug_tag_type(s, "VB",
                     debug_make_class_type(s, true, 4, nullptr, nullptr,
                                           nullptr, nullptr, false));

  // The private d starts at bit 64, behind the 8 bytes of Base, and is listed at byte 8. The
  // static member has no place in the object, so it appears in the C++ record but not in the 'S'
  // record. The reference r has index 38, like a pointer to int, and needs the extra record 40 to
  // be known as a reference.
  debug_type *derived_class = debug_make_class_type(
      s, true, 16,
      array_of<debug_field>(
          {debug_make_field(s, "d", int4(s), 64, 32, DEBUG_VISIBILITY_PRIVATE),
           debug_make_static_member(s, "count", int4(s), "_ZN7Derived5countE",
                                    DEBUG_VISIBILITY_PROTECTED),
           debug_make_field(s, "r", debug_make_reference_type(s, int4(s)), 96,
                            32, DEBUG_VISIBILITY_PUBLIC)}),
      array_of<debug_baseclass>(
          {debug_make_baseclass(s, base, 0, false, DEBUG_VISIBILITY_PUBLIC),
           debug_make_baseclass(s, vb, 0, true, DEBUG_VISIBILITY_PRIVATE)}),
      nullptr, base, false);
  debug_type *derived = debug_tag_type(s, "Derived", derived_class);
  // The first true after the visibility is what differs from Base's vf, and it shows as 32 in the
  // listing. The static method has no class in its method type and no table offset, so its entry
  // ends after a single number.
  derived_class->u.kclass->methods = array_of<debug_method>(
      {debug_make_method(
           s, "vf",
           array_of<debug_method_variant>({debug_make_method_variant(
               s, "_ZN7Derived2vfEv",
               debug_make_method_type(s, debug_make_void_type(s), derived, none,
                                      false),
               DEBUG_VISIBILITY_PUBLIC, true, false, 2, base)})),
       debug_make_method(
           s, "sm",
           array_of<debug_method_variant>({debug_make_static_method_variant(
               s, "_ZN7Derived2smEv",
               debug_make_method_type(s, int4(s), nullptr, none, false),
               DEBUG_VISIBILITY_PRIVATE, false, false)}))});
  debug_record_variable(s, "obj", derived, DEBUG_GLOBAL, 0);

  std::string listing = listing_of(out.get(), s);
  // Non-virtual bases are fields "_b$..." of the 'S' record, virtual ones
  // only C++ records; method types are dropped and never written.
  EXPECT_EQ(block_of(listing, "BB2"),
            "BB2 \"\"\n"
            "  NN 33 \"Base\"\n"
            "  TY 256 33 S 8 \"b\" 6 4\n"
            "  NN 36 \"VB\"\n"
            "  TY 258 36 S 4\n"
            "  NN 38 \"Derived\"\n"
            "  TY 259 38 S 16 \"d\" 6 8 \"r\" 38 12 \"_b$Base\" 256 0\n"
            "BE\n");
  const std::string all_ones = "18446744073709551615";
  // The last number on an ATN line with 62 and 80 counts the values that follow it. Derived has 3
  // to start, 12 for three fields, 10 for two bases, 11 for two methods and 5 for the table
  // pointer, 41 in all. A new member must raise this count as well as add its lines.
  EXPECT_EQ(block_of(listing, "BB3"),
            "BB3 \"c\"\n" + global_at_0(43, "obj", 259) +
                "  BB6 \"__XRYCPP\" 0 0 " + all_ones +
                "\n"
                "    NN 34 \"\"\n"
                "    ATN 34 0 62 80 18\n"
                "    ASN 34 84\n"
                "    ASN 34 111\n"
                "    ATN65 34 \"Base\"\n"
                "    ASN 34 100\n"
                "    ASN 34 0\n"
                "    ATN65 34 \"b\"\n"
                "    ATN65 34 \"b\"\n"
                "    ASN 34 118\n"
                "    ASN 34 0\n"
                "    ATN65 34 \"vf\"\n"
                "    ATN65 34 \"_ZN4Base2vfEv\"\n"
                "    ASN 34 2\n"
                "    ASN 34 0\n"
                "    ASN 34 122\n"
                "    ATN65 34 \"\"\n"
                "    ASN 34 2\n"
                "    ATN65 34 \"\"\n"
                "    ASN 34 0\n"
                "    NN 37 \"\"\n"
                "    ATN 37 0 62 80 3\n"
                "    ASN 37 84\n"
                "    ASN 37 111\n"
                "    ATN65 37 \"VB\"\n"
                "    NN 39 \"\"\n"
                "    ATN 39 0 62 80 41\n"
                "    ASN 39 84\n"
                "    ASN 39 111\n"
                "    ATN65 39 \"Derived\"\n"
                "    ASN 39 100\n"
                "    ASN 39 1\n"
                "    ATN65 39 \"d\"\n"
                "    ATN65 39 \"d\"\n"
                "    ASN 39 100\n"
                "    ASN 39 6\n"
                "    ATN65 39 \"count\"\n"
                "    ATN65 39 \"_ZN7Derived5countE\"\n"
                "    ASN 39 100\n"
                "    ASN 39 0\n"
                "    ATN65 39 \"r\"\n"
                "    ATN65 39 \"r\"\n"
                "    ASN 39 98\n"
                "    ASN 39 0\n"
                "    ATN65 39 \"Base\"\n"
                "    ASN 39 0\n"
                "    ATN65 39 \"_b$Base\"\n"
                "    ASN 39 98\n"
                "    ASN 39 3\n"
                "    ATN65 39 \"VB\"\n"
                "    ASN 39 0\n"
                "    ATN65 39 \"_vb$VB\"\n"
                "    ASN 39 118\n"
                "    ASN 39 32\n"
                "    ATN65 39 \"vf\"\n"
                "    ATN65 39 \"_ZN7Derived2vfEv\"\n"
                "    ASN 39 2\n"
                "    ASN 39 0\n"
                "    ASN 39 109\n"
                "    ASN 39 5\n"
                "    ATN65 39 \"sm\"\n"
                "    ATN65 39 \"_ZN7Derived2smEv\"\n"
                "    ASN 39 0\n"
                "    ASN 39 122\n"
                "    ATN65 39 \"\"\n"
                "    ASN 39 2\n"
                "    ATN65 39 \"Base\"\n"
                "    ASN 39 0\n"
                "    NN 40 \"\"\n"
                "    ATN 40 0 62 80 4\n"
                "    ASN 40 82\n"
                "    ASN 40 3\n"
                "    ATN65 40 \"Derived\"\n"
                "    ATN65 40 \"r\"\n"
                "  BE " +
                all_ones +
                "\n"
                "BE\n");
}

TEST(WrieeeTypes, UnionsAndAnonymousTypes) {
  output_object out({});
  debug_store *s = debug_init();
  debug_set_filename(s, "u.cc");
  // A false second argument makes a union, written as 'U', with both fields at offset 0. It is
  // built as a plain structure type, not a class, so it gets no C++ record below.
  debug_record_variable(
      s, "u",
      debug_make_struct_type(
          s, false, 8,
          array_of<debug_field>(
              {debug_make_field(s, "i", int4(s), 0, 32,
                                DEBUG_VISIBILITY_PUBLIC),
               debug_make_field(s, "d", debug_make_float_type(s, 8), 0, 64,
                                DEBUG_VISIBILITY_PUBLIC)})),
      DEBUG_GLOBAL, 0);
  debug_type *uc =
      debug_tag_type(s, "uc",
                     debug_make_class_type(
                         s, false, 4,
                         array_of<debug_field>({debug_make_field(
                             s, "k", int4(s), 0, 32, DEBUG_VISIBILITY_PUBLIC)}),
                         nullptr, nullptr, nullptr, false));
  debug_record_variable(s, "w", uc, DEBUG_GLOBAL, 0);
  debug_record_variable(
      s, "anon_obj",
      debug_make_class_type(
          s, true, 4,
          array_of<debug_field>({debug_make_field(s, "m", int4(s), 0, 32,
                                                  DEBUG_VISIBILITY_PUBLIC)}),
          nullptr, nullptr, nullptr, false),
      DEBUG_GLOBAL, 0);
  std::string listing = listing_of(out.get(), s);
  // An anonymous structure has an empty name; an anonymous class is named
  // "__anon" and its class id.
  EXPECT_EQ(block_of(listing, "BB2"),
            "BB2 \"\"\n"
            "  NN 33 \"\"\n"
            "  TY 256 33 U 8 \"i\" 6 0 \"d\" 11 0\n"
            "  NN 35 \"uc\"\n"
            "  TY 257 35 U 4 \"k\" 6 0\n"
            "  NN 38 \"__anon3\"\n"
            "  TY 258 38 S 4 \"m\" 6 0\n"
            "BE\n");
  // The unit has no function, so its end address is 0, and one less wraps round to all ones in 64
  // bits. A function ending at 0x40 would give 63 instead.
  const std::string all_ones = "18446744073709551615";
  // Only the two class types have C++ records, and the value after 84 tells them apart: 117 for
  // the union, 111 for the structure. Each counts 7 values, 3 to start and 4 for its one field.
  // The 3 in "__anon3" is an id, so types added earlier in the test can change it.
  EXPECT_EQ(block_of(listing, "BB3"),
            "BB3 \"u\"\n" + global_at_0(34, "u", 256) +
                global_at_0(37, "w", 257) + global_at_0(40, "anon_obj", 258) +
                "  BB6 \"__XRYCPP\" 0 0 " + all_ones +
                "\n"
                "    NN 36 \"\"\n"
                "    ATN 36 0 62 80 7\n"
                "    ASN 36 84\n"
                "    ASN 36 117\n"
                "    ATN65 36 \"uc\"\n"
                "    ASN 36 100\n"
                "    ASN 36 0\n"
                "    ATN65 36 \"k\"\n"
                "    ATN65 36 \"k\"\n"
                "    NN 39 \"\"\n"
                "    ATN 39 0 62 80 7\n"
                "    ASN 39 84\n"
                "    ASN 39 111\n"
                "    ATN65 39 \"__anon3\"\n"
                "    ASN 39 100\n"
                "    ASN 39 0\n"
                "    ATN65 39 \"m\"\n"
                "    ATN65 39 \"m\"\n"
                "  BE " +
                all_ones +
                "\n"
                "BE\n");
}

}  // namespace
