// Replays the threading fuzz corpus (seeds and the inputs that once found
// faults) through the fuzz entry point, so that the sanitizer build checks
// every one of them.

#include "kiv/fuzz/corpus_replay.h"

#include "kiv/fuzz/threads_fuzz.cpp"

namespace {

TEST(ThreadsFuzzCorpus, EveryInputThreadsWholly) { replay_corpus("threads_corpus"); }

}  // namespace
