// The stabs reader on handwritten stabs: every stab type it acts on, the
// symbol descriptors, and the corners of the type grammar that no compiler
// here emits.

#include "debuginfo/stabs.h"

#include <gtest/gtest.h>

#include <string>

#include "kestrix/debuginfo/stabs_script.h"

namespace {

// Stabs go in as text and come out as a success flag, a printed store and the captured error
// stream, and the tests compare these with literals. A row of this table pairs a script with all
// three results. stabs_script::run starts a new store and reader state per call and frees the
// store's data at the end, so type numbers defined in one row mean nothing in the next and rows
// can be reordered or removed freely.
struct script_case {
  // Only labels a failure; it takes no part in the comparison, but without it a mismatch would not
  // show which row it came from.
  const char *what;      // what the case shows
  // False when a stab is refused or the finish fails. Reading stops at the first refused stab and
  // the finish is then skipped, so in the rows marked false the refused stab has to be the last
  // line; a stab added after it would never be read.
  bool ok;               // reading succeeds
  // Raw text, split at newlines into type, description, value and string. The numbers are parsed
  // with base 0, so 0x100 is hexadecimal and a leading 0 means octal. Exactly one space after the
  // value is dropped and the rest is kept: "LSYM 0 0  :t5=" with two spaces gives a symbol named
  // by a single space, while one space gives an empty name. Without a leading SO line, run puts an
  // N_SO for "t.c" in front.
  const char *script;    // the stabs
  // Printed even when reading failed, so it holds what was recorded before the refused stab: the
  // constants row keeps k1 to k3 although k4 is bad. Struct sizes are in bytes, but a field shows
  // bit position and bit size, so next:1,0,64 in an 8-byte struct prints as @0/64.
  const char *text;      // the printed store
  // Compared exactly, and it may be filled when ok is true, because warnings do not stop the
  // reader. "Bad stab: " is followed by the string from where the failing part of the parser
  // began, not from the start of the stab: the enumeration e3:T3=ea:1b:2,; is reported as a:1b:2,;
  // without its name and the letter e.
  const char *messages;  // the standard error stream
};

// Several rows differ only in the N_OPT string, which decides where locals go. After
// yrc2_compiled, locals seen before an LBRAC wait and are printed inside the block it opens; after
// xlc_compiled they go straight to the block already open. Block and line values count from the
// function's start: with FUN at 0x100, SLINE value 4 prints as 0x104, RBRAC 0x20 as 0x120, and the
// closing empty FUN with 0x40 ends the function at 0x140.
TEST(StabsReader, ScriptsGiveTheirStores) {
  // Many rows check how a size follows from range bounds. -128 to 127 gives int1 and 0 to 65535
  // gives uint2. With a lower bound of 0, a negative upper bound such as -2 is a byte count and
  // gives uint2, but 0 to -1 gives eight bytes, signed only under the name long long int. Bounds 8
  // and 0 give float8, or complex8 when the type ranges over itself. 1 to 10 matches no integer
  // size and stays a range. A size attribute is in bits and wins: @s8;-16; gives bool1, while
  // plain -16 is bool4.
  const script_case cases[] = {
      {"self type is void; self-subrange 0..127; range of another type 0..-1 by name", true,
       R"--(LSYM 0 0 void:t1=1
LSYM 0 0 char:t2=r2;0;127;
LSYM 0 0 long long int:t3=r2;0;-1;
LSYM 0 0 long long unsigned int:t4=r2;0;-1;
LSYM 0 0 other:t5=r2;0;-1;
)--",
       R"--(unit t.c
typedef void = void
typedef char = int1
typedef long long int = int8
typedef long long unsigned int = uint8
typedef other = uint8
)--",
       R"--()--"},
      {"complex and float from bounds 8 and 0", true,
       R"--(LSYM 0 0 cplx:t1=r1;8;0;
LSYM 0 0 flt:t2=r1;8;0;
)--",
       R"--(unit t.c
typedef cplx = complex8
typedef flt = float8
)--",
       R"--()--"},
      {"integer ranges", true,
       R"--(LSYM 0 0 a:t1=r1;-128;127;
LSYM 0 0 b:t2=r2;-32768;32767;
LSYM 0 0 c:t3=r3;-2147483648;2147483647;
LSYM 0 0 d:t4=r4;-9223372036854775808;9223372036854775807;
LSYM 0 0 e:t5=r5;0;255;
LSYM 0 0 f:t6=r6;0;65535;
LSYM 0 0 g:t7=r7;0;4294967295;
LSYM 0 0 h:t8=r8;0;-2;
LSYM 0 0 i:t9=r9;-4;0;
LSYM 0 0 j:t10=r1;-8;0;
LSYM 0 0 k:t11=r1;1;10;
LSYM 0 0 l:t12=r1;0x10;020;
)--",
       R"--(unit t.c
typedef a = int1
typedef b = int2
typedef c = int4
typedef d = int8
typedef e = uint1
typedef f = uint2
typedef g = uint4
typedef h = uint2
typedef i = uint4
typedef j = uint8
typedef k = range(typedef(a), 1, 10)
typedef l = range(typedef(a), 16, 16)
)--",
       R"--()--"},
      {"octal eight-byte bounds", true,
       R"--(LSYM 0 0 s8:t1=r1;01000000000000000000000;0777777777777777777777;
LSYM 0 0 u8:t2=r2;0;01777777777777777777777;
)--",
       R"--(unit t.c
typedef s8 = int8
typedef u8 = uint8
)--",
       R"--()--"},
      {"overflowing bounds", true,
       R"--(LSYM 0 0 big:t1=r2;0;0x1ffffffffffffffff;
)--",
       R"--(unit t.c
typedef big = range(?, 0, 0)
)--",
       R"--(Warning: numeric overflow: 2;0;0x1ffffffffffffffff;
)--"},
      {"forward reference to a type number", true,
       R"--(LSYM 0 0 p:t1=*2
LSYM 0 0 two:t2=r2;-128;127;
LSYM 0 0 q:t3=*2
)--",
       R"--(unit t.c
typedef p = ptr(int1)
typedef two = int1
typedef q = ptr(typedef(two))
)--",
       R"--()--"},
      {"pending tag filled later", true,
       R"--(GSYM 0 0 v:G1=*2=xsnode:
LSYM 0 0 node:T3=s8next:1,0,64;;
)--",
       R"--(unit t.c
variable v: ptr(tag(struct node #1)) global 0x0
tag node = struct node #1 size 8 {next: ptr(tag(struct node #1)) @0/64}
)--",
       R"--()--"},
      {"pending tag never defined", true,
       R"--(GSYM 0 0 w:G1=*2=xsghost:
GSYM 0 0 x:G3=*4=xughostu:
GSYM 0 0 y:G5=*6=xeghoste:
)--",
       R"--(unit t.c
variable w: ptr(tag(struct ghost)) global 0x0
variable x: ptr(tag(union ghostu)) global 0x0
variable y: ptr(tag(enum ghoste)) global 0x0
tag ghoste = enum ghoste
tag ghostu = union ghostu size 0 {}
tag ghost = struct ghost size 0 {}
)--",
       R"--()--"},
      {"constants", false,
       R"--(LSYM 0 0 int:t6=r6;-2147483648;2147483647;
LSYM 0 0 k1:c=i-42
LSYM 0 0 k2:c=r2.5
LSYM 0 0 k3:c=e6,3
LSYM 0 0 k4:c=x
)--",
       R"--(unit t.c
typedef int = int4
int_constant k1 = 18446744073709551574
float_constant k2 = 2.5
typed_constant k3: typedef(int) = 3
)--",
       R"--(Bad stab: k4:c=x
)--"},
      {"compiler marker: locals wait for their block, in their order; an "
       "empty function stab gives the function's size", true,
       R"--(OPT 0 0 yrc2_compiled.
FUN 0 0x100 main:F-1
LSYM 0 -4 first:-1
LSYM 0 -8 second:-1
LBRAC 0 0 
SLINE 3 4 
RBRAC 0 0x20 
FUN 0 0x40 
SO 0 0x180 
)--",
       R"--(unit t.c
typedef int = int4
function main global: typedef(int)
  block 0x100
    block 0x100
      variable first: typedef(int) local -4
      variable second: typedef(int) local -8
      line t.c:3 0x104
    end_block 0x120
  end_block 0x140
end_function
)--",
       R"--()--"},
      {"gcc's marker: a function's locals go to its body block", true,
       R"--(OPT 0 0 gcc2_compiled.
FUN 0 0x100 main:F-1
STSYM 0 0x2000 calls:V-1
LSYM 0 -4 sum:-1
LBRAC 0 0 
LSYM 0 -8 inner:-1
LBRAC 0 0x10 
RBRAC 0 0x18 
RBRAC 0 0x20 
STSYM 0 0x2000 calls:V-1
SO 0 0x140 
)--",
       R"--(unit t.c
typedef int = int4
function main global: typedef(int)
  block 0x100
    variable calls: typedef(int) local_static 0x2000
    block 0x100
      variable calls: typedef(int) local_static 0x2000
      variable sum: typedef(int) local -4
      block 0x110
        variable inner: typedef(int) local -8
      end_block 0x118
    end_block 0x120
  end_block 0x140
end_function
)--",
       R"--()--"},
      {"after another compiler's N_OPT, locals go to the open block at once", true,
       R"--(OPT 0 0 xlc_compiled.
FUN 0 0x100 main:F-1
LSYM 0 -4 first:-1
LSYM 0 -8 second:-1
LBRAC 0 0 
LSYM 0 -12 third:-1
RBRAC 0 0x20 
SO 0 0x140 
)--",
       R"--(unit t.c
typedef int = int4
function main global: typedef(int)
  block 0x100
    variable first: typedef(int) local -4
    variable second: typedef(int) local -8
    block 0x100
      variable third: typedef(int) local -12
    end_block 0x120
  end_block 0x140
end_function
)--",
       R"--()--"},
      {"other N_OPT: blocks with description 1 are ignored", true,
       R"--(OPT 0 0 other
FUN 0 0x100 main:F-1
LBRAC 1 0 
LSYM 0 -4 first:-1
RBRAC 1 0x20 
SO 0 0x140 
)--",
       R"--(unit t.c
typedef int = int4
function main global: typedef(int)
  block 0x100
    variable first: typedef(int) local -4
  end_block 0x140
end_function
)--",
       R"--()--"},
      {"field with zero position and size is ignored", true,
       R"--(LSYM 0 0 z:T1=s0e:-1,0,0;f:-1,0,32;;
)--",
       R"--(unit t.c
typedef int = int4
tag z = struct z #1 size 0 {e: typedef(int) @0/0 ignore; f: typedef(int) @0/32}
)--",
       R"--()--"},
      {"builtins are named once", true,
       R"--(GSYM 0 0 a:G-1
GSYM 0 0 b:G-1
GSYM 0 0 c:G-32
)--",
       R"--(unit t.c
typedef int = int4
variable a: typedef(int) global 0x0
variable b: typedef(int) global 0x0
typedef unsigned long long = uint8
variable c: typedef(unsigned long long) global 0x0
)--",
       R"--()--"},
      {"include files add type files", true,
       R"--(LSYM 0 0 int:t(0,1)=r(0,1);-2147483648;2147483647;
BINCL 0 0 inc.h
LSYM 0 0 inct:t(1,1)=*(0,1)
EXCL 0 0 other.h
LSYM 0 0 exct:t(2,1)=(1,1)
EINCL 0 0 
SOL 0 0 t2.c
LSYM 0 0 back:t(0,2)=(2,1)
)--",
       R"--(unit t.c
typedef int = int4
source inc.h
typedef inct = ptr(typedef(int))
typedef exct = typedef(inct)
source t2.c
typedef back = typedef(exct)
)--",
       R"--()--"},
      {"N_SO directory and file name, and a second unit", true,
       R"--(SO 0 0 /dir/
SO 0 0 t.c
LSYM 0 0 one:t1=r1;0;255;
SO 0 0 
SO 0 0x10 u.c
LSYM 0 0 two:t1=r1;0;65535;
)--",
       R"--(unit /dir/t.c
typedef one = uint1
unit u.c
typedef two = uint2
)--",
       R"--()--"},
      {"Sun builtins and floats", true,
       R"--(LSYM 0 0 sb:t1=bs4;0;32;
LSYM 0 0 ub:t2=buc1;0;8;
LSYM 0 0 vb:t3=bs0;0;0;
LSYM 0 0 cf:t4=R3;8;
LSYM 0 0 rf:t5=R1;4;
)--",
       R"--(unit t.c
typedef sb = int4
typedef ub = uint1
typedef vb = void
typedef cf = complex8
typedef rf = float4
)--",
       R"--()--"},
      {"enumerations", false,
       R"--(LSYM 0 0 color:T1=ered:0,green:1,blue:-1,;
LSYM 0 0 e2:T2=e-prefix:a:0x10,b:010,;
LSYM 0 0 e3:T3=ea:1b:2,;
)--",
       R"--(unit t.c
tag color = enum color {red=0, green=1, blue=-1}
tag e2 = enum e2 {a=16, b=8}
)--",
       R"--(Bad stab: a:1b:2,;
)--"},
      {"arrays", false,
       R"--(LSYM 0 0 int:t1=r1;-2147483648;2147483647;
LSYM 0 0 arr:t2=ar1;0;9;1
LSYM 0 0 arr0:t3=ar0;0;3;1
LSYM 0 0 arrp:t4=ar(0,0);1;2;1
LSYM 0 0 adj:t5=ar1;0;T5;1
LSYM 0 0 str:t6=@S;ar1;0;7;1
LSYM 0 0 bad:t7=a1
)--",
       R"--(unit t.c
typedef int = int4
typedef arr = array(typedef(int), typedef(int), 0, 9)
typedef arr0 = array(typedef(int), typedef(int), 0, 3)
typedef arrp = array(typedef(int), typedef(int), 1, 2)
typedef adj = array(typedef(int), typedef(int), 0, -1)
typedef str = string(typedef(int), typedef(int), 0, 7)
)--",
       R"--(Bad stab: a1
)--"},
      {"pointers, functions, const, volatile, references, sets, offsets", true,
       R"--(LSYM 0 0 int:t1=r1;-2147483648;2147483647;
LSYM 0 0 fp:t2=*3=f1
LSYM 0 0 cv:t4=k5=B1
LSYM 0 0 rf:t6=&1
LSYM 0 0 st:t7=S1
LSYM 0 0 bst:t8=@S;S1
LSYM 0 0 cls:T9=s4x:1,0,32;;
LSYM 0 0 off:t10=@9,1
LSYM 0 0 sz:t11=@s64;1
LSYM 0 0 unk:t12=@x;@s16;k1
)--",
       R"--(unit t.c
typedef int = int4
typedef fp = ptr(func(typedef(int); ?))
typedef cv = const(volatile(typedef(int)))
typedef rf = ref(typedef(int))
typedef st = set(typedef(int))
typedef bst = bitstring(typedef(int))
tag cls = struct cls #1 size 4 {x: typedef(int) @0/32}
typedef off = offset(tag(struct cls #1), typedef(int))
typedef sz = typedef(int)
typedef unk = const(typedef(int))
)--",
       R"--()--"},
      {"method types", false,
       R"--(LSYM 0 0 int:t1=r1;-2147483648;2147483647;
LSYM 0 0 void:t2=2
LSYM 0 0 C:T3=s4x:1,0,32;;
LSYM 0 0 m1:t4=##1;
LSYM 0 0 m2:t5=#3,1,1,2;
LSYM 0 0 m3:t6=#3,1,1;
LSYM 0 0 m4:t7=#3,1;
LSYM 0 0 m5:t8=#3,1x
)--",
       R"--(unit t.c
typedef int = int4
typedef void = void
tag C = struct C #1 size 4 {x: typedef(int) @0/32}
typedef m1 = method(-; typedef(int); ?)
typedef m2 = method(tag(struct C #1); typedef(int); typedef(int))
typedef m3 = method(tag(struct C #1); typedef(int); typedef(int), ...)
typedef m4 = method(tag(struct C #1); typedef(int); ...)
)--",
       R"--(Bad stab: 3,1x
)--"},
      {"parameters and variables of every kind", true,
       R"--(LSYM 0 0 int:t1=r1;-2147483648;2147483647;
FUN 0 0x100 f:f1
PSYM 0 8 a:p1
PSYM 0 12 fp:pF1
RSYM 0 3 r:R1
RSYM 0 4 pr:P1
PSYM 0 16 v:v1
RSYM 0 5 ra:a1
RSYM 0 6 reg:r1
STSYM 0 0x200 st:S1
STSYM 0 0x300 lst:V1
FUN 0 0x200 proto:P1;1;1
SO 0 0x400 
)--",
       R"--(unit t.c
typedef int = int4
function f static: typedef(int)
  param a: typedef(int) stack 8
  param fp: ptr(func(typedef(int); ?)) stack 12
  param r: typedef(int) reg 3
  param pr: typedef(int) reg 4
  param v: typedef(int) reference 16
  param ra: typedef(int) ref_reg 5
  block 0x100
    variable reg: typedef(int) register 6
    variable lst: typedef(int) local_static 0x300
  end_block 0x400
end_function
variable st: typedef(int) static 0x200
)--",
       R"--()--"},
      {"encoded names", true,
       R"--(LSYM 0 0 $t:t1=r1;0;255;
LSYM 0 0 $e:t2=r2;0;255;
LSYM 0 0 $_x:t3=r3;0;255;
LSYM 0 0 $q:t4=r4;0;255;
LSYM 0 0  :t5=r5;0;255;
LSYM 0 0 :t6=r6;0;255;
LSYM 0 0 noname
)--",
       R"--(unit t.c
typedef this = uint1
typedef eh_throw = uint1
typedef $_x = uint1
typedef $q = uint1
)--",
       R"--(Warning: unknown C++ encoded name: $q:t4=r4;0;255;
)--"},
      {"qualified name and its end", false,
       R"--(LSYM 0 0 A::b:t1=r1;0;255;
LSYM 0 0 A::b
)--",
       R"--(unit t.c
typedef A::b = uint1
)--",
       R"--(Bad stab: A::b
)--"},
      {"warnings", true,
       R"--(LSYM 0 0 x:t1=xqname:
LSYM 0 0 y:t2=r-19;0;1;
LSYM 0 0 z:T3=s4a:/91,0,32;;
)--",
       R"--(unit t.c
typedef x = tag(struct name)
typedef y = range(int4, 0, 1)
tag z = struct z #1 size 4 {a: typedef(x) @0/32}
tag name = struct name size 0 {}
)--",
       R"--(Warning: unrecognized cross reference type: qname:
Warning: missing index type: -19;0;1;
Warning: unknown visibility character for field: a:/91,0,32;;
)--"},
      {"old C++ class: vptr abbreviation, base classes, stub methods, operators", true,
       R"--(LSYM 0 0 int:t1=r1;-2147483648;2147483647;
LSYM 0 0 void:t2=2
LSYM 0 0 Base:T3=s8$vf3:4=*5=*1,0;x:1,32,32;get::6=##1;:__3Base;2A.;~%3;
LSYM 0 0 Der:T7=s12!2,020,3;1160,3;$vb3:4,64;y:/11,64,32;get::6:i;2B*1;3;;f::8=##2;:v;0A?;op.+::9=##1;:RC3Der;1C.;;~%3;
)--",
       R"--(unit t.c
typedef int = int4
typedef void = void
tag Base = class Base #1 size 8 vptr own {_vptr$: ptr(ptr(typedef(int))) @0/0 private; x: typedef(int) @32/32; method get {__3Base: method(tag(class Base #1); typedef(int); ...) public}}
tag Der = class Der #2 size 12 vptr(tag(class Base #1)) {_vb$Base: ptr(ptr(typedef(int))) @64/0 private; y: typedef(int) @64/32 protected; base public @0: tag(class Base #1); base virtual protected @60: tag(class Base #1); method get {get__C3Deri: method(tag(class Der #2); typedef(int); typedef(int)) public const voffset 1 context(tag(class Base #1))}; method f {static f__3Derv: method(tag(class Der #2); typedef(void); typedef(void)) private}; method op.+ {op.pl__V3DerRC3Der: method(tag(class Der #2); typedef(int); volatile(tag(class Der #2)), ref(const(tag(class Der #2)))) protected volatile}}
)--",
       R"--()--"},
      {"member function variants: context, look-ahead, static, qualifiers", true,
       R"--(LSYM 0 0 int:t1=r1;-2147483648;2147483647;
LSYM 0 0 void:t2=2
LSYM 0 0 K:T3=s4x:1,0,32;f::4=#3,1,2;:f1;2A*5;4:f2;1D*6;3;;g::5=#3,2,2;:g1;0B?5:g2;2C.;;~%3;
)--",
       R"--(unit t.c
typedef int = int4
typedef void = void
tag K = class K #1 size 4 vptr own {x: typedef(int) @0/32; method f {f1: method(tag(class K #1); typedef(int); ) public voffset 5; f2: method(tag(class K #1); typedef(int); ) protected const volatile voffset 6 context(tag(class K #1))}; method g {static g1: method(tag(class K #1); typedef(void); ) private const; g2: method(tag(class K #1); typedef(void); ) public volatile}}
)--",
       R"--()--"},
      {"op$ names and a constructor stub", true,
       R"--(LSYM 0 0 int:t1=r1;-2147483648;2147483647;
LSYM 0 0 O:T2=s4x:1,0,32;op$::=.3=##1;:RC1O;2A.;O::4=##2;:i;2A.;;
)--",
       R"--(unit t.c
typedef int = int4
tag O = class O #1 size 4 {x: typedef(int) @0/32; method = {=__1ORC1O: method(tag(class O #1); typedef(int); ref(const(tag(class O #1)))) public}; method O {__1Oi: method(tag(class O #1); tag(class O #1); typedef(int)) public}}
)--",
       R"--()--"},
      {"old C++ warnings", true,
       R"--(LSYM 0 0 int:t1=r1;-2147483648;2147483647;
LSYM 0 0 W:T2=s8!1,9930,1;$vq1:1,0;$vb1:1,32;$vb4=*1:1,0;f::3=#2,1,1;:f;23:f2;2A.;;
)--",
       R"--(unit t.c
typedef int = int4
tag W = class W #1 size 8 {INVALID_CPLUSPLUS_ABBREV: typedef(int) @0/0 private; _vb$int: typedef(int) @32/0 private; _vb$FOO: typedef(int) @0/0 private; base public @30: typedef(int); method f {f: method(tag(class W #1); typedef(int); typedef(int), ...) public; f2: method(tag(class W #1); typedef(int); typedef(int), ...) public}}
)--",
       R"--(Warning: unknown virtual character for baseclass: !1,9930,1;$vq1:1,0;$vb1:1,32;$vb4=*1:1,0;f::3=#2,1,1;:f;23:f2;2A.;;
Warning: unknown visibility character for baseclass: !1,9930,1;$vq1:1,0;$vb1:1,32;$vb4=*1:1,0;f::3=#2,1,1;:f;23:f2;2A.;;
Warning: unrecognized C++ abbreviation: $vq1:1,0;$vb1:1,32;$vb4=*1:1,0;f::3=#2,1,1;:f;23:f2;2A.;;
Warning: unnamed $vb type: $vb4=*1:1,0;f::3=#2,1,1;:f;23:f2;2A.;;
Warning: const/volatile indicator missing: 3=#2,1,1;:f;23:f2;2A.;;
Warning: member function type missing: 3=#2,1,1;:f;23:f2;2A.;;
)--"},
      {"unnamed struct with a stub method", true,
       R"--(LSYM 0 0 int:t1=r1;-2147483648;2147483647;
GSYM 0 0 s:G2=s4f::3=##1;:i;2A.;;
)--",
       R"--(unit t.c
typedef int = int4
variable s: class #1 size 4 {method f {f__i: method(tag(class #1); typedef(int); typedef(int)) public}} global 0x0
)--",
       R"--()--"},
      {"no mangling for an operator", false,
       R"--(LSYM 0 0 int:t1=r1;-2147483648;2147483647;
LSYM 0 0 M:T2=s4op.<=>::3=##1;:i;2A.;;
)--",
       R"--(unit t.c
typedef int = int4
)--",
       R"--(No mangling for "op.<=>"
)--"},
      {"vptr from a base class", true,
       R"--(LSYM 0 0 int:t1=r1;-2147483648;2147483647;
LSYM 0 0 B:T2=s8$vf2:3=*1,0;;~%2;
LSYM 0 0 D:T4=s8!1,020,2;;~%2;;
)--",
       R"--(unit t.c
typedef int = int4
tag B = class B #1 size 8 vptr own {_vptr$: ptr(typedef(int)) @0/0 private}
tag D = class D #2 size 8 vptr(tag(class B #1)) {base public @0: tag(class B #1)}
)--",
       R"--()--"},
      // What gcc and g++ 12 write.
      {"g++'s bool: a builtin number closed by \";\" after a size attribute", true,
       R"--(LSYM 0 0 int:t(0,1)=r(0,1);-2147483648;2147483647;
FUN 0 0x100 _Z7IsPrimei:F(0,2)=@s8;-16;
PSYM 0 -20 n:p(0,1)
FUN 0 0x30 
)--",
       R"--(unit t.c
typedef int = int4
typedef boolean = bool4
function _Z7IsPrimei global: bool1
  param n: typedef(int) stack -20
  block 0x100
  end_block 0x130
end_function
)--",
       R"--()--"},
      {"a bool member and a static member function with a _Z name", true,
       R"--(LSYM 0 0 int:t(0,1)=r(0,1);-2147483648;2147483647;
LSYM 0 0 S:Tt(0,3)=s8n:(0,1),0,32;failed:(0,2)=@s8;-16;,32,8;g::(0,12)=f(0,1):_ZN1S1gEi;2A?;;
LSYM 0 0 bool:t(0,2)
)--",
       R"--(unit t.c
typedef int = int4
typedef boolean = bool4
tag S = class S #1 size 8 {n: typedef(int) @0/32; failed: bool1 @32/8; method g {static _ZN1S1gEi: method(tag(class S #1); typedef(int); typedef(int)) public}}
typedef S = tag(class S #1)
typedef bool = bool1
)--",
       R"--()--"},
      {"a cross reference whose number a typedef later defines (gcc's __va_list_tag)", true,
       R"--(LSYM 0 0 int:t(0,1)=r(0,1);-2147483648;2147483647;
GSYM 0 0 ap:G(0,2)=ar(0,3)=r(0,3);0;-1;;0;0;(0,4)=xs__va_list_tag:
LSYM 0 0 __va_list_tag:t(0,4)=s4n:(0,1),0,32;;
)--",
       R"--(unit t.c
typedef int = int4
variable ap: array(struct #1 size 4 {n: typedef(int) @0/32}, uint8, 0, 0) global 0x0
typedef __va_list_tag = tag(struct #1)
)--",
       R"--()--"},
      {"a class only declared: its tag and a typedef of the cross reference", true,
       R"--(GSYM 0 0 fp:G(0,1)=*(0,2)=xsFwd:
LSYM 0 0 Fwd:Tt(0,2)
)--",
       R"--(unit t.c
variable fp: ptr(tag(other Fwd)) global 0x0
tag Fwd = tag(other Fwd)
typedef Fwd = tag(other Fwd)
)--",
       R"--()--"},
      {"an enumeration's size attribute, and an enumeration referred to ahead", true,
       R"--(LSYM 0 0 vis:t(0,1)=@s8;eA:0,B:1,;
LSYM 0 0 S:Tt(0,2)=s8c:(0,3)=xecolor:,0,3;v:(0,1),8,8;;
LSYM 0 0 color:t(0,3)=ered:0,green:1,;
)--",
       R"--(unit t.c
typedef vis = enum size 1 {A=0, B=1}
tag S = struct S #1 size 8 {c: enum {red=0, green=1} @0/3; v: typedef(vis) @8/8}
typedef S = tag(struct S #1)
typedef color = enum {red=0, green=1}
)--",
       R"--()--"},
      {"integer sizes from their bounds: 128 bits in octal, 0..4294967295, 0..-1", true,
       R"--(LSYM 0 0 __int128:t(0,1)=@s128;r(0,1);02000000000000000000000000000000000000000000;01777777777777777777777777777777777777777777;
LSYM 0 0 __int128 unsigned:t(0,2)=@s128;r(0,2);0;03777777777777777777777777777777777777777777;
LSYM 0 0 unsigned int:t(0,3)=r(0,3);0;4294967295;
LSYM 0 0 long unsigned int:t(0,4)=r(0,4);0;-1;
)--",
       R"--(unit t.c
typedef __int128 = int16
typedef __int128 unsigned = uint16
typedef unsigned int = uint4
typedef long unsigned int = uint8
)--",
       R"--()--"},
  };
  // Only EXPECT checks are used in the body, so one wrong row does not hide the results of the
  // rows after it.
  for (const script_case &c : cases) {
    // The trace lives until the end of this iteration and is attached to the failures of the three
    // checks below.
    SCOPED_TRACE(c.what);
    // No symbol table is passed, so a global keeps the value written in its stab. The scripts give
    // 0 there, which is why the globals in the expected stores end in 0x0.
    stabs_script::result r = stabs_script::run(c.script);
    // Checked apart from the messages because neither implies the other: the overflowing bounds
    // row prints a warning and still succeeds.
    EXPECT_EQ(r.ok, c.ok);
    // One comparison of the whole text, so order and line ends count too. This fixes, for example,
    // that tags which were referred to but never defined come after the variables and in reverse
    // order of their first mention: ghost, ghostu and ghoste are printed as ghoste, ghostu, ghost.
    EXPECT_EQ(r.text, c.text);
    // A row with an empty literal therefore also demands silence: a new warning from the reader
    // breaks it even when the store is unchanged.
    EXPECT_EQ(r.messages, c.messages);
  }
}

// One bad stab each: the reader's message, and failure.
TEST(StabsReader, BadStabsFailWithTheirMessage) {
  // There is no success flag here because each row must fail, and no store text because what was
  // recorded before the failure is not compared. A row that should succeed with a warning belongs
  // in the table of the test above.
  const struct {
    // A final newline is not needed, since getline also returns an unterminated last line. Where a
    // row has two stabs, the first must be accepted so that the second is the one refused: FUN
    // opens main, and the RBRAC after it then has no LBRAC to close.
    const char *script;    // the stabs after the unit's N_SO
    // Can be empty, because some stabs are refused silently, such as the builtin type -19 used for
    // a variable. When the string was used up before the error was found, nothing follows the
    // prefix, as in "Bad stab: \n" for x:t1=. Type numbers have two kinds of refusal: 2000000 is
    // read and then found out of range, while 99999999999 is already refused as a number and gives
    // the general message.
    const char *messages;  // what is printed
  } cases[] = {
      {"LSYM 0 0 bad:t1=r1;1;10;", "Bad stab: 1;1;10;\n"},
      {"FUN 0 0x100 main:F-1\nRBRAC 0 0x20 ", "Too many N_RBRACs\n"},
      {"LBRAC 0 0x20 ", "N_LBRAC not within function\n"},
      {"LSYM 0 0 x:t(3,1)=-1", "Type file number 3 out of range\n"},
      {"LSYM 0 0 x:t(0,-5)=-1", "Type index number -5 out of range\n"},
      {"LSYM 0 0 x:t(0,2000000)=-1", "Type index number 2000000 out of range\n"},
      {"LSYM 0 0 x:t(0,99999999999)=-1", "Bad stab: (0,99999999999)=-1\n"},
      {"GSYM 0 0 s:G-19", ""},
      {"GSYM 0 0 s:G-35", "Unrecognized XCOFF type -35\n"},
      {"LSYM 0 0 lab:C-1", "debug_record_label not implemented\n"},
      {"BCOMM 0 0 blk", "debug_start_common_block: not implemented\n"},
      {"ECOMM 0 0 blk", "debug_end_common_block: not implemented\n"},
      {"LSYM 0 0 x:-1", "debug_record_variable: no current block\n"},
      {"LSYM 0 0 x:t1=", "Bad stab: \n"},
      {"LSYM 0 0 x:Q1", "Bad stab: x:Q1\n"},
      {"LSYM 0 0 x:", "Bad stab: x:\n"},
      {"LSYM 0 0 x:t1=r1;0", "Bad stab: 1;0\n"},
      {"LSYM 0 0 x:t1=r1;0;5", "Bad stab: 1;0;5\n"},
      {"LSYM 0 0 x:t(1", "Bad stab: (1\n"},
      {"LSYM 0 0 x:t(0,1", "Bad stab: (0,1\n"},
      {"LSYM 0 0 x:t(0 1)", "Bad stab: (0 1)\n"},
      {"LSYM 0 0 x:t-", "Bad stab: -\n"},
      {"LSYM 0 0 x:t1=ar1;0", "Bad stab: 1;0\n"},
      {"LSYM 0 0 x:t1=ar-1;0;", "Bad stab: -1;0;\n"},
      {"LSYM 0 0 x:t1=ax", "Bad stab: ax\n"},
      {"LSYM 0 0 x:t1=s4a", "Bad stab: a\n"},
      {"LSYM 0 0 x:t1=s4a:-1,0", "Bad stab: a:-1,0\n"},
      {"LSYM 0 0 x:t1=s4a:-1,0,32", "Bad stab: a:-1,0,32\n"},
      {"LSYM 0 0 x:t1=s4a:-1:phys", "Bad stab: a:-1:phys\n"},
      {"LSYM 0 0 x:t1=s4a:-1;", "Bad stab: a:-1;\n"},
      {"LSYM 0 0 x:t1=s4!1,020,-1", ""},
      {"LSYM 0 0 x:t1=s4!1,020-1;", "Bad stab: !1,020-1;\n"},
      {"LSYM 0 0 x:t1=s4!x", "Bad stab: !x\n"},
      {"LSYM 0 0 x:t1=s4$x", "Bad stab: $x\n"},
      {"LSYM 0 0 x:t1=s4$v", "Bad stab: $v\n"},
      {"LSYM 0 0 x:t1=s4$vf-1;", "Bad stab: $vf-1;\n"},
      {"LSYM 0 0 x:t1=s4$vf-1:-1;", "Bad stab: $vf-1:-1;\n"},
      {"LSYM 0 0 x:t1=s4$vf-1:-1,0,", "Bad stab: $vf-1:-1,0,\n"},
      {"LSYM 0 0 x:t1=s4f::-1", "Bad stab: -1\n"},
      {"LSYM 0 0 x:t1=s4f::-1:a", "Bad stab: -1:a\n"},
      {"LSYM 0 0 x:t1=s4f::-1:a;2A*1", "Bad stab: -1:a;2A*1\n"},
      {"LSYM 0 0 x:t1=s4f::-1:a;2A*1;-1", "Bad stab: -1:a;2A*1;-1\n"},
      {"LSYM 0 0 x:t1=s4op$::f", "Bad stab: op$::f\n"},
      {"LSYM 0 0 x:t1=s4;~%-1", "Bad stab: ;~%-1\n"},
      {"LSYM 0 0 x:t1=eab", "Bad stab: ab\n"},
      {"LSYM 0 0 x:t1=e-abc", "Bad stab: -abc\n"},
      {"LSYM 0 0 x:t1=ea:1", "Bad stab: a:1\n"},
      {"LSYM 0 0 x:t1=bx", "Bad stab: x\n"},
      {"LSYM 0 0 x:t1=bs4", "Bad stab: s4\n"},
      {"LSYM 0 0 x:t1=bs4;0", "Bad stab: s4;0\n"},
      {"LSYM 0 0 x:t1=R1", "Bad stab: 1\n"},
      {"LSYM 0 0 x:t1=R1;4", "Bad stab: 1;4\n"},
      {"LSYM 0 0 x:t1=@s", "Bad stab: @s\n"},
      {"LSYM 0 0 x:t1=@2", "Bad stab: @2\n"},
      {"LSYM 0 0 x:t1=@-1,", "Bad stab: \n"},
      {"LSYM 0 0 x:t1=xsabc", "Bad stab: sabc\n"},
      {"LSYM 0 0 x:t1=x", "Warning: unrecognized cross reference type: \nBad stab: \n"},
      {"LSYM 0 0 x:t1=#-1", "Bad stab: -1\n"},
      {"LSYM 0 0 x:t1=##-1", "Bad stab: #-1\n"},
      {"LSYM 0 0 x:t1=#-1,-1,-1x", "Bad stab: -1,-1,-1x\n"},
      {"LSYM 0 0 x:t1=%", "Bad stab: %\n"},
      {"LSYM 0 0 x:c", "Bad stab: x:c\n"},
      {"LSYM 0 0 x:c=e-1;3", "Bad stab: x:c=e-1;3\n"},
      {"GSYM 0 0 x:Gs4f::2=##-1;:i;2A.;;", "Bad stab: 2=##-1;:i;2A.;;\n"},
  };
  // As in the test above, a failed check does not end the loop, so one run shows all the rows
  // whose message changed.
  for (const auto &c : cases) {
    // The script itself serves as the label, since these rows have no description.
    SCOPED_TRACE(c.script);
    stabs_script::result r = stabs_script::run(c.script);
    // Needed beside the message check: the rows with an empty message would otherwise also pass
    // when the reader accepted the stab.
    EXPECT_FALSE(r.ok);
    // An exact match, so a row also fixes how many messages a bad stab causes. The lone x
    // descriptor gives a warning first and then the bad stab line, in that order.
    EXPECT_EQ(r.messages, c.messages);
  }
}

// Deep nesting and huge type numbers are refused without exhausting the
// stack or memory.
TEST(StabsReader, HostileNestingIsBounded) {
  // A pointer to a pointer and so on, 200000 levels deep, where a reader that calls itself for the
  // target type would go one level down per star. The innermost type, -1, is a builtin that other
  // scripts here use successfully, so the depth is the only reason left for a refusal.
  std::string deep = "LSYM 0 0 x:t1=" + std::string(200000, '*') + "-1\n";
  stabs_script::result r = stabs_script::run(deep);
  // Reaching this line at all is part of the test, since running out of stack would have ended the
  // process inside run.
  EXPECT_FALSE(r.ok);
  // rfind with position 0 can only match at the start, so this asks whether the message begins
  // with the prefix. The rest is left out because the message repeats the unread stars, and their
  // number depends on the depth at which the reader gives up; raising or lowering that limit does
  // not break the check.
  EXPECT_EQ(r.messages.rfind("Bad stab: ****", 0), 0u);

  // Collects one script, so that all the definitions go into the same reader state and its type
  // table has to hold them together.
  std::string numbers;
  // Defines 2000 types with numbers from 1000000 down to 998001, so the very first stab already
  // asks for the highest index and everything below 998001 stays unused. These numbers are meant
  // to be accepted; the refused side of the range is covered by the row with 2000000 in the table
  // of bad stabs.
  for (int i = 0; i < 2000; ++i)
    numbers += "LSYM 0 0 t" + std::to_string(i) + ":t(0," +
               std::to_string(1000000 - i) + ")=-1\n";
  // Replaces the result of the nesting run, whose checks are finished by now; that run's store was
  // already freed, so nothing of it reaches this one.
  r = stabs_script::run(numbers);
  // The messages are added to the failure output because the script is too long to show, and they
  // name the number that was refused.
  EXPECT_TRUE(r.ok) << r.messages;
}

// A global variable takes its address from the symbol of its name.
TEST(StabsReader, GlobalAddressFromSymbolTable) {
  // The section and symbols are plain zeroed objects that belong to no open object file; only the
  // fields set below carry information. They are locals, which is enough because run has finished
  // with them when it returns.
  asection section{};
  // A symbol's value counts from its section, so a base other than zero shows whether the reader
  // adds it.
  section.vma = 0x1000;
  // Two symbols with different values, so that the result tells which one was picked: matching gv
  // gives 0x1020, while simply taking the first entry would give 0x1010.
  asymbol other{}, named{};
  other.name = "other";
  other.section = &section;
  other.value = 0x10;
  named.name = "gv";
  named.section = &section;
  named.value = 0x20;
  // The wanted symbol comes second, so the search has to go past a name that does not match. The
  // array has no null at its end; its length is passed to run as the count and must be changed
  // along with it.
  asymbol *symbols[] = {&other, &named};
  // Both stabs carry the value 0x99, which differs from either symbol's address. If it shows up
  // for gv, the symbol was not used; nosym has no entry in the table and has to keep it.
  stabs_script::result r = stabs_script::run(
      "GSYM 0 0x99 gv:G-1\nGSYM 0 0x99 nosym:G-1\n", symbols, 2);
  EXPECT_TRUE(r.ok);
  // gv prints 0x1000 + 0x20 = 0x1020 and nosym its own 0x99, so a name that is not found is no
  // error. The typedef line comes from the first use of builtin -1 and is not repeated for the
  // second variable.
  EXPECT_EQ(r.text,
            "unit t.c\n"
            "typedef int = int4\n"
            "variable gv: typedef(int) global 0x1020\n"
            "variable nosym: typedef(int) global 0x99\n");
}

}  // namespace
