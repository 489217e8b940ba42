// Fuzz entry point for the one control-character filter.
//
// The input is any text.  The run stops (abort) unless the filtered text
// holds no C0 control but TAB, no DEL, no C1 control (raw or as UTF-8) and
// no bidi control; filtering it again changes nothing; and the filter for
// decoded text gives well-formed UTF-8.
//
// Build with clang -fsanitize=fuzzer; the corpus is replayed by
// tests/kiv/core/filter_fuzz_corpus_test.cpp.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/util.h"

namespace filter_fuzz {

// Well-formed UTF-8 as the standard defines it.
inline bool valid_utf8(std::string_view s) {
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    size_t n = s.size();
    for (size_t i = 0; i < n;) {
        unsigned char c = p[i];
        size_t len = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3
                                   : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (len == 0 || i + len > n)
            return false;
        for (size_t k = 1; k < len; ++k)
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        if ((c == 0xE0 && p[i + 1] < 0xA0) || (c == 0xED && p[i + 1] >= 0xA0) ||
            (c == 0xF0 && p[i + 1] < 0x90) || (c == 0xF4 && p[i + 1] >= 0x90))
            return false;
        i += len;
    }
    return true;
}

// The code point of the well-formed UTF-8 character at i (its length in
// len), or -1 with len 1 for a byte that starts none.
inline long decode(std::string_view s, size_t i, size_t *len) {
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    *len = 1;
    unsigned char c = p[i];
    if (c < 0x80)
        return c;
    size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (n == 0 || !valid_utf8(s.substr(i, n)) || i + n > s.size())
        return -1;
    long cp = c & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
    for (size_t k = 1; k < n; ++k)
        cp = cp << 6 | (p[i + k] & 0x3F);
    *len = n;
    return cp;
}

// No control but TAB, no DEL, no C1 control (a UTF-8 one, or a lone byte
// 0x80..0x9F) and no bidi control.
inline bool safe(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        size_t len;
        long cp = decode(s, i, &len);
        if (cp < 0) {
            if (static_cast<unsigned char>(s[i]) < 0xA0)
                return false;
        } else if ((cp < 0x20 && cp != '\t') || (cp >= 0x7F && cp <= 0x9F) ||
                   (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069)) {
            return false;
        }
        i += len;
    }
    return true;
}

}  // namespace filter_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    std::string shown = filter_control_chars(text);
    if (!filter_fuzz::safe(shown) || filter_control_chars(shown) != shown)
        abort();
    std::string decoded = filter_decoded_text(text);
    if (!filter_fuzz::safe(decoded) || !filter_fuzz::valid_utf8(decoded))
        abort();
    char buffer[64];
    size_t n = filter_control_chars(std::string(text.substr(0, 200)).c_str(), buffer, sizeof buffer);
    if (n >= sizeof buffer || buffer[n] != '\0')
        abort();
    return 0;
}
