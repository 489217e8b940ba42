// The open article as the commands that send it on get it.  By default
// they get it exactly as it came from the source, so that a saved file or
// a pipe holds the real article.  The decoded form is what the pager
// shows, for people and programs that want to read text: header fields
// with encoded words or 8-bit text decoded, the body after the transfer
// encodings, character sets and multipart structure were undone, all in
// UTF-8.  Its MIME fields then say what the text really is, so that a
// mail reader opening a saved mailbox reads it right.

#include "screen/article_text.h"

#include <strings.h>

#include <vector>

#include "articles/mime.h"
#include "screen/page.h"

namespace {

// True when the field (its first line) is one of the MIME fields that
// describe the body as it was posted.
bool describes_body(std::string_view field) {
    return (field.size() >= 13 && strncasecmp(field.data(), "MIME-Version:", 13) == 0) ||
           (field.size() >= 8 && strncasecmp(field.data(), "Content-", 8) == 0);
}

// The field's lines joined into one, without their line ends.
std::string unfolded(std::string_view field) {
    std::string out;
    for (char c : field)
        if (c != '\n' && c != '\r')
            out += c;
    return out;
}

// Reads stream from offset on to its end into out; the position is kept.
void read_from(FILE *stream, long offset, std::string &out, bool header_only) {
    long kept = ftell(stream);
    if (fseek(stream, offset, SEEK_SET) == 0) {
        char *line = nullptr;
        size_t cap = 0;
        ssize_t n;
        while ((n = getline(&line, &cap, stream)) > 0) {
            if (header_only && (line[0] == '\n' || (line[0] == '\r' && line[1] == '\n')))
                break;
            out.append(line, static_cast<size_t>(n));
        }
        free(line);
    }
    if (kept >= 0)
        fseek(stream, kept, SEEK_SET);
}

}  // namespace

std::string decoded_header_lines(std::string_view header, bool body_decoded, std::string_view body) {
    // The fields, each with its continuation lines.
    std::vector<std::string_view> fields;
    for (size_t start = 0; start < header.size();) {
        size_t end = header.find('\n', start);
        end = end == std::string_view::npos ? header.size() : end + 1;
        std::string_view line = header.substr(start, end - start);
        if (!fields.empty() && (line[0] == ' ' || line[0] == '\t'))
            fields.back() = header.substr(fields.back().data() - header.data(),
                                          fields.back().size() + line.size());
        else
            fields.push_back(line);
        start = end;
    }
    std::string out;
    for (std::string_view field : fields) {
        if (body_decoded && describes_body(field))
            continue;
        size_t colon = field.find(':');
        if (!header_needs_decoding(field)) {
            out += field;
            if (out.back() != '\n')
                out += '\n';
            continue;
        }
        std::string line = unfolded(field);
        if (colon == std::string_view::npos) {
            out += undeclared_to_utf8(line) + '\n';   // not a field: its text made UTF-8
            continue;
        }
        size_t value = line.find_first_not_of(" \t", colon + 1);
        out += undeclared_to_utf8(line.substr(0, colon + 1));
        out += ' ';
        out += decode_header_text(value == std::string::npos ? "" : std::string_view(line).substr(value));
        out += '\n';
    }
    if (body_decoded)
        out += mime_body_headers(body);
    return out;
}

article_text::article_text(bool decoded) {
    if (note_raw_fp == nullptr || note_fp == nullptr)
        return;
    if (!decoded) {
        fp_ = note_raw_fp;
        kept_ = ftell(fp_);
        rewind(fp_);
        char *line = nullptr;
        size_t cap = 0;
        while (getline(&line, &cap, fp_) > 0 && line[0] != '\n' && !(line[0] == '\r' && line[1] == '\n')) {
        }
        free(line);
        body_ = ftell(fp_);
        rewind(fp_);
        return;
    }
    std::string header, text;
    read_from(note_raw_fp, 0, header, true);
    read_from(note_fp, body_offset, text, false);
    text_ = decoded_header_lines(header, note_raw_fp != note_fp, text);
    text_ += '\n';
    body_ = static_cast<long>(text_.size());
    text_ += text;
    fp_ = fmemopen(text_.data(), text_.size(), "r");
    owned_ = fp_ != nullptr;
}

article_text::~article_text() {
    if (owned_)
        fclose(fp_);
    else if (fp_ != nullptr && kept_ >= 0)
        fseek(fp_, kept_, SEEK_SET);
}
