// Line reading for the big files and replies a group load goes through
// (index files, overview files).  Reading a 100,000-article index with
// fgets costs a library call and a copy per line; here the stream is read
// in large blocks and each line is found with memchr and handed out where
// it lies in the buffer.  Lines may be far longer than a text buffer (an
// overview line with a long References field); up to a limit they come out
// whole, beyond it cut, so that a hostile file cannot take unbounded
// memory.

#include "core/lines.h"

#include <climits>
#include <cstring>

namespace {

constexpr size_t BLOCK = 64 * 1024;  // bytes asked for per read

}  // namespace

line_reader::line_reader(FILE *fp, size_t longest)
    : fp_(fp), longest_(longest < 1 ? 1 : longest), buffer_(BLOCK + 1) {}

bool line_reader::fill() {
    if (at_end_ || !fp_)
        return false;
    if (start_ > 0) {  // keep what is unread at the front
        memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
    }
    // One byte always stays free for the NUL after a line.
    if (buffer_.size() - 1 - end_ < BLOCK / 2)
        buffer_.resize(end_ + BLOCK + 1);
    size_t got = fread(buffer_.data() + end_, 1, buffer_.size() - 1 - end_, fp_);
    if (got == 0) {
        at_end_ = true;
        return false;
    }
    end_ += got;
    return true;
}

char *line_reader::next_in_parts(size_t *length, bool *cut) {
    if (cut)
        *cut = false;
    size_t scanned = start_;
    for (;;) {
        char *base = buffer_.data();
        auto *newline = static_cast<char *>(memchr(base + scanned, '\n', end_ - scanned));
        if (newline) {
            char *line = base + start_;
            *newline = '\0';
            start_ = static_cast<size_t>(newline - base) + 1;
            if (length)
                *length = static_cast<size_t>(newline - line);
            return line;
        }
        if (end_ - start_ >= longest_) {
            // Too long: hand out its first part, then skip to its end.
            cut_line_.assign(base + start_, base + start_ + longest_);
            cut_line_.push_back('\0');
            start_ += longest_;
            for (;;) {
                base = buffer_.data();
                auto *end = static_cast<char *>(memchr(base + start_, '\n', end_ - start_));
                if (end) {
                    start_ = static_cast<size_t>(end - base) + 1;
                    break;
                }
                start_ = end_;
                if (!fill())
                    break;
            }
            if (length)
                *length = longest_;
            if (cut)
                *cut = true;
            return cut_line_.data();
        }
        size_t held = end_ - start_;
        if (!fill()) {
            if (end_ == start_)
                return nullptr;
            // A last line without its newline.
            if (end_ >= buffer_.size() - 1)
                buffer_.resize(end_ + 2);
            char *line = buffer_.data() + start_;
            line[end_ - start_] = '\0';
            if (length)
                *length = end_ - start_;
            start_ = end_;
            return line;
        }
        scanned = start_ + held;
    }
}

int line_reader::peek() {
    if (start_ == end_ && !fill())
        return EOF;
    return static_cast<unsigned char>(buffer_[start_]);
}

bool parse_decimal_in_full(const char *text, long *value, const char **end) {
    const char *p = text;
    if (*p >= '0' && *p <= '9') {  // the usual case: a short plain number
        unsigned long n = 0;
        int count = 0;
        for (; *p >= '0' && *p <= '9' && count < 18; ++p, ++count)
            n = n * 10 + static_cast<unsigned>(*p - '0');
        if (*p < '0' || *p > '9') {
            *value = static_cast<long>(n);
            if (end)
                *end = p;
            return true;
        }
        p = text;
    }
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
        ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    if (*p < '0' || *p > '9')
        return false;
    const char *digits = p;
    while (*p >= '0' && *p <= '9')
        ++p;
    unsigned long n = 0;
    if (p - digits <= 18) {  // cannot overflow
        for (const char *d = digits; d < p; ++d)
            n = n * 10 + static_cast<unsigned>(*d - '0');
        if (negative ? n > static_cast<unsigned long>(LONG_MAX) + 1 : n > LONG_MAX)
            return false;
    } else {
        const unsigned long limit = negative ? static_cast<unsigned long>(LONG_MAX) + 1 : LONG_MAX;
        for (const char *d = digits; d < p; ++d) {
            unsigned digit = static_cast<unsigned>(*d - '0');
            if (n > (limit - digit) / 10)
                return false;
            n = n * 10 + digit;
        }
    }
    *value = negative ? (n == static_cast<unsigned long>(LONG_MAX) + 1 ? LONG_MIN : -static_cast<long>(n))
                      : static_cast<long>(n);
    if (end)
        *end = p;
    return true;
}
