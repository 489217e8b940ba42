// Replays the header fuzz corpus (seeds and the inputs that once found
// faults) through the fuzz entry point, so that the sanitizer build checks
// every one of them.

#include "kiv/fuzz/corpus_replay.h"

#include "kiv/fuzz/header_fuzz.cpp"

namespace {

TEST(HeaderFuzzCorpus, EveryInputReadsWithoutFault) { replay_corpus("header_corpus"); }

}  // namespace
