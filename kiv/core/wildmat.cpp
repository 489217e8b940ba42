// Wildcard matching.
//
// wildmat is the matcher used for group patterns on the command line, for
// subscribing by pattern, for thread selection and for kill rules, whose
// patterns run against every subject of a big group.  It walks the text once
// and, on a mismatch, only goes back to the last star seen: that star then
// takes one more character of the text.  Earlier stars never need to be
// retried (whatever they could have taken the last star can take), so the
// work stays near the length of the text even for patterns of many stars,
// and there is no recursion to run deep.  Running out of text while
// elements other than stars remain ends the match at once.

#include "core/wildmat.h"

namespace {

using uchar = unsigned char;

enum element_result { ELEMENT_MATCH, ELEMENT_MISMATCH, ELEMENT_BROKEN };

// Matches the one element (not a star) at *p against c and moves *p behind
// it.  ELEMENT_BROKEN: the element can never match (an unterminated set, a
// trailing backslash), so the whole pattern cannot.
element_result match_element(const uchar **p, uchar c) {
    const uchar *q = *p;
    switch (*q) {
    case '\\':
        if (q[1] == '\0')
            return ELEMENT_BROKEN;
        *p = q + 2;
        return c == q[1] ? ELEMENT_MATCH : ELEMENT_MISMATCH;
    case '?':
        *p = q + 1;
        return ELEMENT_MATCH;
    case '[': {
        ++q;
        bool reverse = *q == '^';
        if (reverse)
            ++q;
        bool matched = false;
        // ']' or '-' right after the opening bracket is a member.
        if (*q == ']' || *q == '-') {
            matched = c == *q;
            ++q;
        }
        for (; *q != '\0' && *q != ']'; ++q) {
            if (q[1] == '-' && q[2] != ']' && q[2] != '\0') {
                if (c >= q[0] && c <= q[2])
                    matched = true;
                q += 2;
            } else if (c == *q) {
                matched = true;
            }
        }
        if (*q == '\0')
            return ELEMENT_BROKEN;
        *p = q + 1;
        return matched != reverse ? ELEMENT_MATCH : ELEMENT_MISMATCH;
    }
    default:
        *p = q + 1;
        return c == *q ? ELEMENT_MATCH : ELEMENT_MISMATCH;
    }
}

}  // namespace

bool wildmat(const char *text_in, const char *pattern_in) {
    const uchar *text = reinterpret_cast<const uchar *>(text_in);
    const uchar *p = reinterpret_cast<const uchar *>(pattern_in);
    if (p[0] == '*' && p[1] == '\0')
        return true;
    const uchar *star_pattern = nullptr;   // the pattern behind the last star
    const uchar *star_text = nullptr;      // where that star's trial started
    for (;;) {
        if (*p == '*') {
            while (*p == '*')
                ++p;
            if (*p == '\0')
                return true;   // a star at the end takes the rest of the text
            star_pattern = p;
            star_text = text;
            continue;
        }
        if (*text == '\0')
            return *p == '\0';
        if (*p != '\0') {
            element_result r = match_element(&p, *text);
            if (r == ELEMENT_BROKEN)
                return false;
            if (r == ELEMENT_MATCH) {
                ++text;
                continue;
            }
        }
        // A mismatch, or pattern left over text: the last star takes one
        // more character and its rest is tried again from there.
        if (star_pattern == nullptr)
            return false;
        text = ++star_text;
        p = star_pattern;
    }
}
