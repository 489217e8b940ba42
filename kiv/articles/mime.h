// Articles as they are posted today: encoded words in headers, transfer
// encodings, character sets, multipart bodies and flowed text, decoded to
// UTF-8 for reading; and the other direction, header text and body headers
// for articles and letters the program writes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

/* Headers */
// True when the header text needs decoding: it holds "=?" or 8-bit bytes.
bool header_needs_decoding(std::string_view raw);
// Header text as UTF-8: encoded words decoded (adjacent ones joined),
// malformed ones and those of unknown character sets left as they are,
// undeclared 8-bit text read as UTF-8 when valid, else as Windows-1252.
// Control characters of the decoded text become spaces.
std::string decode_header_text(std::string_view raw);
// raw itself when decoding leaves it as it is, else its decoded text,
// valid until the next call: for the load path, which interns the result
// at once.
const char *decoded_header(const char *raw);
// The subject threads are formed and compared by: decoded, without the
// leading reply prefixes.  The pointer form is the load path's: raw itself
// or a text valid until the next call.
std::string decoded_subject(std::string_view raw);
const char *decoded_subject_text(const char *raw);

/* Character sets */
// bytes of the named character set as UTF-8 (invalid sequences become
// U+FFFD); false when the set is unknown (out is then left empty).
bool convert_to_utf8(std::string_view bytes, const char *charset, std::string &out);
// Text of no declared set: itself when it is valid UTF-8, else read as
// Windows-1252.
std::string undeclared_to_utf8(std::string_view bytes);

/* Bodies */
// A part of a multipart article that is not shown inline.
struct mime_part_info {
    int number;            // 1-based, in the order of the article
    std::string type;      // "type/subtype", lower case
    std::string name;      // its file name as the article gives it (UTF-8), or ""
    size_t size;           // decoded size in bytes
};
// True when the article needs the MIME decoder: a MIME header, or 8-bit
// bytes anywhere.  Plain ASCII articles are shown as they are.
bool article_needs_mime(std::string_view article);
// The article for display: its header lines (8-bit text made UTF-8), an
// empty line, and the body decoded to UTF-8: text/plain parts in order,
// text/html as its text when there is no plain part, every other part as
// one line naming it (and listed in parts).
std::string mime_display_text(std::string_view article, std::vector<mime_part_info> &parts);
// The decoded bytes of listed part number; false when there is none.
bool mime_part_content(std::string_view article, int number, std::string &out);
// A file name for a part that is safe to create in a directory: the last
// component of the article's name with every character but ASCII letters,
// digits and ".-_+" as '_', or "part-N" when nothing is left.  Never a
// path, never hidden.
std::string safe_part_file_name(std::string_view name, int number);
// Flowed text (format=flowed) joined into its paragraphs.
std::string unflow_text(std::string_view text, bool delete_space);
// The text of an HTML document: tags dropped, block ends as line ends,
// the common entities replaced.
std::string html_to_text(std::string_view html);

/* Writing articles and letters */
// Header text for a header line: itself when it is ASCII, else encoded
// words in UTF-8.
std::string encode_header_text(std::string_view utf8);
// A display name (a phrase before an address) for a header line: quoted
// when needed, encoded words when it is not ASCII.
std::string encode_header_phrase(std::string_view utf8);
// A whole header line ("Name: value", its line end kept) with its
// non-ASCII text encoded: the display names and comments of address
// headers (From, To, Cc, Bcc, Reply-To, Sender, Mail-Copies-To), the
// whole value of other text headers; ids and group lists stay as written.
std::string encode_header_field(std::string_view line);
// The MIME header lines a body needs: none for ASCII, else MIME-Version,
// Content-Type text/plain in UTF-8 and Content-Transfer-Encoding 8bit,
// each ending "\n".
std::string mime_body_headers(std::string_view body);
