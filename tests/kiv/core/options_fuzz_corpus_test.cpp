// Replays the options fuzz corpus (seeds and the inputs that once found
// faults) through the fuzz entry point, so that the sanitizer build checks
// every one of them.

#include "kiv/fuzz/corpus_replay.h"

#include "kiv/fuzz/options_fuzz.cpp"

namespace {

TEST(OptionsFuzzCorpus, EveryInputReadsWithoutFault) { replay_corpus("options_corpus"); }

}  // namespace
