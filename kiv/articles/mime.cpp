// Decoding articles for reading, and encoding what the program writes.
//
// Headers are decoded here without the library: an encoded word is a
// small thing, a group has many of them, and a word that is malformed (bad
// base64, an unknown character set, no end) must stay as it was written,
// which a decoder that does its best cannot promise.  Adjacent words of one
// set are joined before conversion, so that a character split across two
// words survives.  The load path only comes here when a header holds "=?"
// or 8-bit bytes.
//
// Bodies go through GMime: its parser takes the article apart, its data
// wrappers undo quoted-printable and base64, and its charset table knows
// the aliases articles use.  Conversion is iconv's; text of no declared
// set is read as UTF-8 when it is valid, else as Windows-1252.  The result
// is one UTF-8 text for the pager, with every part that is not text listed
// on a line of its own.

#include "articles/mime.h"

#include <gmime/gmime.h>
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>

#include "articles/refs.h"
#include "core/textwidth.h"
#include "core/util.h"

namespace {

const char *const replacement = "\xEF\xBF\xBD";   // U+FFFD

void start_library() {
    static bool started = false;
    if (!started) {
        g_mime_init();
        started = true;
    }
}

bool has_8bit(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    return false;
}

bool same_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if ((a[i] | 0x20) != (b[i] | 0x20))
            return false;
    return true;
}

// Open converters to UTF-8 by character-set name, closed at exit; at
// most 64 sets are kept open.
class converter_cache {
public:
    ~converter_cache() { clear(); }

    // The converter for charset; (iconv_t)-1 for a set iconv does not know.
    iconv_t get(std::string_view charset) {
        if (!last_name_.empty() && charset == last_name_)
            return last_;
        auto found = open_.find(charset);
        if (found == open_.end()) {
            if (open_.size() >= 64)
                clear();
            start_library();
            std::string key(charset);
            const char *name = g_mime_charset_iconv_name(key.c_str());
            iconv_t cd = iconv_open("UTF-8", name ? name : key.c_str());
            found = open_.emplace(std::move(key), cd).first;
        }
        last_name_ = charset;
        last_ = found->second;
        return last_;
    }

    // Closes the converter for charset: the next use opens a fresh one.
    void forget(std::string_view charset) {
        auto found = open_.find(charset);
        if (found == open_.end())
            return;
        if (found->second != reinterpret_cast<iconv_t>(-1))
            iconv_close(found->second);
        open_.erase(found);
        last_name_.clear();
        last_ = reinterpret_cast<iconv_t>(-1);
    }

private:
    void clear() {
        for (auto &entry : open_)
            if (entry.second != reinterpret_cast<iconv_t>(-1))
                iconv_close(entry.second);
        open_.clear();
        last_name_.clear();
    }

    std::map<std::string, iconv_t, std::less<>> open_;
    std::string last_name_;                           // the set asked for last
    iconv_t last_ = reinterpret_cast<iconv_t>(-1);    // and its converter
};

converter_cache &converters() {
    static converter_cache cache;
    return cache;
}

iconv_t converter_from(std::string_view charset) {
    return converters().get(charset);
}

// Appends the text with every byte that starts no valid UTF-8 sequence as
// U+FFFD.
void append_valid_utf8(std::string_view bytes, std::string &out) {
    out.reserve(out.size() + bytes.size());
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    for (size_t i = 0; i < bytes.size();) {
        size_t n = utf8_sequence_length(p + i, bytes.size() - i);
        if (n == 0) {
            out += replacement;
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
}

// The character sets converted without iconv.
enum class direct_set { none, utf8, ascii, latin1 };

// n bytes (at most 8) at p as a number, each ORed with 0x20 as same_nocase
// does: equal numbers are names same_nocase finds equal.
inline uint64_t folded(const char *p, size_t n) {
    uint64_t w = 0, bits = 0;
    memcpy(&w, p, n);
    memset(&bits, 0x20, n);
    return w | bits;
}

direct_set direct_set_of(std::string_view set) {
    // Compared as numbers: the load path asks for every encoded word.
    const char *p = set.data();
    switch (set.size()) {
    case 4:
        return folded(p, 4) == folded("utf8", 4) ? direct_set::utf8 : direct_set::none;
    case 5:
        return folded(p, 5) == folded("utf-8", 5) ? direct_set::utf8 : direct_set::none;
    case 6:
        return folded(p, 6) == folded("latin1", 6) ? direct_set::latin1 : direct_set::none;
    case 8:
        return folded(p, 8) == folded("us-ascii", 8) ? direct_set::ascii : direct_set::none;
    case 10:
        return folded(p, 8) == folded("iso-8859", 8) && folded(p + 8, 2) == folded("-1", 2)
                   ? direct_set::latin1 : direct_set::none;
    default:
        return direct_set::none;
    }
}

/* Encoded words */

// The values of base64 and hexadecimal digits by byte; -1 for the others.
struct digit_values {
    signed char base64[256], hex[256];
    constexpr digit_values() : base64(), hex() {
        const char *digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int c = 0; c < 256; ++c)
            base64[c] = hex[c] = -1;
        for (int v = 0; v < 64; ++v)
            base64[static_cast<unsigned char>(digits[v])] = static_cast<signed char>(v);
        for (int v = 0; v < 10; ++v)
            hex['0' + v] = static_cast<signed char>(v);
        for (int v = 0; v < 6; ++v)
            hex['A' + v] = hex['a' + v] = static_cast<signed char>(10 + v);
    }
};
constexpr digit_values digits;

// The payload of a B word decoded to out, which has room for as many
// bytes as the payload; their count, or -1 when it is not base64.
ptrdiff_t decode_base64_word(std::string_view text, char *out) {
    char *to = out;
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = p + text.size();
    // Four digits, three bytes, while there is no padding or stray byte.
    for (; end - p >= 4; p += 4) {
        int a = digits.base64[p[0]], b = digits.base64[p[1]], c = digits.base64[p[2]], d = digits.base64[p[3]];
        if ((a | b | c | d) < 0)
            break;
        unsigned v = static_cast<unsigned>(a) << 18 | static_cast<unsigned>(b) << 12 |
                     static_cast<unsigned>(c) << 6 | static_cast<unsigned>(d);
        *to++ = static_cast<char>(v >> 16);
        *to++ = static_cast<char>((v >> 8) & 0xFF);
        *to++ = static_cast<char>(v & 0xFF);
    }
    unsigned bits = 0;
    int count = 0;
    for (; p < end && *p != '='; ++p) {
        int v = digits.base64[*p];
        if (v < 0)
            return -1;
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            *to++ = static_cast<char>((bits >> count) & 0xFF);
        }
    }
    for (; p < end; ++p)   // only padding may follow
        if (*p != '=')
            return -1;
    return count < 6 ? to - out : -1;   // a single leftover character is no byte
}

// The payload of a Q word decoded to out, which has room for as many
// bytes as the payload; their count, or -1 when it is malformed.
ptrdiff_t decode_q_word(std::string_view text, char *out) {
    char *to = out;
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = p + text.size();
    while (p < end) {
        unsigned char c = *p;
        if (c == '=') {
            if (end - p < 3)
                return -1;
            int hi = digits.hex[p[1]], lo = digits.hex[p[2]];
            if (hi < 0 || lo < 0)
                return -1;
            *to++ = static_cast<char>(hi * 16 + lo);
            p += 3;
            continue;
        }
        if (c <= ' ' || c >= 0x7F)
            return -1;
        *to++ = c == '_' ? ' ' : static_cast<char>(c);
        ++p;
    }
    return to - out;
}

// One encoded word at the start of text: its length, set and decoded
// bytes; 0 when it is not a well-formed word of a known set.
size_t parse_encoded_word(std::string_view text, std::string_view &charset, direct_set &direct,
                          std::string_view &bytes) {
    if (text.size() < 8 || text[0] != '=' || text[1] != '?')
        return 0;
    size_t q1 = text.find('?', 2);
    if (q1 == std::string_view::npos || q1 == 2 || q1 + 3 >= text.size() || text[q1 + 2] != '?')
        return 0;
    size_t end = text.find("?=", q1 + 3);
    if (end == std::string_view::npos)
        return 0;
    std::string_view set = text.substr(2, q1 - 2);
    size_t star = std::string_view::npos;   // a language suffix
    for (size_t i = 0; i < set.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(set[i]);
        if (c <= ' ' || c == '=' || c >= 0x7F)
            return 0;
        if (c == '*' && star == std::string_view::npos)
            star = i;
    }
    set = set.substr(0, star);
    std::string_view payload = text.substr(q1 + 3, end - q1 - 3);
    char kind = static_cast<char>(text[q1 + 1] | 0x20);
    static std::string decoded;   // grown, never shrunk: no filling on each word
    if (decoded.size() < payload.size())
        decoded.resize(payload.size());
    ptrdiff_t n = kind == 'b' ? decode_base64_word(payload, decoded.data())
                : kind == 'q' ? decode_q_word(payload, decoded.data()) : -1;
    if (n < 0 || set.empty())
        return 0;
    bytes = std::string_view(decoded.data(), static_cast<size_t>(n));
    charset = set;
    direct = direct_set_of(set);
    if (direct == direct_set::none && converter_from(set) == reinterpret_cast<iconv_t>(-1))
        return 0;
    return end + 2;
}

bool only_blanks(std::string_view text) {
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    return true;
}

}  // namespace

/* Character sets */

namespace {

// Appends bytes of the named set as UTF-8; false when the set is unknown
// (out is then as it was).  UTF-8, US-ASCII and ISO-8859-1 are converted
// here, which is most of what headers carry; other sets go through iconv.
bool append_converted(std::string_view bytes, std::string_view set, direct_set direct, std::string &out) {
    switch (direct) {
    case direct_set::utf8:
    case direct_set::ascii:
        if (is_valid_utf8(bytes)) {
            out.append(bytes);
            return true;
        }
        if (direct == direct_set::utf8) {
            append_valid_utf8(bytes, out);
            return true;
        }
        set = "WINDOWS-1252";   // 8-bit text despite the label
        break;
    case direct_set::latin1: {
        size_t start = out.size();
        out.resize(start + 2 * bytes.size());
        char *to = out.data() + start;
        for (char c : bytes) {   // each byte is its code point
            unsigned char u = static_cast<unsigned char>(c);
            if (u < 0x80) {
                *to++ = c;
            } else {
                *to++ = static_cast<char>(0xC0 | (u >> 6));
                *to++ = static_cast<char>(0x80 | (u & 0x3F));
            }
        }
        out.resize(static_cast<size_t>(to - out.data()));
        return true;
    }
    case direct_set::none:
        break;
    }
    iconv_t cd = converter_from(set);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    size_t start = out.size();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char *in = const_cast<char *>(bytes.data());
    size_t in_left = bytes.size();
    char buf[4096];
    while (in_left > 0) {
        char *to = buf;
        size_t to_left = sizeof buf;
        size_t r = iconv(cd, &in, &in_left, &to, &to_left);
        out.append(buf, static_cast<size_t>(to - buf));
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG)
                continue;
            out += replacement;   // an invalid or cut-off sequence: skip a byte
            ++in;
            --in_left;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    char *to = buf;
    size_t to_left = sizeof buf;
    iconv(cd, nullptr, nullptr, &to, &to_left);
    out.append(buf, static_cast<size_t>(to - buf));
    // A byte-order mark sets the order of a UTF-16 or UTF-32 converter
    // for good, past the reset: the next text gets a fresh converter.
    if (bytes.find("\xFE\xFF") != std::string_view::npos || bytes.find("\xFF\xFE") != std::string_view::npos)
        converters().forget(set);
    // iconv's UTF-8 (which an alias may name) lets sequences past U+10FFFF
    // through.
    std::string_view added(out.data() + start, out.size() - start);
    if (!is_valid_utf8(added)) {
        std::string fixed;
        append_valid_utf8(added, fixed);
        out.resize(start);
        out += fixed;
    }
    return true;
}

}  // namespace

bool convert_to_utf8(std::string_view bytes, const char *charset, std::string &out) {
    out.clear();
    std::string_view set = charset ? charset : "";
    return append_converted(bytes, set, direct_set_of(set), out);
}

std::string undeclared_to_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes))
        return std::string(bytes);
    // UTF-8 where it is valid, and each byte that is not as Windows-1252:
    // one stray byte does not turn a UTF-8 text into mojibake.
    std::string out;
    out.reserve(bytes.size() + 8);
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    for (size_t i = 0; i < bytes.size();) {
        size_t n = utf8_sequence_length(p + i, bytes.size() - i);
        if (n > 0) {
            out.append(bytes.substr(i, n));
            i += n;
            continue;
        }
        if (!append_converted(bytes.substr(i, 1), "WINDOWS-1252", direct_set::none, out))
            out += replacement;
        ++i;
    }
    return out;
}

/* Headers */

bool header_needs_decoding(std::string_view raw) {
    // Eight bytes at a time while they hold neither '=' nor an 8-bit byte.
    const char *p = raw.data();
    size_t n = raw.size(), i = 0;
    constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        memcpy(&w, p + i, 8);
        uint64_t eq = w ^ (ones * '=');
        if ((w | ((eq - ones) & ~eq)) & highs)
            break;
    }
    for (; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(p[i]);
        if (c >= 0x80 || (c == '=' && i + 1 < n && p[i + 1] == '?'))
            return true;
    }
    return false;
}

namespace {

// Where the first byte below 32 is, or the size; eight bytes a step.
size_t first_control(std::string_view text) {
    constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t w;
        memcpy(&w, text.data() + i, 8);
        if ((w - ones * 32) & ~w & highs)
            break;
    }
    while (i < text.size() && static_cast<unsigned char>(text[i]) >= 32)
        ++i;
    return i;
}

// True when decoding leaves text as it is: valid UTF-8 with no "=?" and
// no byte below 32.
bool decodes_to_itself(std::string_view text) {
    // Eight bytes a step past those with no '=' and no byte below 32.
    constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    const char *p = text.data();
    size_t i = 0, n = text.size();
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        memcpy(&w, p + i, 8);
        uint64_t eq = w ^ (ones * '=');
        if ((((eq - ones) & ~eq) | ((w - ones * 32) & ~w)) & highs)
            break;
    }
    for (; i < n; ++i)
        if (static_cast<unsigned char>(p[i]) < 32 || (p[i] == '=' && i + 1 < n && p[i + 1] == '?'))
            return false;
    return is_valid_utf8(text);
}

// The decoded text of raw into out, which it replaces.  raw must not lie
// in out.
void decode_header_into(std::string_view raw, std::string &out) {
    std::string converted;
    std::string_view text = raw;
    if (!is_valid_utf8(raw)) {
        converted = undeclared_to_utf8(raw);
        text = converted;
    }
    out.clear();
    out.reserve(text.size());
    // Work buffers kept from call to call: the load path decodes many.
    static std::string run_bytes;
    std::string_view run_set;   // the set of the adjacent words in run_bytes, not yet converted
    direct_set run_direct = direct_set::none;
    run_bytes.clear();
    auto flush = [&]() {
        if (run_set.empty())
            return;
        append_converted(run_bytes, run_set, run_direct, out);
        run_set = {};
        run_bytes.clear();
    };
    size_t written = 0;   // text before this is in out or in the run
    size_t pos = 0;       // where the next word is looked for
    bool after_word = false;
    while (pos < text.size()) {
        size_t at = text.find("=?", pos);
        if (at == std::string_view::npos)
            break;
        std::string_view set, bytes;
        direct_set direct;
        size_t n = parse_encoded_word(text.substr(at), set, direct, bytes);
        if (n == 0) {
            pos = at + 2;
            continue;
        }
        std::string_view between = text.substr(written, at - written);
        // Blanks between two encoded words are not part of the text.
        if (!(after_word && only_blanks(between))) {
            flush();
            out += between;
        }
        if (!run_set.empty() && !same_nocase(run_set, set))
            flush();
        run_set = set;
        run_direct = direct;
        run_bytes += bytes;
        after_word = true;
        pos = written = at + n;
    }
    flush();
    out.append(text.substr(written));
    for (size_t i = first_control(out); i < out.size(); ++i)
        if (static_cast<unsigned char>(out[i]) < 32)
            out[i] = ' ';
}

}  // namespace

std::string decode_header_text(std::string_view raw) {
    std::string out;
    decode_header_into(raw, out);
    return out;
}

const char *decoded_header(const char *raw) {
    if (raw == nullptr)
        return raw;
    std::string_view text(raw);
    if (!header_needs_decoding(text))
        return raw;
    // UTF-8 as it is posted today, with no encoded word: itself decoded.
    if (decodes_to_itself(text))
        return raw;
    // A group repeats its names and subjects: the texts decoded last are
    // remembered, a slot per hash of the raw text.
    struct remembered {
        std::string raw, decoded;
    };
    constexpr int slot_bits = 10;
    static std::vector<remembered> cache(size_t{1} << slot_bits);
    // The slot from a hash of eight bytes a step: its top bits, the ones
    // every byte reaches.
    uint64_t hash = text.size();
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t w;
        memcpy(&w, text.data() + i, 8);
        hash = (hash ^ w) * 0x9E3779B97F4A7C15ULL;
    }
    uint64_t tail = 0;
    for (; i < text.size(); ++i)
        tail = tail << 8 | static_cast<unsigned char>(text[i]);
    hash = (hash ^ tail) * 0x9E3779B97F4A7C15ULL;
    remembered &slot = cache[hash >> (64 - slot_bits)];
    if (slot.raw != text) {
        // From the copy: raw may be an earlier result.
        slot.raw.assign(text);
        decode_header_into(slot.raw, slot.decoded);
    }
    return slot.decoded.c_str();
}

const char *decoded_subject_text(const char *raw) {
    // Prefixes first: a reply then shares its decoding with the original.
    const char *stripped = strip_subject_prefixes(raw);
    const char *text = decoded_header(stripped);
    return text == stripped ? text : strip_subject_prefixes(text);
}

std::string decoded_subject(std::string_view raw) {
    return decoded_subject_text(std::string(raw).c_str());
}

/* Bodies */

bool article_needs_mime(std::string_view article) {
    if (has_8bit(article))
        return true;
    // The header: up to the first empty line.
    size_t pos = 0;
    while (pos < article.size()) {
        size_t end = article.find('\n', pos);
        std::string_view line = article.substr(pos, end == std::string_view::npos ? end : end - pos);
        if (line.empty() || line == "\r")
            break;
        for (const char *name : {"mime-version:", "content-type:", "content-transfer-encoding:"}) {
            size_t n = strlen(name);
            if (line.size() >= n && same_nocase(line.substr(0, n), name))
                return true;
        }
        if (end == std::string_view::npos)
            break;
        pos = end + 1;
    }
    return false;
}

namespace {

std::string lower(const char *text) {
    std::string s = text ? text : "";
    for (char &c : s)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string type_of(GMimeObject *object) {
    GMimeContentType *ct = g_mime_object_get_content_type(object);
    if (ct == nullptr)
        return "text/plain";
    char *type = g_mime_content_type_get_mime_type(ct);
    std::string s = lower(type);
    g_free(type);
    return s;
}

std::string parameter(GMimeObject *object, const char *name) {
    const char *value = g_mime_object_get_content_type_parameter(object, name);
    return value ? value : "";
}

// The decoded bytes of a leaf part.
std::string part_bytes(GMimePart *part) {
    GMimeDataWrapper *content = g_mime_part_get_content(part);
    if (content == nullptr)
        return "";
    GMimeStream *mem = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(content, mem);
    GByteArray *array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
    std::string bytes(reinterpret_cast<const char *>(array->data), array->len);
    g_object_unref(mem);
    return bytes;
}

// A text part as UTF-8 with plain line ends, unflowed when it is flowed.
std::string part_text(GMimePart *part) {
    GMimeObject *object = GMIME_OBJECT(part);
    std::string bytes = part_bytes(part);
    std::string charset = parameter(object, "charset");
    std::string text;
    if (charset.empty() || !convert_to_utf8(bytes, charset.c_str(), text))
        text = undeclared_to_utf8(bytes);
    std::string plain;
    plain.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            plain += text[i];
    if (same_nocase(parameter(object, "format"), "flowed"))
        plain = unflow_text(plain, same_nocase(parameter(object, "delsp"), "yes"));
    if (!plain.empty() && plain.back() != '\n')
        plain += '\n';
    return plain;
}

bool holds_plain_text(GMimeObject *object) {
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart *multi = GMIME_MULTIPART(object);
        for (int i = 0; i < g_mime_multipart_get_count(multi); ++i)
            if (holds_plain_text(g_mime_multipart_get_part(multi, i)))
                return true;
        return false;
    }
    return GMIME_IS_PART(object) && type_of(object) == "text/plain";
}

// Walks the parts in order, showing text and listing the rest.
struct part_walk {
    bool any_plain;                      // the article has a text/plain part
    std::string text;                    // what is shown
    std::vector<mime_part_info> *parts;  // listed parts, or null
    int wanted;                          // part number whose bytes are asked for, or 0
    std::string *wanted_bytes;
    bool found = false;
    int count = 0;                       // parts listed so far

    void list(GMimeObject *object) {
        ++count;
        mime_part_info info{count, type_of(object), "", 0};
        std::string bytes;
        if (GMIME_IS_PART(object)) {
            const char *name = g_mime_part_get_filename(GMIME_PART(object));
            if (name)
                info.name = decode_header_text(name);
            bytes = part_bytes(GMIME_PART(object));
        } else if (GMIME_IS_MESSAGE_PART(object)) {
            GMimeMessage *inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
            if (inner) {
                GMimeStream *mem = g_mime_stream_mem_new();
                g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, mem);
                GByteArray *array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
                bytes.assign(reinterpret_cast<const char *>(array->data), array->len);
                g_object_unref(mem);
            }
        }
        info.size = bytes.size();
        if (count == wanted && wanted_bytes) {
            *wanted_bytes = std::move(bytes);
            found = true;
        }
        text += "\n[Part " + std::to_string(info.number) + ": " + info.type;
        if (!info.name.empty())
            text += ", \"" + info.name + "\"";
        text += ", " + std::to_string(info.size) + " bytes]\n";
        if (parts)
            parts->push_back(std::move(info));
    }

    void walk(GMimeObject *object) {
        if (GMIME_IS_MULTIPART(object)) {
            GMimeMultipart *multi = GMIME_MULTIPART(object);
            int n = g_mime_multipart_get_count(multi);
            if (type_of(object) == "multipart/alternative" && n > 0) {
                // The plain form when there is one, else the HTML form,
                // else the last (richest) form.
                GMimeObject *chosen = nullptr;
                for (const char *want : {"text/plain", "text/html"})
                    for (int i = 0; i < n && chosen == nullptr; ++i) {
                        GMimeObject *p = g_mime_multipart_get_part(multi, i);
                        if (GMIME_IS_PART(p) && type_of(p) == want)
                            chosen = p;
                    }
                for (int i = 0; i < n && chosen == nullptr; ++i) {
                    GMimeObject *p = g_mime_multipart_get_part(multi, i);
                    if (holds_plain_text(p))
                        chosen = p;
                }
                walk(chosen ? chosen : g_mime_multipart_get_part(multi, n - 1));
                return;
            }
            for (int i = 0; i < n; ++i)
                walk(g_mime_multipart_get_part(multi, i));
            return;
        }
        std::string type = type_of(object);
        if (GMIME_IS_PART(object) && type == "text/plain") {
            if (!text.empty() && text.back() != '\n')
                text += '\n';
            text += part_text(GMIME_PART(object));
        } else if (GMIME_IS_PART(object) && type == "text/html" && !any_plain) {
            text += html_to_text(part_text(GMIME_PART(object)));
        } else {
            list(object);
        }
    }
};

// Parses the article and walks its parts; false when it cannot be parsed.
bool walk_article(std::string_view article, part_walk &walk) {
    start_library();
    GMimeStream *stream = g_mime_stream_mem_new_with_buffer(article.data(), article.size());
    GMimeParser *parser = g_mime_parser_new_with_stream(stream);
    g_object_unref(stream);
    GMimeMessage *message = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    if (message == nullptr)
        return false;
    GMimeObject *body = g_mime_message_get_mime_part(message);
    if (body != nullptr) {
        walk.any_plain = holds_plain_text(body);
        walk.walk(body);
    }
    g_object_unref(message);
    return true;
}

}  // namespace

std::string mime_display_text(std::string_view article, std::vector<mime_part_info> &parts) {
    parts.clear();
    size_t header_end = article.find("\n\n");
    size_t crlf_end = article.find("\r\n\r\n");
    size_t body_start;
    if (crlf_end != std::string_view::npos && (header_end == std::string_view::npos || crlf_end < header_end)) {
        header_end = crlf_end;
        body_start = crlf_end + 4;
    } else {
        body_start = header_end == std::string_view::npos ? article.size() : header_end + 2;
    }
    std::string_view header = article.substr(0, header_end == std::string_view::npos ? article.size() : header_end);
    std::string out = undeclared_to_utf8(header);
    out += "\n\n";
    part_walk walk{false, "", &parts, 0, nullptr};
    if (walk_article(article, walk)) {
        out += walk.text;
    } else {
        out += undeclared_to_utf8(article.substr(body_start < article.size() ? body_start : article.size()));
    }
    return out;
}

bool mime_part_content(std::string_view article, int number, std::string &out) {
    part_walk walk{false, "", nullptr, number, &out};
    return number > 0 && walk_article(article, walk) && walk.found;
}

std::string safe_part_file_name(std::string_view name, int number) {
    size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    std::string out;
    const auto *p = reinterpret_cast<const unsigned char *>(name.data());
    for (size_t i = 0; i < name.size() && out.size() < 200;) {
        unsigned char c = p[i];
        if (c < 0x80) {
            out += isalnum(c) || c == '.' || c == '-' || c == '_' || c == '+' ? static_cast<char>(c) : '_';
            ++i;
            continue;
        }
        // Other characters become one '_' each: the name is typed over
        // in the line editor, which counts a byte a column.
        size_t n = utf8_sequence_length(p + i, name.size() - i);
        out += '_';
        i += n ? n : 1;
    }
    size_t dots = out.find_first_not_of('.');
    out.erase(0, dots == std::string::npos ? out.size() : dots);
    if (out.empty() || out.find_first_not_of('_') == std::string::npos)
        out = "part-" + std::to_string(number);
    return out;
}

std::string unflow_text(std::string_view text, bool delete_space) {
    std::string out;
    std::string paragraph;
    int paragraph_depth = -1;
    auto end_paragraph = [&]() {
        if (paragraph_depth >= 0) {
            out.append(static_cast<size_t>(paragraph_depth), '>');
            if (paragraph_depth > 0 && !paragraph.empty())
                out += ' ';
            out += paragraph;
            out += '\n';
        }
        paragraph.clear();
        paragraph_depth = -1;
    };
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string_view line = text.substr(pos, end == std::string_view::npos ? text.size() - pos : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        int depth = 0;
        while (static_cast<size_t>(depth) < line.size() && line[depth] == '>')
            ++depth;
        line.remove_prefix(static_cast<size_t>(depth));
        if (!line.empty() && line[0] == ' ')
            line.remove_prefix(1);   // space-stuffing
        if (paragraph_depth >= 0 && depth != paragraph_depth)
            end_paragraph();
        bool flowed = !line.empty() && line.back() == ' ' && line != "-- ";
        if (flowed && delete_space)
            line.remove_suffix(1);
        paragraph_depth = depth;
        paragraph.append(line);
        if (!flowed)
            end_paragraph();
    }
    end_paragraph();
    return out;
}

std::string html_to_text(std::string_view html) {
    static const struct {
        const char *name;
        const char *text;
    } entities[] = {{"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"},
                    {"nbsp", "\xC2\xA0"}, {"copy", "\xC2\xA9"}, {"mdash", "\xE2\x80\x94"},
                    {"ndash", "\xE2\x80\x93"}, {"hellip", "\xE2\x80\xA6"}};
    static const char *const blocks[] = {"br", "p", "/p", "div", "/div", "tr", "/tr", "li",
                                         "h1", "h2", "h3", "h4", "h5", "h6", "/h1", "/h2",
                                         "/h3", "/h4", "/h5", "/h6", "table", "/table",
                                         "blockquote", "/blockquote", "hr", "pre", "/pre"};
    std::string out;
    bool space = false;
    auto put_char = [&](char c) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            space = true;
            return;
        }
        if (space && !out.empty() && out.back() != '\n')
            out += ' ';
        space = false;
        out += c;
    };
    for (size_t i = 0; i < html.size();) {
        char c = html[i];
        if (c == '<') {
            if (html.substr(i, 4) == "<!--") {
                size_t end = html.find("-->", i + 4);
                i = end == std::string_view::npos ? html.size() : end + 3;
                continue;
            }
            size_t end = html.find('>', i);
            if (end == std::string_view::npos)
                break;
            std::string tag;
            for (size_t j = i + 1; j < end && (isalnum(static_cast<unsigned char>(html[j])) || html[j] == '/'); ++j)
                tag += static_cast<char>(tolower(static_cast<unsigned char>(html[j])));
            i = end + 1;
            if (tag == "script" || tag == "style" || tag == "head" || tag == "title") {
                std::string close = "</" + tag;
                size_t stop = std::string_view::npos;
                for (size_t j = i; j + close.size() <= html.size(); ++j)
                    if (strncasecmp(html.data() + j, close.c_str(), close.size()) == 0) {
                        stop = j;
                        break;
                    }
                size_t gt = stop == std::string_view::npos ? std::string_view::npos : html.find('>', stop);
                i = gt == std::string_view::npos ? html.size() : gt + 1;
                continue;
            }
            for (const char *block : blocks)
                if (tag == block) {
                    if (!out.empty() && out.back() != '\n')
                        out += '\n';
                    space = false;
                    break;
                }
            continue;
        }
        if (c == '&') {
            size_t semi = html.find(';', i);
            if (semi != std::string_view::npos && semi - i <= 10) {
                std::string_view name = html.substr(i + 1, semi - i - 1);
                std::string value;
                if (!name.empty() && name[0] == '#') {
                    bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
                    unsigned long cp = strtoul(std::string(name.substr(hex ? 2 : 1)).c_str(), nullptr, hex ? 16 : 10);
                    if (cp >= 0x20 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
                        char buf[8];
                        if (cp < 0x80) {
                            buf[0] = static_cast<char>(cp);
                            value.assign(buf, 1);
                        } else if (cp < 0x800) {
                            buf[0] = static_cast<char>(0xC0 | (cp >> 6));
                            buf[1] = static_cast<char>(0x80 | (cp & 0x3F));
                            value.assign(buf, 2);
                        } else if (cp < 0x10000) {
                            buf[0] = static_cast<char>(0xE0 | (cp >> 12));
                            buf[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                            buf[2] = static_cast<char>(0x80 | (cp & 0x3F));
                            value.assign(buf, 3);
                        } else {
                            buf[0] = static_cast<char>(0xF0 | (cp >> 18));
                            buf[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                            buf[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                            buf[3] = static_cast<char>(0x80 | (cp & 0x3F));
                            value.assign(buf, 4);
                        }
                    }
                } else {
                    for (const auto &e : entities)
                        if (name == e.name)
                            value = e.text;
                }
                if (!value.empty()) {
                    for (char v : value)
                        put_char(v);
                    i = semi + 1;
                    continue;
                }
            }
        }
        put_char(c);
        ++i;
    }
    if (!out.empty() && out.back() != '\n')
        out += '\n';
    return out;
}

/* Writing */

namespace {

// Text through one of the library's header encoders.
std::string encode_with(char *(*encoder)(GMimeFormatOptions *, const char *, const char *),
                        std::string_view utf8) {
    start_library();
    std::string text(utf8);
    char *encoded = encoder(nullptr, text.c_str(), "UTF-8");
    std::string out = encoded ? encoded : text;
    g_free(encoded);
    return out;
}

}  // namespace

std::string encode_header_text(std::string_view utf8) {
    return has_8bit(utf8) ? encode_with(g_mime_utils_header_encode_text, utf8) : std::string(utf8);
}

std::string encode_header_phrase(std::string_view utf8) {
    return encode_with(g_mime_utils_header_encode_phrase, utf8);
}

std::string encode_header_field(std::string_view line) {
    if (!has_8bit(line))
        return std::string(line);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return std::string(line);
    std::string_view name = line.substr(0, colon);
    size_t start = colon + 1;
    while (start < line.size() && line[start] == ' ')
        ++start;
    size_t end = line.size();
    while (end > start && (line[end - 1] == '\n' || line[end - 1] == '\r'))
        --end;
    std::string_view value = line.substr(start, end - start);
    std::string out(line.substr(0, start));
    for (const char *kept : {"Newsgroups", "Followup-To", "Message-ID", "References", "Path",
                             "Distribution", "Control", "Supersedes"})
        if (same_nocase(name, kept))
            return std::string(line);
    bool address = false;
    for (const char *header : {"From", "To", "Cc", "Bcc", "Reply-To", "Sender", "Mail-Copies-To"})
        address = address || same_nocase(name, header);
    size_t open = value.find('<'), paren = value.find('(');
    if (address && open != std::string_view::npos && open > 0 &&
        value.find('>', open) != std::string_view::npos) {
        // Name <address>: the name becomes a phrase of encoded words.
        std::string_view phrase = value.substr(0, open);
        while (!phrase.empty() && phrase.back() == ' ')
            phrase.remove_suffix(1);
        if (phrase.size() >= 2 && phrase.front() == '"' && phrase.back() == '"')
            phrase = phrase.substr(1, phrase.size() - 2);
        out += encode_header_phrase(phrase) + " " + std::string(value.substr(open));
    } else if (address && paren != std::string_view::npos && value.back() == ')') {
        // address (Name): the comment is encoded text.
        std::string_view comment = value.substr(paren + 1, value.size() - paren - 2);
        out += std::string(value.substr(0, paren + 1)) + encode_header_text(comment) + ")";
    } else if (address) {
        out += std::string(value);
    } else {
        out += encode_header_text(value);
    }
    out.append(line.substr(end));
    return out;
}

std::string mime_body_headers(std::string_view body) {
    if (!has_8bit(body))
        return "";
    return "MIME-Version: 1.0\n"
           "Content-Type: text/plain; charset=UTF-8\n"
           "Content-Transfer-Encoding: 8bit\n";
}
