// interface complete
// Reading a stream line by line through one large buffer, and reading the
// decimal numbers such lines hold.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

// The longest line a line_reader hands out whole (256 KiB): an overview
// line with some thousands of message-ids in its References still fits.
constexpr size_t LONGEST_LINE = 256 * 1024;

class line_reader {
public:
    explicit line_reader(FILE *fp, size_t longest = LONGEST_LINE);

    // The next line without its newline, NUL-terminated and writable until
    // the next call; null at the end of the stream.  A line longer than the
    // limit is handed out cut to it (cut, when given, tells) and its rest
    // is skipped.  A last line without a newline counts as a line.
    char *next(size_t *length = nullptr, bool *cut = nullptr) {
        // The usual case, inline: the whole line is held.  Most lines of
        // an index file are a few bytes, shorter than memchr's setup.
        char *base = buffer_.data();
        char *p = base + start_;
        char *limit = base + end_;
        char *stop = limit - p > 32 ? p + 32 : limit;
        char *q = p;
        while (q < stop && *q != '\n')
            ++q;
        if (q == stop && q < limit)
            q = static_cast<char *>(memchr(q, '\n', static_cast<size_t>(limit - q)));
        if (q == nullptr || q == limit)
            return next_in_parts(length, cut);
        *q = '\0';
        start_ = static_cast<size_t>(q - base) + 1;
        if (length)
            *length = static_cast<size_t>(q - p);
        if (cut)
            *cut = false;
        return p;
    }

    // The next byte, not taken, or EOF at the end of the stream.
    int peek();

private:
    char *next_in_parts(size_t *length, bool *cut);  // a line not yet wholly held
    bool fill();  // reads more after what is held; false at end or error

    FILE *fp_;
    size_t longest_;
    std::vector<char> buffer_;
    std::vector<char> cut_line_;  // the first part of a line over the limit
    size_t start_ = 0;  // first byte not handed out
    size_t end_ = 0;    // end of the bytes read
    bool at_end_ = false;
};

// Reads a decimal number as strtol does (leading blanks, a sign, digits)
// into value; false when there are no digits or it overflows a long.
// end, when given, gets the first character after the digits.
bool parse_decimal_in_full(const char *text, long *value, const char **end);
inline bool parse_decimal(const char *text, long *value, const char **end = nullptr) {
    // The usual case, inline: a short plain number ending the text.
    unsigned long n = 0;
    const char *p = text;
    for (; *p >= '0' && *p <= '9' && p - text < 18; ++p)
        n = n * 10 + static_cast<unsigned>(*p - '0');
    if (*p == '\0' && p > text) {
        *value = static_cast<long>(n);
        if (end)
            *end = p;
        return true;
    }
    return parse_decimal_in_full(text, value, end);
}
