// Builder, lookups and queries of the debugging representation.

#include "debuginfo/debug.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Drives the debugging store through its builder calls, then checks the lists they leave behind,
// the type queries, the tag and typedef lookups, and the arena that records are cut from. A
// typical test calls debug_init, opens a unit with debug_set_filename, and then makes types and
// records functions, blocks, variables and lines. The store's current unit, file, function and
// block decide where a new object lands, so the order of calls is part of what is tested. Names
// and tags wrap a type in another type, which the queries have to see through. The arena tests
// work on raw allocations without a store.
constexpr bfd_vma ones = (bfd_vma)-1;

// Runs F and returns what it wrote to stderr. gtest allows one stderr capture at a time, so F must
// not start a capture of its own, nor may a call of this function be nested in another.
std::string stderr_of(const std::function<void()> &f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

// Builder calls out of order print their message, fail, and change nothing.
TEST(DebugBuilder, OutOfOrderCallsFailWithTheirMessage) {
  // One misuse: setup brings a fresh store to the state before the mistake, and call makes the
  // mistake. Only the output of call is captured and compared with message.
  struct error_case {
    const char *what;
    std::function<void(debug_store *)> setup;
    std::function<bool(debug_store *)> call;
    const char *message;
  };
  auto none = [](debug_store *) {};
  auto unit = [](debug_store *s) { debug_set_filename(s, "a.c"); };
  // Leaves a function open with nothing but its top-level block, the one that debug_end_block must
  // refuse to close.
  auto function = [](debug_store *s) {
    debug_set_filename(s, "a.c");
    debug_record_function(s, "f", debug_make_void_type(s), true, 0x100);
  };
  // Goes one block deeper than the function setup, so that debug_end_function finds a block still
  // open below the top-level one.
  auto nested = [](debug_store *s) {
    debug_set_filename(s, "a.c");
    debug_record_function(s, "f", debug_make_void_type(s), true, 0x100);
    debug_start_block(s, 0x104);
  };
  auto tagged = [](debug_store *s) {
    debug_set_filename(s, "a.c");
    debug_tag_type(s, "one", debug_make_struct_type(s, true, 4, nullptr));
  };
  const error_case cases[] = {
      {"source without unit", none,
       [](debug_store *s) { return debug_start_source(s, "b.h"); },
       "debug_start_source: no debug_set_filename call\n"},
      {"function without unit", none,
       [](debug_store *s) {
         return debug_record_function(s, "f", debug_make_void_type(s), true, 0);
       },
       "debug_record_function: no debug_set_filename call\n"},
      {"parameter without function", unit,
       [](debug_store *s) {
         return debug_record_parameter(s, "p", debug_make_int_type(s, 4, false),
                                       DEBUG_PARM_STACK, 8);
       },
       "debug_record_parameter: no current function\n"},
      {"end without function", unit,
       [](debug_store *s) { return debug_end_function(s, 0x200); },
       "debug_end_function: no current function\n"},
      {"end with blocks open", nested,
       [](debug_store *s) { return debug_end_function(s, 0x200); },
       "debug_end_function: some blocks were not closed\n"},
      {"block without function", unit,
       [](debug_store *s) { return debug_start_block(s, 0x10); },
       "debug_start_block: no current block\n"},
      {"end block without function", unit,
       [](debug_store *s) { return debug_end_block(s, 0x10); },
       "debug_end_block: no current block\n"},
      {"closing the top-level block", function,
       [](debug_store *s) { return debug_end_block(s, 0x10); },
       "debug_end_block: attempt to close top level block\n"},
      {"line without unit", none,
       [](debug_store *s) { return debug_record_line(s, 1, 0); },
       "debug_record_line: no current unit\n"},
      {"variable without file", none,
       [](debug_store *s) {
         return debug_record_variable(s, "v", debug_make_int_type(s, 4, false),
                                      DEBUG_GLOBAL, 0);
       },
       "debug_record_variable: no current file\n"},
      {"local variable without block", unit,
       [](debug_store *s) {
         return debug_record_variable(s, "v", debug_make_int_type(s, 4, false),
                                      DEBUG_LOCAL, -4);
       },
       "debug_record_variable: no current block\n"},
      {"constant without file", none,
       [](debug_store *s) { return debug_record_int_const(s, "k", 3); },
       "debug_add_to_current_namespace: no current file\n"},
      {"second tag on a type", tagged,
       [](debug_store *s) {
         // The lookup fetches the type that the setup tagged "one"; DEBUG_KIND_ILLEGAL accepts a
         // tag of any kind. Should it find nothing, debug_tag_type would fail without printing and
         // the message check would catch it.
         return debug_tag_type(s, "two",
                               debug_find_tagged_type(
                                   s, "one", DEBUG_KIND_ILLEGAL)) != nullptr;
       },
       "debug_tag_type: extra tag attempted\n"},
      {"tag without file", none,
       [](debug_store *s) {
         return debug_tag_type(s, "t", debug_make_void_type(s)) != nullptr;
       },
       "debug_tag_type: no current file\n"},
      {"typedef without file", none,
       [](debug_store *s) {
         return debug_name_type(s, "t", debug_make_void_type(s)) != nullptr;
       },
       "debug_name_type: no current file\n"},
      {"undefined int type", unit,
       [](debug_store *s) {
         // The name and the unit are both in order here, so the kind alone causes the failure.
         // With DEBUG_KIND_UNION the same call succeeds in SharedPointerAndRepeatedTag.
         return debug_make_undefined_type(s, "x", DEBUG_KIND_INT) != nullptr;
       },
       "debug_make_undefined_type: unsupported kind\n"},
      {"typedef lookup without unit", none,
       [](debug_store *s) { return debug_find_named_type(s, "x") != nullptr; },
       "debug_find_named_type: no current compilation unit\n"},
      {"common block start", unit,
       [](debug_store *s) { return debug_start_common_block(s, "c"); },
       "debug_start_common_block: not implemented\n"},
      {"common block end", unit,
       [](debug_store *s) { return debug_end_common_block(s, "c"); },
       "debug_end_common_block: not implemented\n"},
      {"label", unit,
       [](debug_store *s) {
         return debug_record_label(s, "l", debug_make_void_type(s), 0);
       },
       "debug_record_label not implemented\n"},
  };
  for (const error_case &c : cases) {
    SCOPED_TRACE(c.what);
    debug_store *s = debug_init();
    c.setup(s);
    // Keeps the current unit, function and block as the setup left them, to compare with the store
    // after the failed call.
    debug_store before = *s;
    // Starts as true so that the check below passes only if the call really ran and returned
    // false.
    bool result = true;
    std::string err = stderr_of([&] { result = c.call(s); });
    EXPECT_FALSE(result);
    EXPECT_EQ(err, c.message);
    EXPECT_EQ(s->current_unit, before.current_unit);
    EXPECT_EQ(s->current_function, before.current_function);
    EXPECT_EQ(s->current_block, before.current_block);
  }
}

// Missing names or types fail without a word, so readers can pass on the
// null of a failed constructor.
TEST(DebugBuilder, NullArgumentsFailQuietly) {
  debug_store *s = debug_init();
  debug_set_filename(s, "a.c");
  debug_type *i = debug_make_int_type(s, 4, false);
  std::string err = stderr_of([&] {
    // A unit is open and the other arguments are usable, so each failure in this group comes from
    // the null itself and not from a missing file or function.
    EXPECT_FALSE(debug_record_function(s, "f", nullptr, true, 0));
    EXPECT_FALSE(debug_record_variable(s, nullptr, i, DEBUG_GLOBAL, 0));
    EXPECT_FALSE(debug_record_variable(s, "v", nullptr, DEBUG_GLOBAL, 0));
    EXPECT_FALSE(debug_record_int_const(s, nullptr, 1));
    EXPECT_FALSE(debug_record_typed_const(s, "c", nullptr, 1));
    EXPECT_EQ(debug_make_pointer_type(s, nullptr), nullptr);
    EXPECT_EQ(debug_make_function_type(s, nullptr, nullptr, false), nullptr);
    EXPECT_EQ(debug_make_array_type(s, i, nullptr, 0, 3, false), nullptr);
    EXPECT_EQ(debug_make_offset_type(s, nullptr, i), nullptr);
    EXPECT_EQ(debug_name_type(s, "t", nullptr), nullptr);
    EXPECT_EQ(debug_tag_type(s, nullptr, i), nullptr);
    // The null name is noticed before the kind: DEBUG_KIND_INT with a real name prints
    // "unsupported kind", but here nothing may be printed.
    EXPECT_EQ(debug_make_undefined_type(s, nullptr, DEBUG_KIND_INT), nullptr);
    EXPECT_FALSE(debug_record_type_size(s, nullptr, 4));
  });
  EXPECT_EQ(err, "");
  // The file's namespace is created by the first object put into it, so a null pointer shows that
  // none of the failed calls recorded anything.
  EXPECT_EQ(s->current_file->globals, nullptr);
}

TEST(DebugBuilder, UnitsAndSourceFiles) {
  debug_store *s = debug_init();
  EXPECT_TRUE(debug_set_filename(s, "a.c"));
  EXPECT_TRUE(debug_start_source(s, "a.h"));
  EXPECT_TRUE(debug_start_source(s, "a.c"));  // back to the first: no new file
  // A null name is taken as the empty name and makes a third file. The call with "" after it finds
  // that same file again, which is why the list below ends after three entries.
  EXPECT_TRUE(debug_start_source(s, nullptr));
  EXPECT_TRUE(debug_start_source(s, ""));
  debug_file *f = s->units->files;
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(f->filename, "a.c");
  ASSERT_NE(f->next, nullptr);
  EXPECT_STREQ(f->next->filename, "a.h");
  ASSERT_NE(f->next->next, nullptr);
  EXPECT_STREQ(f->next->next->filename, "");
  EXPECT_EQ(f->next->next->next, nullptr);
  // The current file follows the last debug_start_source call, whether that call made a file or
  // found an old one.
  EXPECT_EQ(s->current_file, f->next->next);

  // A new unit starts afresh, even with a function left open.
  debug_record_function(s, "f", debug_make_void_type(s), false, 0);
  // Opening a unit drops the function and block left open above without an error, so a reader that
  // met a truncated function can still go on to the next unit. The null file name again becomes
  // "".
  EXPECT_TRUE(debug_set_filename(s, nullptr));
  EXPECT_EQ(s->units->next, s->current_unit);
  EXPECT_STREQ(s->current_unit->files->filename, "");
  EXPECT_EQ(s->current_function, nullptr);
  EXPECT_EQ(s->current_block, nullptr);
  // A unit without any recorded line has no line block at all, so callers must test for null
  // before reading a count.
  EXPECT_EQ(debug_unit_lines(s->current_unit), nullptr);
}

TEST(DebugBuilder, FunctionsAndBlocksNest) {
  debug_store *s = debug_init();
  debug_set_filename(s, "a.c");
  debug_type *i = debug_make_int_type(s, 4, false);
  ASSERT_TRUE(debug_record_function(s, "f", i, true, 0x100));
  ASSERT_TRUE(debug_record_parameter(s, "a", i, DEBUG_PARM_STACK, 8));
  ASSERT_TRUE(debug_record_parameter(s, "b", i, DEBUG_PARM_REG, 3));
  // Kept because debug_end_function clears the store's pointer, while the function and its block
  // tree are inspected after that.
  debug_function *f = s->current_function;
  ASSERT_TRUE(debug_start_block(s, 0x104));
  ASSERT_TRUE(debug_start_block(s, 0x108));
  ASSERT_TRUE(debug_end_block(s, 0x10c));
  ASSERT_TRUE(debug_start_block(s, 0x110));
  // A block that is still open has all ones as its end address; debug_end_block replaces this with
  // the real one.
  EXPECT_EQ(s->current_block->end, ones);
  ASSERT_TRUE(debug_end_block(s, 0x114));
  ASSERT_TRUE(debug_end_block(s, 0x118));
  // An end with a block open keeps the function current.
  ASSERT_TRUE(debug_start_block(s, 0x11c));
  // The capture keeps the expected complaint out of the test's output. The failed call must leave
  // the function usable, so that closing the block and ending the function again succeeds.
  stderr_of([&] { EXPECT_FALSE(debug_end_function(s, 0x200)); });
  EXPECT_EQ(s->current_function, f);
  ASSERT_TRUE(debug_end_block(s, 0x120));
  ASSERT_TRUE(debug_end_function(s, 0x200));
  EXPECT_EQ(s->current_function, nullptr);
  EXPECT_EQ(s->current_block, nullptr);

  EXPECT_STREQ(f->parameters->name, "a");
  EXPECT_STREQ(f->parameters->next->name, "b");
  // The top-level block is made by debug_record_function and spans the function: its start is the
  // 0x100 given there and its end the 0x200 given to debug_end_function.
  debug_block *top = f->blocks;
  EXPECT_EQ(top->parent, nullptr);
  EXPECT_EQ(top->start, 0x100u);
  EXPECT_EQ(top->end, 0x200u);
  debug_block *b1 = top->children;
  ASSERT_NE(b1, nullptr);
  EXPECT_EQ(b1->start, 0x104u);
  EXPECT_EQ(b1->end, 0x118u);
  // Both inner blocks hang below b1 in the order they were opened: 0x108 to 0x10c, then 0x110 to
  // 0x114.
  EXPECT_EQ(b1->children->start, 0x108u);
  EXPECT_EQ(b1->children->next->start, 0x110u);
  EXPECT_EQ(b1->children->next->end, 0x114u);
  // The block at 0x11c was opened after b1 had closed, so it is b1's sibling under the top-level
  // block and not its child.
  EXPECT_EQ(b1->next->start, 0x11cu);
  EXPECT_EQ(b1->next->parent, top);

  // The function is also entered in the globals of the file that was current when it was recorded;
  // the true passed as its fourth argument gave it global linkage.
  debug_name *n = s->current_file->globals->list;
  EXPECT_EQ(n->kind, DEBUG_OBJECT_FUNCTION);
  EXPECT_EQ(n->linkage, DEBUG_LINKAGE_GLOBAL);
  EXPECT_EQ(n->u.function, f);
}

// Where each kind of object goes: typedefs and tags always to the file,
// global and static variables to the file, other variables to the block,
// constants to the innermost open block or else to the file.
TEST(DebugBuilder, ObjectsGoToTheirNamespaces) {
  debug_store *s = debug_init();
  debug_set_filename(s, "a.c");
  debug_type *i = debug_make_int_type(s, 4, false);
  // Recorded before any function is open, so it goes to the file. The later constants are recorded
  // inside a block and stay there, although the calls are of the same kind.
  ASSERT_TRUE(debug_record_int_const(s, "file_const", 1));
  ASSERT_TRUE(debug_record_function(s, "f", i, false, 0x100));
  ASSERT_TRUE(debug_start_block(s, 0x104));
  debug_block *inner = s->current_block;
  ASSERT_NE(debug_name_type(s, "t", i), nullptr);
  ASSERT_TRUE(debug_record_variable(s, "g", i, DEBUG_GLOBAL, 0x1000));
  ASSERT_TRUE(debug_record_variable(s, "st", i, DEBUG_STATIC, 0x1004));
  ASSERT_TRUE(debug_record_variable(s, "ls", i, DEBUG_LOCAL_STATIC, 0x1008));
  ASSERT_TRUE(debug_record_variable(s, "l", i, DEBUG_LOCAL, -4));
  ASSERT_TRUE(debug_record_float_const(s, "fc", 2.5));
  ASSERT_TRUE(debug_record_typed_const(s, "tc", i, 7));

  // What one entry of a namespace must look like; the entries are given in recording order.
  struct expect {
    const char *name;
    debug_object_kind kind;
    debug_object_linkage linkage;
  };
  // Walks the list through the address of each link instead of the entries. At the end, link is
  // the address of the last next field, which is exactly what the namespace's tail must hold for
  // the next append to land at the end. For an empty list it would be the address of the list
  // head.
  auto check = [](debug_namespace *ns, std::initializer_list<expect> want) {
    ASSERT_NE(ns, nullptr);
    debug_name **link = &ns->list;
    for (const expect &e : want) {
      debug_name *n = *link;
      ASSERT_NE(n, nullptr) << e.name;
      EXPECT_STREQ(n->name, e.name);
      EXPECT_EQ(n->kind, e.kind) << e.name;
      EXPECT_EQ(n->linkage, e.linkage) << e.name;
      link = &n->next;
    }
    EXPECT_EQ(*link, nullptr);
    EXPECT_EQ(ns->tail, link);
  };
  check(s->current_file->globals,
        {{"file_const", DEBUG_OBJECT_INT_CONSTANT, DEBUG_LINKAGE_NONE},
         {"f", DEBUG_OBJECT_FUNCTION, DEBUG_LINKAGE_STATIC},
         {"t", DEBUG_OBJECT_TYPE, DEBUG_LINKAGE_NONE},
         {"g", DEBUG_OBJECT_VARIABLE, DEBUG_LINKAGE_GLOBAL},
         {"st", DEBUG_OBJECT_VARIABLE, DEBUG_LINKAGE_STATIC}});
  // A DEBUG_LOCAL_STATIC variable is kept with the block and gets automatic linkage, unlike the
  // DEBUG_STATIC one above; its own kind field is what still tells it from a plain local.
  check(inner->locals,
        {{"ls", DEBUG_OBJECT_VARIABLE, DEBUG_LINKAGE_AUTOMATIC},
         {"l", DEBUG_OBJECT_VARIABLE, DEBUG_LINKAGE_AUTOMATIC},
         {"fc", DEBUG_OBJECT_FLOAT_CONSTANT, DEBUG_LINKAGE_NONE},
         {"tc", DEBUG_OBJECT_TYPED_CONSTANT, DEBUG_LINKAGE_NONE}});
  // The second entry is "l", since "ls" was recorded just before it.
  debug_name *l = inner->locals->list->next;
  EXPECT_EQ(l->u.variable->kind, DEBUG_LOCAL);
  // The value field is unsigned, so a negative frame offset is stored wrapped round and has to be
  // cast back to a signed type to read -4.
  EXPECT_EQ((bfd_signed_vma)l->u.variable->val, -4);
}

// A unit's lines keep their order in one block, a change of file starting
// a new run; a line number past 32 bits widens the block, and an all-ones
// one marks no line.
TEST(DebugBuilder, LinesInOneBlockWithFileRuns) {
  debug_store *s = debug_init();
  debug_set_filename(s, "a.c");
  for (unsigned long i = 1; i <= 12; i++)
    ASSERT_TRUE(debug_record_line(s, i, 0x10 * i));
  debug_start_source(s, "b.h");
  debug_record_line(s, 100, 0x500);
  // Marks no line and must not be stored. It leaves 12 lines of a.c, one of b.h and one more of
  // a.c, which is the count of 14 expected below.
  debug_record_line(s, (unsigned long)-1, 0x510);
  debug_start_source(s, "a.c");
  debug_record_line(s, 13, 0x600);
  debug_unit *first = s->units;
  debug_set_filename(s, "c.c");
  // One more than 32 bits can hold, so this unit's lines need the wide form. The first unit's
  // lines stay in the narrow one.
  debug_record_line(s, 0x100000000ul, 0x700);

  const debug_lines *l = debug_unit_lines(first);
  ASSERT_NE(l, nullptr);
  ASSERT_EQ(l->count, 14u);
  // A non-null numbers array is the sign of the narrow form. Readers should go through
  // debug_line_number, which answers for both forms.
  ASSERT_NE(l->numbers, nullptr);
  EXPECT_EQ(debug_line_number(l, 0), 1u);
  EXPECT_EQ(debug_line_number(l, 11), 12u);
  EXPECT_EQ(l->addrs[11], 0xc0u);
  EXPECT_EQ(debug_line_number(l, 12), 100u);
  EXPECT_EQ(debug_line_number(l, 13), 13u);
  EXPECT_EQ(l->addrs[13], 0x600u);
  // Each run's end is the index just past its last line, counted over the whole unit: 12, then 13,
  // then 14. Coming back to a.c opens a third run and does not extend the first, because the lines
  // have to keep their recorded order.
  ASSERT_EQ(l->run_count, 3u);
  EXPECT_STREQ(l->runs[0].file->filename, "a.c");
  EXPECT_EQ(l->runs[0].end, 12u);
  EXPECT_STREQ(l->runs[1].file->filename, "b.h");
  EXPECT_EQ(l->runs[1].end, 13u);
  EXPECT_STREQ(l->runs[2].file->filename, "a.c");
  EXPECT_EQ(l->runs[2].end, 14u);

  const debug_lines *wide = debug_unit_lines(first->next);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide->numbers, nullptr);
  EXPECT_EQ(debug_line_number(wide, 0), 0x100000000ul);

  // Two stores read side by side: lines that come after a unit's lines
  // were moved in join them.
  debug_store *t = debug_init();
  debug_set_filename(t, "t.c");
  debug_record_line(t, 1, 0x10);
  // Recording into the other store between two lines of t forces t's first line to be moved into
  // its unit before its second line arrives.
  debug_record_line(s, 2, 0x710);
  debug_record_line(t, 2, 0x20);
  const debug_lines *lt = debug_unit_lines(t->units);
  ASSERT_EQ(lt->count, 2u);
  EXPECT_EQ(lt->addrs[1], 0x20u);
  // Both lines belong to t.c, yet each batch moved in brings its own run. Code that walks the runs
  // must therefore accept neighbouring runs of the same file.
  EXPECT_EQ(lt->run_count, 2u);
  EXPECT_EQ(lt->runs[1].end, 2u);
  EXPECT_EQ(debug_unit_lines(first->next)->count, 2u);
}

TEST(DebugBuilder, SharedPointerAndRepeatedTag) {
  debug_store *s = debug_init();
  debug_set_filename(s, "a.c");
  debug_type *i = debug_make_int_type(s, 4, false);
  debug_type *p = debug_make_pointer_type(s, i);
  // Asking twice for a pointer to the same type yields the same object, so a reader may repeat the
  // request without filling memory with duplicates.
  EXPECT_EQ(debug_make_pointer_type(s, i), p);
  EXPECT_EQ(p->u.kpointer, i);

  debug_type *st = debug_make_struct_type(s, true, 8, nullptr);
  debug_type *t = debug_tag_type(s, "s", st);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->kind, DEBUG_KIND_TAGGED);
  // Giving a tagged type the tag it already has is not an error and returns the type unchanged.
  // The list check below makes sure that no second entry was added for it.
  EXPECT_EQ(debug_tag_type(s, "s", t), t);
  EXPECT_EQ(s->current_file->globals->list->next, nullptr);

  // An undefined type is a tag around a union with no class details yet. Its own kind is
  // DEBUG_KIND_TAGGED, while the query looks through the tag and reports the union; the lookup by
  // name finds it like a complete type.
  debug_type *u = debug_make_undefined_type(s, "later", DEBUG_KIND_UNION);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->kind, DEBUG_KIND_TAGGED);
  EXPECT_EQ(debug_get_type_kind(s, u), DEBUG_KIND_UNION);
  EXPECT_EQ(u->u.knamed->type->u.kclass, nullptr);
  EXPECT_EQ(debug_find_tagged_type(s, "later", DEBUG_KIND_UNION), u);

  // A class that owns its vtable pointer points at itself.
  debug_type *c = debug_make_class_type(s, true, 4, nullptr, nullptr, nullptr,
                                        nullptr, true);
  EXPECT_EQ(c->kind, DEBUG_KIND_CLASS);
  EXPECT_EQ(c->u.kclass->vptrbase, c);
  // The second argument chooses between a class and a union class. With the last argument false,
  // the vtable base is the type passed in, here c, and not the new type itself.
  debug_type *uc =
      debug_make_class_type(s, false, 4, nullptr, nullptr, nullptr, c, false);
  EXPECT_EQ(uc->kind, DEBUG_KIND_UNION_CLASS);
  EXPECT_EQ(uc->u.kclass->vptrbase, c);
}

TEST(DebugBuilder, TypeSizeChangeWarns) {
  // A size of zero means not yet known, so filling it in is silent, as is repeating the same size.
  // Only replacing one known size by a different one prints the warning.
  struct size_case {
    unsigned int from, to;
    const char *message;
  };
  const size_case cases[] = {
      {4, 8, "Warning: changing type size from 4 to 8\n"},
      {0, 8, ""},
      {8, 8, ""},
  };
  debug_store *s = debug_init();
  for (const size_case &c : cases) {
    debug_type *t = debug_make_int_type(s, c.from, false);
    bool ok = false;
    EXPECT_EQ(stderr_of([&] { ok = debug_record_type_size(s, t, c.to); }),
              c.message);
    EXPECT_TRUE(ok);
    // The warning does not refuse the change: the new size is stored in every case.
    EXPECT_EQ(t->size, c.to);
  }
}

TEST(DebugQueries, Fields) {
  debug_store *s = debug_init();
  debug_type *i = debug_make_int_type(s, 4, false);
  // An ordinary field has a bit position and a bit size but no physical name; the static member
  // after it has a physical name but no place in the object.
  debug_field *f =
      debug_make_field(s, "x", i, 32, 16, DEBUG_VISIBILITY_PROTECTED);
  debug_field *m = debug_make_static_member(s, "count", i, "_S_count",
                                            DEBUG_VISIBILITY_PRIVATE);
  EXPECT_EQ(debug_get_field_bitpos(s, f), 32u);
  EXPECT_EQ(debug_get_field_bitsize(s, f), 16u);
  EXPECT_EQ(debug_get_field_physname(s, f), nullptr);
  EXPECT_EQ(debug_get_field_visibility(s, f), DEBUG_VISIBILITY_PROTECTED);
  // A static member answers all ones for position and size, and so does a null field. Zero could
  // not serve here, as it is the valid position of a first field.
  EXPECT_EQ(debug_get_field_bitpos(s, m), ones);
  EXPECT_EQ(debug_get_field_bitsize(s, m), ones);
  EXPECT_STREQ(debug_get_field_physname(s, m), "_S_count");
  EXPECT_STREQ(debug_get_field_name(s, m), "count");
  EXPECT_EQ(debug_get_field_type(s, m), i);
  EXPECT_EQ(debug_get_field_bitpos(s, nullptr), ones);
  EXPECT_EQ(debug_get_field_visibility(s, nullptr), DEBUG_VISIBILITY_IGNORE);
  EXPECT_EQ(debug_get_field_name(s, nullptr), nullptr);

  // The field list ends with a null pointer. The query further down returns this very array, so
  // the type keeps the pointer and the array has to live as long as the type is used.
  debug_field *fields[] = {f, m, nullptr};
  debug_type *st = debug_make_struct_type(s, true, 8, fields);
  debug_type *slot = st;
  // The indirect type holds the address of slot, not its content, so what it refers to is read at
  // each query and may be filled in or changed later.
  debug_type *ind = debug_make_indirect_type(s, &slot, nullptr);
  EXPECT_EQ(debug_get_fields(s, ind), fields);
  EXPECT_EQ(debug_get_fields(s, i), nullptr);
  EXPECT_EQ(debug_get_fields(s, debug_make_struct_type(s, true, 0, nullptr)),
            nullptr);
}

// The queries see through filled slots, typedef names and tags; an empty
// slot or a chain that comes back on itself stops them without a hang.
TEST(DebugQueries, RealTypesThroughIndirections) {
  debug_store *s = debug_init();
  debug_set_filename(s, "a.c");
  debug_type *i = debug_make_int_type(s, 4, true);
  debug_type *args[] = {i, nullptr};
  debug_type *fn = debug_make_function_type(s, i, args, true);
  debug_type *named = debug_name_type(s, "fn_t", fn);
  // Builds the chain ind, slot, the typedef fn_t, and finally the function type. The queries below
  // are asked at the outer end and have to reach the function at the inner one.
  debug_type *slot = named;
  debug_type *ind = debug_make_indirect_type(s, &slot, "pending");
  EXPECT_EQ(debug_get_real_type(s, ind), fn);
  EXPECT_EQ(debug_get_type_kind(s, ind), DEBUG_KIND_FUNCTION);
  // Once the slot is filled, the name found behind it wins over the "pending" given to the
  // indirect type. That tag is the answer only while the slot is empty, as with "hole" below.
  EXPECT_STREQ(debug_get_type_name(s, ind), "fn_t");
  EXPECT_EQ(debug_get_return_type(s, ind), i);
  bool varargs = false;
  EXPECT_EQ(debug_get_parameter_types(s, ind, &varargs), args);
  EXPECT_TRUE(varargs);
  EXPECT_EQ(debug_get_target_type(s, ind), nullptr);
  // Only the outer type is looked through to find a target. The target itself comes back as it was
  // given, so the result is ind and not the function type behind it.
  EXPECT_EQ(debug_get_target_type(s, debug_make_const_type(s, ind)), ind);

  // The first nonzero size on the way wins.
  debug_type *small = debug_name_type(s, "small", i);
  EXPECT_EQ(debug_get_type_size(s, small), 4u);
  // The typedef had no size of its own and answered with the 4 bytes of the integer. Now it has
  // one, and the walk stops there with 2; the integer keeps its 4.
  debug_record_type_size(s, small, 2);
  EXPECT_EQ(debug_get_type_size(s, small), 2u);

  debug_type *empty = nullptr;
  debug_type *hole = debug_make_indirect_type(s, &empty, "hole");
  // With nothing in the slot the walk ends at the indirect type itself, so callers get a usable
  // type back and see DEBUG_KIND_INDIRECT instead of a null.
  EXPECT_EQ(debug_get_real_type(s, hole), hole);
  EXPECT_EQ(debug_get_type_kind(s, hole), DEBUG_KIND_INDIRECT);
  EXPECT_STREQ(debug_get_type_name(s, hole), "hole");
  EXPECT_EQ(debug_get_type_size(s, hole), 0u);
  EXPECT_EQ(debug_get_type_kind(s, nullptr), DEBUG_KIND_ILLEGAL);
  EXPECT_EQ(debug_get_real_type(s, nullptr), nullptr);

  // A slot that holds a typedef of its own indirect type.
  debug_type *loop_slot = nullptr;
  debug_type *loop = debug_make_indirect_type(s, &loop_slot, nullptr);
  // The chain now runs from loop through its slot to the typedef and back to loop. Each query
  // below must notice this and answer with the starting type, a zero or a null.
  loop_slot = debug_name_type(s, "loop", loop);
  EXPECT_EQ(debug_get_real_type(s, loop), loop);
  EXPECT_EQ(debug_get_type_size(s, loop), 0u);
  // The name lies on the first step into the cycle, before the walk comes back on itself, so it
  // can still be given.
  EXPECT_EQ(debug_get_type_name(s, loop), std::string("loop"));
  EXPECT_EQ(debug_get_fields(s, loop), nullptr);
}

TEST(DebugQueries, FindNamedTypePrefersEnclosingBlocks) {
  debug_store *s = debug_init();
  debug_set_filename(s, "a.c");
  debug_type *file_t =
      debug_name_type(s, "t", debug_make_int_type(s, 4, false));
  debug_start_source(s, "b.h");
  debug_type *other = debug_name_type(s, "u", debug_make_void_type(s));
  // The current file is b.h by now, while "t" was named in a.c. The lookup therefore has to go
  // through all files of the current unit, not just the current one.
  EXPECT_EQ(debug_find_named_type(s, "t"), file_t);
  EXPECT_EQ(debug_find_named_type(s, "u"), other);
  EXPECT_EQ(debug_find_named_type(s, "none"), nullptr);

  debug_record_function(s, "f", debug_make_void_type(s), true, 0);
  debug_start_block(s, 4);
  debug_start_block(s, 8);
  // Block-local typedef names only come from readers adding them there.
  debug_block *outer = s->current_block->parent;
  // The entry is put into the outer of the two open blocks, so the lookup has to climb from the
  // innermost block to find it before it turns to the file's own "t".
  debug_name *local = debug_add_to_namespace(
      s, &outer->locals, "t", DEBUG_OBJECT_TYPE, DEBUG_LINKAGE_NONE);
  debug_type *block_t = debug_make_int_type(s, 2, false);
  // Adding to a namespace sets only the name, kind and linkage; the type has to be stored by hand
  // before the entry is looked up.
  local->u.type = block_t;
  EXPECT_EQ(debug_find_named_type(s, "t"), block_t);

  // A later unit sees only its own files.
  debug_set_filename(s, "c.c");
  EXPECT_EQ(debug_find_named_type(s, "t"), nullptr);
}

TEST(DebugQueries, FindTaggedTypeAcrossUnitsByKind) {
  debug_store *s = debug_init();
  debug_set_filename(s, "a.c");
  debug_type *su =
      debug_tag_type(s, "x", debug_make_struct_type(s, false, 4, nullptr));
  debug_set_filename(s, "b.c");
  debug_type *ss =
      debug_tag_type(s, "x", debug_make_struct_type(s, true, 4, nullptr));
  debug_type *e =
      debug_tag_type(s, "e", debug_make_enum_type(s, nullptr, nullptr));
  // The unit b.c is current, yet the union from a.c is found, because units are searched from the
  // first one on and any kind will do. Asking for a struct passes over that union and reaches the
  // tag in b.c.
  EXPECT_EQ(debug_find_tagged_type(s, "x", DEBUG_KIND_ILLEGAL), su);
  EXPECT_EQ(debug_find_tagged_type(s, "x", DEBUG_KIND_STRUCT), ss);
  EXPECT_EQ(debug_find_tagged_type(s, "x", DEBUG_KIND_UNION), su);
  // Kinds are compared exactly: a struct does not count as a class, although both keep their
  // details in the same kind of record.
  EXPECT_EQ(debug_find_tagged_type(s, "x", DEBUG_KIND_CLASS), nullptr);
  EXPECT_EQ(debug_find_tagged_type(s, "e", DEBUG_KIND_ENUM), e);
  EXPECT_EQ(debug_find_tagged_type(debug_init(), "x", DEBUG_KIND_ILLEGAL),
            nullptr);
}

// The lookup as a plain walk over every unit, file and global object.
debug_type *walk_for_tag(debug_store *s, const char *name,
                         debug_type_kind kind) {
  // The order of the loops defines the expected answer when a tag occurs more than once: earliest
  // unit, then earliest file in it, then earliest entry. A file without a namespace is skipped.
  // The kind is worked out anew for each entry, through whatever the tag refers to at that moment.
  for (debug_unit *u = s->units; u != nullptr; u = u->next)
    for (debug_file *f = u->files; f != nullptr; f = f->next)
      for (debug_name *n = f->globals ? f->globals->list : nullptr;
           n != nullptr; n = n->next)
        if (n->kind == DEBUG_OBJECT_TAG && n->name != nullptr &&
            std::string(n->name) == name &&
            (kind == DEBUG_KIND_ILLEGAL ||
             debug_get_type_kind(s, n->u.tag) == kind))
          return n->u.tag;
  return nullptr;
}

// Many units, files revisited out of order, repeated names of several
// kinds: the lookup answers exactly as the walk does.
TEST(DebugQueries, FindTaggedTypeAnswersAsTheWalk) {
  debug_store *s = debug_init();
  const char *names[] = {"a", "b", "c", "d", "e", "f", "g"};
  const char *files[] = {"x.h", "y.h", "z.h"};
  const debug_type_kind kinds[] = {DEBUG_KIND_ILLEGAL, DEBUG_KIND_STRUCT,
                                   DEBUG_KIND_UNION, DEBUG_KIND_ENUM};
  // A fixed seed makes each run build the same store, so a failure can be repeated.
  unsigned seed = 12345;
  // A linear congruential generator yielding 0 to n - 1. It drops the low 16 bits because those
  // repeat with short periods in a generator of this form, which would make small choices such as
  // next(4) follow a pattern.
  auto next = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  int checked = 0;
  for (int unit = 0; unit < 40; unit++) {
    debug_set_filename(s, unit % 3 == 0 ? "same.c" : "other.c");
    for (int step = 0; step < 30; step++) {
      // About one step in four changes the header. With only three names, files are soon returned
      // to, so a tag recorded late can belong to a file early in the unit.
      if (next(4) == 0) debug_start_source(s, files[next(3)]);
      const char *name = names[next(7)];
      debug_type *t;
      switch (next(3)) {
        case 0: t = debug_make_struct_type(s, true, 4, nullptr); break;
        case 1: t = debug_make_struct_type(s, false, 4, nullptr); break;
        default: t = debug_make_enum_type(s, nullptr, nullptr); break;
      }
      ASSERT_NE(debug_tag_type(s, name, t), nullptr);
      // Checks at steps 0, 10 and 20 of each unit, while the store is still growing, so that a
      // lookup which remembers earlier answers must notice the tags added since. That is 3 times 7
      // names times 4 kinds, 84 comparisons a unit and 3360 in all.
      if (step % 10 == 0) {
        for (const char *n : names)
          for (debug_type_kind k : kinds) {
            ASSERT_EQ(debug_find_tagged_type(s, n, k), walk_for_tag(s, n, k))
                << n << " " << k << " in unit " << unit;
            checked++;
          }
      }
    }
  }
  EXPECT_GT(checked, 0);
  EXPECT_EQ(debug_find_tagged_type(s, "none", DEBUG_KIND_ILLEGAL), nullptr);
}

// A file met earlier in the unit wins over a later one, even when its tag
// was recorded last; kinds are those of the types at the time of the
// lookup; tags of blocks are not found; a tag put straight into a file of
// an earlier unit is still found where the walk finds it.
TEST(DebugQueries, FindTaggedTypeOrderAndLateChanges) {
  debug_store *s = debug_init();
  debug_set_filename(s, "one.c");
  debug_start_source(s, "h.h");
  debug_type *in_header =
      debug_tag_type(s, "x", debug_make_struct_type(s, true, 4, nullptr));
  debug_start_source(s, "one.c");
  debug_type *in_unit_file =
      debug_tag_type(s, "x", debug_make_struct_type(s, true, 8, nullptr));
  // The file one.c was made by debug_set_filename and stands before h.h in the unit, so its tag
  // wins although it was recorded second.
  EXPECT_EQ(debug_find_tagged_type(s, "x", DEBUG_KIND_STRUCT), in_unit_file);
  (void)in_header;

  debug_type *slot = nullptr;
  debug_type *later = debug_tag_type(
      s, "later", debug_make_indirect_type(s, &slot, "later"));
  // The slot is still empty, so the tag's kind is that of the indirect type and a search for a
  // union must miss it. The next two lines fill the slot and ask again: an answer or a kind
  // remembered from this first search would then be wrong.
  EXPECT_EQ(debug_find_tagged_type(s, "later", DEBUG_KIND_UNION), nullptr);
  slot = debug_make_struct_type(s, false, 4, nullptr);
  EXPECT_EQ(debug_find_tagged_type(s, "later", DEBUG_KIND_UNION), later);

  debug_record_function(s, "f", debug_make_void_type(s), true, 0);
  // With a function open, the current namespace is that of its top-level block, so this tag is
  // kept out of the file's globals, the only place the tag lookup searches.
  debug_name *local = debug_add_to_current_namespace(
      s, "inner", DEBUG_OBJECT_TAG, DEBUG_LINKAGE_NONE);
  local->u.tag = later;
  EXPECT_EQ(debug_find_tagged_type(s, "inner", DEBUG_KIND_ILLEGAL), nullptr);
  debug_end_function(s, 0x10);

  // Taken before the unit changes, to reach back into the first unit's file once "two.c" is
  // current.
  debug_file *first_file = s->current_unit->files;
  debug_set_filename(s, "two.c");
  debug_type *two =
      debug_tag_type(s, "y", debug_make_enum_type(s, nullptr, nullptr));
  // Goes around debug_tag_type, which would have put the tag into the current file. The lookup
  // must still find the entry, and must place it before the "y" of two.c that was recorded
  // earlier.
  debug_name *old = debug_add_to_namespace(
      s, &first_file->globals, "y", DEBUG_OBJECT_TAG, DEBUG_LINKAGE_NONE);
  old->u.tag = later;
  EXPECT_EQ(debug_find_tagged_type(s, "y", DEBUG_KIND_ILLEGAL), later);
  // The first unit's "y" refers to a union by now, so a search for an enumeration passes over it
  // and finds the one in two.c.
  EXPECT_EQ(debug_find_tagged_type(s, "y", DEBUG_KIND_ENUM), two);
  EXPECT_EQ(debug_find_tagged_type(s, "x", DEBUG_KIND_STRUCT), in_unit_file);
}

TEST(DebugArena, GrowAndCopy) {
  char *a = static_cast<char *>(debug_alloc(4));
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(a[i], 0);
    a[i] = (char)('a' + i);
  }
  // The caller states the old size as well as the new one. The old bytes must survive, and the 60
  // bytes gained must be zero like a fresh record.
  char *b = static_cast<char *>(debug_realloc(a, 4, 64));
  EXPECT_EQ(std::string(b, 4), "abcd");
  for (int i = 4; i < 64; i++) EXPECT_EQ(b[i], 0);
  // Copies exactly five characters and adds the terminating zero, so the source need not end where
  // the string does.
  EXPECT_STREQ(debug_savestring("hello world", 5), "hello");
  EXPECT_STREQ(debug_strdup(""), "");
}

// Records cut from the chunks: zero, aligned for any record, apart from
// each other across chunk boundaries; the newest one grows where it lies,
// an older one is copied; large blocks live on their own.
TEST(DebugArena, ChunksAndLargeBlocks) {
  debug_free_all();
  std::vector<char *> records;
  size_t total = 0;
  // Fills at least three chunks' worth of memory, so that chunk boundaries are crossed. The sizes
  // run 1, 38, 75, 112, 149, 186, 23 and so on within 1 to 200, most of them no multiple of 8,
  // which puts the alignment check to work.
  for (size_t i = 0; total < 3 * DEBUG_ARENA_CHUNK; ++i) {
    size_t size = 1 + (i * 37) % 200;
    char *r = static_cast<char *>(debug_alloc(size));
    ASSERT_EQ(reinterpret_cast<uintptr_t>(r) % 8, 0u) << i;
    for (size_t j = 0; j < size; ++j) ASSERT_EQ(r[j], 0) << i;
    // The pattern is never zero and differs between neighbours. A record handed out over used
    // memory would fail the zero check, and one that overwrote another's start would show in the
    // loop after this one.
    memset(r, (int)(i & 0x7f) + 1, size);
    records.push_back(r);
    total += size;
  }
  for (size_t i = 0; i < records.size(); ++i)
    ASSERT_EQ(records[i][0], (char)((i & 0x7f) + 1)) << i;  // nothing overlapped

  char *a = static_cast<char *>(debug_alloc(16));
  memset(a, 'a', 16);
  // Nothing was allocated since a, so it is the newest record and can grow where it lies.
  char *grown = static_cast<char *>(debug_realloc(a, 16, 64));
  EXPECT_EQ(grown, a);
  // This record now follows the grown one, which is no longer the newest. The next realloc cannot
  // extend it without running into b, so it has to move.
  char *b = static_cast<char *>(debug_alloc(8));
  char *moved = static_cast<char *>(debug_realloc(grown, 64, 128));
  EXPECT_NE(moved, grown);
  EXPECT_EQ(std::string(moved, 16), std::string(16, 'a'));
  // Bytes 16 to 63 come from the first growth and are copied as zeros; bytes 64 to 127 are new.
  // Both parts must read as zero.
  for (int i = 16; i < 128; ++i) EXPECT_EQ(moved[i], 0) << i;
  EXPECT_NE(b, moved);

  // One byte over the limit is the smallest size that gets a block of its own.
  size_t large = DEBUG_ARENA_LARGE + 1;
  char *big = static_cast<char *>(debug_alloc(large));
  big[0] = 'x';
  big[large - 1] = 'y';
  // Growing such a block keeps its first and last old bytes, so the whole length was carried over,
  // and the new end reads as zero.
  char *bigger = static_cast<char *>(debug_realloc(big, large, 4 * large));
  EXPECT_EQ(bigger[0], 'x');
  EXPECT_EQ(bigger[large - 1], 'y');
  EXPECT_EQ(bigger[4 * large - 1], 0);
  // A small record grown past the chunk's limit for records moves to a
  // block of its own.
  char *small = static_cast<char *>(debug_alloc(8));
  small[7] = 's';
  char *now_large = static_cast<char *>(debug_realloc(small, 8, large));
  EXPECT_EQ(now_large[7], 's');
  debug_free_all();
}

#if KX_ADDRESS_SANITIZER
// The sanitizer still sees a write past the end of one record.
TEST(DebugArenaDeathTest, OverrunOfARecordIsCaught) {
  // The statement runs in a child process that is expected to die. Index 24 is the first byte past
  // the 24-byte record, and a second record is allocated after it, as in normal use. The volatile
  // pointer keeps the compiler from dropping a store whose result is never read.
  EXPECT_DEATH(
      {
        char *r = static_cast<char *>(debug_alloc(24));
        debug_alloc(24);
        volatile char *p = r;
        p[24] = 1;
      },
      "AddressSanitizer");
}
#endif

}  // namespace
