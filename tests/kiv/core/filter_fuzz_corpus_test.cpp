// Replays the filter fuzz corpus (seeds and the inputs that once found
// faults) through the fuzz entry point, so that the sanitizer build checks
// every one of them.

#include "kiv/fuzz/corpus_replay.h"

#include "kiv/fuzz/filter_fuzz.cpp"

namespace {

TEST(FilterFuzzCorpus, EveryInputReadsWithoutFault) { replay_corpus("filter_corpus"); }

}  // namespace
