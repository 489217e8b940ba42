// Message-ids, References and reply prefixes.
//
// Threads are built from the message-ids that articles name, so every
// article keeps a key for its own Message-ID and for three of the ids in
// its References: the first (the thread's start), the next to last and
// the last (its parent).  A key is a 64-bit hash of the id's text; equal
// ids give equal keys, and two different ids of one group share a key
// with a chance too small to matter (threading then treats them as one
// id given twice, which never loses an article).  Keys keep each record
// small and let the index file carry them as short numbers.
//
// Headers come from anybody: a References value may hold words that are
// no ids, repeats, or thousands of ids; only "<...>" words without blanks
// count, and the walk over the value is linear.
//
// Subjects lose their reply prefixes before they are interned, so that a
// reply and its original share one subject text: "Re" always, and the
// words of the reply_prefixes setting ("AW Sv Antw Odp Réf" by default),
// each matched in any case and with an optional count ("Re[2]:", "Re^2:").

#include "articles/refs.h"

#include <cstring>

#include "core/options.h"

namespace {

constexpr uint64_t FNV_BASIS = 0xcbf29ce484222325ULL;
constexpr uint64_t FNV_PRIME = 0x100000001b3ULL;

uint64_t hash_byte(uint64_t h, char c) { return (h ^ static_cast<unsigned char>(c)) * FNV_PRIME; }

// The key from the hash of an id's bytes: mixed, never 0.
uint64_t finish_key(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h ? h : 1;
}

// The bytes that end the text of a message-id: the end of the text, the
// brackets and blanks; one table look-up per byte instead of five tests.
struct id_stops {
    bool of[256];
    constexpr id_stops() : of() {
        const char stops[] = {'\0', '>', '<', ' ', '\t', '\n', '\r'};
        for (char c : stops)
            of[static_cast<unsigned char>(c)] = true;
    }
};
constexpr id_stops id_stop;

// Calls take(key) for every message-id of text, in order; each id is
// hashed as it is scanned, so its bytes are read once.
template <typename Take>
int for_each_message_id(const char *text, Take take) {
    int found = 0;
    const char *p = text;
    while (p && *p) {
        const char *open = strchr(p, '<');
        if (!open)
            break;
        uint64_t h = hash_byte(FNV_BASIS, '<');
        const char *q = open + 1;
        for (; !id_stop.of[static_cast<unsigned char>(*q)]; ++q)
            h = hash_byte(h, *q);
        if (*q == '>' && q > open + 1) {
            take(finish_key(hash_byte(h, '>')));
            ++found;
            p = q + 1;
        } else {
            p = *q == '<' ? q : (*q ? q + 1 : q);
        }
    }
    return found;
}

// Lower case of an ASCII letter, or of a Latin-1 capital (in UTF-8 the
// second byte after 0xC3, or the byte itself in a Latin-1 text).
unsigned char fold(unsigned char c, bool after_c3) {
    if (c >= 'A' && c <= 'Z')
        return static_cast<unsigned char>(c + 32);
    if (after_c3 && c >= 0x80 && c <= 0x9E && c != 0x97)
        return static_cast<unsigned char>(c + 32);
    if (!after_c3 && c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return static_cast<unsigned char>(c + 32);
    return c;
}

// Length of text's start that equals word in any case; 0 when it does not.
size_t match_word(const char *text, const char *word, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        bool after = i > 0 && static_cast<unsigned char>(word[i - 1]) == 0xC3;
        if (!text[i] || fold(static_cast<unsigned char>(text[i]), after) !=
                            fold(static_cast<unsigned char>(word[i]), after))
            return 0;
    }
    return length;
}

// The word in Latin-1 when it is UTF-8 with only two-byte Latin-1 letters.
bool to_latin1(const char *word, size_t length, char *out, size_t *out_length) {
    size_t n = 0;
    bool changed = false;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(word[i]);
        if ((c == 0xC2 || c == 0xC3) && i + 1 < length) {
            unsigned char d = static_cast<unsigned char>(word[++i]);
            out[n++] = static_cast<char>(c == 0xC3 ? d + 0x40 : d);
            changed = true;
        } else {
            out[n++] = static_cast<char>(c);
        }
    }
    *out_length = n;
    return changed;
}

// Length of the reply prefix (word, count, colon and blanks) at text's start.
size_t prefix_length(const char *text, const char *word, size_t length) {
    size_t n = match_word(text, word, length);
    if (n == 0) {
        char latin[64];
        size_t latin_length = 0;
        if (length < sizeof latin && to_latin1(word, length, latin, &latin_length))
            n = match_word(text, latin, latin_length);
        if (n == 0)
            return 0;
    }
    if (text[n] == '[' || text[n] == '^') {
        size_t m = n + 1;
        while (text[m] >= '0' && text[m] <= '9')
            ++m;
        if (m == n + 1 || (text[n] == '[' && text[m] != ']'))
            return 0;
        n = text[n] == '[' ? m + 1 : m;
    }
    if (text[n] != ':')
        return 0;
    ++n;
    while (text[n] == ' ')
        ++n;
    return n;
}

}  // namespace

uint64_t message_id_key(const char *text, size_t length) {
    uint64_t h = FNV_BASIS;
    for (size_t i = 0; i < length; ++i)
        h = hash_byte(h, text[i]);
    return finish_key(h);
}

uint64_t first_message_id_key(const char *text) {
    uint64_t key = 0;
    for_each_message_id(text, [&](uint64_t k) {
        if (!key)
            key = k;
    });
    return key;
}

void ref_collector::add_text(const char *text) {
    count += for_each_message_id(text, [&](uint64_t key) {
        if (!first)
            first = key;
        before_last = last;
        last = key;
    });
}

void ref_collector::store(article_rec *article) const {
    article->ref_keys[REF_PARENT] = last;
    article->ref_keys[REF_GRANDPARENT] = count >= 2 ? before_last : 0;
    article->ref_keys[REF_FIRST] = count >= 3 ? first : 0;
}

int take_references(const char *text, article_rec *article) {
    ref_collector refs;
    refs.add_text(text);
    refs.store(article);
    return refs.count;
}

int take_in_reply_to(const char *text, article_rec *article) {
    uint64_t last = 0;
    int found = for_each_message_id(
        text, [&](uint64_t key) { last = key; });
    article->ref_keys[REF_PARENT] = last;
    article->ref_keys[REF_GRANDPARENT] = article->ref_keys[REF_FIRST] = 0;
    return found > 0 ? 1 : 0;
}

const char *strip_subject_prefixes(const char *subject) {
    if (!subject)
        return subject;
    for (bool again = true; again;) {
        again = false;
        // Every prefix ends in a colon: most subjects have none left.
        if (!strchr(subject, ':'))
            break;
        size_t re = prefix_length(subject, "Re", 2);
        if (re > 0) {
            subject += re;
            again = true;
            continue;
        }
        for (const char *p = reply_prefixes; *p;) {
            while (*p == ' ' || *p == ',')
                ++p;
            size_t length = strcspn(p, " ,");
            if (length == 0)
                break;
            size_t n = prefix_length(subject, p, length);
            if (n > 0) {
                subject += n;
                again = true;
                break;
            }
            p += length;
        }
    }
    return subject;
}
