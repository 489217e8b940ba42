// The IEEE-695 reader on malformed records: the writer's output cut at
// every byte and with every byte replaced, and handwritten records with
// absurd indexes, counts and cycles.  Each read either succeeds without a
// message or fails with a message the reader defines; none crashes, hangs
// or grows without bound (the sanitizer build checks every read).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ieee_read_support.h"
#include "ieee_test_output.h"

using ieee_read_test::records;

namespace {

// Feeds damaged record streams to the reader and checks how each read ends. Two tests take a
// stored file through corpus_file, cut or alter it, and pass every variant to check_read, which
// accepts any failure whose last line is a known message. The other two assemble streams with the
// records builder and compare the messages exactly. Every read leaves a store behind, so each is
// followed by debug_free_all before the next one starts. A corpus file that cannot be opened gives
// an empty vector, which is why the callers assert that it is not empty before looping.
std::vector<unsigned char> corpus_file(const std::string &name) {
  std::ifstream in(
      std::string(TEST_SOURCE_DIR) + "/kestrix/fuzz/ieee_corpus/" + name,
      std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
}

// The messages that end a failed read.
const char *const failure_messages[] = {
    "unexpected end of debugging information",
    "invalid number",
    "invalid string length",
    "expression stack overflow",
    "expression stack underflow",
    "unknown section",
    "expression stack mismatch",
    "unknown builtin type",
    "BCD float type not supported",
    "unexpected number",
    "unexpected record type",
    "blocks left on stack at end",
    "stack overflow",
    "unknown BB type",
    "stack underflow",
    "illegal variable index",
    "illegal type index",
    "unknown TY code",
    "undefined variable in TY",
    "undefined variable in ATN",
    "Pascal file name not supported",
    "unsupported qualifer",
    "unknown ATN type",
    "unexpected string in C++ misc",
    "bad misc record",
    "unrecognized C++ misc record",
    "undefined C++ object",
    "unsupported C++ object type",
    "C++ base class not defined",
    "C++ object has no fields",
    "C++ base class not found in container",
    "C++ data member not found in container",
    "unknown C++ visibility",
    "bad C++ field bit pos or size",
    "bad type for C++ method function",
    "no type information for C++ method function",
    "C++ static virtual method",
    "unrecognized C++ object overhead description",
    "undefined C++ vtable",
    "unrecognized C++ object description",
    "C++ default values not in a function",
    "unrecognized C++ default type",
    "reference parameter is not a pointer",
    "unrecognized C++ reference type",
    "C++ reference in class with no fields",
    "C++ reference not found",
    "C++ reference is not pointer",
    "missing required ASN",
    "missing required ATN65",
    "bad ATN65 record",
};

// Whether the last message line is one of the reader's failures (or one of
// the builder's, which name the operation that failed).
bool ends_with_failure(const std::string &messages) {
  if (messages.empty() || messages.back() != '\n') return false;
  // Starts before the closing newline, so it finds the end of the previous line. In "a\nb: x\n"
  // the search starts at index 5 and finds index 1, leaving "b: x\n" as the last line.
  size_t start = messages.rfind('\n', messages.size() - 2);
  std::string last =
      messages.substr(start == std::string::npos ? 0 : start + 1);
  if (last.rfind("debug_", 0) == 0) return true;
  // The leading colon and space tie the match to the start of a message after the file name or
  // offset. Text after the message, such as the byte value in parentheses, is allowed.
  for (const char *m : failure_messages)
    if (last.find(std::string(": ") + m) != std::string::npos) return true;
  return false;
}

// Reads BYTES, checks the outcome and frees the store again.
void check_read(bfd *input, const std::vector<unsigned char> &bytes, bool *ok) {
  ieee_read_test::read_result r = ieee_read_test::read_bytes(input, bytes);
  if (r.ok)
    EXPECT_EQ(r.messages.find("unexpected"), std::string::npos) << r.messages;
  else
    EXPECT_TRUE(ends_with_failure(r.messages)) << r.messages;
  *ok = r.ok;
  // Called for successful and failed reads alike; the loops below make at least one read per input
  // byte, and their stores would otherwise pile up.
  debug_free_all();
}

class IeeeReadBadInput : public testing::Test {
 protected:
  // The fixture is built anew for each test, so all reads within one test share this object with
  // its single code section.
  ieee_test::output_object out{{{".text", 0x1000, 0x100, ieee_test::CODE}}};
};

TEST_F(IeeeReadBadInput, TruncatedAtEveryByte) {
  for (const char *name : {"writer-types.c.32", "writer-classes.cc.32"}) {
    SCOPED_TRACE(name);
    std::vector<unsigned char> bytes = corpus_file(name);
    ASSERT_FALSE(bytes.empty());
    int failed = 0;
    // Runs from the empty input to the complete file. The last round is the control: the uncut
    // stream must read, or the failures before it would prove nothing.
    for (size_t n = 0; n <= bytes.size(); n++) {
      SCOPED_TRACE(n);
      bool ok;
      check_read(out.get(),
                 std::vector<unsigned char>(bytes.begin(), bytes.begin() + n),
                 &ok);
      if (n == bytes.size()) {
        EXPECT_TRUE(ok);
      }
      // Adds 1 per failed read. For a file of 1000 bytes there are 1001 reads, and more than 900
      // of them must fail.
      failed += !ok;
    }
    // Only the cuts between top-level blocks read successfully.
    EXPECT_GT(failed, (int)bytes.size() * 9 / 10);
  }
}

TEST_F(IeeeReadBadInput, EveryByteReplaced) {
  std::vector<unsigned char> bytes = corpus_file("writer-types.c.32");
  ASSERT_FALSE(bytes.empty());
  for (size_t i = 0; i < bytes.size(); i++) {
    // The values hit different parts of the encoding: 0x00 and 0x7F are the ends of the
    // single-byte range, 0x84 starts a four-byte number, 0x89 is just past the valid number leads,
    // 0xDE starts a long name, and 0xE2, 0xF1 and 0xF9 start records.
    for (unsigned char b : {0x00, 0x7F, 0x84, 0x89, 0xDE, 0xE2, 0xF1, 0xF9}) {
      // A fresh copy each time, so no more than one byte differs from the stored file.
      std::vector<unsigned char> changed = bytes;
      changed[i] = b;
      // Not tested here, because a changed byte inside a name or a value can leave a readable
      // stream. The check on the messages happens in check_read.
      bool ok;
      check_read(out.get(), changed, &ok);
    }
  }
}

// One handwritten stream with the complete message text its read must produce.
struct bad_case {
  const char *name;
  records bytes;
  const char *messages;  // with the file name as FILE
};

TEST_F(IeeeReadBadInput, AbsurdIndexesCountsAndCycles) {
  // Opens a block that the cases put in front of their own records, so their offsets start after
  // its five bytes. In the huge type index case the name record takes bytes 5 to 7, the type
  // record starts at 8 and its index at 9, hence 0x9 in the message. The value in parentheses is
  // the byte at that offset, here 0x84, the lead of a four-byte number.
  records unit;
  unit.bb(1, "u");
  const std::vector<bad_case> cases = {
      {"huge name index", records().nn(0xFFFFFFFF, "x"),
       "FILE: 0x1: illegal variable index (0x84)\n"},
      {"huge type index",
       records().add(unit).nn(32, "").ty(0xFFFFFF00, 32, 'V'),
       "FILE: 0x9: illegal type index (0x84)\n"},
      {"huge type index in an ATN",
       records().add(unit).nn(32, "x").atn(32, 0x7FFFFFFF, 8),
       "FILE: 0xc: illegal type index (0x84)\n"},
      {"huge argument count",
       records()
           .add(unit)
           .nn(32, "")
           .ty(256, 32, 'x')
           .nums({0x41, 0, 0, 6, 0xFFFFFFF0, 6, 6}),
       "FILE: unexpected end of debugging information\n"},
      {"huge misc count",
       records()
           .add(unit)
           .nn(32, "")
           .atn(32, 0, 63)
           .nums({1, 0xFFFFFFFF})
           .asn(32, 1),
       "FILE: unexpected end of debugging information\n"},
      {"huge class count",
       records()
           .add(unit)
           .nn(32, "c")
           .ty(256, 32, 'S')
           .num(4)
           .id("a")
           .nums({6, 0})
           .misc(33, 0xFFFFFFFF)
           .asn(33, 'T')
           .asn(33, 'o')
           .atn65(33, "c"),
       "FILE: 0x32: missing required ASN (end of data)\n"},
      {"huge default count",
       records()
           .add(unit)
           .raw({0xF8, 4})
           .num(0)
           .id("f")
           .nums({0, 256, 0})
           .misc(34, 3)
           .asn(34, 'B')
           .atn65(34, "f")
           .asn(34, 0xFFFFFFFF),
       "FILE: 0x2c: missing required ASN (end of data)\n"},
      {"huge section number",
       records()
           .add(unit)
           .nn(32, "x")
           .atn(32, 6, 8)
           .raw({0xE2, 0xCE, 32, 0xD2})
           .num(0xFFFFFFFF),
       "FILE: 0x11: unknown section (0xd2)\n"},
      {"number longer than eight bytes", records().raw({0xF0, 0x89, 1}),
       "FILE: 0x1: invalid number (0x89)\n"},
      {"length past the end", records().raw({0xF0, 32, 0xDF, 0xFF, 0xFF, 'a'}),
       "FILE: unexpected end of debugging information\n"},
  };
  for (const bad_case &c : cases) {
    SCOPED_TRACE(c.name);
    ieee_read_test::read_result r =
        ieee_read_test::read_bytes(out.get(), c.bytes.bytes);
    EXPECT_FALSE(r.ok);
    // The whole text is compared, so a changed offset, or an extra line before the failure, also
    // breaks the case. The huge counts must end in a message about the end of the data, which
    // shows that reading stopped there.
    EXPECT_EQ(r.messages, c.messages);
    debug_free_all();
  }
}

TEST_F(IeeeReadBadInput, CyclesThroughTypeReferencesRead) {
  // A type naming itself, two pointers to each other and a structure
  // holding a pointer to itself: read without a hang; the store keeps the
  // cycles and its queries stop on them.
  records r;
  // Type 256 refers to itself, 257 and 258 point to each other, and 259 has a field of type 260,
  // which points back to 259. Type 257 names 258 before it is defined, so the reader must accept
  // forward references. The variables a and b then use 256 and 257, so the cyclic types are also
  // looked up from outside.
  r.bb(1, "u")
      .nn(32, "self")
      .ty(256, 32, 'T')
      .num(256)
      .nn(33, "")
      .ty(257, 33, 'P')
      .num(258)
      .nn(34, "")
      .ty(258, 34, 'P')
      .num(257)
      .nn(35, "n")
      .ty(259, 35, 'S')
      .num(4)
      .id("next")
      .nums({260, 0})
      .nn(36, "")
      .ty(260, 36, 'P')
      .num(259)
      .nn(37, "a")
      .atn(37, 256, 8)
      .asn(37, 0)
      .nn(38, "b")
      .atn(38, 257, 8)
      .asn(38, 0)
      .be();
  ieee_read_test::read_result got =
      ieee_read_test::read_bytes(out.get(), r.bytes);
  EXPECT_TRUE(got.ok) << got.messages;
  EXPECT_EQ(got.messages, "");
  // The cycles are still in the store at this point, so freeing has to finish on them as well.
  debug_free_all();
}

}  // namespace
