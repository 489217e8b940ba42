// Walking the debugging representation: the order of callbacks, the type
// stack, emit-once per pass and class ids, seen through the printing writer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debuginfo/debug.h"
#include "kestrix/debuginfo/print_writer.h"

namespace {

using print_writer::print_store;

// A store with one unit "a.c" and helpers to build into it.
struct walk : testing::Test {
  // Each test gets its own fixture and so its own store, which is why the class ids expected in
  // the tests start again at #1.
  debug_store *s = debug_init();
  // A fatal failure in SetUp makes googletest skip the test body, so no test records into a store
  // that has no unit yet.
  void SetUp() override { ASSERT_TRUE(debug_set_filename(s, "a.c")); }

  // Every call makes a new type object. Two int4() results are therefore equal only by comparing
  // their contents, never by address, and the sharing tests must keep one pointer and reuse it.
  debug_type *int4() { return debug_make_int_type(s, 4, false); }
  // Copies the items into store-style memory as a null-terminated list. An empty list is not the
  // same as a null pointer: for arguments, array<debug_type>({}) prints as nothing, while nullptr
  // prints as "?" for unknown arguments.
  template <typename T>
  T **array(std::vector<T *> items) {
    // The extra element is the terminator. The loop below never writes it, so the list relies on
    // debug_alloc returning zeroed memory.
    T **a = static_cast<T **>(debug_alloc((items.size() + 1) * sizeof(T *)));
    for (size_t i = 0; i < items.size(); i++) a[i] = items[i];
    return a;
  }
  // Position and size are in bits, as the 4-byte int at 0/32 shows. A call with 64, 64 is expected
  // to print as "@64/64".
  debug_field *field(const char *name, debug_type *t, bfd_vma pos,
                     bfd_vma size) {
    return debug_make_field(s, name, t, pos, size, DEBUG_VISIBILITY_PUBLIC);
  }
  // A failing ASSERT_TRUE returns only from this helper and not from the test that called it,
  // though the test is still marked as failed. All variables share the address 0x1000 because no
  // test depends on it.
  void var(const char *name, debug_type *t) {
    ASSERT_TRUE(debug_record_variable(s, name, t, DEBUG_GLOBAL, 0x1000));
  }
};

TEST_F(walk, EveryTypeKind) {
  debug_type *i = int4();
  // Stays null through the whole test, so the indirect type that points here has nothing to
  // resolve to and is expected as "?".
  debug_type *empty = nullptr;
  debug_type *filled = debug_make_float_type(s, 8);
  // The null ends the list of names, and values is read in step with it, so values needs no
  // terminator of its own.
  const char *names[] = {"RED", "GREEN", nullptr};
  bfd_signed_vma values[] = {0, 5};
  // Used twice on purpose. The variable "struct" writes the body and gives it id #1, and the later
  // offset and method types then refer back to it as "tag(struct #1)" instead of repeating the
  // fields.
  debug_type *st = debug_make_struct_type(
      s, true, 4, array<debug_field>({field("x", i, 0, 32)}));
  debug_type *range = debug_make_range_type(s, i, 0, 9);
  struct kind_case {
    const char *name;
    debug_type *type;
  };
  // The order of this table is the order of the variables in the output and thus of the ids:
  // struct, union, class and union_class become #1 to #4. A new aggregate put in between shifts
  // the numbers after it.
  const kind_case cases[] = {
      {"indirect_empty", debug_make_indirect_type(s, &empty, "e")},
      {"indirect", debug_make_indirect_type(s, &filled, nullptr)},
      {"void", debug_make_void_type(s)},
      {"int", debug_make_int_type(s, 2, true)},
      {"float", debug_make_float_type(s, 4)},
      {"complex", debug_make_complex_type(s, 16)},
      {"bool", debug_make_bool_type(s, 1)},
      {"struct", st},
      {"union",
       debug_make_struct_type(s, false, 4,
                              array<debug_field>({field("a", i, 0, 32),
                                                  field("b", filled, 0, 64)}))},
      {"class", debug_make_class_type(
                    s, true, 4, array<debug_field>({field("m", i, 0, 32)}),
                    nullptr, nullptr, nullptr, false)},
      {"union_class", debug_make_class_type(s, false, 4, nullptr, nullptr,
                                            nullptr, nullptr, false)},
      {"enum", debug_make_enum_type(s, names, values)},
      {"pointer", debug_make_pointer_type(s, i)},
      {"function",
       debug_make_function_type(s, i, array<debug_type>({i, filled}), true)},
      {"function_noargs", debug_make_function_type(s, i, nullptr, false)},
      {"reference", debug_make_reference_type(s, i)},
      {"range", range},
      {"array", debug_make_array_type(s, i, range, 0, 9, false)},
      {"string", debug_make_array_type(s, i, range, 1, 8, true)},
      {"set", debug_make_set_type(s, i, false)},
      {"bitstring", debug_make_set_type(s, i, true)},
      {"offset", debug_make_offset_type(s, st, i)},
      {"method",
       debug_make_method_type(s, i, st, array<debug_type>({}), false)},
      {"method_nodomain", debug_make_method_type(s, i, nullptr, nullptr, true)},
      {"const", debug_make_const_type(s, i)},
      {"volatile", debug_make_volatile_type(s, i)},
      {"named", debug_name_type(s, "myint", i)},
      {"tagged",
       debug_tag_type(s, "col", debug_make_enum_type(s, names, values))},
  };
  // Naming and tagging record their objects while the table is being built, before this loop runs.
  // That is why "typedef myint" and "tag col" stand above the first variable in the expected text.
  for (const kind_case &c : cases) var(c.name, c.type);
  std::string text = print_store(s);
  EXPECT_EQ(text, R"(unit a.c
typedef myint = int4
tag col = enum col {RED=0, GREEN=5}
variable indirect_empty: ? global 0x1000
variable indirect: float8 global 0x1000
variable void: void global 0x1000
variable int: uint2 global 0x1000
variable float: float4 global 0x1000
variable complex: complex16 global 0x1000
variable bool: bool1 global 0x1000
variable struct: struct #1 size 4 {x: int4 @0/32} global 0x1000
variable union: union #2 size 4 {a: int4 @0/32; b: float8 @0/64} global 0x1000
variable class: class #3 size 4 {m: int4 @0/32} global 0x1000
variable union_class: union_class #4 size 4 {} global 0x1000
variable enum: enum {RED=0, GREEN=5} global 0x1000
variable pointer: ptr(int4) global 0x1000
variable function: func(int4; int4, float8, ...) global 0x1000
variable function_noargs: func(int4; ?) global 0x1000
variable reference: ref(int4) global 0x1000
variable range: range(int4, 0, 9) global 0x1000
variable array: array(int4, range(int4, 0, 9), 0, 9) global 0x1000
variable string: string(int4, range(int4, 0, 9), 1, 8) global 0x1000
variable set: set(int4) global 0x1000
variable bitstring: bitstring(int4) global 0x1000
variable offset: offset(tag(struct #1), int4) global 0x1000
variable method: method(tag(struct #1); int4; ) global 0x1000
variable method_nodomain: method(-; int4; ?, ...) global 0x1000
variable const: const(int4) global 0x1000
variable volatile: volatile(int4) global 0x1000
variable named: typedef(myint) global 0x1000
variable tagged: tag(enum col) global 0x1000
)");
}

TEST_F(walk, IllegalTypeFails) {
  // Raw memory that no debug_make function has filled in, so it carries no valid kind. It sits
  // under a pointer to show that a failure deep inside a type reaches the top of the walk.
  debug_type *bad = static_cast<debug_type *>(debug_alloc(sizeof(debug_type)));
  var("v", debug_make_pointer_type(s, bad));
  testing::internal::CaptureStderr();
  std::string text = print_store(s);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "debug_write_type: illegal type encountered\n");
  // The unit line was written before the bad type was met and is kept. print_store adds the "!!"
  // line when the pass returns false.
  EXPECT_EQ(text, "unit a.c\n!! debug_write failed\n");
}

// A writer that only counts the types it is given (the walk below uses
// integers and arrays only) and keeps none of them.
unsigned long counted_types = 0;
// Starts from the full printing table, so callbacks that are not replaced still work, and swaps
// the ones the budget and depth tests reach. The replacements leave the printer's type stack
// alone, so no text is built up for the millions of types a deep walk could give.
debug_writer_ops counting_ops() {
  debug_writer_ops ops = print_writer::ops;
  // A lambda converts to a plain function pointer only if it captures nothing, so the count has to
  // live in a namespace-level variable.
  ops.int_type = [](void *, unsigned int, bool) {
    return ++counted_types, true;
  };
  ops.array_type = [](void *, bfd_signed_vma, bfd_signed_vma, bool) {
    return ++counted_types, true;
  };
  // This one has to be replaced as well: the printing version takes the variable's type off the
  // stack, and the counting callbacks never put one there.
  ops.variable = [](void *, const char *, debug_var_kind, bfd_vma) {
    return true;
  };
  return ops;
}

// Unnamed types are written out at every use, so arrays whose element and
// index types are both the array of the level below double the walk at
// every level.  Up to its budget the walk writes them all; past it, it
// stops with a message instead of running for ever.
TEST_F(walk, SharedUnnamedTypesStopAtTheBudget) {
  // Builds n + 1 objects that unfold to 2^(n+1) - 1 written types, since each level writes itself
  // plus the level below twice. For n = 2 that is 1 + 2 * (1 + 2 * 1) = 7.
  auto levels = [&](int n) {
    debug_type *t = int4();
    for (int i = 0; i < n; i++)
      t = debug_make_array_type(s, t, t, 0, 1, false);
    return t;
  };
  debug_writer_ops ops = counting_ops();
  print_writer::printer p;
  var("small", levels(12));
  counted_types = 0;
  EXPECT_TRUE(debug_write(s, &ops, &p));
  // Twelve levels give 2^13 - 1 = 8191 types, which shows that the doubling really takes place and
  // that nothing is dropped while the budget lasts.
  EXPECT_EQ(counted_types, (1ul << 13) - 1);

  // Only 41 objects, but 2^41 - 1 types when written out. "small" is still in the store, so the
  // second pass writes its 8191 types first and they use up part of the same budget.
  var("huge", levels(40));
  // Asked for once both variables are recorded, so that it is the figure for the store exactly as
  // the failing pass will walk it.
  unsigned long budget = debug_write_budget(s);
  EXPECT_GE(budget, DEBUG_WRITE_MIN_TYPES);
  EXPECT_LT(budget,
            DEBUG_WRITE_MIN_TYPES + 1000 * DEBUG_WRITE_TYPES_PER_RECORD);
  counted_types = 0;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(debug_write(s, &ops, &p));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "debug_write_type: more than " + std::to_string(budget) +
                " types to write (unnamed types shared too deeply)\n");
  // Every type up to the budget was written, less the arrays still open.
  EXPECT_LE(counted_types, budget);
  // An array is counted only after its element and index types are done. At most 40 arrays can be
  // open when the walk stops, so at least budget - 40 types have been counted.
  EXPECT_GT(counted_types, budget - 41);
}

// A chain of types as deep as the limit is written; one more level fails
// the pass instead of exhausting the stack.
TEST_F(walk, TypesNestedPastTheLimitFail) {
  debug_writer_ops ops = counting_ops();
  // counting_ops leaves the printing pointer callback in place, and that would look for a type on
  // the stack that the counting int callback never pushed.
  ops.pointer_type = [](void *) { return ++counted_types, true; };
  print_writer::printer p;
  debug_type *t = int4();
  // The loop starts at 1 because the int is itself a level: DEBUG_WRITE_MAX_DEPTH - 1 pointers and
  // the int make a chain of exactly DEBUG_WRITE_MAX_DEPTH types.
  for (int i = 1; i < DEBUG_WRITE_MAX_DEPTH; i++)
    t = debug_make_pointer_type(s, t);
  var("deepest", t);
  counted_types = 0;
  EXPECT_TRUE(debug_write(s, &ops, &p));
  EXPECT_EQ(counted_types, (unsigned long)DEBUG_WRITE_MAX_DEPTH);

  // Wraps the same chain once more, which puts it one level past the limit. "deepest" comes first
  // in the store and still passes, so the failure is due to this variable alone.
  var("deeper", debug_make_pointer_type(s, t));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(debug_write(s, &ops, &p));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "debug_write_type: types nested more than " +
                std::to_string(DEBUG_WRITE_MAX_DEPTH) + " levels deep\n");
}

// Typedefs of anonymous structures, each with one field of the next, the
// last one different: every structure is compared down the whole chain
// with every earlier one for its class id.  The comparisons run out of
// their budget and the pass fails.
TEST_F(walk, ClassIdComparisonsStopAtTheirBudget) {
  const int count = 1400;
  // Sized in full before use, because the indirect types below keep the addresses of its elements.
  // Growing the vector later would leave them pointing at freed memory.
  std::vector<debug_type *> slots(count + 1, nullptr);
  std::vector<std::string> names;
  // All the strings are in place before the first c_str() is taken, so no later growth of the
  // vector can move them.
  for (int i = 0; i < count; i++) names.push_back("t" + std::to_string(i));
  // The odd one out: size 4 and field "g" where the others have size 8 and "f". Comparing slot 0
  // with slot 1 leads to 1 with 2 and so on, and a difference shows only when slot 1399 meets slot
  // 1400.
  slots[count] = debug_make_struct_type(
      s, true, 4, array<debug_field>({field("g", int4(), 0, 32)}));
  // Runs backwards so that the slot for the next structure is already filled when a field refers
  // to it.
  for (int i = count - 1; i >= 0; i--) {
    debug_type *next = debug_make_indirect_type(s, &slots[i + 1], nullptr);
    slots[i] = debug_make_struct_type(
        s, true, 8, array<debug_field>({field("f", next, 0, 64)}));
  }
  for (int i = 0; i < count; i++)
    ASSERT_NE(debug_name_type(s, names[i].c_str(), slots[i]), nullptr);
  debug_writer_ops ops = print_writer::ops;
  print_writer::printer p;
  // Worked out after the last typedef is recorded, for the same reason as the type budget: it has
  // to match the store that the pass walks.
  unsigned long budget = DEBUG_WRITE_COMPARE_FACTOR * debug_write_budget(s);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(debug_write(s, &ops, &p));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "debug_write_type: more than " + std::to_string(budget) +
                " steps comparing types (types shared too deeply)\n");
  // Outside a pass comparisons have no budget.
  EXPECT_FALSE(debug_types_equal(s, slots[0], slots[1]));
  // The list of pairs under comparison must be empty again here, even though the pass before gave
  // up in the middle of a comparison. Leftover entries could affect later results.
  EXPECT_EQ(s->compare_list, nullptr);
}

// struct node { int value; struct node *next; } built the way a reader
// does: a forward slot, then the tag fills it.
TEST_F(walk, SelfReferentialStruct) {
  debug_type *slot = nullptr;
  // Keeps the address of slot and not its value, which is still null here. The slot must therefore
  // stay alive until the store has been printed.
  debug_type *fwd = debug_make_indirect_type(s, &slot, "node");
  debug_type *st = debug_make_struct_type(
      s, true, 16,
      array<debug_field>(
          {field("value", int4(), 0, 32),
           field("next", debug_make_pointer_type(s, fwd), 64, 64)}));
  // The slot gets the tagged type rather than the bare structure, so the inner use through fwd
  // reads "tag(struct node #1)" with its name. The id has to be settled before the fields are
  // walked, as "next" already uses it.
  slot = debug_tag_type(s, "node", st);
  var("head", debug_make_pointer_type(s, slot));
  EXPECT_EQ(print_store(s), R"(unit a.c
tag node = struct node #1 size 16 {value: int4 @0/32; next: ptr(tag(struct node #1)) @64/64}
variable head: ptr(tag(struct node #1)) global 0x1000
)");
}

TEST_F(walk, MutuallyRecursiveStructs) {
  debug_type *slot_a = nullptr, *slot_b = nullptr;
  debug_type *fa = debug_make_indirect_type(s, &slot_a, "a");
  debug_type *fb = debug_make_indirect_type(s, &slot_b, "b");
  debug_type *a = debug_make_struct_type(
      s, true, 8,
      array<debug_field>({field("pb", debug_make_pointer_type(s, fb), 0, 64)}));
  debug_type *b = debug_make_struct_type(
      s, true, 8,
      array<debug_field>({field("pa", debug_make_pointer_type(s, fa), 0, 64)}));
  // Recorded while slot_a is still null. The slot is looked up when the store is written, so the
  // variable still shows the finished tag, and this first mention is what gives struct a the id
  // #1.
  var("va", fa);
  slot_a = debug_tag_type(s, "a", a);
  // Struct b gets its id #2 earlier than its own definition, from the pointer field inside a.
  slot_b = debug_tag_type(s, "b", b);
  var("vb", slot_b);
  EXPECT_EQ(print_store(s), R"(unit a.c
variable va: tag(struct a #1) global 0x1000
tag a = struct a #1 size 8 {pb: ptr(tag(struct b #2)) @0/64}
tag b = struct b #2 size 8 {pa: ptr(tag(struct a #1)) @0/64}
variable vb: tag(struct b #2) global 0x1000
)");
}

TEST_F(walk, ClassWithBasesVirtualMethodsAndStatics) {
  debug_type *v = debug_make_void_type(s);
  debug_type *base_slot = nullptr;
  debug_type *base_fwd = debug_make_indirect_type(s, &base_slot, "Base");
  // The method needs its class as domain before that class exists, so the forward slot stands in
  // for it until base_slot is filled.
  debug_type *base_m =
      debug_make_method_type(s, v, base_fwd, array<debug_type>({}), false);
  // A null vptr base together with a true last argument means the class holds its own virtual
  // table pointer, expected as "vptr own". Derived passes base_slot and false instead and is
  // expected to name Base there.
  debug_type *base = debug_make_class_type(
      s, true, 8,
      array<debug_field>(
          {field("_vptr$Base", debug_make_pointer_type(s, int4()), 0, 64)}),
      nullptr,
      array<debug_method>({debug_make_method(
          s, "run",
          array<debug_method_variant>({debug_make_method_variant(
              s, "_ZN4Base3runEv", base_m, DEBUG_VISIBILITY_PUBLIC, false,
              false, 2, base_fwd)}))}),
      nullptr, true);
  base_slot = debug_tag_type(s, "Base", base);

  debug_type *derived_slot = nullptr;
  debug_type *derived_fwd =
      debug_make_indirect_type(s, &derived_slot, "Derived");
  debug_type *run_m =
      debug_make_method_type(s, v, derived_fwd, array<debug_type>({}), false);
  // A static method has no object, so its domain is null and prints as "-", while its empty
  // argument list prints as nothing.
  debug_type *count_m =
      debug_make_method_type(s, int4(), nullptr, array<debug_type>({}), false);
  debug_type *get_m = debug_make_method_type(
      s, int4(), derived_fwd, array<debug_type>({int4()}), false);
  // Covers the variations of a member in one class: a field and a static member, a plain and a
  // virtual base, and a method "get" with both an ordinary and a static variant. The ordinary one
  // has a null context and offset 0, so neither "voffset" nor "context" is expected for it.
  debug_type *derived = debug_make_class_type(
      s, true, 16,
      array<debug_field>(
          {debug_make_field(s, "x", int4(), 64, 32, DEBUG_VISIBILITY_PRIVATE),
           debug_make_static_member(s, "n", int4(), "_ZN7Derived1nE",
                                    DEBUG_VISIBILITY_PROTECTED)}),
      array<debug_baseclass>({debug_make_baseclass(s, base_slot, 0, false,
                                                   DEBUG_VISIBILITY_PUBLIC),
                              debug_make_baseclass(s, base_slot, 0, true,
                                                   DEBUG_VISIBILITY_PRIVATE)}),
      array<debug_method>({
          debug_make_method(
              s, "run",
              array<debug_method_variant>({debug_make_method_variant(
                  s, "_ZN7Derived3runEv", run_m, DEBUG_VISIBILITY_PUBLIC, false,
                  false, 2, base_slot)})),
          debug_make_method(
              s, "get",
              array<debug_method_variant>(
                  {debug_make_method_variant(s, "_ZNK7Derived3getEi", get_m,
                                             DEBUG_VISIBILITY_PROTECTED, true,
                                             false, 0, nullptr),
                   debug_make_static_method_variant(
                       s, "_ZN7Derived5countEv", count_m,
                       DEBUG_VISIBILITY_PRIVATE, false, true)})),
      }),
      base_slot, false);
  // Must come before the store is printed, because run_m and get_m reach their domain only through
  // this slot.
  derived_slot = debug_tag_type(s, "Derived", derived);
  var("d", derived_slot);
  EXPECT_EQ(print_store(s), R"(unit a.c
tag Base = class Base #1 size 8 vptr own {_vptr$Base: ptr(int4) @0/64; method run {_ZN4Base3runEv: method(tag(class Base #1); void; ) public voffset 2 context(tag(class Base #1))}}
tag Derived = class Derived #2 size 16 vptr(tag(class Base #1)) {x: int4 @64/32 private; static n: int4 = _ZN7Derived1nE protected; base public @0: tag(class Base #1); base virtual private @0: tag(class Base #1); method run {_ZN7Derived3runEv: method(tag(class Derived #2); void; ) public voffset 2 context(tag(class Base #1))}; method get {_ZNK7Derived3getEi: method(tag(class Derived #2); int4; int4) protected const; static _ZN7Derived5countEv: method(-; int4; ) private volatile}}
variable d: tag(class Derived #2) global 0x1000
)");
}

// Locals, parameters and nesting: a block without locals gives no block
// callbacks, but its inner block with locals does.
TEST_F(walk, FunctionsWithNestedBlocks) {
  debug_type *i = int4();
  // Also opens the function's outermost block at 0x100. "total" lands in that block, and
  // debug_end_function closes it at 0x130.
  ASSERT_TRUE(debug_record_function(s, "main", i, true, 0x100));
  ASSERT_TRUE(debug_record_parameter(s, "argc", i, DEBUG_PARM_STACK, 8));
  ASSERT_TRUE(debug_record_parameter(
      s, "argv",
      debug_make_pointer_type(
          s, debug_make_pointer_type(s, debug_make_int_type(s, 1, false))),
      DEBUG_PARM_REG, 4));
  ASSERT_TRUE(debug_record_variable(s, "total", i, DEBUG_LOCAL, -4));
  // This block holds no variable itself, so 0x110 and 0x124 appear nowhere in the expected text
  // and the block at 0x114 moves up directly under the one at 0x100.
  ASSERT_TRUE(debug_start_block(s, 0x110));
  ASSERT_TRUE(debug_start_block(s, 0x114));
  ASSERT_TRUE(debug_record_variable(s, "k", i, DEBUG_REGISTER, 3));
  ASSERT_TRUE(debug_record_variable(s, "calls", i, DEBUG_LOCAL_STATIC, 0x2000));
  ASSERT_TRUE(debug_end_block(s, 0x120));
  ASSERT_TRUE(debug_end_block(s, 0x124));
  ASSERT_TRUE(debug_end_function(s, 0x130));
  // The outermost block of a function is written even when it has no locals, unlike an empty inner
  // one, so helper still shows block 0x130 to 0x140.
  ASSERT_TRUE(debug_record_function(s, "helper", debug_make_void_type(s), false,
                                    0x130));
  ASSERT_TRUE(debug_end_function(s, 0x140));
  EXPECT_EQ(print_store(s), R"(unit a.c
function main global: int4
  param argc: int4 stack 8
  param argv: ptr(ptr(int1)) reg 4
  block 0x100
    variable total: int4 local -4
    block 0x114
      variable k: int4 register 3
      variable calls: int4 local_static 0x2000
    end_block 0x120
  end_block 0x130
end_function
function helper static: void
  block 0x130
  end_block 0x140
end_function
)");
}

TEST_F(walk, TypedefChainAndNamedTypeWrittenOnce) {
  debug_type *a = debug_name_type(s, "a_t", int4());
  debug_type *b = debug_name_type(s, "b_t", a);
  // The pointer has no name, so "y" spells it out, but what it points to is written by name
  // because b_t has been defined by then.
  debug_type *p = debug_make_pointer_type(s, b);
  var("x", b);
  var("y", p);
  var("z", b);
  EXPECT_EQ(print_store(s), R"(unit a.c
typedef a_t = int4
typedef b_t = typedef(a_t)
variable x: typedef(b_t) global 0x1000
variable y: ptr(typedef(b_t)) global 0x1000
variable z: typedef(b_t) global 0x1000
)");
}

// Uses of a typedef or tag before its object (here from an earlier file of
// the unit): the typedef's type is written inline, the tag as a reference.
TEST_F(walk, UsesBeforeTheDefiningObject) {
  ASSERT_TRUE(debug_start_source(s, "defs.h"));
  debug_type *t = debug_name_type(s, "word", debug_make_int_type(s, 2, true));
  debug_type *tag = debug_tag_type(
      s, "pt",
      debug_make_struct_type(s, true, 4,
                             array<debug_field>({field("w", t, 0, 16)})));
  // Going back to the unit's first file continues that file and does not open a second one. The
  // two variables are thus written before "source defs.h", where the typedef and the tag are
  // defined.
  ASSERT_TRUE(debug_start_source(s, "a.c"));
  var("early", t);
  // The reference already fixes id #1, and the definition further down must then use the same
  // number.
  var("early_pt", tag);
  EXPECT_EQ(print_store(s), R"(unit a.c
variable early: uint2 global 0x1000
variable early_pt: tag(struct pt #1) global 0x1000
source defs.h
typedef word = uint2
tag pt = struct pt #1 size 4 {w: typedef(word) @0/16}
)");
}

// Lines at 10, 30, 20 and a function at 25: the line at 10 comes first,
// the lines at 30 and 20 wait for a threshold above 30.
TEST_F(walk, LinesKeepTheirRecordedOrder) {
  // The arguments are the line number and then the address. Addresses print in hex, so 10, 30 and
  // 20 show up as 0xa, 0x1e and 0x14.
  debug_record_line(s, 1, 10);
  debug_record_line(s, 3, 30);
  debug_record_line(s, 2, 20);
  debug_start_source(s, "b.h");
  // Each line keeps the file it was recorded in: this one prints as b.h:7, while the a.c lines
  // keep their name although they come out below "source b.h".
  debug_record_line(s, 7, 40);
  // The start address 25 releases the line at 10. The line at 30 then blocks the queue, and the
  // one at 20 waits behind it although 20 is below 25.
  ASSERT_TRUE(debug_record_function(s, "f", debug_make_void_type(s), true, 25));
  // The end address 35 lets out 30 and then 20, both inside f, and stops at the line for 40.
  ASSERT_TRUE(debug_end_function(s, 35));
  ASSERT_TRUE(debug_record_function(s, "g", debug_make_void_type(s), true, 36));
  ASSERT_TRUE(debug_start_block(s, 38));
  // Without a local the inner block would not be written at all. With it, the line at 40 is held
  // back at the block's start, 38, and released by its end, 50, so it falls inside the block.
  ASSERT_TRUE(debug_record_variable(s, "i", int4(), DEBUG_LOCAL, -8));
  ASSERT_TRUE(debug_end_block(s, 50));
  ASSERT_TRUE(debug_end_function(s, 60));
  debug_set_filename(s, "c.c");
  // No function follows to release this line, so it is written when the unit ends.
  debug_record_line(s, 9, 0x100);
  EXPECT_EQ(print_store(s), R"(unit a.c
source b.h
line a.c:1 0xa
function f global: void
  block 0x19
    line a.c:3 0x1e
    line a.c:2 0x14
  end_block 0x23
end_function
function g global: void
  block 0x24
    block 0x26
      variable i: int4 local -8
      line b.h:7 0x28
    end_block 0x32
  end_block 0x3c
end_function
unit c.c
line c.c:9 0x100
)");
}

TEST_F(walk, ConstantsAndUnits) {
  ASSERT_TRUE(debug_record_int_const(s, "ten", 10));
  ASSERT_TRUE(debug_record_float_const(s, "half", 0.5));
  ASSERT_TRUE(
      debug_record_typed_const(s, "blue", debug_make_int_type(s, 1, true), 2));
  // A file with no objects still gets its "source" line.
  debug_start_source(s, "a.h");
  // Starts a new unit, so the variable below belongs to b.c and not to a.h.
  debug_set_filename(s, "b.c");
  var("g", int4());
  EXPECT_EQ(print_store(s), R"(unit a.c
int_constant ten = 10
float_constant half = 0.5
typed_constant blue: uint1 = 2
source a.h
unit b.c
variable g: int4 global 0x1000
)");
}

// Classes equal in kind, tag and members share an id across units; one
// field's bit size or one method's qualifier makes a different class.
TEST_F(walk, StructurallyEqualClassesShareAnId) {
  // Only the bit size of y varies, so point(32) and point(16) agree in kind, size, field names and
  // positions.
  auto point = [&](bfd_vma ysize) {
    return debug_make_struct_type(
        s, true, 8,
        array<debug_field>(
            {field("x", int4(), 0, 32), field("y", int4(), 32, ysize)}));
  };
  auto shape = [&](bool constp) {
    // The slot has to outlive this lambda, since the indirect type is followed only when the store
    // is written. A local variable would be gone by then.
    debug_type *&slot =
        *static_cast<debug_type **>(debug_alloc(sizeof(debug_type *)));
    // The method's domain and context lead back to the class, so comparing two shapes comes round
    // to the same pair again and has to end there.
    debug_type *fwd = debug_make_indirect_type(s, &slot, "Shape");
    debug_type *m =
        debug_make_method_type(s, int4(), fwd, array<debug_type>({}), false);
    debug_type *c = debug_make_class_type(
        s, true, 8,
        array<debug_field>(
            {field("_vptr", debug_make_pointer_type(s, int4()), 0, 64)}),
        nullptr,
        array<debug_method>({debug_make_method(
            s, "area",
            array<debug_method_variant>({debug_make_method_variant(
                s, "_ZNK5Shape4areaEv", m, DEBUG_VISIBILITY_PUBLIC, constp,
                false, 2, fwd)}))}),
        nullptr, true);
    slot = debug_tag_type(s, "Shape", c);
    return slot;
  };
  var("anon", point(32));
  // Has the same fields as "anon" but gets #2 and not #1, because the tag counts towards the
  // identity of a class.
  debug_tag_type(s, "pt", point(32));
  var("shape", shape(true));
  debug_set_filename(s, "b.c");
  var("anon", point(32));
  debug_tag_type(s, "pt", point(32));
  // The same fields under another tag make a new class, #4, while everything else in this unit
  // takes its id from a.c.
  debug_tag_type(s, "other", point(32));
  var("shape", shape(true));
  debug_set_filename(s, "c.c");
  var("anon", point(16));
  debug_tag_type(s, "pt", point(16));
  // Only the const qualifier of "area" has changed, yet that is enough to turn Shape #3 into Shape
  // #7.
  var("shape", shape(false));
  EXPECT_EQ(print_store(s), R"(unit a.c
variable anon: struct #1 size 8 {x: int4 @0/32; y: int4 @32/32} global 0x1000
tag pt = struct pt #2 size 8 {x: int4 @0/32; y: int4 @32/32}
tag Shape = class Shape #3 size 8 vptr own {_vptr: ptr(int4) @0/64; method area {_ZNK5Shape4areaEv: method(tag(class Shape #3); int4; ) public const voffset 2 context(tag(class Shape #3))}}
variable shape: tag(class Shape #3) global 0x1000
unit b.c
variable anon: struct #1 size 8 {x: int4 @0/32; y: int4 @32/32} global 0x1000
tag pt = struct pt #2 size 8 {x: int4 @0/32; y: int4 @32/32}
tag other = struct other #4 size 8 {x: int4 @0/32; y: int4 @32/32}
tag Shape = class Shape #3 size 8 vptr own {_vptr: ptr(int4) @0/64; method area {_ZNK5Shape4areaEv: method(tag(class Shape #3); int4; ) public const voffset 2 context(tag(class Shape #3))}}
variable shape: tag(class Shape #3) global 0x1000
unit c.c
variable anon: struct #5 size 8 {x: int4 @0/32; y: int4 @32/16} global 0x1000
tag pt = struct pt #6 size 8 {x: int4 @0/32; y: int4 @32/16}
tag Shape = class Shape #7 size 8 vptr own {_vptr: ptr(int4) @0/64; method area {_ZNK5Shape4areaEv: method(tag(class Shape #7); int4; ) public voffset 2 context(tag(class Shape #7))}}
variable shape: tag(class Shape #7) global 0x1000
)");
}

// A second pass writes every definition again, with fresh ids above those
// of the first pass.
TEST_F(walk, SecondPassWritesAgainWithFreshIds) {
  debug_type *t = debug_tag_type(
      s, "s",
      debug_make_struct_type(s, true, 4,
                             array<debug_field>({field("v", int4(), 0, 32)})));
  debug_type *n = debug_name_type(s, "s_t", t);
  var("x", n);
  std::string first = print_store(s);
  EXPECT_EQ(first, R"(unit a.c
tag s = struct s #1 size 4 {v: int4 @0/32}
typedef s_t = tag(struct s #1)
variable x: typedef(s_t) global 0x1000
)");
  // Nothing was added in between, so the text differs only in the id. What has been written is
  // tracked per pass, while the id count carries on in the store.
  std::string second = print_store(s);
  EXPECT_EQ(second, R"(unit a.c
tag s = struct s #2 size 4 {v: int4 @0/32}
typedef s_t = tag(struct s #2)
variable x: typedef(s_t) global 0x1000
)");
}

// A callback that fails stops the walk at once.
TEST_F(walk, FailingCallbackStopsTheWalk) {
  var("a", int4());
  var("b", int4());
  debug_writer_ops ops = print_writer::ops;
  struct counter {
    print_writer::printer p;
    int variables = 0;
  } c;
  // The callback receives only the printer and cannot capture c. A static local can be named in a
  // lambda without a capture, so it carries the pointer to the counter.
  static counter *current;
  current = &c;
  ops.variable = [](void *h, const char *, debug_var_kind, bfd_vma) {
    std::string t;
    // Takes the variable's type off the stack as the printing callback would, so the forced
    // failure is the only thing that goes wrong.
    print_writer::pop(print_writer::P(h), &t, "variable");
    // The first call raises the count to 1, and 1 < 1 is false, so "a" already fails. A count of 2
    // afterwards would mean that the walk went on to "b".
    return ++current->variables < 1;
  };
  EXPECT_FALSE(debug_write(s, &ops, &c.p));
  EXPECT_EQ(c.variables, 1);
}

// Bad input can tie a slot to a type that contains it with no structure in
// between ("1=*1"); the walk writes the inner use as an empty type.
TEST_F(walk, SlotCycleWithoutStructureEnds) {
  debug_type *slot = nullptr;
  debug_type *self = debug_make_indirect_type(s, &slot, nullptr);
  // Closes the loop: self resolves to the pointer, and the pointer leads to self. The outer
  // pointer is written once and the second arrival at the slot becomes "?".
  slot = debug_make_pointer_type(s, self);
  var("p", self);
  debug_type *tslot = nullptr;
  debug_type *tself = debug_make_indirect_type(s, &tslot, nullptr);
  // Here a typedef stands for itself. Its definition reads "?", but the variable can still use the
  // name, as the typedef has been written by then.
  tslot = debug_name_type(s, "loop", tself);
  var("q", tself);
  EXPECT_EQ(print_store(s), R"(unit a.c
variable p: ptr(?) global 0x1000
typedef loop = ?
variable q: typedef(loop) global 0x1000
)");
  // An indirect type stands for what its slot holds, so both sides come down to the same pointer
  // type and the cycle does no harm.
  EXPECT_TRUE(debug_types_equal(s, self, slot));
}

// A static variant that carries a context puts only its type on the stack.
TEST_F(walk, StaticVariantWithContextKeepsTheStack) {
  // Null arguments mean that they are unknown, hence the "?" in the expected method type.
  debug_type *m = debug_make_method_type(s, int4(), nullptr, nullptr, false);
  debug_type *ctx = debug_make_struct_type(s, true, 0, nullptr);
  // The special offset marks the variant as static although it is built with the ordinary maker,
  // which is how it can carry a context. Neither the context nor an id #2 for it may appear in the
  // output; a context left on the type stack would be taken for some other type.
  debug_type *c = debug_make_class_type(
      s, true, 1, nullptr, nullptr,
      array<debug_method>({debug_make_method(
          s, "f",
          array<debug_method_variant>({debug_make_method_variant(
              s, "_f", m, DEBUG_VISIBILITY_PUBLIC, false, false,
              VOFFSET_STATIC_METHOD, ctx)}))}),
      nullptr, false);
  var("c", c);
  EXPECT_EQ(print_store(s), R"(unit a.c
variable c: class #1 size 1 {method f {static _f: method(-; int4; ?) public}} global 0x1000
)");
}

TEST_F(walk, TypeEquality) {
  const char *rgb[] = {"R", "G", "B", nullptr};
  const char *rg[] = {"R", "G", nullptr};
  // v012 is also paired with the two names of rg. The names decide the length, so its third value
  // is not part of that enum.
  bfd_signed_vma v012[] = {0, 1, 2}, v013[] = {0, 1, 3};
  debug_type *range1 = debug_make_range_type(s, int4(), 0, 3);
  // Has the same bounds as range1 over a wider integer. The pair counts as different when compared
  // directly, but not when it serves as the index type of two arrays.
  debug_type *range2 =
      debug_make_range_type(s, debug_make_int_type(s, 8, false), 0, 3);
  debug_type *st = debug_make_struct_type(
      s, true, 4, array<debug_field>({field("v", int4(), 0, 32)}));
  debug_type *tagged = debug_tag_type(s, "st", st);
  // Two indirect types on this empty slot must compare as unequal even though slot and tag are the
  // same, since nothing is known about what they stand for.
  debug_type *empty = nullptr;
  debug_type *filled = int4();
  struct eq_case {
    const char *what;
    debug_type *a, *b;
    bool equal;
  };
  const eq_case cases[] = {
      {"ints of one signedness", int4(), int4(), true},
      {"ints of two signednesses", int4(), debug_make_int_type(s, 4, true),
       false},
      {"sizes differ", int4(), debug_make_int_type(s, 8, false), false},
      {"kinds differ", debug_make_float_type(s, 4), debug_make_bool_type(s, 4),
       false},
      {"enums alike", debug_make_enum_type(s, rgb, v012),
       debug_make_enum_type(s, rgb, v012), true},
      {"enum values differ", debug_make_enum_type(s, rgb, v012),
       debug_make_enum_type(s, rgb, v013), false},
      {"enum lengths differ", debug_make_enum_type(s, rgb, v012),
       debug_make_enum_type(s, rg, v012), false},
      {"arrays ignore the index type",
       debug_make_array_type(s, int4(), range1, 0, 3, false),
       debug_make_array_type(s, int4(), range2, 0, 3, false), true},
      {"array bounds differ",
       debug_make_array_type(s, int4(), range1, 0, 3, false),
       debug_make_array_type(s, int4(), range1, 0, 4, false), false},
      {"ranges compare base types", range1, range2, false},
      {"function varargs differ",
       debug_make_function_type(s, int4(), nullptr, true),
       debug_make_function_type(s, int4(), nullptr, false), false},
      {"function arguments given or not",
       debug_make_function_type(s, int4(), array<debug_type>({}), false),
       debug_make_function_type(s, int4(), nullptr, false), false},
      {"function arguments alike",
       debug_make_function_type(s, int4(), array<debug_type>({int4()}), false),
       debug_make_function_type(s, int4(), array<debug_type>({int4()}), false),
       true},
      {"typedef of a tag against the tag", debug_name_type(s, "st_t", tagged),
       tagged, true},
      {"filled slot against its type",
       debug_make_indirect_type(s, &filled, nullptr), int4(), true},
      {"empty slot", debug_make_indirect_type(s, &empty, "x"),
       debug_make_indirect_type(s, &empty, "x"), false},
      {"pointers to alike structs", debug_make_pointer_type(s, st),
       debug_make_pointer_type(
           s, debug_make_struct_type(
                  s, true, 4, array<debug_field>({field("v", int4(), 0, 32)}))),
       true},
  };
  for (const eq_case &c : cases) {
    EXPECT_EQ(debug_types_equal(s, c.a, c.b), c.equal) << c.what;
    // Checked after every case, equal or not, because a pair left on the list by one comparison
    // could change the answer of the next.
    EXPECT_EQ(s->compare_list, nullptr) << c.what;
  }
}

}  // namespace
