// The open article's text for the commands that send it on (save, pipe,
// print, forwarding by mail): as the source gave it, or decoded as the
// pager shows it.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// The header of an article for its decoded text (UTF-8): every field
// whose text holds encoded words or 8-bit bytes unfolded and decoded, the
// others as they are.  With body_decoded (the body is MIME-decoded text,
// no longer what the article's MIME fields say) the MIME-Version and
// Content-* fields are replaced by the ones body needs.  header ends
// before the empty line; the result does not hold it either.
std::string decoded_header_lines(std::string_view header, bool body_decoded, std::string_view body);

// The open article (screen/page.h) from its first byte, for the life of
// the object: as it came (decoded false) or decoded.  The open article's
// streams are left where they were.
class article_text {
public:
    explicit article_text(bool decoded);
    ~article_text();
    article_text(const article_text &) = delete;
    article_text &operator=(const article_text &) = delete;

    FILE *stream() const { return fp_; }   // null when no article is open
    long body() const { return body_; }    // offset of the body in stream()

private:
    FILE *fp_ = nullptr;      // what stream() gives
    bool owned_ = false;      // fp_ reads text_ and is closed here
    long kept_ = -1;          // position of the open stream to restore
    long body_ = 0;
    std::string text_;        // the decoded text
};
