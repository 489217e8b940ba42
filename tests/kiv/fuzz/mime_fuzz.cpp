// Fuzz entry point for decoding articles for reading.
//
// The input is one article (header, empty line, body).  It goes through
// every decoding step the pager takes: the check for MIME, the display
// text with its listed parts, each part's bytes, and the first header line
// as header text; then through the terminal filter; and its header through
// the decoded output's header.  The run stops
// (abort) when decoded text is not UTF-8, when a control character or an
// escape survives the filter, or when a part's proposed file name is a
// path or hidden.
//
// Build with clang -fsanitize=fuzzer; the corpus is replayed by
// tests/kiv/articles/mime_fuzz_corpus_test.cpp.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "articles/mime.h"
#include "core/textwidth.h"
#include "screen/article_text.h"

namespace mime_fuzz {

constexpr size_t INPUT_LIMIT = 1 << 16;

inline void check_shown(const std::string &utf8) {
    if (!is_valid_utf8(utf8))
        abort();
    std::string shown = terminal_text(utf8);
    for (size_t i = 0; i < shown.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(shown[i]);
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7f)
            abort();
        if (c == 0xC2 && i + 1 < shown.size() && static_cast<unsigned char>(shown[i + 1]) < 0xA0)
            abort();
    }
    if (cut_to_cells(shown, 40) > shown.size())
        abort();
}

}  // namespace mime_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started = false;
    if (!started) {
        init_terminal_charset("UTF-8");
        started = true;
    }
    if (size > mime_fuzz::INPUT_LIMIT)
        size = mime_fuzz::INPUT_LIMIT;
    std::string article(reinterpret_cast<const char *>(data), size);
    article_needs_mime(article);
    std::vector<mime_part_info> parts;
    std::string text = mime_display_text(article, parts);
    // Lines one at a time, as the pager shows them.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        mime_fuzz::check_shown(text.substr(start, end - start));
        start = end + 1;
    }
    for (const mime_part_info &part : parts) {
        std::string bytes;
        if (!mime_part_content(article, part.number, bytes) || bytes.size() != part.size)
            abort();
        mime_fuzz::check_shown(part.name);
        std::string name = safe_part_file_name(part.name, part.number);
        if (name.empty() || name[0] == '.' || name.find('/') != std::string::npos)
            abort();
    }
    std::string first_line = article.substr(0, article.find('\n'));
    mime_fuzz::check_shown(decode_header_text(first_line));
    // The header of the decoded text that saving and piping write: UTF-8
    // throughout, whole lines.
    size_t blank = article.find("\n\n");
    std::string header = decoded_header_lines(article.substr(0, blank), true,
                                              blank == std::string::npos ? "" : article.substr(blank + 2));
    if (!is_valid_utf8(header) || (!header.empty() && header.back() != '\n'))
        abort();
    return 0;
}
