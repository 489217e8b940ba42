// Wildcard matching.
//
// wildmat is the matcher used for group patterns on the command line, for
// subscribing by pattern and for kill rules.  A star tries the rest of the
// pattern at every later position; running out of text during such a trial
// ends the whole match at once, which keeps matching linear in practice.

#include "core/wildmat.h"

namespace {

enum { MATCH_FALSE = 0, MATCH_TRUE = 1, MATCH_ABORT = -1 };

int do_match(const unsigned char *text, const unsigned char *p) {
    for (; *p; ++text, ++p) {
        if (*text == '\0' && *p != '*')
            return MATCH_ABORT;
        switch (*p) {
        case '\\':
            ++p;
            if (*p == '\0')
                return MATCH_FALSE;
            if (*text != *p)
                return MATCH_FALSE;
            break;
        case '?':
            break;
        case '*': {
            while (*++p == '*') {
            }
            if (*p == '\0')
                return MATCH_TRUE;
            for (; *text; ++text) {
                int r = do_match(text, p);
                if (r != MATCH_FALSE)
                    return r;
            }
            return MATCH_ABORT;
        }
        case '[': {
            bool reverse = p[1] == '^';
            if (reverse)
                ++p;
            bool matched = false;
            const unsigned char *start = p + 1;
            // ']' or '-' right after the opening bracket is a member.
            if (*start == ']' || *start == '-') {
                if (*text == *start)
                    matched = true;
                p = start;
            }
            unsigned last = *p;
            for (++p; *p && *p != ']'; last = *p, ++p) {
                if (*p == '-' && p[1] != ']' && p[1] != '\0') {
                    ++p;
                    if (*text <= *p && *text >= last)
                        matched = true;
                } else if (*text == *p) {
                    matched = true;
                }
            }
            if (*p == '\0')
                return MATCH_FALSE;  // unterminated set
            if (matched == reverse)
                return MATCH_FALSE;
            break;
        }
        default:
            if (*text != *p)
                return MATCH_FALSE;
            break;
        }
    }
    return *text == '\0' ? MATCH_TRUE : MATCH_FALSE;
}

}  // namespace

bool wildmat(const char *text, const char *pattern) {
    if (pattern[0] == '*' && pattern[1] == '\0')
        return true;
    return do_match(reinterpret_cast<const unsigned char *>(text),
                    reinterpret_cast<const unsigned char *>(pattern)) == MATCH_TRUE;
}
