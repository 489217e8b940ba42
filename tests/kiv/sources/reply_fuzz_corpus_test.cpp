// Replays the reply fuzz corpus (seeds and the inputs that once found
// faults) through the fuzz entry point, so that the sanitizer build checks
// every one of them.

#include "kiv/fuzz/corpus_replay.h"

#include "kiv/fuzz/reply_fuzz.cpp"

namespace {

TEST(ReplyFuzzCorpus, EveryInputReadsWithoutFault) { replay_corpus("reply_corpus"); }

}  // namespace
