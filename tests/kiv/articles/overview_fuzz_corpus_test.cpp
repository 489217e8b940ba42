// Replays the overview fuzz corpus (seeds and the inputs that once found
// faults) through the fuzz entry point, so that the sanitizer build checks
// every one of them.

#include "kiv/fuzz/corpus_replay.h"

#include "kiv/fuzz/overview_fuzz.cpp"

namespace {

TEST(OverviewFuzzCorpus, EveryInputReadsWithoutFault) { replay_corpus("overview_corpus"); }

}  // namespace
