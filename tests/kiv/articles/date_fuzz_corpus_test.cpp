// Replays the date fuzz corpus (seeds and the inputs that once found
// faults) through the fuzz entry point, so that the sanitizer build checks
// every one of them.

#include "kiv/fuzz/corpus_replay.h"

#include "kiv/fuzz/date_fuzz.cpp"

namespace {

TEST(DateFuzzCorpus, EveryInputReadsWithoutFault) { replay_corpus("date_corpus"); }

}  // namespace
