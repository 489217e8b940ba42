// Replays the MIME fuzz corpus (seeds and the inputs that once found
// faults) through the fuzz entry point, so that the sanitizer build checks
// every one of them.

#include "kiv/fuzz/corpus_replay.h"

#include "kiv/fuzz/mime_fuzz.cpp"

namespace {

TEST(MimeFuzzCorpus, EveryInputDecodesSafely) { replay_corpus("mime_corpus"); }

}  // namespace
