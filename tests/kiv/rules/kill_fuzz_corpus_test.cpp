// Replays the kill-file fuzz corpus through the fuzz entry point, so that
// the sanitizer build checks every input of it.

#include "kiv/fuzz/corpus_replay.h"

#include "kiv/fuzz/kill_fuzz.cpp"

namespace {

TEST(KillFuzzCorpus, EveryInputReadsBackAlike) { replay_corpus("kill_corpus"); }

}  // namespace
