// Threads built from the message-ids articles name in their References.
#pragma once

#include "core/tables.h"

// Links the present articles of articles[0..count) into threads by their
// References: each thread's chain (thread_next, in_thread) runs through its
// tree depth first, siblings in date order, and every article's depth is
// its level in the tree.  Articles whose References name nothing loaded
// (or that have none) join the first thread with their subject, or, for
// parts of a posting, their archive name.  With skip_killed, killed
// articles take no part (they are passed over as if missing).  Every
// present article ends in exactly one chain, whatever its References say.
void link_reference_threads(article_rec *articles, int count, bool skip_killed);
