#include "core/wildmat.h"

#include <gtest/gtest.h>

namespace {

struct WildCase {
    const char *text;
    const char *pattern;
    bool match;
};

TEST(Wildmat, Table) {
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
    };
    for (const WildCase &c : cases)
        EXPECT_EQ(wildmat(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
}

}  // namespace
