// Replays the index fuzz corpus (seeds and the inputs that once found
// faults) through the fuzz entry point, so that the sanitizer build checks
// every one of them.

#include "kiv/fuzz/corpus_replay.h"

#include "kiv/fuzz/index_fuzz.cpp"

namespace {

TEST(IndexFuzzCorpus, EveryInputReadsWithoutFault) { replay_corpus("index_corpus"); }

}  // namespace
