// What threading needs from an article's header: a key per message-id,
// the References (or In-Reply-To) an article names, and subjects with
// their reply prefixes removed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/tables.h"

// The 64-bit key of a message-id text (with its angle brackets); never 0.
uint64_t message_id_key(const char *text, size_t length);

// The key of the first message-id ("<...>") in text, 0 when it has none.
uint64_t first_message_id_key(const char *text);

// Collects the message-ids of a References value that may come in pieces
// (a folded header line): the first, the next to last and the last.
struct ref_collector {
    uint64_t first = 0;        // key of the first message-id
    uint64_t before_last = 0;  // key of the one before the last
    uint64_t last = 0;         // key of the last
    int count = 0;             // message-ids seen
    void add_text(const char *text);
    // Fills article->ref_keys (REF_FIRST only with three ids or more, so
    // that no id is kept twice).
    void store(article_rec *article) const;
};

// Fills article->ref_keys from a References (or In-Reply-To) value: the
// first, the next to last and the last message-id.  Words that are not
// message-ids are skipped.  Returns the number of message-ids found.
int take_references(const char *text, article_rec *article);
// As take_references with the last message-id of an In-Reply-To value only.
int take_in_reply_to(const char *text, article_rec *article);

// The subject with every leading reply prefix removed: "Re" and the words
// of the reply_prefixes setting ("Re:", "Re^2:", "Re[3]:", "AW:", ... in
// any case).
const char *strip_subject_prefixes(const char *subject);
