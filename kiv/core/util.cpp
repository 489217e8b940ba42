// Text services used all over the newsreader.  Paths typed by the user or
// read from settings are expanded here (~, ~user, $VAR and the "+" of the
// save commands); attribution and editor command lines are filled from
// their formats; From headers are split into address and full name by a
// small state machine; subjects lose their reply prefixes.  Every routine
// works within the caller's buffer size and reports failure instead of
// writing past it.

#include "core/util.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/runmode.h"
#include "core/tables.h"
#include "core/options.h"

// Filters untrusted text for display, expands paths and format lines, splits From values and
// offers small helpers for comparison, search, article data and whole reads and writes. The
// display filters all run filter_into, which writes either to a growing string or to a raw buffer.
// The expanders, fillers and shell_quote collect their pieces in an out_buffer, whose first
// overflow turns the whole result into an empty string and 0. split_from tries a quick splitter
// and hands whatever that rejects to a full state machine. Shared state is small: the two answered
// texts must be set before format_quote_line can show them, tag_count goes with the tag marks in
// art_table, and group_path reuses one static buffer.
const char *answered_message_id = "";
const char *answered_date = "";
int tag_count = 0;

const char *const from_misplaced_bracket = "(misplaced bracket)";
const char *const from_internal_error = "(unparsable address)";
const char *const from_missing_author = "(no author)";

/* ------------------------------------------------------------------ */
/* Strings */

char *copy_string(const char *text) { return must_strdup(text); }

// A variable that is set but empty counts as set, so the result may be "" even with a non-empty
// fallback.
const char *getenv_default(const char *name, const char *fallback) {
    const char *value = getenv(name);
    return value ? value : fallback;
}

// "/usr/bin/vi" gives "vi", "/vi" stays whole and "dir/" gives "". The result points into path and
// lives only as long as it does.
const char *base_name(const char *path) {
    const char *slash = strrchr(path, '/');
    if (slash == nullptr || slash == path) return path;
    return slash + 1;
}

// "comp.lang.c" becomes "comp/lang/c". The next call overwrites the result, so two group paths
// cannot be held at once without copying the first.
const char *group_path(const char *name) {
    static char path[PATH_LEN];
    copy_text(path, name, sizeof path);
    for (char *p = path; *p; p++)
        if (*p == '.') *p = '/';
    return path;
}

void copy_text(char *dest, const char *src, size_t size) {
    // With size 0 there is no room even for the terminator, and size - 1 below would wrap round to
    // a huge value.
    if (size == 0) return;
    size_t n = strlen(src);
    // The cut is by bytes and may split a UTF-8 character. The buffers must not overlap, since
    // memcpy does the copying.
    if (n >= size) n = size - 1;
    memcpy(dest, src, n);
    dest[n] = '\0';
}

void join_path(char *dest, size_t size, const char *dir, const char *name) {
    snprintf(dest, size, "%s/%s", dir, name);
}

// An empty file counts as a failure, because fgets then delivers nothing; a file starting with a
// blank line succeeds with "". A line longer than the local buffer is cut to PATH_LEN - 1 bytes
// before the caller's size applies.
int read_first_line(const char *path, char *dest, size_t size) {
    FILE *fp = fopen(path, "r");
    if (fp == nullptr) return 0;
    char line[PATH_LEN];
    int ok = fgets(line, sizeof line, fp) != nullptr;
    fclose(fp);
    if (!ok) return 0;
    line[strcspn(line, "\n")] = '\0';
    copy_text(dest, line, size);
    return 1;
}

/* ------------------------------------------------------------------ */
/* Text from outside */

namespace {

// Length of the well-formed UTF-8 sequence at p (lead byte 0xC2..0xF4), or
// 0: overlong forms, surrogates and values past U+10FFFF are not UTF-8.
size_t utf8_length(const unsigned char *p, size_t left) {
    // The length comes from the lead byte alone and is tested against left before any later byte
    // is read. Callers must pass at least one byte.
    size_t n = *p >= 0xF0 ? 4 : *p >= 0xE0 ? 3 : 2;
    if (*p < 0xC2 || *p > 0xF4 || n > left) return 0;
    for (size_t i = 1; i < n; i++)
        if ((p[i] & 0xC0) != 0x80) return 0;
    // The second byte decides the cases the lead byte leaves open: E0 below A0 and F0 below 90 are
    // overlong, ED from A0 up is a surrogate, and F4 from 90 up lies past U+10FFFF. Reading p[1]
    // is valid here because n is at least 2.
    if ((*p == 0xE0 && p[1] < 0xA0) || (*p == 0xED && p[1] >= 0xA0) ||
        (*p == 0xF0 && p[1] < 0x90) || (*p == 0xF4 && p[1] >= 0x90))
        return 0;
    return n;
}

// The bidi embeddings, overrides and isolates (U+202A..U+202E,
// U+2066..U+2069), which reorder the text that follows them on the screen.
bool is_bidi_control(const unsigned char *p, size_t len) {
    return len == 3 && p[0] == 0xE2 &&
           ((p[1] == 0x80 && p[2] >= 0xAA && p[2] <= 0xAE) ||
            (p[1] == 0x81 && p[2] >= 0xA6 && p[2] <= 0xA9));
}

// Where the filter writes: a std::string, or a caller's buffer that is
// known to be large enough (no allocation, for the output guard).
struct span_sink {
    char *at;
    // No bounds are checked, so the buffer must have been sized for the worst case beforehand. The
    // operators mirror those of std::string, which lets filter_into serve both kinds of sink.
    void append(const char *s, size_t n) {
        memcpy(at, s, n);
        at += n;
    }
    void operator+=(char c) { *at++ = c; }
    void operator+=(const char *s) { append(s, strlen(s)); }
};

template <typename Sink>
void append_code(Sink &out, const char *format, unsigned value) {
    // The longest code written here, such as <U+202E>, takes 8 characters and the terminator.
    char code[16];
    snprintf(code, sizeof code, format, value);
    out += code;
}

// The filter itself.  keep lists the C0 controls to pass as they are;
// with well_formed, bytes that are not UTF-8 become U+FFFD.  No input
// byte gives more than 4 output bytes.
template <typename Sink>
void filter_into(Sink &out, std::string_view text, const char *keep, bool well_formed) {
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    size_t n = text.size();
    for (size_t i = 0; i < n;) {
        unsigned char c = p[i];
        // NUL is tested before strchr, which would otherwise find the terminator of keep and let
        // the NUL through.
        if (c < 0x20 && c != '\t' && (c == 0 || keep == nullptr || strchr(keep, c) == nullptr)) {
            out += '^';
            // Adding 64 turns a control into its caret letter: ESC is 27, and 27 + 64 = 91 is '['.
            out += static_cast<char>(c + 64);
            i++;
        } else if (c == 0x7f) {
            out += "^?";
            i++;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            i++;
        } else if (size_t len = utf8_length(p + i, n - i)) {
            // A valid sequence is examined as a whole, so the later bytes can be read without
            // another bounds check. For E2 80 AE the low six bits of the last two bytes give 0x00
            // and 0x2E; adding the lead byte's share of 0x2000 yields 202E.
            if (c == 0xC2 && p[i + 1] < 0xA0)   // a C1 control written as UTF-8
                append_code(out, "<%02X>", p[i + 1]);
            else if (is_bidi_control(p + i, len))
                append_code(out, "<U+%04X>", ((p[i + 1] & 0x3Fu) << 6 | (p[i + 2] & 0x3Fu)) + 0x2000u);
            else
                out.append(text.data() + i, len);
            i += len;
        } else if (c < 0xA0) {   // a lone C1 byte, a control on 8-bit terminals
            // This is the case that sets the limit of four output bytes per input byte: one byte
            // 9B becomes the four characters <9B>. It is reached only when the byte does not
            // belong to a valid sequence.
            append_code(out, "<%02X>", c);
            i++;
        } else {
            // Only one byte is consumed, so the scan picks up again at the next byte and a damaged
            // sequence cannot swallow the valid text after it. Each bad byte from 0xA0 up gives
            // its own U+FFFD.
            if (well_formed)
                out += "\xEF\xBF\xBD";
            else
                out += static_cast<char>(c);
            i++;
        }
    }
}

}  // namespace

size_t filter_to_buffer(std::string_view text, char *dest, const char *keep) {
    span_sink sink{dest};
    filter_into(sink, text, keep, false);
    return static_cast<size_t>(sink.at - dest);
}

size_t utf8_char_length(std::string_view text) {
    if (text.empty())
        return 0;
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    if (*p < 0x80)
        return 1;
    size_t n = utf8_length(p, text.size());
    // A malformed byte counts as one character, so a loop that steps by this result always
    // advances on non-empty text.
    return n > 0 ? n : 1;
}

// Looks back from the end for the last lead byte and compares the length it promises with the
// bytes present. Text ending in E2 82 finds E2 at back = 2 with need = 3 and returns 2; with E2 82
// AC the character is complete and the result is 0. Three bytes back are enough, since a four-byte
// character with all its bytes needs no holding back.
size_t utf8_partial_tail(std::string_view text) {
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    size_t n = text.size();
    for (size_t back = 1; back <= 3 && back <= n; back++) {
        unsigned char c = p[n - back];
        if ((c & 0xC0) == 0x80)
            continue;   // a continuation byte: look further back
        size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        // An ASCII byte or an impossible lead byte ends the search with 0, because nothing that
        // follows could complete it.
        return c >= 0xC2 && c <= 0xF4 && need > back ? back : 0;
    }
    return 0;
}

void append_filtered(std::string &out, std::string_view text, const char *keep) {
    filter_into(out, text, keep, false);
}

std::string filter_control_chars(std::string_view text, const char *keep) {
    std::string out;
    out.reserve(text.size());
    append_filtered(out, text, keep);
    return out;
}

size_t filter_control_chars(const char *text, char *dest, size_t size) {
    if (size == 0)
        return 0;
    // The string_view argument selects the overload that returns a string. Filtering comes before
    // cutting because codes such as ^[ make the text longer; a null text is treated as empty.
    std::string shown = filter_control_chars(std::string_view(text != nullptr ? text : ""));
    size_t n = shown.size() < size ? shown.size() : size - 1;
    // Never end inside a character.
    if (n < shown.size()) {
        // shown[n] is the first byte left out. While it is a continuation byte its character would
        // be split, so n moves back to that character's lead byte, which is then left out too.
        // With size 3, "a" followed by C3 A9 starts at n = 2 and ends at n = 1, leaving "a".
        while (n > 0 && (static_cast<unsigned char>(shown[n]) & 0xC0) == 0x80)
            n--;
    }
    memcpy(dest, shown.data(), n);
    dest[n] = '\0';
    return n;
}

std::string filter_decoded_text(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    filter_into(out, utf8, nullptr, true);
    return out;
}

/* ------------------------------------------------------------------ */
/* Bounded output used by the expanders below */

namespace {

// Collects output with a sticky failure flag, so callers can add piece after piece and test once
// at the end. After one piece fails to fit, shorter later pieces are refused too, and no result
// with a gap can arise.
struct out_buffer {
    char *text;
    size_t size;   // capacity including the terminating NUL
    size_t length;
    bool failed;

    void add(const char *s, size_t n) {
        if (failed) return;
        // One byte is kept for the terminator. size must be at least 1, or size - 1 would wrap;
        // every user returns early on size 0.
        if (length + n > size - 1) {
            failed = true;
            return;
        }
        memcpy(text + length, s, n);
        length += n;
    }
    void add(const char *s) { add(s, strlen(s)); }
    void add(char c) { add(&c, 1); }
    // Terminates the text and must be the last call. An empty result gives 0 just as a failure
    // does, so callers cannot tell the two apart by the return value.
    int finish() {
        if (failed) {
            text[0] = '\0';
            return 0;
        }
        text[length] = '\0';
        return (int)length;
    }
};

}  // namespace

/* ------------------------------------------------------------------ */
/* Paths */

int expand_path(const char *input, char *output, size_t size, const char *home,
                const char *base_dir, const char *group) {
    if (size == 0) return 0;
    output[0] = '\0';
    // The unexpanded input must itself fit in output, even where its expansion would be shorter.
    if (strlen(input) + 1 > size) return 0;
    out_buffer out{output, size, 0, false};
    auto fail = [&] {
        out.failed = true;
        return out.finish();
    };

    const char *p = input;
    while (*p && !out.failed) {
        // A '~' is expanded wherever it stands in the path, not only at the start; the same holds
        // for '$' below, while '+' counts only as the first character.
        if (*p == '~') {
            if (p[1] == '/') {
                out.add(home);
                out.add('/');
                p += 2;
                continue;
            }
            const char *end = strchrnul(p + 1, '/');
            char user[PATH_LEN];
            size_t n = (size_t)(end - (p + 1));
            // A lone "~" has no user name and fails, as does a name too long for the buffer.
            if (n == 0 || n >= sizeof user) return fail();
            memcpy(user, p + 1, n);
            user[n] = '\0';
            struct passwd *pw = getpwnam(user);
            if (pw == nullptr) return fail();
            // The entry belongs to the C library and a later lookup may overwrite it, so its
            // directory is copied at once.
            out.add(pw->pw_dir);
            out.add('/');
            // The slash after the user name is skipped because one has just been written. "~ann/x"
            // gives ann's directory, "/" and "x", and plain "~ann" ends with a slash.
            p = *end ? end + 1 : end;
        } else if (*p == '$') {
            // The variable name runs up to the next slash, so "$DIR.old/x" looks up "DIR.old". An
            // empty name or an unset variable fails the whole expansion rather than leaving a
            // shortened path.
            const char *end = strchrnul(p + 1, '/');
            char name[PATH_LEN];
            size_t n = (size_t)(end - (p + 1));
            if (n >= sizeof name) return fail();
            memcpy(name, p + 1, n);
            name[n] = '\0';
            const char *value = n ? getenv(name) : nullptr;
            if (value == nullptr) return fail();
            char limited[PATH_LEN];
            copy_text(limited, value, sizeof limited);
            out.add(limited);
            // p stops on the slash itself, which the plain branch then copies. The value is not
            // scanned again, so a '~' or '$' inside it stays literal.
            p = end;
        } else if (*p == '+' && p == input && base_dir != nullptr) {
            char base[PATH_LEN];
            // The base directory may hold ~ or $VAR itself. Passing a null base_dir makes a '+' in
            // it an ordinary character, which limits the recursion to one level.
            if (expand_path(base_dir, base, sizeof base, home, nullptr, nullptr) == 0)
                return fail();
            char name[PATH_LEN];
            copy_text(name, group ? group : "", sizeof name);
            // Only the first letter is raised and the dots stay: with base "/news" and group
            // "comp.lang.c", "+x" becomes "/news/Comp.lang.c/x".
            if (name[0] >= 'a' && name[0] <= 'z') name[0] = (char)(name[0] - 'a' + 'A');
            out.add(base);
            out.add('/');
            out.add(name);
            out.add('/');
            p++;
        } else {
            out.add(*p++);
        }
    }
    return out.finish();
}

/* ------------------------------------------------------------------ */
/* Attribution and editor lines */

namespace {

// The parts of a format both fillers share: %% and \n, with everything
// else handed to the directive callback.  Returns the length or 0.
template <typename Directive>
int fill_format(char *output, size_t size, const char *format, Directive directive) {
    if (size == 0) return 0;
    output[0] = '\0';
    // A format without directives must fit as written, counting each \n as two characters. With a
    // '%' present only the finished output is measured.
    if (strchr(format, '%') == nullptr && strlen(format) + 1 > size) return 0;
    out_buffer out{output, size, 0, false};
    for (const char *p = format; *p && !out.failed; p++) {
        // The two characters backslash and n become one newline; a backslash before anything else
        // is copied as it is.
        if (*p == '\\' && p[1] == 'n') {
            out.add('\n');
            p++;
        } else if (*p == '%' && p[1] != '\0') {
            p++;
            if (*p == '%') {
                // The callback returns false for a letter it does not know, and the directive then
                // appears unchanged, so "%x" stays "%x". A '%' at the very end of the format is
                // copied literally.
                out.add('%');
            } else if (!directive(*p, out)) {
                out.add('%');
                out.add(*p);
            }
        } else {
            out.add(*p);
        }
    }
    return out.finish();
}

}  // namespace

int format_quote_line(const char *group, int article, char *output, size_t size,
                      const char *format) {
    // An index outside the loaded articles is no failure: the author directives then expand to
    // nothing and the rest of the line is still filled.
    const article_rec *art = (article >= 0 && article < top) ? &art_table[article] : nullptr;
    const char *from = art && art->from ? art->from : "";
    const char *realname = art ? art->realname : nullptr;
    return fill_format(output, size, format, [&](char c, out_buffer &out) {
        switch (c) {
        case 'A': out.add(from); return true;
        case 'D': out.add(answered_date ? answered_date : ""); return true;
        // The form is "name (address)" when a full name is known and the bare address otherwise,
        // which avoids empty parentheses.
        case 'F':
            if (realname && *realname) {
                out.add(realname);
                out.add(" (");
                out.add(from);
                out.add(")");
            } else {
                out.add(from);
            }
            return true;
        case 'G': out.add(group ? group : ""); return true;
        // This and %D come from the answered globals, not from the article index, so the caller
        // must keep the two in step.
        case 'M': out.add(answered_message_id ? answered_message_id : ""); return true;
        case 'N': out.add(realname && *realname ? realname : from); return true;
        default: return false;
        }
    });
}

int format_editor_command(const char *editor, int line, const char *file, char *output,
                          size_t size, const char *format) {
    return fill_format(output, size, format, [&](char c, out_buffer &out) {
        switch (c) {
        case 'E': out.add(editor); return true;
        case 'F': out.add(file); return true;
        case 'N': {
            char number[16];
            snprintf(number, sizeof number, "%d", line);
            out.add(number);
            return true;
        }
        default: return false;
        }
    });
}

// Inside single quotes the shell treats only the quote itself specially. Each one closes the word,
// adds an escaped quote and reopens it: it's becomes 'it'\''s'. An empty text gives two quotes and
// length 2, so 0 here does mean failure.
int shell_quote(const char *text, char *output, size_t size) {
    if (size == 0) return 0;
    out_buffer out{output, size, 0, false};
    out.add('\'');
    for (const char *p = text; *p; p++) {
        if (*p == '\'')
            out.add("'\\''");
        else
            out.add(*p);
    }
    out.add('\'');
    return out.finish();
}

/* ------------------------------------------------------------------ */
/* From header */

void split_from_general(const char *text, char *address, char *name) {
    char input[PATH_LEN];
    copy_text(input, text ? text : "", sizeof input);
    size_t alen = 0, nlen = 0;
    // Characters past PATH_LEN - 1 are dropped silently, which leaves room for the terminators
    // written after the loop.
    auto add_address = [&](char c) { if (alen < PATH_LEN - 1) address[alen++] = c; };
    auto add_name = [&](char c) { if (nlen < PATH_LEN - 1) name[nlen++] = c; };
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };

    // Text starts as a plain address, with a parenthesised comment or quoted string going to the
    // name. A '<' shows that the words before it were a name, so the parser goes back and reads
    // them again in ST_NAME. A comma outside comments, quotes and a phrase ends the parse, leaving
    // the first author.
    enum { ST_START, ST_PLAIN, ST_COMMENT, ST_AFTER, ST_QUOTED, ST_NAME, ST_ANGLE, ST_STOP };
    int state = ST_START;
    int depth = 0;
    bool in_quote = false;   // inside a quoted string of the phrase
    bool unquoted = false;   // the name is a phrase whose quotes are resolved
    size_t start = 0;
    size_t i = 0;
    while (input[i] && state != ST_STOP) {
        char c = input[i];
        switch (state) {
        case ST_START:
            if (blank(c)) {
                i++;
            } else {
                start = i;
                state = ST_PLAIN;   // the character is handled there
            }
            continue;
        case ST_PLAIN:
        case ST_AFTER:
            if (c == '(') {
                depth++;
                state = ST_COMMENT;
            } else if (c == '<') {
                // What has been collected as address or name is thrown away and the scan restarts
                // at the first non-blank character. The continue skips the i++ below, which would
                // lose that character.
                alen = nlen = 0;
                i = start;
                state = ST_NAME;
                continue;
            } else if (c == ')' || c == '>') {
                copy_text(address, from_misplaced_bracket, PATH_LEN);
                name[0] = '\0';
                return;
            } else if (c == '"') {
                state = ST_QUOTED;
            } else if (c == ',') {
                state = ST_STOP;
            } else if (!blank(c)) {
                // Blanks are dropped from an address, so "a @ b" is collected as "a@b".
                add_address(c);
            }
            break;
        case ST_COMMENT:
            if (c == '(') {
                depth++;
                add_name(c);
            } else if (c == ')') {
                // Only the outermost parentheses are removed: "(Ann (home))" gives the name "Ann
                // (home)".
                if (--depth == 0)
                    state = ST_AFTER;
                else
                    add_name(c);
            } else {
                add_name(c);
            }
            break;
        case ST_QUOTED:
            // The pre-increment steps over the backslash and the common i++ over the character it
            // protects, so an escaped quote does not end the string.
            if (c == '\\' && input[i + 1])
                add_name(input[++i]);   // a quoted pair stands for its character
            else if (c == '"')
                state = ST_AFTER;
            else
                add_name(c);
            break;
        case ST_NAME:
            // The phrase before the address, with its quoted strings
            // unquoted: "Doe, John \"JD\"" is Doe, John "JD".
            unquoted = true;
            if (in_quote && c == '\\' && input[i + 1])
                add_name(input[++i]);
            else if (c == '"')
                in_quote = !in_quote;
            else if (c == '<' && !in_quote)
                state = ST_ANGLE;
            else
                add_name(c);
            break;
        case ST_ANGLE:
            // Text after the '>' is read as more of the name, not of the address.
            if (c == '>')
                state = ST_NAME;
            else if (blank(c))
                add_name(c);
            else
                add_address(c);
            break;
        default:
            copy_text(address, from_internal_error, PATH_LEN);
            name[0] = '\0';
            return;
        }
        i++;
    }
    address[alen] = '\0';
    name[nlen] = '\0';
    if (state == ST_START) {
        copy_text(address, from_missing_author, PATH_LEN);
        name[0] = '\0';
        return;
    }
    // Still being in ST_PLAIN means no comment, quote, bracket or comma was met, so the name is
    // empty and the whole value is either an address or bare words.
    if (state == ST_PLAIN) {
        // Words without any address ("Just A Name") are a name, kept with
        // its blanks, and stand for the address too.
        const char *text_start = input + start;
        size_t length = strlen(text_start);
        while (length > 0 && blank(text_start[length - 1])) length--;
        // Only words with a blank and no '@' count as a name. A single word such as "ann" stays an
        // address, and a spaced value with an '@' keeps the address collected without its blanks.
        if (memchr(text_start, '@', length) == nullptr &&
            std::find_if(text_start, text_start + length, blank) != text_start + length) {
            size_t n = std::min(length, static_cast<size_t>(PATH_LEN - 1));
            memcpy(name, text_start, n);
            name[n] = '\0';
            copy_text(address, name, PATH_LEN);
            return;
        }
        name[0] = '\0';
        return;
    }
    // In a phrase, any quote still present came from a quoted pair and belongs to the name.
    // Elsewhere, as in the comment ("Ann Lee"), quotes at the ends are decoration and are trimmed
    // with the blanks.
    auto trim = [&](char c) { return blank(c) || (c == '"' && !unquoted); };
    while (nlen > 0 && trim(name[nlen - 1])) name[--nlen] = '\0';
    size_t lead = 0;
    while (lead < nlen && trim(name[lead])) lead++;
    // The extra byte moves the terminator along with the name.
    memmove(name, name + lead, nlen - lead + 1);
}

namespace {

inline bool from_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool has_blank(const char *p, const char *end) {
    for (; p < end; ++p)
        if (from_blank(*p))
            return true;
    return false;
}

// The characters that end the first word of a From value in the quick
// path: ( ) < > " and comma.
inline bool from_special(char c) {
    switch (c) {
    case '(': case ')': case '<': case '>': case '"': case ',':
        return true;
    default:
        return false;
    }
}

void put_text(char *out, const char *p, const char *end) {
    memcpy(out, p, static_cast<size_t>(end - p));
    out[end - p] = '\0';
}

// The common forms, "Name <address>", "address (Name)" and a bare
// address, split as the general parser splits them; false for any other.
bool split_common_from(const char *text, char *address, char *name) {
    size_t length = strlen(text);
    // Each part is no longer than the whole text, so this one test guarantees that both fit in
    // buffers of PATH_LEN bytes.
    if (length >= PATH_LEN)
        return false;
    const char *p = text, *end = text + length;
    while (p < end && from_blank(*p)) ++p;
    while (end > p && from_blank(end[-1])) --end;
    if (p == end)
        return false;
    const char *s = p;
    while (s < end && !from_special(*s)) ++s;
    if (s == end) {
        // Several words may be a plain name or a spaced address, which the general parser tells
        // apart.
        if (has_blank(p, end))
            return false;
        put_text(address, p, end);
        name[0] = '\0';
        return true;
    }
    if (*s == '<') {
        const char *close = static_cast<const char *>(memchr(s + 1, '>', static_cast<size_t>(end - s - 1)));
        // The '>' must be the last character and the address free of blanks; text after the
        // bracket would belong to the name.
        if (close == nullptr || close + 1 != end || has_blank(s + 1, close))
            return false;
        const char *name_end = s;
        while (name_end > p && from_blank(name_end[-1])) --name_end;
        put_text(address, s + 1, close);
        put_text(name, p, name_end);
        return true;
    }
    if (*s == '(' && end[-1] == ')') {
        const char *address_end = s;
        while (address_end > p && from_blank(address_end[-1])) --address_end;
        if (has_blank(p, address_end))
            return false;
        const char *n = s + 1, *n_end = end - 1;
        // Nested parentheses need the depth count of the general parser.
        for (const char *q = n; q < n_end; ++q)
            if (*q == '(' || *q == ')')
                return false;
        auto trim = [](char c) { return from_blank(c) || c == '"'; };
        while (n < n_end && trim(*n)) ++n;
        while (n_end > n && trim(n_end[-1])) --n_end;
        put_text(address, p, address_end);
        put_text(name, n, n_end);
        return true;
    }
    return false;
}

}  // namespace

// A null text is read as empty; the quick form refuses it and the general parser then gives
// from_missing_author.
void split_from(const char *text, char *address, char *name) {
    if (!split_common_from(text ? text : "", address, name))
        split_from_general(text, address, name);
}

// Returns a pointer into text and copies nothing. "Re: RE^2: Hello" loses both prefixes and gives
// "Hello". Only one digit is accepted after the '^', so "Re^12: Hello" stays whole, and "Recipes"
// does too because its third character is no colon.
const char *strip_reply_prefix(const char *text) {
    for (;;) {
        if ((text[0] != 'r' && text[0] != 'R') || (text[1] != 'e' && text[1] != 'E')) break;
        if (text[2] == ':')
            text += 3;
        else if (text[2] == '^' && isdigit((unsigned char)text[3]) && text[4] == ':')
            text += 5;
        else
            break;
        while (*text == ' ') text++;
    }
    return text;
}

/* ------------------------------------------------------------------ */
/* Comparison and search */

int compare_nocase(const char *a, const char *b) {
    // Folds ASCII letters only, whatever the locale. Folding upwards sets the order of the
    // characters between the two cases: '_' sorts after every letter.
    auto up = [](unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : (int)c; };
    const unsigned char *p = (const unsigned char *)a, *q = (const unsigned char *)b;
    for (;; p++, q++) {
        int x = up(*p), y = up(*q);
        if (x != y) return x - y;
        if (*p == '\0') return 0;
    }
}

// A Horspool search, sensitive to case. The byte under the pattern's end decides how far to move:
// for "news" the shifts are n 3, e 2, w 1 and 4 for every other byte. In "the news" the blank at
// position 3 moves the search by 4, straight onto the match.
const char *find_text(const char *text, const char *pattern, size_t length) {
    if (length == 0) return text;
    size_t text_length = strlen(text);
    if (length > text_length) return nullptr;
    const unsigned char *t = (const unsigned char *)text;
    const unsigned char *pat = (const unsigned char *)pattern;
    size_t shift[256];
    for (size_t &s : shift) s = length;
    // The last pattern byte is left out, since its distance of 0 would stop the search from
    // advancing.
    for (size_t i = 0; i + 1 < length; i++) shift[pat[i]] = length - 1 - i;
    size_t pos = 0;
    while (pos + length <= text_length) {
        unsigned char last = t[pos + length - 1];
        if (last == pat[length - 1] && memcmp(t + pos, pat, length) == 0) return text + pos;
        pos += shift[last];
    }
    return nullptr;
}

// Characters past max are not looked at, so "12x" with max 2 gives 12. An empty name gives 0, not
// -1.
long numeric_name(const char *name, int max) {
    long value = 0;
    for (int i = 0; i < max && name[i]; i++) {
        if (name[i] < '0' || name[i] > '9') return -1;
        int digit = name[i] - '0';
        // Tests before multiplying, because signed overflow is undefined: value * 10 + digit fits
        // exactly when value is at most (LONG_MAX - digit) / 10.
        if (value > (LONG_MAX - digit) / 10) return -1;   // too large to be an article
        value = value * 10 + digit;
    }
    return value;
}

// "ab" gives 97 * 64 + 98 = 6306. The sum is unsigned so that it wraps in a defined way. Each step
// shifts by six bits, so a byte with six or more after it has left the 32 bits: only the last six
// bytes count, and different texts can share a key.
int32_t string_key(const char *text) {
    uint32_t key = 0;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) key = key * 64 + *p;
    return (int32_t)key;
}

/* ------------------------------------------------------------------ */
/* Articles of the current group */

int clear_tags() {
    int any = 0;
    for (int i = 0; i < top; i++) {
        if (art_table[i].tag_order) any = 1;
        art_table[i].tag_order = 0;
    }
    tag_count = 0;
    return any;
}

void author_text(int both_override, int article, char *output) {
    output[0] = '\0';
    if (article < 0 || article >= top) return;
    // The global mode is the starting point, the current group's own setting replaces it, and
    // both_override wins over both. current_group indexes selection_list, whose entry in turn
    // indexes group_table, so each step has its own range check.
    int mode = show_author;
    if (current_group >= 0 && current_group < selection_count) {
        int g = selection_list[current_group];
        if (g >= 0 && g < group_count) mode = group_table[g].attribute.show_author;
    }
    if (both_override) mode = 3;
    const article_rec &art = art_table[article];
    const char *from = art.from ? art.from : "";
    bool has_name = art.realname && *art.realname;
    switch (mode) {
    case 1: copy_text(output, from, PATH_LEN); break;
    case 2: copy_text(output, has_name ? art.realname : from, PATH_LEN); break;
    case 3:
        if (has_name)
            snprintf(output, PATH_LEN, "%s (%s)", art.realname, from);
        else
            copy_text(output, from, PATH_LEN);
        break;
    // Any other mode leaves the output empty, as set at the top.
    default: break;
    }
}

bool write_all(int fd, const void *bytes, size_t length) {
    auto at = static_cast<const char *>(bytes);
    while (length > 0) {
        ssize_t done = write(fd, at, length);
        // errno has a meaning only after a negative result. An interrupted call has transferred
        // nothing, so it is repeated with the same pointer and length.
        if (done < 0 && errno == EINTR)
            continue;
        // A result of 0 counts as failure, since repeating it could loop for ever. After a failure
        // part of the data may already have been written.
        if (done <= 0)
            return false;
        at += done;
        length -= static_cast<size_t>(done);
    }
    return true;
}

// Gathers short reads, as a pipe may deliver them: 10 bytes may come as 4 and then 6. If the end
// comes early, the bytes already read stay in the buffer, but their number is not reported.
bool read_all(int fd, void *bytes, size_t length) {
    auto at = static_cast<char *>(bytes);
    while (length > 0) {
        ssize_t got = read(fd, at, length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        at += got;
        length -= static_cast<size_t>(got);
    }
    return true;
}
