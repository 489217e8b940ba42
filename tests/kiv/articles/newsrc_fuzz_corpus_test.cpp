// Replays the newsrc fuzz corpus (seeds and the inputs that once found
// faults) through the fuzz entry point, so that the sanitizer build checks
// every one of them.

#include "kiv/fuzz/corpus_replay.h"

#include "kiv/fuzz/newsrc_fuzz.cpp"

namespace {

TEST(NewsrcFuzzCorpus, EveryInputReadsWithoutFault) { replay_corpus("newsrc_corpus"); }

}  // namespace
