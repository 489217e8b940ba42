// Decoding of headers and bodies as articles carry them, and the encoder
// side the posting and mail commands write with.

#include "articles/mime.h"
#include "core/textwidth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Packs each three bytes into a 24-bit group and cuts that into four six-bit digits. When n bytes
// are left for the last group, n + 1 digits carry data and the rest become '='. The single byte
// 0x61 gives the group 0x610000, hence the digits 24 and 16 and the text "YQ==".
std::string base64_of(const std::string &bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        size_t n = std::min<size_t>(3, bytes.size() - i);
        // Bytes that the last group lacks are shifted in as zeros, so that the real ones keep
        // their places at the top of the 24 bits.
        unsigned long group = 0;
        for (size_t k = 0; k < 3; ++k)
            group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0);
        for (size_t k = 0; k < 4; ++k)
            text += k <= n ? digits[(group >> (18 - 6 * k)) & 63] : '=';
    }
    return text;
}

// Each raw header goes through both decode_header_text and decoded_header, which must agree. A
// word that cannot be decoded has to come back exactly as written, so a malformed row names the
// same text twice.
TEST(HeaderDecoding, RealWorldForms) {
    struct Case {
        const char *raw;
        const char *decoded;
    };
    // Two rows are worth tracing. "YWJjZ" holds five digits, 30 bits: three bytes and six bits
    // over, which make no byte, so the word stays raw. The halves =C3 and =A9 form one character
    // only if their bytes are joined before conversion; under the names UTF-8 and utf8 they are
    // converted apart and each becomes U+FFFD.
    const Case cases[] = {
        {"plain ASCII", "plain ASCII"},
        {"=?ISO-8859-1?Q?Caf=E9_cr=E8me?=", "Café crème"},
        {"=?UTF-8?B?R3LDvMOfZQ==?= aus", "Grüße aus"},
        {"=?utf-8?q?a?= =?utf-8?q?b?=", "ab"},                   // blanks between words go
        {"=?utf-8?q?a?=\t =?utf-8?q?b?= c", "ab c"},
        {"x =?utf-8?q?a?= y", "x a y"},                          // other blanks stay
        {"=?ISO-8859-1?Q?Andr=E9?= und =?KOI8-R?B?8NLJ18XU?=", "André und Привет"},
        // A character split across two words of one set survives.
        {"=?UTF-8?Q?=C3?= =?UTF-8?Q?=A9?=", "é"},
        {"=?UTF-8*en?Q?lang?=", "lang"},
        // Malformed words and unknown sets stay as they were written.
        {"=?UTF-8?B?!!!?= x", "=?UTF-8?B?!!!?= x"},
        {"=?UTF-8?Q?open", "=?UTF-8?Q?open"},
        {"=?no-such-set?Q?x?=", "=?no-such-set?Q?x?="},
        {"=?UTF-8?X?x?=", "=?UTF-8?X?x?="},
        {"=?UTF-8?Q?bad=ZZ?=", "=?UTF-8?Q?bad=ZZ?="},
        {"=??Q?x?=", "=??Q?x?="},
        // Undeclared 8-bit text: UTF-8 when valid, else Windows-1252.
        {"na\xc3\xafve", "naïve"},
        {"caf\xe9 \x93q\x94", "café “q”"},
        // Controls in decoded text become spaces.
        {"=?UTF-8?Q?a=1B[31mb=0Ac?=", "a [31mb c"},
        {"=?UTF-8?Q?=C2=9B2J?=", "\xc2\x9b" "2J"},                 // C1: for the display filter
        // The sets converted without iconv and names that only look like
        // them; the word forms taken apart by hand.
        {"=?uTf-8?Q?=C3=A9?=", "é"},
        {"=?UTF8?B?w6k=?=", "é"},
        {"=?LATIN1?Q?=E9?=", "é"},
        {"=?Iso-8859-1?B?6Q==?=", "é"},
        {"=?US-ASCII?Q?caf=E9?=", "café"},                      // 8-bit despite the label
        {"=?utf-8?Q?bad=FF?=", "bad\xef\xbf\xbd"},
        {"=?ISO-8859-2?Q?=B1?=", "ą"},                          // not ISO-8859-1
        {"=?latin2?Q?=B1?=", "ą"},                              // not latin1
        {"=?iso-8859-15?Q?=A4?=", "€"},
        {"=?utf-8*en?B?w6k=?=", "é"},
        {"=?UTF-8?B?YWJj?=", "abc"},
        {"=?UTF-8?B?YWI=?=", "ab"},
        {"=?UTF-8?B?YQ==?=", "a"},
        {"=?UTF-8?B?YWJjZA==?=", "abcd"},
        {"=?UTF-8?B?YWJjZGVm?=", "abcdef"},
        {"=?UTF-8?B?YWJjZGU?=", "abcde"},
        {"=?UTF-8?B?YWJjZ?=", "=?UTF-8?B?YWJjZ?="},             // a lone sixth bit group
        {"=?UTF-8?B?YQ==YQ==?=", "=?UTF-8?B?YQ==YQ==?="},       // padding inside
        {"=?UTF-8?B?YW!j?=", "=?UTF-8?B?YW!j?="},
        {"=?UTF-8?B?YWJjZG!l?=", "=?UTF-8?B?YWJjZG!l?="},
        {"=?UTF-8?Q?a=?=", "=?UTF-8?Q?a=?="},
        {"=?UTF-8?Q?a=4?=", "=?UTF-8?Q?a=4?="},
        {"=?UTF-8?Q?=c3=a9?=", "é"},
        {"=?UTF-8?Q?a?b?=", "a?b"},
        // Joined only under one name, as written.
        {"=?UTF-8?Q?=C3?= =?utf-8?Q?=A9?=", "é"},
        {"=?UTF-8?Q?=C3?= =?utf8?Q?=A9?=", "\xef\xbf\xbd\xef\xbf\xbd"},
        {"=?ISO-8859-1?Q?=E9?= =?UTF-8?Q?=C3=A9?=", "éé"},
        {"caf\xc3\xa9\tcr\xc3\xa8me", "café crème"},
        {"caf\xe9 =?UTF-8?Q?=C3=A9?=", "café é"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(decode_header_text(c.raw), c.decoded);
        EXPECT_STREQ(decoded_header(c.raw), c.decoded);
    }
}

TEST(HeaderDecoding, OnlyWhatNeedsIt) {
    // Both characters occur here but not side by side; only the pair "=?" counts, and the next
    // line shows that it counts even without a complete word.
    EXPECT_FALSE(header_needs_decoding("Re: plain = ? text"));
    EXPECT_TRUE(header_needs_decoding("x =?"));
    EXPECT_TRUE(header_needs_decoding("caf\xe9"));
    const char *plain = "plain";
    // Compares the two addresses, not the texts: the caller must get its own pointer back.
    EXPECT_EQ(decoded_header(plain), plain);   // no copy on the fast path
    // Three calls in a row with the first input repeated, so that a result left over from an
    // earlier call would show.
    EXPECT_STREQ(decoded_header("=?UTF-8?Q?=C3=A9?="), "é");
    EXPECT_STREQ(decoded_header("=?UTF-8?Q?=C3=A8?="), "è");
    EXPECT_STREQ(decoded_header("=?UTF-8?Q?=C3=A9?="), "é");
    // Two reply prefixes go, one in plain text and one that appears only after decoding, where
    // =3A_ is a colon and a blank. Stripping before decoding would miss the second.
    EXPECT_EQ(decoded_subject("Re: =?UTF-8?Q?Re=3A_caf=C3=A9?="), "café");
}

// Each form at the edges of the eight-byte steps of the scanners.
TEST(HeaderDecoding, ScannerStepEdges) {
    // The expectations are kept apart because they do not follow from one another. "=?" needs
    // decoding yet decodes to itself, while a control character becomes a space although
    // header_needs_decoding says false.
    struct Form {
        const char *text, *decoded;
        bool needs_decoding, valid_utf8;
    };
    // In the two rows with broken UTF-8 each byte is read as Windows-1252: E2 82 gives U+00E2 and
    // U+201A, and ED A0 80 gives U+00ED, a no-break space and the euro sign.
    const Form forms[] = {
        {"=?UTF-8?Q?=C3=A9?=", "é", true, true},
        {"\xe9", "é", true, false},
        {"\xc3\xa9", "é", true, true},
        {"\x01", " ", false, true},
        {"=?", "=?", true, true},
        {"=", "=", false, true},
        {"\xe2\x82", "\xc3\xa2\xe2\x80\x9a", true, false},   // cut off
        {"\xed\xa0\x80", "í\xc2\xa0€", true, false},           // a surrogate
    };
    for (const Form &f : forms)
        for (size_t at : {0, 7, 8, 15}) {
            // The offsets put the form on the first and the last byte of the first two steps; at 7
            // or 15 a form of several bytes straddles two steps. The trailing "yy" makes the
            // cut-off sequence run into a byte that cannot continue it, not into the end of the
            // text.
            std::string raw = std::string(at, 'x') + f.text + "yy";
            SCOPED_TRACE(raw);
            EXPECT_EQ(header_needs_decoding(raw), f.needs_decoding);
            EXPECT_EQ(is_valid_utf8(raw), f.valid_utf8);
            EXPECT_EQ(decode_header_text(raw), std::string(at, 'x') + f.decoded + "yy");
        }
    // Has bytes above 0x7F, so the shortcut for plain ASCII does not apply; the pointer comparison
    // then shows that an unchanged result is still not copied.
    const char *utf8 = "caf\xc3\xa9 cr\xc3\xa8me";
    EXPECT_EQ(decoded_header(utf8), utf8);   // decodes to itself: no copy
}

// A byte-order mark in one text leaves the order of the next as it was.
TEST(Charsets, ByteOrderMarkDoesNotStay) {
    // The value of the unmarked text is not asserted, since its byte order is up to the converter.
    // What must hold is that the same bytes give the same result before and after a marked text.
    std::string before, marked, after;
    // The explicit length is needed because the text begins with a zero byte, at which a plain C
    // string would end.
    ASSERT_TRUE(convert_to_utf8(std::string("\0a\0b", 4), "UTF-16", before));
    // FE FF announces big-endian order, so 00 61 is read as the letter a and the mark itself
    // leaves no trace in the output.
    ASSERT_TRUE(convert_to_utf8(std::string("\xfe\xff\0a", 4), "UTF-16", marked));
    EXPECT_EQ(marked, "a");
    ASSERT_TRUE(convert_to_utf8(std::string("\0a\0b", 4), "UTF-16", after));
    EXPECT_EQ(after, before);
}

TEST(Charsets, ConvertedOrRefused) {
    // One string serves all the calls, so each successful conversion has to replace what the last
    // one left, not append to it.
    std::string out;
    // The literal is split because a hex escape takes every hex digit that follows, and the a of
    // "ais" is one.
    EXPECT_TRUE(convert_to_utf8("Fran\xe7" "ais", "latin1", out));
    EXPECT_EQ(out, "Français");
    EXPECT_TRUE(convert_to_utf8("\x93\x80\x94", "windows-1252", out));
    EXPECT_EQ(out, "“€”");
    // The last byte, 7B, would be a brace in ASCII; here it is the second half of a two-byte
    // character and must not be taken alone.
    EXPECT_TRUE(convert_to_utf8("\x93\xfa\x96\x7b", "Shift_JIS", out));
    EXPECT_EQ(out, "日本");
    EXPECT_TRUE(convert_to_utf8("ok \xff end", "utf-8", out));   // bad bytes replaced
    EXPECT_EQ(out, "ok \xef\xbf\xbd end");
    // The four bytes spell 0x1B09E7, above the limit of 0x10FFFF. The sequence is refused as a
    // whole and each of its bytes yields one U+FFFD.
    EXPECT_TRUE(convert_to_utf8("a\xf6\xb0\xa7\xa7", "utf-8", out));   // past U+10FFFF
    EXPECT_EQ(out, "a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
    EXPECT_TRUE(convert_to_utf8("caf\xe9", "us-ascii", out));    // 8-bit despite the label
    EXPECT_EQ(out, "café");
    EXPECT_FALSE(convert_to_utf8("x", "no-such-set", out));
    EXPECT_EQ(undeclared_to_utf8("\xc3\xa9"), "é");
    EXPECT_EQ(undeclared_to_utf8("\xe9"), "é");
    // The text as a whole is not valid UTF-8, yet C3 A9 is kept as one character. The lone 80 is
    // read as Windows-1252, and 81, which that set leaves undefined, becomes U+FFFD.
    EXPECT_EQ(undeclared_to_utf8("caf\xc3\xa9 \x80 \x81"), "café € \xef\xbf\xbd");   // byte by byte
}

// Builds a message with LF line ends. Every header passed in must bring its own newline, because
// the one added after them forms the blank line that starts the body.
std::string article(const std::string &headers, const std::string &body) {
    return "From: a@example.org\nSubject: s\n" + headers + "\n" + body;
}

// One sign is enough: a MIME header in any letter case, or an 8-bit byte in the body. Text that
// looks like a header but stands after the first blank line does not count.
TEST(Bodies, WhichArticlesNeedTheDecoder) {
    EXPECT_FALSE(article_needs_mime(article("", "plain\n")));
    EXPECT_FALSE(article_needs_mime(article("", "\nContent-Type: text/html\n")));   // in the body
    EXPECT_TRUE(article_needs_mime(article("MIME-Version: 1.0\n", "x\n")));
    EXPECT_TRUE(article_needs_mime(article("content-transfer-encoding: base64\n", "eA==\n")));
    EXPECT_TRUE(article_needs_mime(article("", "caf\xe9\n")));
}

// Cuts at the first blank line, so the text must contain one; any later blank lines belong to the
// body.
std::string body_of(const std::string &text) { return text.substr(text.find("\n\n") + 2); }

TEST(Bodies, DecodedForDisplay) {
    struct Case {
        const char *name;
        std::string article;
        std::string body;
    };
    const std::string b = "--b\n";
    // The sizes listed in the mixed case are those of the decoded parts: "iVBORw==" is eight
    // digits with two pads, 6 - 2 = 4 bytes, and the HTML counts 16 without the newline, which
    // belongs to the boundary after it. HTML is rendered when it stands alone but only listed
    // beside plain text.
    const Case cases[] = {
        {"quoted-printable",
         article("MIME-Version: 1.0\nContent-Type: text/plain; charset=iso-8859-1\n"
                 "Content-Transfer-Encoding: quoted-printable\n",
                 "soft=\nbreak caf=E9\n"),
         "softbreak café\n"},
        {"base64 with CR LF",
         article("MIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n"
                 "Content-Transfer-Encoding: base64\n",
                 "bGluZSAxDQpsaW5lIDINCg==\n"),
         "line 1\nline 2\n"},
        {"unknown set read as undeclared",
         article("MIME-Version: 1.0\nContent-Type: text/plain; charset=x-unknown\n", "caf\xe9\n"),
         "café\n"},
        {"alternative: the plain form",
         article("MIME-Version: 1.0\nContent-Type: multipart/alternative; boundary=b\n",
                 b + "Content-Type: text/html\n\n<p>html</p>\n" + b +
                     "Content-Type: text/plain\n\nplain\n--b--\n"),
         "plain\n"},
        {"mixed: text in order, the rest listed",
         article("MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n",
                 b + "Content-Type: text/plain\n\none\n" + b +
                     "Content-Type: image/png; name=\"a.png\"\nContent-Transfer-Encoding: base64\n\n"
                     "iVBORw==\n" + b + "Content-Type: text/plain\n\ntwo\n" + b +
                     "Content-Type: text/html\n\n<p>not shown</p>\n--b--\n"),
         "one\n\n[Part 1: image/png, \"a.png\", 4 bytes]\ntwo\n\n[Part 2: text/html, 16 bytes]\n"},
        {"html alone",
         article("MIME-Version: 1.0\nContent-Type: text/html\n",
                 "<style>p {}</style><p>a &lt;b&gt; &#x263A;<br>c</p><!-- x -->\n"),
         "a <b> ☺\nc\n"},
        {"flowed",
         article("MIME-Version: 1.0\nContent-Type: text/plain; format=flowed; delsp=yes\n",
                 "jo \nined\n"),
         "joined\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<mime_part_info> parts;
        // Only the body is compared; the headers that mime_display_text returns with it are cut
        // off.
        EXPECT_EQ(body_of(mime_display_text(c.article, parts)), c.body);
    }
}

TEST(Bodies, PartsListedAndSavedByteForByte) {
    // Holds each byte value once, so that any newline or character set conversion of a saved
    // attachment would change it.
    std::string binary;
    for (int i = 0; i < 256; ++i)
        binary += static_cast<char>(i);
    std::string text = article(
        "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n",
        "--b\nContent-Type: text/plain\n\nhi\n--b\nContent-Type: application/octet-stream\n"
        "Content-Disposition: attachment; filename=\"../x/=?UTF-8?Q?d=C3=A4t.bin?=\"\n"
        "Content-Transfer-Encoding: base64\n\n" +
            base64_of(binary) + "\n--b--\n");
    std::vector<mime_part_info> parts;
    mime_display_text(text, parts);
    // The text part is shown in place and therefore not listed, which makes the attachment number
    // 1 although it is the second part of the message.
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].type, "application/octet-stream");
    EXPECT_EQ(parts[0].size, 256u);
    std::string bytes;
    ASSERT_TRUE(mime_part_content(text, 1, bytes));
    EXPECT_EQ(bytes, binary);
    // Part numbers start at 1, so with one listed part both 2 and 0 must be refused.
    EXPECT_FALSE(mime_part_content(text, 2, bytes));
    EXPECT_FALSE(mime_part_content(text, 0, bytes));
    EXPECT_EQ(safe_part_file_name(parts[0].name, 1), "d_t.bin");
}

TEST(Bodies, SafeFileNames) {
    struct Case {
        const char *name;
        const char *safe;
    };
    // The expected names show the steps: keep what follows the last slash or backslash, drop
    // leading dots, then put one underscore for each character not allowed, not for each byte, as
    // the last row shows. If nothing is left, as with "..." or "dir/", the part number makes the
    // name.
    const Case cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../etc/passwd", "passwd"},
        {"C:\\Users\\x\\evil.exe", "evil.exe"},
        {".bashrc", "bashrc"},
        {"...", "part-3"},
        {"", "part-3"},
        {"a b;$(rm).txt", "a_b___rm_.txt"},
        {"dir/", "part-3"},
        {"\xc3\xa9t\xc3\xa9.txt", "_t_.txt"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(safe_part_file_name(c.name, 3), c.safe) << c.name;
}

TEST(Bodies, FlowedText) {
    // A blank at the end of a line joins it to the next and stays as the word gap.
    EXPECT_EQ(unflow_text("a \nb \nc\nd\n", false), "a b c\nd\n");
    // Lines are joined only within one quote depth, and the quote marks of the line joined on are
    // dropped.
    EXPECT_EQ(unflow_text("> q \n> r\n>> s \n>> t\nu\n", false), "> q r\n>> s t\nu\n");
    // The leading blank is stuffing and goes. The "-- " line ends in a blank too, but it is the
    // signature separator and must not swallow the line after it.
    EXPECT_EQ(unflow_text(" stuffed \nline\n-- \nsig\n", false), "stuffed line\n-- \nsig\n");
    EXPECT_EQ(unflow_text("no end \n", false), "no end \n");
}

TEST(Encoding, HeadersAndBodies) {
    EXPECT_EQ(encode_header_text("plain subject"), "plain subject");
    std::string encoded = encode_header_text("Grüße aus Köln");
    EXPECT_EQ(encoded.find("=?UTF-8?"), 0u) << encoded;
    // Without the cast a signed char would hold 8-bit bytes as negative numbers, and the
    // comparison would pass for them.
    for (char c : encoded)
        EXPECT_LT(static_cast<unsigned char>(c), 0x80) << encoded;
    EXPECT_EQ(decode_header_text(encoded), "Grüße aus Köln");
    std::string phrase = encode_header_phrase("Jörg Müller");
    EXPECT_EQ(decode_header_text(phrase), "Jörg Müller") << phrase;
    // A comma separates addresses, so an ASCII phrase that contains one is quoted, not encoded.
    EXPECT_EQ(encode_header_phrase("Smith, John"), "\"Smith, John\"");
    struct Field {
        const char *line;
        const char *decoded;   // the line read back through the decoder
    };
    // The quotes around the name with an 8-bit letter are gone after the round trip, because an
    // encoded word may not stand inside a quoted string.
    const Field fields[] = {
        {"Subject: plain\n", "Subject: plain\n"},
        {"Subject: Re: Grüße\n", "Subject: Re: Grüße\n"},
        {"From: Jörg Müller <jm@example.org>\n", "From: Jörg Müller <jm@example.org>\n"},
        {"From: \"Zoë\" <z@example.org>\n", "From: Zoë <z@example.org>\n"},
        {"From: jm@example.org (Jörg Müller)\n", "From: jm@example.org (Jörg Müller)\n"},
        {"Organization: Café\r\n", "Organization: Café\r\n"},
        {"Newsgroups: de.test\n", "Newsgroups: de.test\n"},
    };
    for (const Field &f : fields) {
        std::string line = encode_header_field(f.line);
        for (char c : line)
            EXPECT_LT(static_cast<unsigned char>(c), 0x80) << line;
        // Decoding turns control characters into spaces, so the line end is cut off first and put
        // back untouched; this also checks that CR LF survives the encoder.
        EXPECT_EQ(decode_header_text(line.substr(0, line.find_last_not_of("\r\n") + 1)) +
                      line.substr(line.find_last_not_of("\r\n") + 1),
                  f.decoded);
    }
    // Text that cannot be encoded where it stands stays as it is.
    EXPECT_EQ(encode_header_field("Newsgroups: d\xc3\xa9.test\n"), "Newsgroups: d\xc3\xa9.test\n");
    EXPECT_EQ(mime_body_headers("plain\n"), "");
    EXPECT_EQ(mime_body_headers("caf\xc3\xa9\n"),
              "MIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\n"
              "Content-Transfer-Encoding: 8bit\n");
}

}  // namespace
