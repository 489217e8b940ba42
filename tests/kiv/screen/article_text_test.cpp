/*
 * Checks the header text shown for an article, and that an article_text with nothing opened has a
 * null stream in both modes. The header cases are rows of one table, run through
 * decoded_header_lines and compared byte for byte.
 */
#include "screen/article_text.h"

#include <gtest/gtest.h>

namespace {

struct header_case {
    const char *name;
    const char *header;
    // When set, the article's own MIME lines are dropped, whatever the case of their names. The
    // body's bytes then decide whether new ones are added: "caf\xc3\xa9" needs them, plain "text"
    // does not.
    bool body_decoded;
    const char *body;
    const char *expected;
};

TEST(DecodedHeaderLines, Cases) {
    // Line ends matter here: a CR LF or a missing final newline comes out as a single LF, while
    // folding survives in fields without encoded words.
    const header_case cases[] = {
        {"plain fields stay as they are, folding included",
         "Subject: plain\nReferences: <a@b>\n <c@d>\n", false, "",
         "Subject: plain\nReferences: <a@b>\n <c@d>\n"},
        {"encoded words over a folded field are joined into one line",
         "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\n =?UTF-8?B?4piD?=\nFrom: =?ISO-8859-1?Q?J=F6rg?= <j@x>\r\n",
         false, "", "Subject: Gr\xc3\xbc\xc3\x9f" "e\xe2\x98\x83\nFrom: J\xc3\xb6rg <j@x>\n"},
        {"a decoded body gets MIME lines that say what it is",
         "MIME-Version: 1.0\nContent-Type: text/plain;\n charset=ISO-8859-1\n"
         "Content-Transfer-Encoding: quoted-printable\nSubject: x\n",
         true, "caf\xc3\xa9\n",
         "Subject: x\nMIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\n"
         "Content-Transfer-Encoding: 8bit\n"},
        {"an ASCII decoded body needs no MIME lines",
         "Content-Type: multipart/mixed; boundary=b\nMime-Version: 1.0\nSubject: y", true, "text\n",
         "Subject: y\n"},
        {"a line without a colon is kept", "Garbage line\n", false, "", "Garbage line\n"},
    };
    for (const header_case &c : cases)
        EXPECT_EQ(decoded_header_lines(c.header, c.body_decoded, c.body), c.expected) << c.name;
}

TEST(ArticleText, NothingOpen) {
    article_text raw(false), decoded(true);
    EXPECT_EQ(raw.stream(), nullptr);
    EXPECT_EQ(decoded.stream(), nullptr);
}

}  // namespace
