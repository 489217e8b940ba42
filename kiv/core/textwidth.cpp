// Display text services.  The program keeps every text it decodes from an
// article in UTF-8; the terminal may take UTF-8, an 8-bit character set or
// plain ASCII, as the locale (or the display_charset setting) says.  Here
// text is filtered and converted for the terminal one character at a time,
// and columns are counted in display cells with the C library's wcwidth,
// so that pages line up with wide (CJK, emoji) and combining characters and
// a cut never leaves half a character on the screen.

#include "core/textwidth.h"

#include <iconv.h>
#include <langinfo.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "core/util.h"

char terminal_charset[64] = "ANSI_X3.4-1968";
bool terminal_is_utf8 = false;

namespace {

// Converter from UTF-8 to the terminal's set; (iconv_t)-1 when none.
iconv_t to_terminal = reinterpret_cast<iconv_t>(-1);
// The terminal's set is plain ASCII: every other character is "?".
bool terminal_is_ascii = true;

bool same_name(const char *a, const char *b) {
    // "UTF-8", "utf8" and "UTF8" name one set.
    auto next = [](const char *&p) {
        while (*p == '-' || *p == '_')
            ++p;
        return *p ? static_cast<char>(*p++ | 0x20) : '\0';
    };
    for (;;) {
        char x = next(a), y = next(b);
        if (x != y)
            return false;
        if (x == '\0')
            return true;
    }
}

// The code point of the valid sequence of n bytes at p.
char32_t decode_utf8(const unsigned char *p, size_t n) {
    if (n == 1)
        return p[0];
    char32_t cp = p[0] & (0x7F >> n);
    for (size_t i = 1; i < n; ++i)
        cp = (cp << 6) | (p[i] & 0x3F);
    return cp;
}

// Cells of one character; characters wcwidth does not know take one.
int char_cells(char32_t cp) {
    int w = wcwidth(static_cast<wchar_t>(cp));
    return w < 0 ? 1 : w;
}

// One step through terminal text: the bytes of the character at p and its
// cells.
size_t shown_char(const char *p, size_t left, int *cells) {
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    if (u[0] < 0x80) {
        *cells = 1;
        return 1;
    }
    if (terminal_is_utf8) {
        size_t n = utf8_sequence_length(u, left);
        if (n == 0) {
            *cells = 1;
            return 1;
        }
        *cells = char_cells(decode_utf8(u, n));
        return n;
    }
    if (MB_CUR_MAX == 1) {
        *cells = 1;
        return 1;
    }
    mbstate_t state{};
    wchar_t wc = 0;
    size_t n = mbrtowc(&wc, p, left, &state);
    if (n == 0 || n > left) {
        *cells = 1;
        return 1;
    }
    *cells = char_cells(static_cast<char32_t>(wc));
    return n;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    constexpr uint64_t highs = 0x8080808080808080ULL;
    size_t i = 0, size = text.size();
    while (i < size) {
        // ASCII eight bytes at a time, on to the next 8-bit byte.
        uint64_t w = 0;
        for (; i + 8 <= size; i += 8) {
            memcpy(&w, p + i, 8);
            if (w & highs)
                break;
        }
        if (i + 8 <= size) {
            i += static_cast<size_t>(__builtin_ctzll(w & highs)) >> 3;
        } else if (i == size) {
            break;
        } else if (size >= 8) {
            // The last bytes as the eight that end the text.
            memcpy(&w, p + size - 8, 8);
            w &= highs & (~uint64_t{0} << (8 * (i - (size - 8))));
            if (w == 0)
                break;
            i = size - 8 + (static_cast<size_t>(__builtin_ctzll(w)) >> 3);
        } else {
            while (i < size && p[i] < 0x80)
                ++i;
            if (i == size)
                break;
        }
        size_t n = utf8_sequence_length(p + i, size - i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

void init_terminal_charset(const char *forced) {
    // Only the character type: messages, dates and numbers keep the
    // program's own forms.
    setlocale(LC_CTYPE, "");
    const char *codeset = forced && *forced ? forced : nl_langinfo(CODESET);
    copy_text(terminal_charset, codeset && *codeset ? codeset : "ANSI_X3.4-1968",
              sizeof terminal_charset);
    terminal_is_utf8 = same_name(terminal_charset, "UTF-8");
    terminal_is_ascii = !terminal_is_utf8 && (same_name(terminal_charset, "ANSI_X3.4-1968") ||
                                              same_name(terminal_charset, "US-ASCII") ||
                                              same_name(terminal_charset, "ASCII"));
    // Widths come from the locale: a forced UTF-8 terminal needs a UTF-8
    // character type even when the environment names none.
    if (terminal_is_utf8 && MB_CUR_MAX == 1)
        setlocale(LC_CTYPE, "C.UTF-8");
    if (to_terminal != reinterpret_cast<iconv_t>(-1))
        iconv_close(to_terminal);
    to_terminal = reinterpret_cast<iconv_t>(-1);
    if (!terminal_is_utf8 && !terminal_is_ascii) {
        to_terminal = iconv_open(terminal_charset, "UTF-8");
        if (to_terminal == reinterpret_cast<iconv_t>(-1))
            terminal_is_ascii = true;   // an unknown set: show ASCII only
    }
}

std::string terminal_text(std::string_view utf8) {
    std::string filtered = filter_control_chars(utf8);
    std::string out;
    out.reserve(filtered.size());
    const auto *p = reinterpret_cast<const unsigned char *>(filtered.data());
    size_t size = filtered.size();
    for (size_t i = 0; i < size;) {
        if (p[i] < 0x80) {
            out += static_cast<char>(p[i++]);
            continue;
        }
        size_t n = utf8_sequence_length(p + i, size - i);
        if (n == 0) {
            out += '?';
            ++i;
            continue;
        }
        if (terminal_is_utf8) {
            if (wcwidth(static_cast<wchar_t>(decode_utf8(p + i, n))) < 0)
                out += '?';   // nothing the terminal can draw
            else
                out.append(filtered, i, n);
        } else if (terminal_is_ascii) {
            out += '?';
        } else {
            char in[4], converted[16];
            memcpy(in, p + i, n);
            char *from = in, *to = converted;
            size_t from_left = n, to_left = sizeof converted;
            iconv(to_terminal, nullptr, nullptr, nullptr, nullptr);
            if (iconv(to_terminal, &from, &from_left, &to, &to_left) == static_cast<size_t>(-1))
                out += '?';
            else
                out.append(converted, static_cast<size_t>(to - converted));
        }
        i += n;
    }
    return out;
}

int text_cells(std::string_view shown) {
    int total = 0;
    for (size_t i = 0; i < shown.size();) {
        int cells;
        i += shown_char(shown.data() + i, shown.size() - i, &cells);
        total += cells;
    }
    return total;
}

size_t cut_to_cells(std::string_view shown, int cells) {
    int used = 0;
    size_t i = 0;
    while (i < shown.size()) {
        int w;
        size_t n = shown_char(shown.data() + i, shown.size() - i, &w);
        if (used + w > cells)
            break;
        used += w;
        i += n;
    }
    return i;
}

std::string cut_cells(std::string_view utf8, int cells) {
    if (cells <= 0)
        return "";
    std::string shown = terminal_text(utf8);
    shown.resize(cut_to_cells(shown, cells));
    return shown;
}

std::string fit_cells(std::string_view utf8, int cells) {
    if (cells <= 0)
        return "";
    std::string shown = cut_cells(utf8, cells);
    int used = text_cells(shown);
    if (used < cells)
        shown.append(static_cast<size_t>(cells - used), ' ');
    return shown;
}

void copy_whole_chars(char *dest, const char *src, size_t size) {
    size_t n = strnlen(src, size - 1);
    if (n == size - 1 && src[n] != '\0') {
        // Back off to the start of a character.
        while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80)
            --n;
    }
    memcpy(dest, src, n);
    dest[n] = '\0';
}
