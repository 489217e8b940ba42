// Replays the active fuzz corpus (seeds and the inputs that once found
// faults) through the fuzz entry point, so that the sanitizer build checks
// every one of them.

#include "kiv/fuzz/corpus_replay.h"

#include "kiv/fuzz/active_fuzz.cpp"

namespace {

TEST(ActiveFuzzCorpus, EveryInputReadsWithoutFault) { replay_corpus("active_corpus"); }

}  // namespace
