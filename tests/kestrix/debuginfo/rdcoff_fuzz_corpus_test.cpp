// Replays the COFF fuzz corpus (seeds and the inputs that once found
// faults) through the fuzz entry point, and then a fixed series of made-up
// tables, so that the sanitizer build checks every one of them.

#include <gtest/gtest.h>

#include "kestrix/fuzz/corpus_replay.h"

#include <string>
#include <vector>

#include "kestrix/fuzz/coff_fuzz.cpp"

namespace {

TEST(CoffFuzzCorpus, EveryInputReadsWithoutFault) { replay_corpus("coff_corpus"); }

// A pseudo-random series of fuzz inputs shaped like compiler output:
// files, aggregates with their members and .eos, functions with .bf,
// parameters, blocks and .ef, and global variables and typedefs, with
// tags referring to earlier or later aggregates; then a few bytes changed
// at random, so that the reader meets both sound tables and tables broken
// in one place.
class table_maker {
 public:
  explicit table_maker(uint32_t seed) : state_(seed) {}

  uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }

  std::vector<uint8_t> make() {
    data_.clear();
    number_ = 0;
    tags_.clear();
    add(0, 0, (uint8_t)(next() % 64), AUX | DBG);
    for (int groups = 1 + next() % 6; groups > 0; --groups) {
      switch (next() % 4) {
        case 0: aggregate(); break;
        case 1: function(); break;
        case 2: variables(); break;
        default: add(0, 0, (uint8_t)(next() % 128), AUX | DBG); break;
      }
    }
    for (int changes = next() % 3; changes > 0 && !data_.empty(); --changes)
      data_[next() % data_.size()] = (uint8_t)next();
    return data_;
  }

 private:
  // Flags of a record (see coff_fuzz.cpp).
  static constexpr uint8_t AUX = 1, TEXT = 2, DATA = 4, DBG = 6, LINES = 0x10;
  // Classes by their index in the fuzz entry's table.
  enum : uint8_t { EXT = 1, STAT = 2, AUTO = 3, REG = 4, ARG = 5, REGPARM = 6,
                   MOS = 7, MOU = 8, FIELD = 9, MOE = 10, STRTAG = 11,
                   UNTAG = 12, ENTAG = 13, TPDEF = 14, EOS = 15, BF = 16,
                   EF = 17, BB = 18, EB = 19 };

  long add(uint8_t cls, uint16_t type, uint8_t value, uint8_t flags,
           uint8_t tag = 0, uint8_t end = 0, uint8_t misc = 0) {
    long n = number_;
    uint8_t r[8] = {cls, (uint8_t)type, (uint8_t)(type >> 8), value, flags, tag, end, misc};
    data_.insert(data_.end(), r, r + 8);
    number_ += 1 + (flags & 1) + ((flags >> 3) & 1);
    return n;
  }

  // A type word: a basic type with up to two derivations.
  uint16_t type() {
    uint16_t t = (uint16_t)(next() % 16);
    for (uint32_t d = next() % 3, shift = 4; d > 0; --d, shift += 2)
      t |= (uint16_t)((1 + next() % 3) << shift);
    return t;
  }

  uint8_t some_tag() { return tags_.empty() ? 0 : (uint8_t)tags_[next() % tags_.size()]; }

  void aggregate() {
    static const uint8_t kinds[][3] = {{STRTAG, 8, MOS}, {UNTAG, 9, MOU}, {ENTAG, 10, MOE}};
    const uint8_t *k = kinds[next() % 3];
    uint8_t size = (uint8_t)(4 * (1 + next() % 4));
    size_t at = data_.size();
    long tag = add(k[0], k[1], 0, AUX | DBG, 0, 0, size);
    tags_.push_back(tag);
    for (int m = next() % 5; m > 0; --m) {
      bool self = next() % 3 == 0;
      uint8_t cls = k[2] == MOS && next() % 4 == 0 ? (uint8_t)FIELD : k[2];
      add(cls, self ? (uint16_t)(8 | 1 << 4) : type(), (uint8_t)(next() % 32),
          (uint8_t)(AUX * (next() % 2)), self ? (uint8_t)tag : some_tag(), 0,
          (uint8_t)next());
    }
    add(EOS, 0, size, AUX, (uint8_t)tag, 0, size);
    data_[at + 6] = (uint8_t)number_;  // the end index: past the .eos
  }

  void function() {
    uint16_t ret = (uint16_t)((next() % 16) | 2 << 4);
    add(next() % 2 ? EXT : STAT, ret, (uint8_t)(next() % 64), AUX | TEXT | LINES,
        0, (uint8_t)(next() % 200), (uint8_t)(8 + next() % 64));
    add(BF, 0, 0, AUX | TEXT, 0, 0, (uint8_t)(1 + next() % 50));
    for (int p = next() % 3; p > 0; --p)
      add(next() % 2 ? ARG : REGPARM, type(), (uint8_t)next(), AUX, some_tag(), 0, (uint8_t)next());
    bool block = next() % 2;
    if (block) add(BB, 0, (uint8_t)(next() % 16), AUX | TEXT);
    for (int l = next() % 3; l > 0; --l) {
      static const uint8_t locals[] = {AUTO, REG, STAT, TPDEF};
      add(locals[next() % 4], type(), (uint8_t)next(), AUX | (uint8_t)(next() % 2 ? DATA : 0),
          some_tag(), 0, (uint8_t)next());
    }
    if (block) add(EB, 0, (uint8_t)(16 + next() % 16), AUX | TEXT);
    add(EF, 0, (uint8_t)(32 + next() % 32), AUX | TEXT);
  }

  void variables() {
    for (int v = 1 + next() % 3; v > 0; --v) {
      static const uint8_t kinds[] = {EXT, STAT, TPDEF};
      add(kinds[next() % 3], type(), (uint8_t)next(), AUX | DATA, some_tag(), 0, (uint8_t)next());
    }
  }

  uint32_t state_;              // the series
  std::vector<uint8_t> data_;   // records so far
  long number_ = 0;             // symbol number of the next record
  std::vector<long> tags_;      // numbers of the aggregates so far
};

TEST(CoffFuzzCorpus, MadeUpTablesReadWithoutFault) {
  table_maker maker(0x2545f491);
  for (int round = 0; round < 1500; ++round) {
    std::vector<uint8_t> data = maker.make();
    testing::internal::CaptureStderr();
    LLVMFuzzerTestOneInput(data.data(), data.size());
    testing::internal::GetCapturedStderr();
  }
}

}  // namespace
