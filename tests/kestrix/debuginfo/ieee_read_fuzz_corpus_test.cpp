// Replays the IEEE-695 reader's fuzz corpus (the writer's output for the
// test sources, the handwritten forms, and the inputs that once found
// faults) through the fuzz entry point, so that the sanitizer build checks
// every one of them.

#include <gtest/gtest.h>

#include "kestrix/fuzz/corpus_replay.h"

#include <string>
#include <vector>

#include "kestrix/fuzz/ieee_fuzz.cpp"

namespace {

TEST(IeeeReadFuzzCorpus, EveryInputReadsWithoutFault) { replay_corpus("ieee_corpus"); }

}  // namespace
