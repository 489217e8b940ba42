// The IEEE-695 reader on handwritten record sequences: the primitives,
// expressions, blocks, type codes, attributes, misc records and C++
// records, including the forms the writer never produces, in one table.
// Each case gives the result, the messages (the input's file name shown
// as FILE) and the printed store.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ieee_read_support.h"
#include "ieee_test_output.h"

using ieee_read_test::records;

namespace {

// A unit "u" around BODY.
records unit(const records &body) {
  records r;
  // The opening record takes five bytes (0xF8, 1, 0, 1, 'u'), so the first byte of the body is at
  // offset 0x5. Many expected messages hold absolute offsets, and a longer unit name would shift
  // them.
  r.bb(1, "u").add(body).be();
  return r;
}

// Global variable NAME (name index N) of TYPE at the expression EXPR.
records global(unsigned n, const char *name, unsigned type,
               std::initializer_list<int> expr) {
  records r;
  // With a one-letter name and N below 0x80 this is four bytes of NN, five of ATN and three of ASN
  // head. As the first thing in a unit it therefore puts the type at 0xc, the attribute at 0xd and
  // the first byte of EXPR at 0x11, the offsets that the expression and builtin cases expect. EXPR
  // must be a complete expression in raw bytes, since nothing is added after it.
  r.nn(n, name).atn(n, type, 8).raw({0xE2, 0xCE}).num(n).raw(expr);
  return r;
}

// A global function "f" of type index TYPE from 0x10 to 0x1f holding
// BODY.
records function(unsigned type, const records &body) {
  records r;
  // The block head is kind 4, a zero size, the name, a zero, the type index and the start address.
  // The number after the block end is the last address inside the function, while the store keeps
  // the first one after it: 0x1f here is printed as end_block 0x20.
  r.raw({0xF8, 4})
      .num(0)
      .id("f")
      .nums({0, type, 0x10})
      .add(body)
      .be()
      .num(0x1f);
  return r;
}

// Structure "c" (name index 32, type 256) with the int field "a".
records struct_c() {
  records r;
  // Size 4, then the field as name, type 6 and byte offset 0. Placed first in a unit it fills 0x5
  // to 0x14, so a class description after it starts at 0x15 and its 'o' record at 0x23.
  r.nn(32, "c").ty(256, 32, 'S').num(4).id("a").nums({6, 0});
  return r;
}

// The head of a class description of "c" with COUNT misc records.
records class_c(unsigned count) {
  records r;
  // COUNT covers the records after the misc head, including the three written here. A caller that
  // adds one data member of four records must pass 7. When records are added to a case, its count
  // has to grow with them.
  r.misc(33, count).asn(33, 'T').asn(33, 'o').atn65(33, "c");
  return r;
}

// The bytes are built when the test runs the case, not when the table is built. The expected text
// is compared whole, so the order of messages, the line breaks and the indentation of the print
// all count.
struct form_case {
  const char *name;
  std::function<records()> make;
  const char *expected;  // "ok" or "failed", then messages, then the print
};

std::string run(bfd *input, const std::vector<unsigned char> &bytes) {
  ieee_read_test::read_result r = ieee_read_test::read_bytes(input, bytes);
  // After a failed read the store is left out of the result, so a failing case expects its
  // messages and nothing else. Messages also appear with "ok" when the reader complains but goes
  // on, as for the unsupported operator.
  return std::string(r.ok ? "ok\n" : "failed\n") + r.messages +
         (r.ok ? ieee_read_test::print(r.store) : "");
}

const std::vector<form_case> &form_cases() {
  // The table is built once, on the first call, and the caller gets a reference to it.
  static const std::vector<form_case> cases = {
      {"number forms",
       [] {
         // A byte up to 0x7F is the number itself, and 0x80 plus n announces n bytes, high byte
         // first. So 0x81 0x80 is 0x80, and 0x80 alone has no bytes and means zero. Of the eight
         // bytes 1 to 8 the low four show up in the print, as 0x5060708.
         return unit(
             records()
                 .add(global(32, "a", 6, {0x7F}))
                 .add(global(33, "b", 6, {0x81, 0x80}))
                 .add(global(34, "c", 6, {0x80}))
                 .add(global(35, "d", 6, {0x88, 1, 2, 3, 4, 5, 6, 7, 8})));
       },
       R"--(ok
unit u
typedef signed long = int4
variable a: typedef(signed long) global 0x7f
variable b: typedef(signed long) global 0x80
variable c: typedef(signed long) global 0x0
variable d: typedef(signed long) global 0x5060708
)--"},
      {"invalid number",
       [] {
         // 0x89 would announce nine bytes, one more than the longest form accepted above. The
         // offset is that of the length byte, not of the record.
         return records().raw({0xF0, 0x89});
       },
       R"--(failed
FILE: 0x1: invalid number (0x89)
)--"},
      {"id forms",
       [] {
         // Besides the plain length byte there are two long forms: 0xDE is followed by a one-byte
         // length and 0xDF by a two-byte length, high byte first, so 0, 2 means two characters.
         return unit(records()
                         .raw({0xF0, 32, 0xDE, 3, 'a', 'b', 'c'})
                         .atn(32, 6, 8)
                         .asn(32, 1)
                         .raw({0xF0, 33, 0xDF, 0, 2, 'x', 'y'})
                         .atn(33, 6, 8)
                         .asn(33, 2));
       },
       R"--(ok
unit u
typedef signed long = int4
variable abc: typedef(signed long) global 0x1
variable xy: typedef(signed long) global 0x2
)--"},
      {"invalid string length",
       [] {
         // 0x90 is above the plain lengths and is neither 0xDE nor 0xDF, so it can't start a
         // string.
         return records().raw({0xF0, 32, 0x90});
       },
       R"--(failed
FILE: 0x2: invalid string length (0x90)
)--"},
      {"id past the end",
       [] {
         // The length promises five characters and one is left. The reader must check the length
         // against the end of the data before it takes the string; this message carries no offset.
         return records().raw({0xF0, 32, 5, 'a'});
       },
       R"--(failed
FILE: unexpected end of debugging information
)--"},
      {"expression with addition",
       [] {
         // Expressions are in postfix order: 0x10 and 0x20 are pushed, then 0xA5 replaces them by
         // their sum, 0x30.
         return unit(global(32, "x", 6, {0x10, 0x20, 0xA5}));
       },
       R"--(ok
unit u
typedef signed long = int4
variable x: typedef(signed long) global 0x30
)--"},
      {"expression stack mismatch",
       [] {
         // An expression must leave exactly one value. Two are left here, and the message points
         // to the first byte of the expression at 0x11 rather than to where it ended.
         return unit(global(32, "x", 6, {0x10, 0x20}));
       },
       R"--(failed
FILE: 0x11: expression stack mismatch (0x10)
)--"},
      {"unsupported operator skipped",
       [] {
         // The operator is reported and passed over without touching the stack, so the 0x10 pushed
         // before it remains as the single result and the read succeeds.
         return unit(global(32, "x", 6, {0x10, 0xB0}));
       },
       R"--(ok
FILE: 0x12: unsupported IEEE expression operator (0xb0)
unit u
typedef signed long = int4
variable x: typedef(signed long) global 0x10
)--"},
      {"section address",
       [] {
         // 0xD2 takes a section number and pushes the address of that section. Number 2 is .data
         // at 0x2000, because the test below numbers the sections from 1 in list order; with the
         // offset 0x10 the result is 0x2010.
         return unit(global(32, "x", 6, {0xD2, 2, 0x10, 0xA6}));
       },
       R"--(ok
unit u
typedef signed long = int4
variable x: typedef(signed long) global 0x2010
)--"},
      {"unknown section",
       [] {
         // The test object has sections 1 and 2 only, so 9 finds none. The message gives the place
         // and value of the 0xD2, not of the number after it.
         return unit(global(32, "x", 6, {0xD2, 9}));
       },
       R"--(failed
FILE: 0x11: unknown section (0xd2)
)--"},
      {"expression stack underflow",
       [] {
         // The addition needs two values and finds one. The offset 0x12 is that of the operator.
         return unit(global(32, "x", 6, {0x10, 0xA5}));
       },
       R"--(failed
FILE: 0x12: expression stack underflow (0xa5)
)--"},
      {"expression stack overflow",
       [] {
         // The values fill 0x11 to 0x1b, and the error is at 0x1b, the eleventh. The stack thus
         // holds ten values, and the reader has to check for room before each push.
         return unit(global(32, "x", 6, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
       },
       R"--(failed
FILE: 0x1b: expression stack overflow (0xb)
)--"},
      {"expression ended by 0x90",
       [] {
         // 0x90 ends the expression and is consumed with it. If it stayed in the data, the reader
         // would meet it where the next record should start.
         return unit(global(32, "x", 6, {0x10, 0x90}));
       },
       R"--(ok
unit u
typedef signed long = int4
variable x: typedef(signed long) global 0x10
)--"},
      {"empty data", [] { return records(); },
       R"--(ok
)--"},
      {"seventeen nested blocks",
       [] {
         // The blocks are never closed, but the overflow comes first, so the message is about the
         // stack and not about blocks left open at the end.
         return [] {
           records r;
           for (int i = 0; i < 17; i++) r.bb(3, "m");
           return r;
         }();
       },
       R"--(failed
FILE: stack overflow
)--"},
      {"block left open", [] { return records().bb(1, "u"); },
       R"--(failed
FILE: blocks left on stack at end
)--"},
      {"stack underflow", [] { return records().be(); },
       R"--(failed
FILE: 0x1: stack underflow (end of data)
)--"},
      {"unknown BB type", [] { return records().bb(7, "x"); },
       R"--(failed
FILE: 0x1: unknown BB type (0x7)
)--"},
      {"unexpected number", [] { return records().raw({0x05}); },
       R"--(failed
FILE: 0x0: unexpected number (0x5)
)--"},
      {"unexpected record type",
       [] {
         // An assignment is read as part of the attribute record it completes. Standing alone at
         // the top level it has nothing to complete and is refused.
         return records().raw({0xE2, 0xCE, 32, 0});
       },
       R"--(failed
FILE: 0x0: unexpected record type (0xe2)
)--"},
      {"ATN code without 0xCE",
       [] {
         // 0xF1 counts as an attribute record only together with 0xCE. Without it the reader
         // reports the first byte, at 0x0, as the record type.
         return records().raw({0xF1, 0x00});
       },
       R"--(failed
FILE: 0x0: unexpected record type (0xf1)
)--"},
      {"functions and nested blocks",
       [] {
         // The meaning of block kind 6 depends on where it stands: inside a function, with an
         // empty name, it is a nested scope, and directly in the unit it is a static function. Its
         // end address follows the same rule as the function's, so 0x17 is printed as 0x18 and
         // 0x2f as 0x30. Variable v must come out before the nested block and w inside it.
         return unit(records()
                         .add(function(6, records()
                                              .nn(32, "v")
                                              .atn(32, 6, 1)
                                              .num(8)
                                              .raw({0xF8, 6})
                                              .num(0)
                                              .id("")
                                              .nums({0, 0, 0x14})
                                              .nn(33, "w")
                                              .atn(33, 6, 1)
                                              .num(4)
                                              .be()
                                              .num(0x17)))
                         .raw({0xF8, 6})
                         .num(0)
                         .id("s")
                         .nums({0, 1, 0x20})
                         .be()
                         .num(0x2f));
       },
       R"--(ok
unit u
typedef signed long = int4
function f global: typedef(signed long)
  block 0x10
    variable v: typedef(signed long) local 8
    block 0x14
      variable w: typedef(signed long) local 4
    end_block 0x18
  end_block 0x20
end_function
typedef void = void
function s static: typedef(void)
  block 0x20
  end_block 0x30
end_function
)--"},
      {"dummy C++ block records nothing",
       [] {
         // A static function block with exactly this name is dropped as a whole. Nothing of it
         // reaches the store, neither a function nor a block nor a type.
         return unit(records()
                         .raw({0xF8, 6})
                         .num(0)
                         .id("__XRYCPP")
                         .nums({0, 0, 0x40})
                         .be()
                         .num(0x40));
       },
       R"--(ok
unit u
)--"},
      {"prefix of the dummy name is a function",
       [] {
         // The name is compared in full. A comparison over the length of the name read would let
         // "_" match the dummy name and lose a real function.
         return unit(records()
                         .raw({0xF8, 6})
                         .num(0)
                         .id("_")
                         .nums({0, 1, 0x40})
                         .be()
                         .num(0x4f));
       },
       R"--(ok
unit u
typedef void = void
function _ static: typedef(void)
  block 0x40
  end_block 0x50
end_function
)--"},
      {"nested source files",
       [] {
         return unit(records()
                         .bb(5, "a.c")
                         .nn(32, "")
                         .atn(32, 0, 7)
                         .nums({1, 0})
                         .asn(32, 0x10)
                         .bb(5, "b.h")
                         .atn(32, 0, 7)
                         .nums({2, 0})
                         .asn(32, 0x14)
                         .be()
                         .atn(32, 0, 7)
                         .nums({3, 0})
                         .asn(32, 0x18)
                         .be());
       },
       R"--(ok
unit u
source a.c
source b.h
line a.c:1 0x10
line b.h:2 0x14
line a.c:3 0x18
)--"},
      {"function of a defined function type",
       [] {
         // The function refers to type 256, itself a function type. The fourth number of the type
         // code x is the return type, 6, and the store gets that as the function's result instead
         // of the whole function type.
         return unit(records()
                         .nn(32, "f")
                         .ty(256, 32, 'x')
                         .nums({0x40, 0, 0, 6, 0, 0})
                         .add(function(256, records())));
       },
       R"--(ok
unit u
typedef signed long = int4
function f global: typedef(signed long)
  block 0x10
  end_block 0x20
end_function
)--"},
      {"type defined after use",
       [] {
         // Variable p uses index 256 before it is defined, so the reader has to hand out a
         // placeholder that the later TY record fills in; p then prints as a pointer. Builtin 6 is
         // first needed by that TY record, which is why its typedef comes after p and p shows the
         // bare int4.
         return unit(records()
                         .add(global(33, "p", 256, {0}))
                         .nn(34, "")
                         .ty(256, 34, 'P')
                         .num(6));
       },
       R"--(ok
unit u
variable p: ptr(int4) global 0x0
typedef signed long = int4
)--"},
      {"type index 255", [] { return records().raw({0xF2}).num(255); },
       R"--(failed
FILE: 0x1: illegal type index (0x81)
)--"},
      {"type code C",
       [] {
         // The upper bound is one less than the last number: 1 and 6 become the bounds 1 and 5.
         // The codes Z and A below take their upper bound unchanged.
         return unit(records()
                         .nn(32, "")
                         .ty(256, 32, 'C')
                         .nums({6, 1, 6})
                         .add(global(33, "a", 256, {0})));
       },
       R"--(ok
unit u
typedef signed long = int4
typedef int = int4
variable a: array(typedef(signed long), typedef(int), 1, 5) global 0x0
)--"},
      {"unknown type code",
       [] { return unit(records().nn(32, "").ty(256, 32, 'Q')); },
       R"--(failed
FILE: 0xe: unknown TY code (0x51)
)--"},
      {"missing 0xCE in TY",
       [] { return records().raw({0xF2}).num(256).raw({0x20}); },
       R"--(failed
FILE: 0x4: unknown TY code (0x20)
)--"},
      {"undefined variable in TY",
       [] { return unit(records().ty(256, 40, 'V')); },
       R"--(failed
FILE: 0xa: undefined variable in TY (0x28)
)--"},
      {"arrays Z and A",
       [] {
         // Z has an element type and an upper bound, with zero as the lower one; A gives both
         // bounds. So 6, 10 is 0 to 10 and 2, 3, 7 is 3 to 7.
         return unit(records()
                         .nn(32, "")
                         .ty(256, 32, 'Z')
                         .nums({6, 10})
                         .nn(33, "")
                         .ty(257, 33, 'A')
                         .nums({2, 3, 7})
                         .add(global(34, "z", 256, {0}))
                         .add(global(35, "y", 257, {0})));
       },
       R"--(ok
unit u
typedef signed long = int4
typedef int = int4
typedef signed char = int1
variable z: array(typedef(signed long), typedef(int), 0, 10) global 0x0
variable y: array(typedef(signed char), typedef(int), 3, 7) global 0x0
)--"},
      {"function types x",
       [] {
         // After the return type comes the number of parameters and then their types. In the first
         // type a last parameter of type 33 stands for further arguments and is printed as the
         // ellipsis, not as a second parameter. In the second the count 0xFFFFFFFF means that the
         // parameters are unknown, printed as a question mark; it must not be used as a loop
         // count.
         return unit(records()
                         .nn(32, "")
                         .ty(256, 32, 'x')
                         .nums({0x41, 0, 0, 6, 2, 6, 33, 0})
                         .nn(33, "")
                         .ty(257, 33, 'x')
                         .nums({0x41, 0, 0, 1, 0xFFFFFFFF, 0})
                         .add(global(34, "f", 256, {0}))
                         .add(global(35, "g", 257, {0})));
       },
       R"--(ok
unit u
typedef signed long = int4
typedef void = void
variable f: func(typedef(signed long); typedef(signed long), ...) global 0x0
variable g: func(typedef(void); ?) global 0x0
)--"},
      {"enumeration N",
       [] {
         // N gives every constant its own value. The list has no count: it goes on as long as a
         // string follows, and the NN record of the next variable ends it.
         return unit(records()
                         .nn(32, "e")
                         .ty(256, 32, 'N')
                         .id("")
                         .num(4)
                         .id("a")
                         .num(0)
                         .id("b")
                         .num(1)
                         .add(global(33, "v", 256, {0})));
       },
       R"--(ok
unit u
tag e = enum e {a=0, b=1}
variable v: tag(enum e) global 0x0
)--"},
      {"enumeration E and other codes",
       [] {
         // E lists names only and numbers them from zero, so x is 0 and y is 1. In the range the
         // bound 0xFFFFFFFF has to be taken as signed to come out as -1. The variables a to h
         // exist to make the types visible, since a type without a name is not printed on its own.
         return unit(records()
                         .nn(32, "k")
                         .ty(256, 32, 'E')
                         .num(0)
                         .id("x")
                         .id("y")
                         .nn(33, "")
                         .ty(257, 33, 'R')
                         .nums({0xFFFFFFFF, 5, 1, 4})
                         .nn(34, "")
                         .ty(258, 34, 's')
                         .nums({4, 6})
                         .nn(35, "")
                         .ty(259, 35, 'c')
                         .id("")
                         .nn(36, "")
                         .ty(260, 36, '!')
                         .num(2)
                         .nn(37, "T")
                         .ty(261, 37, 'T')
                         .num(6)
                         .nn(38, "")
                         .ty(262, 38, 'n')
                         .nums({2, 6})
                         .nn(39, "")
                         .ty(263, 39, 'V')
                         .add(global(40, "a", 256, {0}))
                         .add(global(41, "b", 257, {0}))
                         .add(global(42, "c", 258, {0}))
                         .add(global(43, "d", 259, {0}))
                         .add(global(44, "e", 260, {0}))
                         .add(global(45, "f", 261, {0}))
                         .add(global(46, "g", 262, {0}))
                         .add(global(47, "h", 263, {0})));
       },
       R"--(ok
unit u
tag k = enum k {x=0, y=1}
typedef signed long = int4
typedef T = typedef(signed long)
variable a: tag(enum k) global 0x0
variable b: range(int4, -1, 5) global 0x0
variable c: set(typedef(signed long)) global 0x0
variable d: complex4 global 0x0
variable e: int2 global 0x0
variable f: typedef(T) global 0x0
variable g: volatile(typedef(signed long)) global 0x0
variable h: void global 0x0
)--"},
      {"bit field g in a structure",
       [] {
         // Code g holds signedness, width and base type: 0, 3, 6 is an unsigned field of three
         // bits based on a four-byte integer. For a member of such a type the offset is already in
         // bits, so 4 prints as @4/3. For an ordinary member it is in bytes and is multiplied by
         // eight.
         return unit(records()
                         .nn(32, "")
                         .ty(256, 32, 'g')
                         .nums({0, 3, 6})
                         .nn(33, "s")
                         .ty(257, 33, 'S')
                         .num(4)
                         .id("a")
                         .nums({6, 0})
                         .id("b")
                         .nums({256, 4})
                         .add(global(34, "v", 257, {0})));
       },
       R"--(ok
unit u
typedef signed long = int4
tag s = struct s #1 size 4 {a: typedef(signed long) @0/0; b: uint4 @4/3}
variable v: tag(struct s #1) global 0x0
)--"},
      {"structure G",
       [] {
         // Members of a G structure have a third number, the width in bits. Reading it as S does
         // would take the 3 for the start of the next record.
         return unit(records()
                         .nn(32, "g")
                         .ty(256, 32, 'G')
                         .num(4)
                         .id("a")
                         .nums({6, 0, 3})
                         .add(global(33, "v", 256, {0})));
       },
       R"--(ok
unit u
typedef signed long = int4
tag g = struct g #1 size 4 {a: typedef(signed long) @0/3}
variable v: tag(struct g #1) global 0x0
)--"},
      {"unsupported qualifier",
       [] {
         // The message points to the type index at 0x9, whose first byte is 0x82, and not to the
         // qualifier number 3.
         return unit(records().nn(32, "").ty(256, 32, 'n').nums({3, 6}));
       },
       R"--(failed
FILE: 0x9: unsupported qualifer (0x82)
)--"},
      {"Pascal file name",
       [] { return unit(records().nn(32, "").ty(256, 32, 'f')); },
       R"--(failed
FILE: 0xe: Pascal file name not supported (0x66)
)--"},
      {"builtins 14 and 38",
       [] {
         // Builtin 14 is made from char and int, so both typedefs must enter the store before it.
         // An index of 32 plus n is a pointer to builtin n: 38 is a pointer to type 6 and gets no
         // typedef of its own.
         return unit(records()
                         .add(global(32, "s", 14, {0}))
                         .add(global(33, "p", 38, {4})));
       },
       R"--(ok
unit u
typedef char = int1
typedef int = int4
typedef QUOTED STRING = string(typedef(char), typedef(int), 0, -1)
variable s: typedef(QUOTED STRING) global 0x0
typedef signed long = int4
variable p: ptr(typedef(signed long)) global 0x4
)--"},
      {"builtin 25", [] { return unit(global(32, "x", 25, {0})); },
       R"--(failed
FILE: 0xc: BCD float type not supported (0x19)
)--"},
      {"builtin 26", [] { return unit(global(32, "x", 26, {0})); },
       R"--(failed
FILE: 0xc: unknown builtin type (0x1a)
)--"},
      {"builtin 58", [] { return unit(global(32, "x", 58, {0})); },
       R"--(failed
FILE: 0xc: unknown builtin type (0x3a)
)--"},
      {"static inside and outside functions",
       [] {
         // Attribute 3 is the same in both places. The reader must know whether a function is open
         // to choose between static and local_static.
         return unit(records().nn(32, "s").atn(32, 6, 3).asn(32, 0x100).add(
             function(6, records().nn(33, "l").atn(33, 6, 3).asn(33, 0x104))));
       },
       R"--(ok
unit u
typedef signed long = int4
variable s: typedef(signed long) static 0x100
function f global: typedef(signed long)
  block 0x10
    variable l: typedef(signed long) local_static 0x104
  end_block 0x20
end_function
)--"},
      {"register and locals",
       [] {
         // Attribute 2 is followed by one number and attribute 10 by two, of which the first is
         // the register. The offset of a local is printed unsigned, so 0xFFFFFFF8 shows as
         // 4294967288.
         return unit(function(6, records()
                                     .nn(32, "r")
                                     .atn(32, 6, 2)
                                     .num(5)
                                     .nn(33, "q")
                                     .atn(33, 6, 10)
                                     .nums({7, 1})
                                     .nn(34, "o")
                                     .atn(34, 6, 1)
                                     .num(0xFFFFFFF8)));
       },
       R"--(ok
unit u
typedef signed long = int4
function f global: typedef(signed long)
  block 0x10
    variable r: typedef(signed long) register 5
    variable q: typedef(signed long) register 7
    variable o: typedef(signed long) local 4294967288
  end_block 0x20
end_function
)--"},
      {"unnamed index with attribute 62",
       [] {
         // A misc record may use an index that no NN record has named, so the check for an
         // undefined variable has to let attribute 62 through. The next case shows that 8 is still
         // refused.
         return unit(records().atn(40, 0, 62).nums({1, 0}));
       },
       R"--(ok
unit u
)--"},
      {"unnamed index with another attribute",
       [] { return unit(records().atn(40, 6, 8).asn(40, 0)); },
       R"--(failed
FILE: 0x7: undefined variable in ATN (0x28)
)--"},
      {"unsupported ATN11 and ATN12",
       [] {
         // Both attributes are reported and the read goes on, so the two numbers that follow ATN12
         // must be consumed as well. Variable y proves that the reader is back at a record
         // boundary.
         return unit(records()
                         .nn(32, "x")
                         .atn(32, 6, 11)
                         .atn(32, 6, 12)
                         .nums({1, 2})
                         .add(global(33, "y", 6, {0})));
       },
       R"--(ok
FILE: 0xd: unsupported ATN11 (0xb)
FILE: 0x12: unsupported ATN12 (0xc)
unit u
typedef signed long = int4
variable y: typedef(signed long) global 0x0
)--"},
      {"attributes 4 9 16 19",
       [] {
         // These attributes differ in what follows: nothing after 4, one number after 9, three
         // numbers, a string and an assignment after 16, two numbers and an assignment after 19.
         // Only the last one makes a variable. The typedef is printed although x is dropped,
         // because the type index is looked up first.
         return unit(records()
                         .nn(32, "x")
                         .atn(32, 6, 4)
                         .atn(32, 6, 9)
                         .num(3)
                         .atn(32, 6, 16)
                         .nums({1, 2, 3})
                         .id("q")
                         .asn(32, 0)
                         .nn(33, "c")
                         .atn(33, 0, 19)
                         .nums({0, 1})
                         .asn(33, 0x30));
       },
       R"--(ok
unit u
typedef signed long = int4
variable c: void global 0x30
)--"},
      {"unknown ATN type",
       [] { return unit(records().nn(32, "x").atn(32, 6, 99)); },
       R"--(failed
FILE: 0xd: unknown ATN type (0x63)
)--"},
      {"misc records skipped",
       [] {
         // The second number after attribute 63 is the count of records to skip, here one ASN and
         // one ATN65. Too few or too many would break the reading of y.
         return unit(records()
                         .nn(32, "")
                         .atn(32, 0, 63)
                         .nums({1, 2})
                         .asn(32, 7)
                         .atn65(32, "text")
                         .add(global(33, "y", 6, {0})));
       },
       R"--(ok
unit u
typedef signed long = int4
variable y: typedef(signed long) global 0x0
)--"},
      {"bad misc record",
       [] {
         // The count is 2, and the second record starts with 0xF2, which is neither an ASN nor an
         // ATN. The reader has to check each record it skips instead of stepping over bytes.
         return unit(
             records().nn(32, "").atn(32, 0, 63).nums({1, 2}).asn(32, 7).raw(
                 {0xF2}));
       },
       R"--(failed
FILE: 0x13: bad misc record (0xf2)
)--"},
      {"string in C++ misc",
       [] {
         return unit(records().nn(32, "").atn(32, 0, 62).nums({80, 2}).id("s"));
       },
       R"--(failed
FILE: 0xc: unexpected string in C++ misc (0x3e)
)--"},
      {"unrecognized C++ misc",
       [] { return unit(records().misc(32, 1).asn(32, 'Q')); },
       R"--(failed
FILE: 0xf: unrecognized C++ misc record (0xe2)
)--"},
      {"C++ class from a structure",
       [] {
         // The description changes the structure that was read before into a class. The number
         // after 'd' is the visibility, 1 for private and 2 for protected. The size and the member
         // types and offsets come from the structure, so it must precede the description.
         return unit(records()
                         .nn(32, "c")
                         .ty(256, 32, 'S')
                         .num(8)
                         .id("a")
                         .nums({6, 0})
                         .id("b")
                         .nums({38, 4})
                         .add(class_c(11))
                         .asn(33, 'd')
                         .asn(33, 1)
                         .atn65(33, "a")
                         .atn65(33, "a")
                         .asn(33, 'd')
                         .asn(33, 2)
                         .atn65(33, "b")
                         .atn65(33, "b")
                         .add(global(34, "v", 256, {0})));
       },
       R"--(ok
unit u
typedef signed long = int4
tag c = class c #1 size 8 {a: typedef(signed long) @0/0 private; b: ptr(typedef(signed long)) @32/0 protected}
variable v: tag(class c #1) global 0x0
)--"},
      {"C++ bases, static member, overhead and other misc records",
       [] {
         records r;
         // The base b must be a known tag before c names it, and so must the static member's
         // variable _c_s before its record is read.
         r.nn(40, "b").ty(257, 40, 'S').nums({4}).id("y").nums({6, 0});
         r.nn(32, "c").ty(256, 32, 'S').nums({8}).id("a").nums({6, 0});
         // This member stands for the base object inside c. Its byte offset 4 becomes the base's
         // position, 32 in bits, and it is not printed as a member.
         r.id("_b$b").nums({257, 4});
         r.nn(41, "_c_s").atn(41, 6, 8).asn(41, 0x40);
         // The count is 3 for the head, 5 for each base, 4 for the static member, and 3 and 4 for
         // the two 'o' entries: 24. The flag 8 entry ends after its name, while the flag 4 entry
         // takes one more number. For a base, 1 is private and 2 virtual, and the virtual one has
         // no member in c, so its position is 0. For a data member 4 adds static to the
         // visibility, so 4 + 2 is a protected static. Member a has no 'd' entry and is therefore
         // not printed.
         r.add(class_c(24))
             .asn(33, 'b')
             .asn(33, 1)
             .atn65(33, "b")
             .asn(33, 0)
             .atn65(33, "_b$b")
             .asn(33, 'b')
             .asn(33, 2)
             .atn65(33, "b")
             .asn(33, 0)
             .atn65(33, "_vb$b")
             .asn(33, 'd')
             .asn(33, 4 + 2)
             .atn65(33, "s")
             .atn65(33, "_c_s")
             .asn(33, 'o')
             .asn(33, 8)
             .atn65(33, "x")
             .asn(33, 'o')
             .asn(33, 4)
             .atn65(33, "x")
             .asn(33, 0);
         // Misc records of kinds M and z outside a class are accepted and leave nothing in the
         // store. Their counts must still match, or the variable v after them would be misread.
         r.misc(34, 2).asn(34, 'M').asn(34, 1);
         r.misc(35, 5)
             .asn(35, 'z')
             .atn65(35, "")
             .atn65(35, "")
             .atn65(35, "")
             .asn(35, 0);
         return unit(r.add(global(42, "v", 256, {0})));
       },
       R"--(ok
unit u
typedef signed long = int4
tag b = struct b #1 size 4 {y: typedef(signed long) @0/0}
tag c = class c #2 size 8 {static s: typedef(signed long) = _c_s protected; base private @32: tag(struct b #1); base virtual public @0: tag(struct b #1)}
variable _c_s: typedef(signed long) global 0x40
variable v: tag(class c #2) global 0x0
)--"},
      {"C++ data member not in the structure",
       [] {
         // A nonstatic data member is looked up by name among the structure's fields, and z is not
         // there. The offset 0x23 is the start of the 'o' record, so errors inside a class
         // description point to its head and not to the member.
         return unit(records()
                         .add(struct_c())
                         .add(class_c(7))
                         .asn(33, 'd')
                         .asn(33, 0)
                         .atn65(33, "z")
                         .atn65(33, "z"));
       },
       R"--(failed
FILE: 0x23: C++ data member not found in container (0xe2)
)--"},
      {"C++ static virtual method",
       [] {
         // The number 4 marks the method as static, which can't be combined with the virtual kind
         // 'v'. A 'v' entry has one number more than an 'm' entry, so six records follow the head
         // and the count is 9.
         return unit(records()
                         .add(struct_c())
                         .add(class_c(9))
                         .asn(33, 'v')
                         .asn(33, 4)
                         .atn65(33, "m")
                         .atn65(33, "_m")
                         .asn(33, 1)
                         .asn(33, 0));
       },
       R"--(failed
FILE: 0x23: C++ static virtual method (0xe2)
)--"},
      {"C++ methods and vtable",
       [] {
         // The method finds its signature through its second name: _m is the name of function type
         // 257, whose one parameter points to the class itself. The number 0x20 makes it const,
         // with public visibility. The 'z' entry with an empty class name and 1 is printed as a
         // vptr of the class's own.
         return unit(records()
                         .add(struct_c())
                         .nn(35, "_m")
                         .ty(257, 35, 'x')
                         .nums({0x40, 0, 0, 6, 1, 256 + 2, 0})
                         .nn(36, "")
                         .ty(258, 36, 'P')
                         .num(256)
                         .add(class_c(13))
                         .asn(33, 'm')
                         .asn(33, 0x20)
                         .atn65(33, "m")
                         .atn65(33, "_m")
                         .asn(33, 0)
                         .asn(33, 'z')
                         .atn65(33, "")
                         .asn(33, 1)
                         .atn65(33, "")
                         .asn(33, 0));
       },
       R"--(ok
unit u
typedef signed long = int4
tag c = class c #1 size 4 vptr own {method m {_m: method(tag(class c #1); typedef(signed long); ptr(tag(class c #1))) public const}}
)--"},
      {"unknown C++ visibility",
       [] {
         // The visibility values end at 2, so 3 is an error although the member a exists.
         return unit(records()
                         .add(struct_c())
                         .add(class_c(7))
                         .asn(33, 'd')
                         .asn(33, 3)
                         .atn65(33, "a")
                         .atn65(33, "a"));
       },
       R"--(failed
FILE: 0x23: unknown C++ visibility (0xe2)
)--"},
      {"undefined C++ object",
       [] {
         return unit(records().misc(33, 3).asn(33, 'T').asn(33, 'o').atn65(
             33, "nothing"));
       },
       R"--(failed
FILE: 0x13: undefined C++ object (0xe2)
)--"},
      {"C++ reference to a global",
       [] {
         // The data has no reference types, so g is first recorded as a pointer, builtin 38. The
         // later R record with 0 finds the global by name and turns the pointer into a reference.
         return unit(records()
                         .add(global(32, "g", 38, {0}))
                         .misc(33, 3)
                         .asn(33, 'R')
                         .asn(33, 0)
                         .atn65(33, "g"));
       },
       R"--(ok
unit u
typedef signed long = int4
variable g: ref(typedef(signed long)) global 0x0
)--"},
      {"C++ reference not found",
       [] {
         // The global g exists but has type 6, and only a pointer can become a reference. The
         // message is the same as for an unknown name.
         return unit(records()
                         .add(global(32, "g", 6, {0}))
                         .misc(33, 3)
                         .asn(33, 'R')
                         .asn(33, 0)
                         .atn65(33, "g"));
       },
       R"--(failed
FILE: 0x20: C++ reference not found (0xe2)
)--"},
      {"C++ reference parameter",
       [] {
         // Here R is followed by 2 and must stand inside the function block, where p is known. The
         // 'B' entry for default values is accepted there and leaves no trace in the print.
         return unit(records()
                         .nn(32, "f")
                         .ty(256, 32, 'x')
                         .nums({0x40, 0, 0, 1, 1, 38, 0})
                         .raw({0xF8, 4})
                         .num(0)
                         .id("f")
                         .nums({0, 256, 0x10})
                         .nn(33, "p")
                         .atn(33, 38, 1)
                         .num(8)
                         .misc(34, 3)
                         .asn(34, 'R')
                         .asn(34, 2)
                         .atn65(34, "p")
                         .misc(35, 4)
                         .asn(35, 'B')
                         .atn65(35, "f")
                         .asn(35, 0)
                         .asn(35, 1)
                         .be()
                         .num(0x1f));
       },
       R"--(ok
unit u
typedef void = void
typedef signed long = int4
function f global: typedef(void)
  block 0x10
    variable p: ref(typedef(signed long)) local 8
  end_block 0x20
end_function
)--"},
      {"C++ defaults outside a function",
       [] {
         // The same 'B' entry as in the case before, now with no function open. The offset 0x13 is
         // that of the record holding the function name.
         return unit(
             records().misc(35, 4).asn(35, 'B').atn65(35, "f").asn(35, 0).asn(
                 35, 1));
       },
       R"--(failed
FILE: 0x13: C++ default values not in a function (0xf1)
)--"},
      {"missing required ASN",
       [] { return unit(records().misc(35, 4).atn65(35, "f")); },
       R"--(failed
FILE: 0xf: missing required ASN (0xf1)
)--"},
      {"bad ATN65 record",
       [] {
         // After 'M' and 0 the reader goes on to an ATN record and requires attribute 65. This one
         // has 66, and the message points to its first byte at 0x17.
         return unit(
             records().misc(35, 2).asn(35, 'M').asn(35, 0).atn(35, 0, 66).id(
                 "x"));
       },
       R"--(failed
FILE: 0x17: bad ATN65 record (0xf1)
)--"},
  };
  return cases;
}

TEST(IeeeReadForms, HandwrittenRecords) {
  ieee_test::output_object out({{".text", 0x1000, 0x100, ieee_test::CODE},
                                {".data", 0x2000, 0x100, ieee_test::DATA}});
  // An assertion and not an expectation, because the loop below uses the pointer.
  ASSERT_NE(out.get(), nullptr);
  int index = 1;
  // Section operators in the input refer to these numbers, so .text becomes 1 and .data 2. This
  // must be done before the first case is read. The one object then serves as the input for the
  // whole table.
  for (asection *s = out.get()->sections; s != nullptr; s = s->next)
    s->target_index = index++;
  for (const form_case &c : form_cases()) {
    // Names the failing case in the test output. A mismatch does not stop the loop, so one run
    // reports all differing cases.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(out.get(), c.make().bytes), c.expected);
  }
}

TEST(IeeeReadForms, RegisterNumbersByArchitecture) {
  // On the m68k, 16 is the first number checked here that changes: 15 stays as it is and 16
  // becomes 18. The i386 keeps 16.
  EXPECT_EQ(ieee_reader_register_number(bfd_arch_m68k, 16), 18u);
  EXPECT_EQ(ieee_reader_register_number(bfd_arch_m68k, 15), 15u);
  EXPECT_EQ(ieee_reader_register_number(bfd_arch_i386, 16), 16u);
  // The reader undoes what the writer does.
  for (unsigned long r : {0ul, 7ul, 18ul, 30ul})
    EXPECT_EQ(ieee_reader_register_number(
                  bfd_arch_m68k, ieee_register_number(bfd_arch_m68k, r)),
              r);
}

}  // namespace
