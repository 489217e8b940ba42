// Small text services shared by every level of the newsreader: path
// expansion, attribution and editor command lines, From-header splitting,
// reply-prefix stripping, comparison and search, and a few helpers over the
// current group's articles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/* The article being answered, for %M and %D of attribution lines.  The pager
   points these at its open article's Message-ID and Date texts; both are ""
   until it does. */
extern const char *answered_message_id;
extern const char *answered_date;

/* Tagging */
extern int tag_count;      // number of articles tagged so far in the current group

/* Strings */
// Owned copy (must_alloc); null for null.
char *copy_string(const char *text);
// The variable's value, or fallback when it is unset.
const char *getenv_default(const char *name, const char *fallback);
// Text after the last '/', or the whole text when there is none or only a leading one.
const char *base_name(const char *path);
// The group's directory below a spool or index root: every '.' becomes '/'.
// The result lives in a static buffer of PATH_LEN bytes (longer names are cut).
const char *group_path(const char *name);
// Copies at most size - 1 bytes and always terminates (size > 0).
void copy_text(char *dest, const char *src, size_t size);
// Joins dir and name as "%s/%s" into dest of size bytes (cut when too long).
void join_path(char *dest, size_t size, const char *dir, const char *name);
// First line of the file without its newline into dest (size bytes); 1 when
// the file could be read, else 0 and dest is left alone.
int read_first_line(const char *path, char *dest, size_t size);

/* Text from outside: the one control-character filter */
// Everything that comes from outside (articles, servers, other users'
// files) reaches the terminal through this filter, which makes every
// control visible: C0 controls except TAB become ^X (NUL ^@, ESC ^[), DEL
// ^?, C1 controls (U+0080..U+009F, or a lone byte 0x80..0x9F) <9B>, and
// the bidi embeddings, overrides and isolates (U+202A..U+202E,
// U+2066..U+2069) <U+202E>.  Other UTF-8 passes unchanged, and so do bytes
// from 0xA0 up that are not UTF-8 (8-bit text).  keep names C0 controls to
// pass as they are (a program's own line ends); NUL is never kept.
std::string filter_control_chars(std::string_view text, const char *keep = nullptr);
// The same, appended to out.
void append_filtered(std::string &out, std::string_view text, const char *keep = nullptr);
// The same into dest of size bytes, cut at a character boundary; the length.
size_t filter_control_chars(const char *text, char *dest, size_t size);
// The same into dest, which must hold 4 bytes for each byte of text; the
// number of bytes written (no terminating NUL).  Allocates nothing.
size_t filter_to_buffer(std::string_view text, char *dest, const char *keep);
// Bytes of the first character of text: its UTF-8 length when it is
// well-formed UTF-8, else 1 (0 for an empty text).
size_t utf8_char_length(std::string_view text);
// Bytes at the end of text that begin a UTF-8 character whose other bytes
// have not come yet (0 to 3), so that a writer can hold them back.
size_t utf8_partial_tail(std::string_view text);
// For text a decoder has made UTF-8 (MIME bodies and encoded words): the
// same filter, and any byte that is not well-formed UTF-8 becomes U+FFFD,
// so that the result is valid UTF-8 free of controls.
std::string filter_decoded_text(std::string_view utf8);

/* Paths and command lines */
// Expands ~/, ~user, $VAR and a leading + (with base_dir and group).  Returns
// the output length, or 0 on failure with output empty.
int expand_path(const char *input, char *output, size_t size, const char *home,
                const char *base_dir, const char *group);
// Attribution line for art_table[article] in group; the length, 0 on failure.
int format_quote_line(const char *group, int article, char *output, size_t size,
                      const char *format);
// Editor command line from format (%E editor, %N line, %F file); the length, 0 on failure.
int format_editor_command(const char *editor, int line, const char *file, char *output,
                          size_t size, const char *format);
// Quotes text as one shell word ('...' with embedded quotes escaped) into
// output (size bytes); the length, 0 when it does not fit (output empty).
int shell_quote(const char *text, char *output, size_t size);

/* Headers */
// Placeholder addresses split_from gives when it cannot find one.
extern const char *const from_misplaced_bracket;   // a ')' or '>' out of place
extern const char *const from_internal_error;      // an unexpected state
extern const char *const from_missing_author;      // empty or blank text
// Splits a From value into address and full name; both buffers hold PATH_LEN bytes.
void split_from(const char *text, char *address, char *name);
// The parser split_from falls back on beyond the common forms (for tests
// that hold the two to the same results).
void split_from_general(const char *text, char *address, char *name);
// The text after any leading "Re:" / "Re^N:" prefixes and the spaces after them.
const char *strip_reply_prefix(const char *text);

/* Comparison and search */
// Case-insensitive comparison (lower case folded to upper case).
int compare_nocase(const char *a, const char *b);
// First occurrence of the first length bytes of pattern in text, or null.
const char *find_text(const char *text, const char *pattern, size_t length);
// Decimal value of a name made only of digits (at most max read), else -1.
long numeric_name(const char *name, int max);
// key = key * 64 + byte over the text, in 32-bit arithmetic.
int32_t string_key(const char *text);

/* Articles of the current group */
// Writes or reads all of length bytes on fd, going on after interrupted
// calls; false on an error or, when reading, an early end of file.  Only
// read and write are called, so the writer may run in a signal handler.
bool write_all(int fd, const void *bytes, size_t length);
bool read_all(int fd, void *bytes, size_t length);

// Untags every loaded article; 1 when any was tagged.
int clear_tags();
// The author text of art_table[article] for the current group's author mode,
// or mode 3 when both_override is set; output holds PATH_LEN bytes.
void author_text(int both_override, int article, char *output);
