// The copier's --debugging on generated COFF objects: the COFF symbol-table
// information becomes stabs sections in an ELF or COFF output, and the
// stabs read back give the same store as the COFF object did.  The copy
// runs the program's own copy mode in a child process.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrix/debuginfo/coff_fixtures.h"
#include "kestrix/debuginfo/run_copier.h"

namespace {

using namespace coff_fixtures;

// The sample program through stabs.  The text differs from the COFF
// store's only where stabs cannot say the same: the output is one unit,
// named for the first COFF file, with a source per further file; members
// carry their type's size in bits; base types keep their names (long is
// an int4 of its own); and the variables of a function's outermost block
// go to its first inner block, since stabs have no brackets for the
// outermost block.
const char *const SAMPLE_AS_STABS =
    "unit a.c\n"
    "typedef int = int4\n"
    "tag node = struct node #1 size 8 {value: typedef(int) @0/32; next: ptr(tag(struct node #1)) @32/32}\n"
    "typedef node_t = tag(struct node #1)\n"
    "typedef char = int1\n"
    "typedef long = int4\n"
    "tag u = union u #2 size 4 {c: typedef(char) @0/8; l: typedef(long) @0/32}\n"
    "tag color = enum color {RED=0, GREEN=5, BLUE=-1}\n"
    "typedef unsigned int = uint4\n"
    "tag bits = struct bits #3 size 4 {a: typedef(unsigned int) @0/3; b: typedef(unsigned int) @3/5}\n"
    "function _main global: typedef(int)\n"
    "  param argc: typedef(int) stack 8\n"
    "  param argv: ptr(ptr(typedef(char))) stack 12\n"
    "  block 0x0\n"
    "    line a.c:10 0x3\n"
    "    block 0x4\n"
    "      variable r: typedef(char) register 3\n"
    "      variable st: int2 local_static 0x104\n"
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
    "variable _grid: array(array(typedef(int), typedef(int), 0, 2), typedef(int), 0, 1) global 0x100\n"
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
    "tag later = struct later #4 size 4 {n: ptr(tag(struct node #1)) @0/32}\n"
    "source b.c\n"
    "variable _other: typedef(int) global 0x0\n"
    "source *globals*\n"
    "variable _shared: typedef(int) global 0x0\n";

TEST(CoffConversion, StabsOutputReadsBackTheCoffStore) {
  for (const char *target : {"elf32-i386", "pe-i386"}) {
    SCOPED_TRACE(target);
    stabs_object::temp_dir dir;
    ASSERT_TRUE(write(dir.file("in.o"), sample_program()));
    run_result run = run_kestrix(
        dir, {"--debugging", "-O", target, dir.file("in.o"), dir.file("out.o")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.messages, "");
    stabs_object::result back = stabs_object::read_object(dir.file("out.o"), dir.path);
    ASSERT_TRUE(back.opened);
    EXPECT_TRUE(back.ok) << back.messages;
    EXPECT_EQ(back.text, SAMPLE_AS_STABS);
  }
}

}  // namespace

namespace {

// The same table in the other COFF forms reads the same: a PE image (the
// copier writes it, behind its MZ header) and a big object (generated: the
// library writes big objects without the auxiliary entries' contents).
TEST(CoffForms, ImagesAndBigObjectsReadLikeObjects) {
  stabs_object::temp_dir dir;
  ASSERT_TRUE(write(dir.file("in.o"), sample_program()));
  stabs_object::result plain =
      stabs_object::read_object(dir.file("in.o"), dir.path, "pe-i386");
  ASSERT_TRUE(plain.ok) << plain.messages;

  object big = sample_program();
  big.bigobj = true;
  ASSERT_TRUE(write(dir.file("big.o"), big));
  stabs_object::result r =
      stabs_object::read_object(dir.file("big.o"), dir.path, "pe-bigobj-x86-64");
  EXPECT_TRUE(r.ok) << r.messages;
  EXPECT_EQ(r.text, plain.text);

  // The copier writes the globals after the other symbols, so the image is
  // compared with the plain object the copier writes.
  std::string texts[2];
  const char *targets[2] = {"pe-i386", "pei-i386"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(targets[i]);
    run_result run = run_kestrix(dir, {"-O", targets[i], dir.file("in.o"), dir.file("out.o")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.messages, "");
    r = stabs_object::read_object(dir.file("out.o"), dir.path, targets[i]);
    EXPECT_TRUE(r.ok) << r.messages;
    texts[i] = r.text;
  }
  EXPECT_NE(texts[0], "");
  EXPECT_EQ(texts[1], texts[0]);
}

}  // namespace
