/*
 * Tests wildcard matching of a whole text against a pattern with stars, question marks, bracketed
 * sets and backslash escapes. A table covers short cases, including malformed patterns, and a
 * second test runs patterns with hundreds of stars over a text of 200000 characters. Matching goes
 * byte by byte and upper and lower case differ.
 */
#include "core/wildmat.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct WildCase {
    const char *text;
    const char *pattern;
    bool match;
};

TEST(Wildmat, Table) {
    // A ] in first place in a set, or a - in first or last place, is an ordinary character. A
    // range that runs backwards holds nothing, and a set left open or a backslash at the end makes
    // the match fail.
    const WildCase cases[] = {
        {"comp.lang.c", "comp.*", true},
        {"comp.lang.c", "comp.?", false},
        {"comp.lang.c", "comp.lang.[a-c]", true},
        {"comp.lang.c", "comp.lang.[^c]", false},
        {"comp.lang.c", "comp.lang.\\c", true},
        {"", "*", true},
        {"", "?", false},
        {"", "", true},
        {"abc", "", false},
        {"comp.lang.c", "*", true},
        {"comp.lang.c", "*.c", true},
        {"comp.lang.c", "comp**c", true},
        {"comp.lang.c", "*lang*", true},
        {"comp.lang.c", "*java*", false},
        {"a]b", "a[]]b", true},
        {"a-b", "a[-x]b", true},
        {"axb", "a[-x]b", true},
        {"ayb", "a[-x]b", false},
        {"a-", "a[b-]", true},
        {"Comp", "comp", false},
        {"comp.lang.c", "comp.lang.c++", false},
        {"abc", "[abc", false},
        {"abc", "ab\\", false},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*c", false},
        // Going back to the last star alone finds every match.
        {"abcabd", "*abd", true},
        {"abcabd", "a*c*d", true},
        {"aXbXc", "*X*c", true},
        {"aXbXcY", "*X*c", false},
        {"ab", "a*b*", true},
        {"abab", "*ab", true},
        {"mississippi", "m*iss*ppi", true},
        {"mississippi", "m*iss*ppx", false},
        {"Re: kill files", "*kill*", true},
        // Escapes and sets.
        {"a*b", "a\\*b", true},
        {"axb", "a\\*b", false},
        {"a]", "a[^]]", false},
        {"ax", "a[^]]", true},
        {"a-", "a[^-]", false},
        {"m", "[a-cm-o]", true},
        {"d", "[a-cm-o]", false},
        {"b", "[c-a]", false},
        {"?", "\\?", true},
        {"x", "\\?", false},
        {"\xe9t\xe9", "?t?", true},
        {"\xe9", "[\xe0-\xef]", true},
    };
    for (const WildCase &c : cases)
        EXPECT_EQ(wildmat(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
}

// Many stars against a long text: the answers of a plain matcher, and no
// deep recursion on the way.
TEST(Wildmat, ManyStarsLongText) {
    std::string text(200000, 'a');
    std::string pattern;
    // 500 pairs need at least 500 letters, so the long text matches with plenty of choices for
    // each star.
    for (int i = 0; i < 500; ++i)
        pattern += "*a";
    EXPECT_TRUE(wildmat(text.c_str(), pattern.c_str()));
    EXPECT_FALSE(wildmat(text.c_str(), (pattern + "*b").c_str()));
    text += 'b';
    EXPECT_TRUE(wildmat(text.c_str(), (pattern + "*b").c_str()));
    // The only b is the last character, so nothing is left for the question mark.
    EXPECT_FALSE(wildmat(text.c_str(), (pattern + "*b?").c_str()));
}

}  // namespace
