// Text on its way to the screen: the terminal's character set, display
// widths in cells (wide and combining characters), and cutting text only
// between characters.  Text inside the program is UTF-8; what reaches the
// terminal is in its own character set, with "?" for what it cannot show.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/* The terminal's character set */
extern char terminal_charset[64];   // iconv name of the terminal's character set
extern bool terminal_is_utf8;       // the terminal takes UTF-8 as it is

// Sets the locale from the environment and takes the terminal's character
// set from it, or from forced when that is not empty (the display_charset
// setting).  Called once at start-up and again when the setting changes.
void init_terminal_charset(const char *forced);

// UTF-8 text made ready for the terminal: control characters made visible
// (filter_control_chars), then every character the terminal cannot show,
// and every byte that is not UTF-8, written as "?".
std::string terminal_text(std::string_view utf8);

// Cells the terminal text takes on the screen.
int text_cells(std::string_view shown);
// Bytes of the longest start of the terminal text that fits in cells; the
// cut falls between characters, and zero-width characters stay with the
// character before them.
size_t cut_to_cells(std::string_view shown, int cells);

// UTF-8 text as terminal text of at most cells cells, cut between
// characters (for a prompt or message that shows article text).
std::string cut_cells(std::string_view utf8, int cells);
// UTF-8 text as terminal text of exactly cells cells: cut between
// characters and padded with spaces (a wide character that would straddle
// the edge is left out and its cell padded).
std::string fit_cells(std::string_view utf8, int cells);

// Copies at most size - 1 bytes of src into dest without splitting a UTF-8
// character; always terminates (size > 0).
void copy_whole_chars(char *dest, const char *src, size_t size);

// Length of the valid UTF-8 sequence at p (at most left bytes), or 0.
// Inline: the header decoder and the validator below step with it.
inline size_t utf8_sequence_length(const unsigned char *p, size_t left) {
    if (left == 0)
        return 0;
    unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    if (c < 0xC2 || c > 0xF4)
        return 0;
    if (c < 0xE0)
        return left >= 2 && (p[1] & 0xC0) == 0x80 ? 2 : 0;
    size_t n = c >= 0xF0 ? 4 : 3;
    if (n > left)
        return 0;
    for (size_t i = 1; i < n; ++i)
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    // Overlong forms, surrogates and values past U+10FFFF.
    if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] >= 0xA0) ||
        (c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] >= 0x90))
        return 0;
    return n;
}
// True when the text is valid UTF-8 throughout.
bool is_valid_utf8(std::string_view text);
