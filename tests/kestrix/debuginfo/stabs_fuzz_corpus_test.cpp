// Replays the stabs fuzz corpus (seeds and the inputs that once found
// faults) through the fuzz entry point, so that the sanitizer build checks
// every one of them.

#include <gtest/gtest.h>

#include "kestrix/fuzz/corpus_replay.h"

#include <string>
#include <vector>

#include "kestrix/fuzz/stabs_fuzz.cpp"

namespace {

TEST(StabsFuzzCorpus, EveryInputReadsWithoutFault) { replay_corpus("stabs_corpus"); }

}  // namespace
