// The IEEE-695 writer's encoding primitives and byte chains.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debuginfo/wrieee.h"
#include "debuginfo/wrieee_internal.h"

namespace {

using bytes = std::vector<unsigned char>;

// Follows next from head and takes only the first count bytes of each block, so comparisons don't
// depend on where blocks end. A chain with a null head gives an empty vector.
bytes chain_bytes(const byte_chain &chain) {
  bytes out;
  for (const byte_block *b = chain.head; b != nullptr; b = b->next)
    out.insert(out.end(), b->data, b->data + b->count);
  return out;
}

struct number_case {
  bfd_vma value;
  bytes expected;
};

TEST(WrieeeEncoding, Numbers) {
  // Values up to 127 are a single byte. Larger ones get 0x80 plus the number of value bytes, then
  // those bytes, highest first and without leading zeros: 0x123456 needs three, so it starts with
  // 0x83. The last row needs a 64-bit bfd_vma.
  const number_case cases[] = {
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0x81, 0x80}},
      {255, {0x81, 0xFF}},
      {256, {0x82, 0x01, 0x00}},
      {0x123456, {0x83, 0x12, 0x34, 0x56}},
      {0xFFFFFFFF, {0x84, 0xFF, 0xFF, 0xFF, 0xFF}},
      {(bfd_vma)0x100000000ull, {0x85, 0x01, 0x00, 0x00, 0x00, 0x00}},
      {~(bfd_vma)0, {0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const number_case &c : cases) {
    SCOPED_TRACE(c.value);
    ieee_write_state info;
    // Each case starts with its own empty chain, otherwise the bytes of earlier cases would be
    // compared too.
    byte_chain chain = {};
    ieee_change_buffer(&info, &chain);
    ASSERT_TRUE(ieee_write_number(&info, c.value));
    EXPECT_EQ(chain_bytes(chain), c.expected);
  }
}

TEST(WrieeeEncoding, SignedValuesUseTheir32BitPattern) {
  ieee_write_state info;
  byte_chain chain = {};
  ieee_change_buffer(&info, &chain);
  // -1 becomes 0xFFFFFFFF and gives the same five bytes as the positive 0xFFFFFFFF below, so the
  // sign can't be told from the output. 5 still takes the one-byte form.
  ASSERT_TRUE(ieee_write_signed(&info, -1));
  ASSERT_TRUE(ieee_write_signed(&info, INT32_MIN));
  ASSERT_TRUE(ieee_write_signed(&info, 5));
  ASSERT_TRUE(ieee_write_signed(&info, 0xFFFFFFFFll));
  EXPECT_EQ(chain_bytes(chain),
            (bytes{0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0x84, 0x80, 0x00, 0x00, 0x00,
                   0x05, 0x84, 0xFF, 0xFF, 0xFF, 0xFF}));

  // Values without a 32-bit pattern are refused, not cut.
  for (bfd_signed_vma v :
       {(bfd_signed_vma)INT32_MIN - 1, (bfd_signed_vma)1 << 32}) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ieee_write_signed(&info, v));
    // The message shows the value as 64-bit two's complement: INT32_MIN - 1 is -0x80000001, hence
    // 0xffffffff7fffffff.
    std::string expected = v < 0 ? "IEEE numeric overflow: 0xffffffff7fffffff\n"
                                 : "IEEE numeric overflow: 0x100000000\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
  }
  // The four accepted values took 5 + 5 + 1 + 5 bytes; the refused ones must add nothing.
  EXPECT_EQ(chain_bytes(chain).size(), 16u);
}

TEST(WrieeeEncoding, Names) {
  struct name_case {
    size_t length;
    // Only the length prefix; the loop appends the characters. Lengths up to 127 are one byte, up
    // to 255 are 0xDE and one byte, up to 65535 are 0xDF and two bytes, high byte first: 300 is
    // 0x012C.
    bytes head;
  };
  const name_case cases[] = {
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0xDE, 0x80}},
      {200, {0xDE, 0xC8}},
      {255, {0xDE, 0xFF}},
      {256, {0xDF, 0x01, 0x00}},
      {300, {0xDF, 0x01, 0x2C}},
      {65535, {0xDF, 0xFF, 0xFF}},
  };
  for (const name_case &c : cases) {
    SCOPED_TRACE(c.length);
    ieee_write_state info;
    byte_chain chain = {};
    ieee_change_buffer(&info, &chain);
    std::string name(c.length, 'a');
    // The writer gets just a pointer, so the length it encodes comes from the terminating null.
    ASSERT_TRUE(ieee_write_id(&info, name.c_str()));
    bytes expected = c.head;
    expected.insert(expected.end(), name.begin(), name.end());
    EXPECT_EQ(chain_bytes(chain), expected);
  }

  ieee_write_state info;
  byte_chain chain = {};
  ieee_change_buffer(&info, &chain);
  std::string name(65536, 'a');
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ieee_write_id(&info, name.c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "IEEE string length overflow: 65536\n");
  // A null head shows that the length is refused before even the prefix is written.
  EXPECT_EQ(chain.head, nullptr);
}

TEST(WrieeeEncoding, ValueAndMiscRecords) {
  ieee_write_state info;
  byte_chain chain = {};
  ieee_change_buffer(&info, &chain);
  // The three calls share one chain, so their records must follow each other in call order. All
  // numbers here are below 128 and take one byte each.
  ASSERT_TRUE(ieee_write_misc_header(&info, 40, 3));
  ASSERT_TRUE(ieee_write_asn(&info, 40, 'R'));
  ASSERT_TRUE(ieee_write_atn65(&info, 40, "v"));
  EXPECT_EQ(chain_bytes(chain),
            (bytes{0xF0, 40,   0x00,                       // NN 40 ""
                   0xF1, 0xCE, 40,   0,   62, 80, 3,       // ATN 40 0 62 80 3
                   0xE2, 0xCE, 40,   'R',                  // ASN 40 'R'
                   0xF1, 0xCE, 40,   0,   65, 1,  'v'}));  // ATN65 40 "v"
}

TEST(WrieeeEncoding, ChainsFillBlocksAndJoinByLinking) {
  ieee_write_state info;
  byte_chain first = {}, second = {};
  ieee_change_buffer(&info, &first);
  // Ten bytes more than one block holds, so the first block must fill completely before a second
  // is linked.
  for (unsigned i = 0; i < IEEE_BLOCK_DATA + 10; i++)
    ASSERT_TRUE(ieee_write_byte(&info, i & 0xff));
  ASSERT_NE(first.head, first.tail);
  EXPECT_EQ(first.head->count, IEEE_BLOCK_DATA);
  EXPECT_EQ(first.tail->count, 10u);

  ieee_change_buffer(&info, &second);
  ASSERT_TRUE(ieee_write_byte(&info, 0xAA));
  // Both pointers are saved before the join, which moves first.tail and clears second.
  byte_block *second_block = second.head;
  byte_block *old_tail = first.tail;
  ieee_append_chain(&first, &second);
  EXPECT_EQ(old_tail->next, second_block);  // linked, not copied
  EXPECT_EQ(first.tail, second_block);
  EXPECT_EQ(second.head, nullptr);

  // Writing goes on after the joined part, in a block of its own.
  ieee_change_buffer(&info, &first);
  ASSERT_TRUE(ieee_write_byte(&info, 0xBB));
  bytes all = chain_bytes(first);
  // The counted bytes, IEEE_BLOCK_DATA + 10 of them, are followed by one joined byte and one
  // written later. The three indexes below check each side of both seams.
  ASSERT_EQ(all.size(), IEEE_BLOCK_DATA + 12);
  EXPECT_EQ(all[IEEE_BLOCK_DATA + 9], (IEEE_BLOCK_DATA + 9) & 0xff);
  EXPECT_EQ(all[IEEE_BLOCK_DATA + 10], 0xAA);
  EXPECT_EQ(all[IEEE_BLOCK_DATA + 11], 0xBB);

  // Appending an empty chain changes nothing.
  byte_chain empty = {};
  ieee_append_chain(&first, &empty);
  EXPECT_EQ(chain_bytes(first).size(), IEEE_BLOCK_DATA + 12);
}

TEST(WrieeeEncoding, ModuleNames) {
  // The directory goes first, up to the last slash or backslash, then the last suffix only. A dot
  // in a directory name therefore doesn't count, as in "dir.d/noext".
  const std::pair<const char *, const char *> cases[] = {
      {"main.c", "main"},        {"/src/dir/prog.cc", "prog"}, {"a.b.c", "a.b"},
      {"C:\\src\\win.c", "win"}, {"dir.d/noext", "noext"},     {"", ""},
      {"lib/x.tar.gz", "x.tar"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ieee_module_name(c.first), c.second) << c.first;
}

TEST(WrieeeEncoding, RegisterNumbers) {
  EXPECT_EQ(ieee_register_number(bfd_arch_m68k, 17), 17u);
  // On m68k, 18 and 25 come out two lower while 17 is kept; i386 keeps 25 as it is.
  EXPECT_EQ(ieee_register_number(bfd_arch_m68k, 18), 16u);
  EXPECT_EQ(ieee_register_number(bfd_arch_m68k, 25), 23u);
  EXPECT_EQ(ieee_register_number(bfd_arch_i386, 25), 25u);
}

}  // namespace
