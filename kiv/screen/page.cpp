// The article pager.  One article is open at a time: its stream comes from
// the source layer, its interesting header lines are kept in fixed fields
// for the posting, mail and output commands, and its body is produced page
// by page straight from the stream.  Nothing of the body is kept except the
// last line shown; paging back seeks to the offset remembered for the page.
//
// Body text is made safe for the terminal on the way out: control bytes
// become "^X", tabs are expanded, overstrikes collapse to their last
// character, and a line is never allowed to wrap past the bottom of the
// page.  Every article shown is marked read before its first page, and the
// pager moves through the group in the reading order of the thread module.

#include "screen/page.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "articles/date.h"
#include "articles/load.h"
#include "articles/mime.h"
#include "articles/newsrc.h"
#include "articles/threading.h"
#include "core/process.h"
#include "core/settings.h"
#include "core/runmode.h"
#include "core/tables.h"
#include "core/textwidth.h"
#include "core/util.h"
#include "core/options.h"
#include "screen/group.h"
#include "screen/listpage.h"
#include "screen/prompt.h"
#include "screen/select.h"
#include "screen/terminal.h"
#include "screen/thread.h"
#include "sources/access.h"
#include "sources/nntp.h"

/* The open article */
FILE *note_fp = nullptr;
// The article as it was delivered. It is the same stream as note_fp unless the article was
// decoded, so close_article compares the two before closing, to avoid closing one stream twice.
FILE *note_raw_fp = nullptr;
char header_path[HEADER_FIELD_SIZE];
char header_subject[HEADER_FIELD_SIZE];
char header_organization[HEADER_FIELD_SIZE];
char header_date[HEADER_FIELD_SIZE];
char header_newsgroups[HEADER_FIELD_SIZE];
char header_message_id[HEADER_FIELD_SIZE];
char header_references[HEADER_FIELD_SIZE];
char header_distribution[HEADER_FIELD_SIZE];
char header_followup_to[HEADER_FIELD_SIZE];
char header_keywords[HEADER_FIELD_SIZE];
char header_summary[HEADER_FIELD_SIZE];
char header_mime_version[HEADER_FIELD_SIZE];
char header_content_type[HEADER_FIELD_SIZE];
// Offset in note_fp just after the blank line that ends the header. It is also the fallback for a
// page whose start was not recorded.
long body_offset = 0;
long note_size = 0;
// While a page is on screen this is the index of the page that follows, because show_page adds one
// after drawing. With the first page shown it is 1; the page on screen is therefore note_page - 1.
// It is -1 when no article is open.
int note_page = -1;
// page_mark[n] is the stream offset where page n starts, counted from 0. Use get_mark and
// set_mark, which carry on in extra_marks past the end of this table.
long page_mark[PAGE_MARK_COUNT];
// Set once the page on screen reaches the end of the stream. Code that seeks back to an earlier
// page has to clear it, or the next forward key would leave the article.
bool note_end = false;
int rot13_shift = 0;
// Counts from 1 at the top of the screen and names the row the next line will take. After the four
// header rows it is 5, after the two continuation rows it is 3.
int rows_used = 0;
// Asks the next show_page to open with last_line in inverse video. It serves for one page only, as
// show_page clears it after the first line written.
bool repeat_last_line = false;
char last_line[BODY_LINE_SIZE];

/* Redraw data */
int pager_article = -1;
char pager_group_name[PATH_LEN];

/* Work of modules built later */
void (*pager_handlers_hook)() = nullptr;
// A null hook here means the command has no implementation installed; its key handler then answers
// with the bad-command message instead of calling it.
bool (*post_followup_hook)(const char *, int, bool) = nullptr;
bool (*mail_reply_hook)(int, bool) = nullptr;
bool (*cancel_article_hook)(const char *, int) = nullptr;
bool (*search_article_hook)(bool) = nullptr;

namespace {

constexpr int HEADER_LINE_SIZE = 8192;   // one raw header line
constexpr int RAW_LINE_SIZE = 1024;      // one raw body line (1023 bytes)
// Articles larger than this are shown as they are, undecoded.
constexpr size_t MIME_ARTICLE_LIMIT = 64u << 20;

// Page starts past the fixed page_mark table (articles over 1000 pages).
std::vector<long> extra_marks;
// A decoded article: the raw text (for saving its parts), what note_fp
// reads from (its header and decoded body) and its listed parts.
std::string mime_raw;
// note_fp reads directly from this string's memory when an article is decoded, so the string must
// not be changed or cleared while that stream is open.
std::string mime_text;
std::vector<mime_part_info> mime_parts;

// The header lines kept, with the field each fills.
struct header_field {
    const char *name;
    char *value;
};
// read_header_fields tries the names in this order and stops at the first that fits. Both
// spellings of the message id fill the same field.
const header_field header_fields[] = {
    {"Path", header_path},
    {"Subject", header_subject},
    {"Organization", header_organization},
    {"Date", header_date},
    {"Newsgroups", header_newsgroups},
    {"Message-ID", header_message_id},
    {"Message-Id", header_message_id},
    {"References", header_references},
    {"Distribution", header_distribution},
    {"Followup-To", header_followup_to},
    {"Keywords", header_keywords},
    {"Summary", header_summary},
    {"Mime-Version", header_mime_version},
    {"Content-Type", header_content_type},
};

// An unknown page falls back to the start of the body instead of failing, so a seek to the result
// still lands in the article. Index PAGE_MARK_COUNT is the first entry of extra_marks.
long get_mark(int page) {
    if (page < 0)
        return body_offset;
    if (page < PAGE_MARK_COUNT)
        return page_mark[page];
    size_t k = static_cast<size_t>(page - PAGE_MARK_COUNT);
    return k < extra_marks.size() ? extra_marks[k] : body_offset;
}

void set_mark(int page, long offset) {
    if (page < 0)
        return;
    if (page < PAGE_MARK_COUNT) {
        page_mark[page] = offset;
        return;
    }
    size_t k = static_cast<size_t>(page - PAGE_MARK_COUNT);
    // Growing the vector can leave a gap when pages are not recorded one after another; the gap is
    // filled with body_offset, the same answer get_mark gives for an unknown page.
    if (k >= extra_marks.size())
        extra_marks.resize(k + 1, body_offset);
    extra_marks[k] = offset;
}

// Reads one line of at most size - 1 bytes, NUL bytes included, without its
// newline; the rest of a longer line is skipped when skip_rest is set, and
// left for the next read otherwise.  Returns the length, or -1 at the end.
long read_raw_line(FILE *fp, char *buf, size_t size, bool skip_rest, bool *had_newline) {
    size_t n = 0;
    int c = EOF;
    *had_newline = false;
    // Leaves room for the closing NUL: with a size of 1024 the loop stops after 1023 bytes. When
    // it stops for lack of room, c holds the last byte stored, which is how the code below tells a
    // full buffer from the end of the stream.
    while (n + 1 < size && (c = getc(fp)) != EOF) {
        if (c == '\n') {
            *had_newline = true;
            break;
        }
        buf[n++] = static_cast<char>(c);
    }
    buf[n] = '\0';
    // The end is reported only when no byte was read. A last line without a newline is still
    // returned with its length, and the call after it gives -1.
    if (c == EOF && n == 0)
        return -1;
    if (!*had_newline && c != EOF && skip_rest) {
        while ((c = getc(fp)) != EOF && c != '\n') {
        }
        *had_newline = c == '\n';
    } else if (!*had_newline && c != EOF) {
        // A line that just fills the buffer: its line end belongs to it,
        // not to an empty line after it.
        long here = ftell(fp);
        // Looks past the full buffer for LF or CR LF. If something else follows, the stream is put
        // back to here, so the next call continues with the rest of the long line and no byte is
        // lost.
        int next = getc(fp);
        if (next == '\r')
            next = getc(fp);
        if (next == '\n')
            *had_newline = true;
        else if (here >= 0)
            fseek(fp, here, SEEK_SET);
    }
    // A CR before the newline is part of the line end, not of the text.
    if (*had_newline && n > 0 && buf[n - 1] == '\r')
        buf[--n] = '\0';
    return static_cast<long>(n);
}

void clear_header_fields() {
    for (const header_field &field : header_fields)
        field.value[0] = '\0';
}

// Rows a written line of length characters takes.
int line_rows(size_t length) {
    int width = columns > 0 ? columns : 80;
    // A line that exactly fills the width counts one row more, since the cursor may already have
    // wrapped: on 80 columns, 79 cells take 1 row, 80 take 2 and 160 take 3. An empty line takes
    // 1.
    return static_cast<int>(length / static_cast<size_t>(width)) + 1;
}

// The smallest message-line row the pager works with: the header block's
// four rows, one body row, and the message line (6 rows).
constexpr int PAGER_MIN_LAST_ROW = 5;

// The mini menu is shown only where it leaves the page a body row.
bool menu_fits() { return beginner_level && last_row - 4 >= PAGER_MIN_LAST_ROW; }

// The last row number rows_used may reach on a page.
int page_limit() {
    // The mini menu takes four rows above the message line, so the page ends earlier: with
    // last_row 23 the limit is 19 with the menu and 23 without it. show_page and walk_pages both
    // use this value, and their page breaks agree only while they do.
    return menu_fits() ? last_row - 4 : last_row;
}

// On a terminal too small for a page, says so instead; true then.
bool too_small_for_page() {
    // The caller draws nothing after a true result. With fewer rows the header block would leave
    // no body row, and paging could not move forward.
    if (last_row >= PAGER_MIN_LAST_ROW)
        return false;
    clear_screen();
    info_message("Terminal too small: the pager needs 6 rows");
    return true;
}

void remove_trailing_blanks(char *text) {
    size_t n = strlen(text);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t'))
        text[--n] = '\0';
}

// Rows a written body line takes.
int shown_rows(const char *line) {
    return line_rows(static_cast<size_t>(text_cells(terminal_text(line))));
}

// Terminal text of width cells at most (control bytes as spaces).
std::string shown_cut(std::string text, int width) {
    // Blanks replace the control bytes before the width is measured, so each of them counts as one
    // cell and none of them can move the cursor.
    for (char &c : text)
        if (static_cast<unsigned char>(c) < 32)
            c = ' ';
    std::string shown = terminal_text(text);
    shown.resize(cut_to_cells(shown, width > 0 ? width : 0));
    return shown;
}

bool is_last_of_thread(int article) {
    // A negative thread_next ends the chain of a thread, so the article holding one is its last
    // response.
    return article >= 0 && article < top && art_table[article].thread_next < 0;
}

void show_end_marker(int article) {
    move_cursor(last_row, columns > 20 ? columns - 20 : 0);
    start_inverse();
    fputs(is_last_of_thread(article) ? "-- Last response --" : "-- Next response --", stdout);
    end_inverse();
    fflush(stdout);
}

void show_unavailable(int article) {
    char text[64];
    long number = article >= 0 && article < top ? static_cast<long>(art_table[article].number) : 0;
    snprintf(text, sizeof text, "Article %ld unavailable", number);
    info_message(text);
}

// A command whose work is not built answers as an unknown key does.
void missing_command(const char *) { info_message(bad_command); }

void mini_menu() {
    if (menu_fits() && show_mini_menu_hook != nullptr)
        show_mini_menu_hook(PAGER_LEVEL);
}

int thread_of(int article) {
    int t = which_thread(article);
    return t < 0 ? 0 : t;
}

// The article's position in thread, 0 when the thread does not hold it.
int position_in(int thread, int article) {
    int position = 0;
    // Walks the thread's chain from its base article, counting as it goes: the base is 0, the
    // first response 1. The test on position stops the walk even if the links should form a loop.
    for (int i = choose_response(thread, 0); i >= 0 && i < top && position <= top; ++position) {
        if (i == article)
            return position;
        i = art_table[i].thread_next;
    }
    return 0;
}

/* The header block */

void write_header_row0(int article, const char *group_name, int thread) {
    const article_rec &art = art_table[article];
    char date_text[HEADER_FIELD_SIZE];
    date_text[0] = '\0';
    // The date from the article table is preferred and shown in local time. If it is unset or
    // cannot be formatted, the text of the Date header is used as it came.
    if (art.date != static_cast<time_t>(-1)) {
        time_t when = art.date;
        struct tm local;
        if (localtime_r(&when, &local) == nullptr ||
            format_time(date_text, sizeof date_text, "%a, %d %b %Y %H:%M:%S", &local) == 0)
            date_text[0] = '\0';
    }
    if (date_text[0] == '\0')
        copy_text(date_text, header_date, sizeof date_text);

    int right = columns - 20;
    std::string row = filter_control_chars(date_text);
    std::string group = filter_control_chars(group_name);
    // On a narrow screen the fields are cut, never run into each other:
    // at least two blanks before the group name and one before the thread.
    int group_col = (columns - static_cast<int>(group.size())) / 2;
    // Centres the name, but never closer than two blanks to the date: on 80 columns an
    // 11-character name starts at column 34, and a 25-character date would allow any column from
    // 27.
    group_col = std::max(group_col, static_cast<int>(row.size()) + 2);
    while (static_cast<int>(row.size()) < group_col)
        row += ' ';
    row += group;
    // Cutting at right - 1 and then filling up to right keeps at least one blank before the thread
    // field. On 80 columns that field starts at column 60.
    if (right > 0 && static_cast<int>(row.size()) > right - 1)
        row.resize(static_cast<size_t>(right - 1));
    while (static_cast<int>(row.size()) < right)
        row += ' ';
    char thread_text[64];
    snprintf(thread_text, sizeof thread_text, "Thread %4d of %4d", thread + 1,
             top_base);
    row += thread_text;
    // The last column stays empty so that the terminal does not wrap the row by itself. With
    // numbers of up to four digits the thread field is 19 wide and ends exactly there: 60 + 19 =
    // 79.
    if (static_cast<int>(row.size()) > columns - 1)
        row.resize(static_cast<size_t>(columns > 1 ? columns - 1 : 0));
    fputs(row.c_str(), stdout);
    fputs("\r\n", stdout);
}

void write_header_row1(int article, int thread) {
    const article_rec &art = art_table[article];
    char lines_text[64];
    if (art.lines < 0)
        snprintf(lines_text, sizeof lines_text, "Lines %s  ", "?");
    else
        snprintf(lines_text, sizeof lines_text, "Lines %d  ", art.lines);
    int lines_width = static_cast<int>(strlen(lines_text));
    fputs(lines_text, stdout);

    std::string subject =
        filter_control_chars(header_subject[0] ? header_subject : (art.subject ? art.subject : ""));
    int room = (columns - 20) - (lines_width + 5);
    std::string shown = shown_cut(subject, room);
    int length = text_cells(shown);
    // Centres the subject, moved two cells left. A full 45-cell subject on 80 columns would start
    // at 15 and end at 60, past the limit of 59, so the next test moves it to column 14.
    int col = (columns - length) / 2 - 2;
    // The subject ends a blank before the right-hand field.
    if (col + length > columns - 21)
        col = columns - 21 - length;
    if (col < lines_width)
        col = lines_width;
    if (length > 0) {
        move_cursor(1, col);
        start_inverse();
        fputs(shown.c_str(), stdout);
        end_inverse();
    }

    move_cursor(1, columns > 20 ? columns - 20 : 0);
    int responses = num_of_responses(thread);
    int position = position_in(thread, article);
    // A response shows its place in the thread. The base article, at position 0, shows how many
    // responses there are instead.
    if (position > 0)
        printf("Respno %3d of %3d\r\n", position, responses);
    else if (responses == 0)
        fputs("No responses\r\n", stdout);
    else if (responses == 1)
        fputs("1 Response\r\n", stdout);
    else
        printf("%d Responses\r\n", responses);
}

void write_header_row2(int article) {
    const article_rec &art = art_table[article];
    char org[2 * HEADER_FIELD_SIZE + 8];
    if (art.realname && art.realname[0] && header_organization[0])
        snprintf(org, sizeof org, "%s at %s", art.realname, header_organization);
    else if (header_organization[0])
        copy_text(org, header_organization, sizeof org);
    else if (art.realname && art.realname[0])
        copy_text(org, art.realname, sizeof org);
    else
        copy_text(org, " ", sizeof org);

    std::string row = shown_cut(art.from ? art.from : "", columns);
    row += "  ";
    int width = columns - 1;
    std::string org_shown = shown_cut(org, columns);
    int used = text_cells(row);
    int org_length = text_cells(org_shown);
    // Pads so that the organization ends at the right edge: with width 79, 32 cells used and 20 to
    // come, 27 blanks go between. When both do not fit, the organization simply follows and the
    // row is cut at the width.
    if (used + org_length <= width)
        row.append(static_cast<size_t>(width - used - org_length), ' ');
    row += org_shown;
    row.resize(cut_to_cells(row, width));
    while (!row.empty() && row.back() == ' ')
        row.pop_back();
    fputs(row.c_str(), stdout);
    fputs("\r\n\r\n", stdout);
}

void write_header_block(int article, const char *group_name, int thread) {
    move_cursor(0, 0);
    write_header_row0(article, group_name, thread);
    write_header_row1(article, thread);
    move_cursor(2, 0);
    write_header_row2(article);
    // Three rows of text and the blank one written by write_header_row2. walk_pages relies on this
    // sum when it starts page 0 at row 5, so a change in height has to be made there as well.
    rows_used += 4;
}

void write_continuation_line(int article, int thread) {
    int position = position_in(thread, article);
    // Uses the subject already decoded by read_header_fields. note_page still holds the index of
    // the page being drawn at this point, so adding 1 gives the number people count by.
    std::string subject = filter_control_chars(header_subject);
    char text[4 * HEADER_FIELD_SIZE + 128];
    if (position > 0)
        snprintf(text, sizeof text, "Thread %d of %d, Resp %d/%d (page %d):  %s", thread + 1,
                 top_base, position, num_of_responses(thread), note_page + 1, subject.c_str());
    else
        snprintf(text, sizeof text, "Thread %d of %d (page %d):  %s", thread + 1, top_base,
                 note_page + 1, subject.c_str());
    remove_trailing_blanks(text);
    move_cursor(0, 0);
    fputs(shown_cut(text, columns - 1).c_str(), stdout);
    fputs("\r\n\r\n", stdout);
    // One row of text and one blank row; walk_pages starts later pages at row 3 to match.
    rows_used += 2;
}

/* Body lines */

// Reads and formats the next body line into out; -1 at the end of the
// stream, else its formatted length.
long next_body_line(char *out, bool *form_feed) {
    char raw[RAW_LINE_SIZE];
    // The start is remembered because format_body_line may stop before the end of the raw line
    // when its output is full, for example when many tabs or control bytes expand.
    long start = ftell(note_fp);
    bool had_newline = false;
    long length = read_raw_line(note_fp, raw, sizeof raw, false, &had_newline);
    if (length < 0)
        return -1;
    size_t used = format_body_line(raw, static_cast<size_t>(length), out, form_feed);
    // Goes back to the first raw byte that was not shown, so the rest of the line becomes the next
    // body line. Offsets count raw bytes, not the expanded ones in out.
    if (used < static_cast<size_t>(length) && start >= 0)
        fseek(note_fp, start + static_cast<long>(used), SEEK_SET);  // the rest comes next
    return static_cast<long>(strlen(out));
}

}  // namespace

// Returns how many raw bytes were used, which is less than len when the next character no longer
// fits. Characters are taken whole or not at all, so out never ends in half of one. out needs
// BODY_LINE_SIZE bytes.
size_t format_body_line(const char *raw, size_t len, char *out, bool *form_feed) {
    size_t o = 0;
    size_t i = 0;
    const size_t room = BODY_LINE_SIZE - 1;
    if (form_feed != nullptr)
        *form_feed = false;
    while (i < len) {
        unsigned char c = static_cast<unsigned char>(raw[i]);
        if (c == '\n')
            break;
        if (c == '\b' && o > 0) {   // overstrike: the last character goes
            --o;
            // The bytes of a UTF-8 character after its first have the form 10xxxxxx. Stepping back
            // over them removes the whole character rather than its last byte. A backspace with
            // nothing before it goes through the filter like other control bytes.
            while (o > 0 && (static_cast<unsigned char>(out[o]) & 0xC0) == 0x80)
                --o;
            ++i;
        } else if (c == '\f') {
            if (o + 2 > room)
                break;
            out[o++] = '^';
            out[o++] = 'L';
            if (form_feed != nullptr)
                *form_feed = true;
            ++i;
        } else if (c == '\t') {
            // Next multiple of 8: from position 3 the tab fills up to 8, and from 8 up to 16.
            size_t next = (o / 8 + 1) * 8;
            if (next > room)
                break;
            while (o < next)
                out[o++] = ' ';
            ++i;
        } else {
            // One character through the one filter (controls made visible).
            size_t n = utf8_char_length(std::string_view(raw + i, len - i));
            char one[4];
            memcpy(one, raw + i, n);
            // Rotates ASCII letters only; characters of several bytes pass unchanged. With a shift
            // of 13, 'N' gives (13 + 13) % 26 = 0, which is 'A', and 'z' gives (25 + 13) % 26 =
            // 12, which is 'm'.
            if (rot13_shift != 0 && n == 1) {
                if (c >= 'A' && c <= 'Z')
                    one[0] = static_cast<char>('A' + (c - 'A' + rot13_shift) % 26);
                else if (c >= 'a' && c <= 'z')
                    one[0] = static_cast<char>('a' + (c - 'a' + rot13_shift) % 26);
            }
            char shown[16];
            size_t m = filter_to_buffer(std::string_view(one, n), shown, nullptr);
            if (o + m > room)
                break;
            memcpy(out + o, shown, m);
            o += m;
            i += n;
        }
    }
    out[o] = '\0';
    return i;
}

// The streams are closed before the strings are cleared, because a decoded note_fp reads from the
// memory of mime_text. Calling it with nothing open is harmless: null streams are skipped. The
// header fields keep their values.
void close_article() {
    if (note_raw_fp != nullptr && note_raw_fp != note_fp)
        fclose(note_raw_fp);
    note_raw_fp = nullptr;
    if (note_fp != nullptr) {
        fclose(note_fp);
        note_fp = nullptr;
    }
    note_page = -1;
    mime_raw.clear();
    mime_text.clear();
    mime_parts.clear();
}

namespace {

// Reads the header lines of the stream into the open-article fields,
// leaving the stream at the body.
void read_header_fields() {
    clear_header_fields();
    char line[HEADER_LINE_SIZE];
    bool had_newline = false;
    long length;
    char *folded = nullptr;   // a text field whose continuation lines belong to it
    // Skips the rest of an overlong header line, so its tail cannot be taken for a new header or
    // for the empty line that ends the block.
    while ((length = read_raw_line(note_fp, line, sizeof line, true, &had_newline)) >= 0) {
        if (length == 0)
            break;   // the empty line that ends the header
        for (long i = 0; i < length; ++i)
            if (static_cast<unsigned char>(line[i]) < 32)
                line[i] = ' ';
        // Control bytes were turned into blanks just above, so a continuation line that began with
        // a tab is recognised here too.
        if (line[0] == ' ') {
            // Long encoded subjects come folded over several lines.
            if (folded != nullptr) {
                std::string joined = std::string(folded) + line;
                copy_whole_chars(folded, joined.c_str(), HEADER_FIELD_SIZE);
            }
            continue;
        }
        // A new header line ends the one before it. Unless this line fills one of the four text
        // fields, continuation lines after it are dropped, as for Path or References.
        folded = nullptr;
        for (const header_field &field : header_fields) {
            if (header_value(line, field.name, field.value, HEADER_FIELD_SIZE)) {
                for (char *text : {header_subject, header_organization, header_keywords, header_summary})
                    if (field.value == text)
                        folded = text;
                break;
            }
        }
    }
    for (char *p = header_content_type; *p; ++p)
        *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
    // The texts people read are decoded; addresses and ids stay as they are.
    for (char *text : {header_subject, header_organization, header_keywords, header_summary}) {
        // Decoding waits until the whole header is read, because an encoded subject may be spread
        // over continuation lines that are joined in the loop above.
        if (header_needs_decoding(text))
            copy_whole_chars(text, decode_header_text(text).c_str(), HEADER_FIELD_SIZE);
    }
}

// Replaces the open stream by the decoded article when the article needs
// decoding (MIME headers or 8-bit text); plain ASCII articles stay as
// they are.
void decode_open_article() {
    long start = ftell(note_fp);
    if (fseek(note_fp, 0, SEEK_END) != 0)
        return;
    long size = ftell(note_fp);
    rewind(note_fp);
    // Each early return puts the stream back to where it was on entry, so read_header_fields,
    // which runs next, starts at the same place whether or not decoding was tried.
    if (size <= 0 || static_cast<size_t>(size) > MIME_ARTICLE_LIMIT) {
        fseek(note_fp, start, SEEK_SET);
        return;
    }
    mime_raw.resize(static_cast<size_t>(size));
    // The second resize cuts the string to the bytes really read, in case the stream gave fewer
    // than its size promised.
    mime_raw.resize(fread(mime_raw.data(), 1, mime_raw.size(), note_fp));
    if (!article_needs_mime(mime_raw)) {
        mime_raw.clear();
        fseek(note_fp, start, SEEK_SET);
        return;
    }
    mime_text = mime_display_text(mime_raw, mime_parts);
    // The stream works on the string's own memory. From here until close_article, mime_text must
    // keep its contents and its place.
    FILE *decoded = fmemopen(mime_text.data(), mime_text.size(), "r");
    if (decoded == nullptr) {
        mime_raw.clear();
        mime_text.clear();
        mime_parts.clear();
        fseek(note_fp, start, SEEK_SET);
        return;
    }
    // The article as it came stays open for the commands that send it on.
    rewind(note_fp);
    note_raw_fp = note_fp;
    note_fp = decoded;
}

}  // namespace

// Returns 0 with the stream at the start of the body and page 0 ready for show_page, or -1 when
// the article cannot be opened. Whatever was open before is closed first, in both cases.
int open_article(long number, const char *group_dir) {
    close_article();
    extra_marks.clear();
    note_fp = note_raw_fp = open_art_fp(group_dir, number);
    if (note_fp == nullptr)
        return -1;
    note_page = 0;
    // Must come before the header is read: it may replace note_fp, and body_offset has to be an
    // offset in the stream that will be shown.
    decode_open_article();
    read_header_fields();
    body_offset = ftell(note_fp);
    if (body_offset < 0)
        body_offset = 0;
    page_mark[0] = body_offset;
    note_end = false;
    repeat_last_line = false;
    last_line[0] = '\0';
    // Without a Newsgroups line the group's directory stands in for it, with slashes turned into
    // dots: comp/lang/c becomes comp.lang.c.
    if (header_newsgroups[0] == '\0') {
        copy_text(header_newsgroups, group_dir ? group_dir : "", sizeof header_newsgroups);
        for (char *p = header_newsgroups; *p; ++p)
            if (*p == '/')
                *p = '.';
    }
    // The size has to belong to the stream being shown, since show_page compares its position with
    // it. A decoded article is therefore measured by mime_text, not by the size it was delivered
    // with.
    note_size = mime_text.empty() ? last_article_size : static_cast<long>(mime_text.size());
    if (note_size <= 0) {
        long here = ftell(note_fp);
        if (fseek(note_fp, 0, SEEK_END) == 0)
            note_size = ftell(note_fp);
        fseek(note_fp, here, SEEK_SET);
        if (note_size < 0)
            note_size = 0;
    }
    return 0;
}

// Draws page note_page from the current stream position, records where the following page starts
// and then adds one to note_page. The caller must have set both: going forward they are already
// right, while any jump needs a seek to the page's mark first.
void show_page(int article, const char *group_name) {
    if (note_fp == nullptr || article < 0 || article >= top || too_small_for_page())
        return;
    const int thread = thread_of(article);
    clear_screen();
    rows_used = 1;
    if (note_page == 0) {
        last_line[0] = '\0';
        repeat_last_line = false;
        long here = ftell(note_fp);
        // Page 0 starts wherever the stream stands, which is offset 0 after the command that shows
        // the full header. Recording it makes a later redraw show the same view again.
        set_mark(0, here >= 0 ? here : body_offset);
        write_header_block(article, group_name, thread);
    } else {
        write_continuation_line(article, thread);
    }

    const int limit = page_limit();
    bool first_line = true;
    bool cut_line = false;
    char line[BODY_LINE_SIZE];
    while (rows_used <= limit) {
        // With the repeated-line option the mark is moved before each line, so it ends up at the
        // start of the last line taken. Paging back to the next page then begins with that line
        // again.
        if (show_last_line_prev_page)
            set_mark(note_page + 1, ftell(note_fp));
        bool form_feed = false;
        bool repeated = false;
        // The stream already stands after this line, so it comes from the copy in last_line and
        // nothing is read. An empty last line is not repeated.
        if (repeat_last_line && first_line && last_line[0] != '\0') {
            copy_text(line, last_line, sizeof line);
            repeated = true;
        } else {
            long start = ftell(note_fp);
            long got = next_body_line(line, &form_feed);
            if (got < 0) {
                note_end = true;
                break;
            }
            remove_trailing_blanks(line);
            // A line that would wrap past the page waits for the next one;
            // only a page's first line is cut to what the page holds.
            int need = shown_rows(line);
            // Checks the last row the line would need: with limit 23 and rows_used 23, a line of 2
            // rows would end on 24 and so waits for the next page.
            if (rows_used + need - 1 > limit) {
                if (!first_line) {
                    fseek(note_fp, start, SEEK_SET);
                    if (show_last_line_prev_page)
                        set_mark(note_page + 1, start);
                    break;
                }
                // A first line cannot wait, as it would be just as long on the next page and
                // paging would never get past it. It is cut below instead.
                cut_line = true;
            }
            copy_text(last_line, line, sizeof last_line);
        }
        remove_trailing_blanks(line);
        std::string shown = terminal_text(line);
        if (cut_line) {
            int fit_rows = limit - rows_used + 1;
            if (fit_rows < 1)
                fit_rows = 1;
            // One cell less than the rows hold, so that line_rows counts exactly fit_rows: two
            // rows of 80 allow 159 cells, and 159 / 80 + 1 = 2.
            shown.resize(cut_to_cells(shown, fit_rows * columns - 1));
            cut_line = false;
        }
        if (repeated) {
            start_inverse();
            fputs(shown.c_str(), stdout);
            end_inverse();
        } else {
            fputs(shown.c_str(), stdout);
        }
        fputs("\r\n", stdout);
        repeat_last_line = false;
        first_line = false;
        rows_used += line_rows(static_cast<size_t>(text_cells(shown)));
        // A form feed ends the page after the line that holds it, even when rows are left.
        if (form_feed)
            break;
    }
    if (!show_last_line_prev_page)
        set_mark(note_page + 1, ftell(note_fp));
    ++note_page;

    long position = ftell(note_fp);
    // If the last line has just been shown, the article ends here at once. Without this test the
    // user would page forward to an empty page before the end was noticed.
    if (position == note_size)
        note_end = true;
    if (note_end) {
        show_end_marker(article);
    } else if (note_size == 0) {
        move_cursor(last_row, columns > 15 ? columns - 15 : 0);
        start_inverse();
        fputs("--More--", stdout);
        end_inverse();
    } else {
        start_inverse();
        show_more_percent(position, note_size);
        end_inverse();
    }
    mini_menu();
    move_cursor(last_row, 0);
    fflush(stdout);
}

// Shows the page on screen again, for example after a help page or a prompt covered it. The stream
// position does not matter, because the page's mark is sought anew.
void redraw_page(int article, const char *group_name) {
    if (pager_handlers_hook != nullptr)   // after a page shown over the pager
        pager_handlers_hook();
    if (note_fp == nullptr) {
        clear_screen();
        show_unavailable(article);
        return;
    }
    if (note_page <= 0)
        return;
    --note_page;
    // Cleared because show_page only sets the flag and never takes it back; it is set again if
    // this page does reach the end.
    note_end = false;
    fseek(note_fp, get_mark(note_page), SEEK_SET);
    show_page(article, group_name);
}

long page_start(int page) { return get_mark(page); }

// Goes through the article page by page without drawing, from page note_page on, and records each
// page's start. Returns the page of the first line that test accepts, or -1 at the end, where
// last_started gets the last page that took a line. The stream is moved and left where the walk
// stopped; note_page is not changed.
int walk_pages(const std::function<bool(char *line)> &test, int *last_started) {
    // The page accounting of show_page: the first page's text starts below
    // the header block, later ones below the continuation line.
    const int limit = page_limit();
    int page = note_page;
    fseek(note_fp, get_mark(page), SEEK_SET);
    int last = page > 0 ? page - 1 : 0;
    bool at_end = false;
    char line[BODY_LINE_SIZE];
    while (!at_end) {
        // The values rows_used has in show_page after the header block and after the continuation
        // line.
        int rows = page == 0 ? 5 : 3;
        bool first = true, any = false;
        for (;;) {
            if (rows > limit)
                break;
            long line_start = ftell(note_fp);
            bool form_feed = false;
            long got = next_body_line(line, &form_feed);
            if (got < 0) {
                at_end = true;
                break;
            }
            remove_trailing_blanks(line);
            int need = shown_rows(line);
            // The same rule as in show_page, including the exception for the first line. If the
            // two differed, the marks recorded here would not match the pages drawn.
            if (!first && rows + need - 1 > limit) {
                fseek(note_fp, line_start, SEEK_SET);
                break;
            }
            any = true;
            first = false;
            rows += need;
            if (test && test(line))
                return page;
            if (form_feed)
                break;
        }
        // A page that found no line before the end does not count, so the caller is not sent to an
        // empty last page. Page 0 counts even with an empty body.
        if (any || page == 0)
            last = page;
        if (!at_end && ftell(note_fp) >= note_size && note_size > 0)
            at_end = true;
        if (!any && page > 0)
            at_end = true;   // a page that takes no line would never end the walk
        if (!at_end) {
            ++page;
            set_mark(page, ftell(note_fp));
        }
    }
    if (last_started != nullptr)
        *last_started = last;
    return -1;
}

namespace {

// Where a command sends the pager (pager_move.kind): another article, out
// with a result, or nowhere (stay on the page).
enum { STAY = 0, GOTO = 1, LEAVE = 2 };

// The value is not used when the pager stays. The other two carry a level result and an article
// index.
pager_move stay() { return {STAY, 0}; }
pager_move leave(int result) { return {LEAVE, result}; }
pager_move go(int article) { return {GOTO, article}; }

// To the article when there is one, else back with the current thread.
pager_move go_or_return(const pager_run &run, int target) {
    if (target >= 0)
        return go(target);
    close_article();
    return leave(thread_of(run.article));
}

// An article already read is left alone, so the hot count goes down at most once for it. The
// cross-post hook runs before the status changes.
void mark_article_read(int article) {
    article_rec &art = art_table[article];
    if (art.status == ART_READ)
        return;
    if (mark_xref_read_hook != nullptr)
        mark_xref_read_hook(article);
    if (art.selected && hot_count > 0)
        --hot_count;
    art.status = ART_READ;
}

// The index of the article with number after a re-sort, or fallback.
int article_by_number(int32_t number, int fallback) {
    for (int i = 0; i < top; ++i)
        if (art_table[i].number == number)
            return i;
    return fallback < top ? fallback : top - 1;
}

pager_move leave_to_index(pager_run &run) {
    close_article();
    // The sort order was changed while reading. Building the threads again may move articles to
    // other indexes, so the article is remembered by its number and looked up afterwards.
    if (sort_article_type != run.entry_sort && current_group < selection_count) {
        int32_t number = art_table[run.article].number;
        build_threads(1);
        collect_thread_roots(selection_list[current_group]);
        run.article = article_by_number(number, run.article);
    }
    return leave(thread_of(run.article));
}

pager_move next_page(pager_run &run) {
    // Past the last page, or with no article open, the forward key goes on to the next response.
    if (note_fp == nullptr || note_end)
        return go_or_return(run, next_response(run.article));
    // The copy in last_line opens the next page, so the reader sees where the previous one
    // stopped.
    if (show_last_line_prev_page)
        repeat_last_line = true;
    show_page(run.article, run.group_name);
    return stay();
}

pager_move prev_page(pager_run &run) {
    if (note_fp == nullptr)
        return go_or_return(run, prev_response(run.article));
    // note_page is already one past the page shown, so 1 means the first page is on screen.
    if (note_page <= 1) {
        info_message("*** Beginning of article ***");
        return stay();
    }
    // One back for the page on screen and one more for the page before it: with the third page
    // shown note_page is 3, and 1 is the index of the second page.
    note_page -= 2;
    note_end = false;
    fseek(note_fp, get_mark(note_page), SEEK_SET);
    show_page(run.article, run.group_name);
    return stay();
}

// The offset chooses the view: body_offset gives the normal first page, 0 the article from its
// first header line on.
void first_page(pager_run &run, long offset) {
    note_page = 0;
    note_end = false;
    fseek(note_fp, offset, SEEK_SET);
    show_page(run.article, run.group_name);
}

void last_page(pager_run &run) {
    if (note_fp == nullptr || note_end || too_small_for_page())
        return;
    int last_started = 0;
    // Page starts are not known until the text has been broken into pages, so the walk fills in
    // the marks up to the end. With the last page found, its mark is ready for the seek below.
    walk_pages(nullptr, &last_started);
    note_page = last_started;
    note_end = false;
    fseek(note_fp, get_mark(note_page), SEEK_SET);
    show_page(run.article, run.group_name);
}

void toggle_rot13(pager_run &run) {
    // Changes only how the text is formatted. The stream and the marks stay valid, so a redraw is
    // enough, and display_article sets the shift back for each article.
    rot13_shift = rot13_shift == 0 ? 13 : 0;
    redraw_page(run.article, run.group_name);
    info_message("Toggled rot13 encoding");
}

pager_move read_response_number(pager_run &run, int first_digit) {
    int thread = thread_of(run.article);
    if (num_of_responses(thread) == 0) {
        info_message("No responses");
        return stay();
    }
    // The digit already typed is handed on to the prompt, so typing 1 and then 2 can ask for
    // response 12. Response 0 is the base article.
    int n = prompt_num(first_digit, "Read response> ");
    if (n < 0)
        return stay();
    return go(choose_response(thread, n));
}

pager_move catch_up(bool enter_next) {
    if (confirm_action && !prompt_yn(last_row, "Mark all articles as read? (y/n): ", 'y'))
        return stay();
    for (int i = 0; i < top; ++i) {
        if (art_table[i].status != ART_READ) {
            if (mark_xref_read_hook != nullptr)
                mark_xref_read_hook(i);
            art_table[i].status = ART_READ;
        }
    }
    // The count belongs to the group just finished, so it has to be made before current_group
    // moves on.
    count_group_unread(current_group);
    int result = -1;
    // After the last group there is none to enter, and the result stays -1, which is
    // LEVEL_SELECTION, for both forms of the command.
    if (current_group + 1 < selection_count) {
        ++current_group;
        result = enter_next ? LEVEL_NEXT_GROUP : LEVEL_SELECTION;
    }
    close_article();
    start_at_unread = true;
    return leave(result);
}

pager_move kill_rest_of_thread(pager_run &run) {
    // Starts at the article shown, so responses before it keep their state.
    for (int i = run.article; i >= 0 && i < top; i = art_table[i].thread_next)
        mark_article_read(i);
    int target = next_unread(next_response(run.article));
    if (target >= 0)
        return go(target);
    return leave_to_index(run);
}

void kill_menu(pager_run &run) {
    if (kill_menu_hook == nullptr) {
        missing_command("The kill menu");
        return;
    }
    // Rules added or edited away: the threads are made again either way.
    if (kill_menu_hook(run.article) && current_group < selection_count) {
        if (apply_kill_rules_hook != nullptr)
            apply_kill_rules_hook(selection_list[current_group]);
        int thread = thread_of(run.article);
        // The thread number was taken before the rebuild, since afterwards the old index may
        // belong to another article. If there are now fewer threads, the last one is used.
        build_threads(0);
        collect_thread_roots(selection_list[current_group]);
        if (top_base > 0)
            run.article = thread_base[thread < top_base ? thread : top_base - 1];
    }
    redraw_page(run.article, run.group_name);
}

void output_command(pager_run &run, int mode, const char *label) {
    if (output_command_hook == nullptr) {
        char what[64];
        snprintf(what, sizeof what, "The %s command", label);
        missing_command(what);
        return;
    }
    output_command_hook(mode, label, run.article, run.group_dir);
    redraw_page(run.article, run.group_name);
}

// Saves one listed part of the open article into a new file, by default
// under the save directory with a name made safe from the article's.
void save_part() {
    // Parts are known only for a decoded article; for a plain one the list is empty.
    if (note_fp == nullptr || mime_parts.empty()) {
        info_message("No attachments in this article");
        return;
    }
    int number = 1;
    // A single part is taken without asking. Parts are numbered from 1, so part 1 is
    // mime_parts[0].
    if (mime_parts.size() > 1) {
        char question[64];
        snprintf(question, sizeof question, "Save part (1-%zu)> ", mime_parts.size());
        number = prompt_num(0, question);
        if (number <= 0)
            return;
        if (static_cast<size_t>(number) > mime_parts.size()) {
            info_message("No such part");
            return;
        }
    }
    const mime_part_info &part = mime_parts[static_cast<size_t>(number - 1)];
    std::string proposed = safe_part_file_name(part.name, number);
    clear_message();
    const char *answer = line_editor::getline("Save part to file> ", false, proposed.c_str());
    clear_message();
    if (answer == nullptr || answer[0] == '\0')
        return;
    char path[PATH_LEN];
    // An answer with a slash, or beginning with '~' or '+', is a path to expand. A bare name goes
    // into the save directory instead.
    if (strchr(answer, '/') != nullptr || answer[0] == '~' || answer[0] == '+') {
        if (expand_path(answer, path, sizeof path, home_dir, default_savedir, pager_group_name) == 0) {
            error_message("Can't expand %s", answer);
            return;
        }
    } else {
        char dir[PATH_LEN];
        if (expand_path(default_savedir, dir, sizeof dir, home_dir, nullptr, nullptr) == 0) {
            error_message("Can't expand %s", default_savedir);
            return;
        }
        // The result is not checked, as the directory usually exists already. If it cannot be
        // made, opening the file fails below and is reported there.
        mkdir(dir, 0755);
        join_path(path, sizeof path, dir, answer);
    }
    std::string bytes;
    // The part is taken from the article as delivered, since mime_text holds the version made for
    // display.
    if (!mime_part_content(mime_raw, number, bytes)) {
        error_message("Can't decode part %s", std::to_string(number).c_str());
        return;
    }
    // A new file only: never through a link, never over a file.
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
    if (fd < 0) {
        perror_message("Can't create %s", path);
        return;
    }
    bool ok = true;
    // write may take fewer bytes than asked, so the loop goes on from where it stopped. An
    // interrupted call is tried again; other failures end the loop.
    for (size_t done = 0; ok && done < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (!(n < 0 && errno == EINTR))
            ok = false;
    }
    // Some file systems report a failed write only at close, so this counts as a failure too, and
    // the incomplete file is removed.
    if (close(fd) != 0)
        ok = false;
    if (!ok) {
        unlink(path);
        perror_message("Can't write %s", path);
        return;
    }
    char text[PATH_LEN + 64];
    snprintf(text, sizeof text, "Saved part %d to %s", number, path);
    info_message(text);
}

pager_move search_author(pager_run &run, bool forward) {
    if (search_author_hook == nullptr) {
        missing_command("Author search");
        return stay();
    }
    int found = search_author_hook(run.article, forward);
    return found >= 0 ? go(found) : stay();
}

/* The pager's commands, one small handler each */
pager_move number_key(pager_run &run, int key) { return read_response_number(run, key); }
pager_move next_page_key(pager_run &run, int) { return next_page(run); }
pager_move prev_page_key(pager_run &run, int) { return prev_page(run); }
pager_move first_page_key(pager_run &run, int) {
    if (note_fp == nullptr) {
        clear_screen();
        show_unavailable(run.article);
    } else {
        first_page(run, body_offset);
    }
    return stay();
}
pager_move last_page_key(pager_run &run, int) {
    last_page(run);
    return stay();
}
pager_move header_key(pager_run &run, int) {
    if (note_fp == nullptr)
        return go_or_return(run, next_response(run.article));
    // Offset 0 begins with the header lines, which are then paged through like body text.
    first_page(run, 0);
    return stay();
}
pager_move redraw_key(pager_run &run, int) {
    redraw_page(run.article, run.group_name);
    return stay();
}
pager_move rot13_key(pager_run &run, int) {
    toggle_rot13(run);
    return stay();
}
pager_move next_thread_key(pager_run &run, int) { return go_or_return(run, next_thread(run.article)); }
pager_move tab_key(pager_run &run, int) {
    // While pages are left, Tab pages forward unless tab_goto_next_unread is set; on the last page
    // it moves on to the next unread article.
    if (!tab_goto_next_unread && note_fp != nullptr && !note_end) {
        show_page(run.article, run.group_name);
        return stay();
    }
    return go_or_return(run, next_unread(next_response(run.article)));
}
pager_move next_unread_key(pager_run &run, int) {
    return go_or_return(run, next_unread(next_response(run.article)));
}
pager_move next_response_key(pager_run &run, int) { return go_or_return(run, next_response(run.article)); }
// Unlike next_unread_key this stays on the page when nothing unread is left, instead of leaving
// the pager.
pager_move next_unread_only_key(pager_run &run, int) {
    int target = next_unread(next_response(run.article));
    if (target < 0) {
        info_message("No next unread article");
        return stay();
    }
    return go(target);
}
pager_move prev_response_key(pager_run &run, int) { return go_or_return(run, prev_response(run.article)); }
pager_move prev_unread_key(pager_run &run, int) {
    int target = prev_unread(prev_response(run.article));
    if (target < 0) {
        info_message("No previous unread article");
        return stay();
    }
    return go(target);
}
// display_article moves the last article into previous_read_article, so using this key twice
// returns to where it started.
pager_move last_message_key(pager_run &, int) {
    if (previous_read_article < 0 || previous_read_article >= top) {
        info_message("No last message");
        return stay();
    }
    return go(previous_read_article);
}
pager_move first_response_key(pager_run &run, int) {
    int root = choose_response(thread_of(run.article), 0);
    // When the base article is already on screen nothing is opened again, and the page stays as it
    // is.
    return root >= 0 && root != run.article ? go(root) : stay();
}
pager_move last_response_key(pager_run &run, int) {
    int thread = thread_of(run.article);
    // The base is response 0, so the number of responses is also the position of the last one.
    int last = choose_response(thread, num_of_responses(thread));
    return last >= 0 && last != run.article ? go(last) : stay();
}
pager_move author_key(pager_run &run, int key) { return search_author(run, key == 'a'); }
pager_move body_key(pager_run &run, int) {
    if (search_body_hook == nullptr) {
        missing_command("Body search");
        return stay();
    }
    int found = search_body_hook(run.article);
    return found >= 0 ? go(found) : stay();
}
pager_move search_key(pager_run &run, int) {
    if (search_article_hook == nullptr)
        missing_command("Article search");
    else if (note_fp != nullptr && search_article_hook(true))
        show_page(run.article, run.group_name);
    return stay();
}
pager_move return_key(pager_run &run, int) { return leave_to_index(run); }
pager_move selection_key(pager_run &run, int) {
    close_article();
    if (current_group < selection_count) {
        write_group_line(run.group_name, selection_list[current_group], 0);
        count_group_unread(current_group);
    }
    return leave(LEVEL_SELECTION);
}
// Q, and the end of input (the terminal went away: leave as if asked to).
pager_move quit_key(pager_run &, int) {
    close_article();
    return leave(LEVEL_QUIT);
}
pager_move catch_up_key(pager_run &, int key) { return catch_up(key == 'C'); }
pager_move kill_thread_key(pager_run &run, int) { return kill_rest_of_thread(run); }
pager_move unread_key(pager_run &run, int) {
    article_rec &art = art_table[run.article];
    if (art.status != ART_UNREAD && art.selected)
        ++hot_count;
    art.status = ART_WILL_RETURN;
    info_message("Article marked as unread");
    return stay();
}
pager_move tag_key(pager_run &run, int) {
    toggle_article_tag(run.article);
    return stay();
}
pager_move kill_menu_key(pager_run &run, int) {
    kill_menu(run);
    return stay();
}
pager_move followup_key(pager_run &run, int key) {
    if (!can_post) {
        info_message("*** Posting not allowed ***");
    } else if (post_followup_hook == nullptr) {
        missing_command("Posting a follow-up");
    } else {
        post_followup_hook(run.group_name, run.article, key == 'f');
        redraw_page(run.article, run.group_name);
    }
    return stay();
}
pager_move reply_key(pager_run &run, int key) {
    if (mail_reply_hook == nullptr) {
        missing_command("Replying by mail");
    } else {
        mail_reply_hook(run.article, key == 'r');
        redraw_page(run.article, run.group_name);
    }
    return stay();
}
pager_move cancel_key(pager_run &run, int) {
    if (cancel_article_hook == nullptr)
        missing_command("Cancelling an article");
    else if (cancel_article_hook(run.group_name, run.article))
        redraw_page(run.article, run.group_name);
    return stay();
}
pager_move post_key(pager_run &run, int) {
    if (post_article_hook == nullptr)
        missing_command("Posting");
    else if (post_article_hook(run.group_name))
        redraw_page(run.article, run.group_name);
    return stay();
}
pager_move history_key(pager_run &run, int) {
    if (posted_history_hook == nullptr)
        missing_command("The posted-articles history");
    else if (posted_history_hook())
        redraw_page(run.article, run.group_name);
    return stay();
}
pager_move output_key(pager_run &run, int key) {
    const char *label = key == 'm' ? "Mail" : key == 'o' ? "Print" : key == 's' ? "Save"
                      : key == 'x' ? "Crosspost" : "Pipe";
    output_command(run, key, label);
    return stay();
}
// The output commands' choice of text: only a message changes.
pager_move output_mode_key(pager_run &run, int key) {
    if (output_command_hook == nullptr)
        missing_command("The output commands");
    else
        output_command_hook(key, "", run.article, run.group_dir);
    return stay();
}
pager_move options_key(pager_run &run, int) {
    if (options_menu_hook == nullptr) {
        missing_command("The options menu");
    } else {
        options_menu_hook(run.group_name);
        // The menu may have changed options that the index columns depend on, so the widths are
        // worked out again before the page is drawn.
        update_index_widths(columns);
        redraw_page(run.article, run.group_name);
    }
    return stay();
}
pager_move shell_key(pager_run &run, int) {
    run_shell_command();
    redraw_page(run.article, run.group_name);
    return stay();
}
pager_move help_key(pager_run &run, int) {
    if (help_page_hook == nullptr) {
        missing_command("Help");
    } else {
        help_page_hook(PAGER_LEVEL);
        redraw_page(run.article, run.group_name);
    }
    return stay();
}
pager_move mini_menu_key(pager_run &run, int) {
    toggle_mini_help(PAGER_LEVEL);
    redraw_page(run.article, run.group_name);
    return stay();
}
pager_move inverse_key(pager_run &run, int) {
    toggle_inverse_video();
    redraw_page(run.article, run.group_name);
    return stay();
}
pager_move save_part_key(pager_run &, int) {
    save_part();
    return stay();
}
pager_move version_key(pager_run &, int) {
    info_message(version_line);
    return stay();
}
/* Selecting articles: the thread of the article shown, or every article */
pager_move select_thread_key(pager_run &run, int key) {
    int t = which_thread(run.article);
    if (t < 0)
        return stay();
    bool value = true;
    if (key == '.') {   // toggles: off only when every unread article is selected
        value = false;
        // One unread article that is not selected is enough to select the whole thread. If two of
        // three unread ones are selected, '.' selects all; pressed again, it clears them all.
        for (int i = thread_base[t]; i >= 0; i = art_table[i].thread_next)
            if (art_table[i].status != ART_READ && !art_table[i].selected)
                value = true;
    }
    for (int i = thread_base[t]; i >= 0; i = art_table[i].thread_next)
        art_table[i].selected = value;
    info_message(value ? "Thread selected" : "Thread deselected");
    return stay();
}
pager_move flip_all_key(pager_run &, int) {
    for (int i = 0; i < top; ++i)
        art_table[i].selected = !art_table[i].selected;
    info_message("Selections reversed");
    return stay();
}
pager_move clear_all_key(pager_run &, int) {
    for (int i = 0; i < top; ++i) {
        art_table[i].selected = 0;
        art_table[i].unselected_read = 0;
    }
    unselected_hidden = false;
    info_message("Selections undone");
    return stay();
}
// A mouse report only switches mouse reporting off.
pager_move mouse_key(pager_run &, int) {
    set_xterm_mouse(false);
    return stay();
}

}  // namespace

// In the order of the pager's help page; unlisted synonyms follow the key
// they copy.
const pager_key_command pager_keys[] = {
    {'0', "0        Read the base article in current thread\r\n", number_key},
    {'4', "4        Read response 4 in current thread\r\n", number_key},
    {'1', nullptr, number_key}, {'2', nullptr, number_key}, {'3', nullptr, number_key},
    {'5', nullptr, number_key}, {'6', nullptr, number_key}, {'7', nullptr, number_key},
    {'8', nullptr, number_key}, {'9', nullptr, number_key},
    {ctrl('D'), "^D^U     Down (^U=up) a page\r\n", next_page_key},
    {ctrl('U'), nullptr, prev_page_key},
    {ctrl('F'), "^F^B     Down (^B=up) a page\r\n", next_page_key},
    {ctrl('B'), nullptr, prev_page_key},
    {ctrl('H'), "^H       Show articles header\r\n", header_key},
    {ctrl('K'), "^K       Kill / Auto select (hot) current article\r\n", kill_menu_key},
    {ctrl('L'), "^L       Redraw page\r\n", redraw_key},
    {ctrl('R'), "^R$      Redisplay first ($=last) page of article\r\n", first_page_key},
    {'$', nullptr, last_page_key},
    {'\r', "<CR>     Goto to next thread\r\n", next_thread_key},
    {'\n', nullptr, next_thread_key},
    {'\t', "<TAB>    Goto next unread article\r\n", tab_key},
    {'b', "b<SPACE> Back (<SPACE>=forward) a page\r\n", prev_page_key},
    {' ', nullptr, next_page_key},
    {'a', "aA       Author forward (A=backward) search\r\n", author_key},
    {'A', nullptr, author_key},
    {'B', "B        Search all articles for a given string\r\n", body_key},
    {'c', "c        Mark all articles as read and goto group selection menu\r\n", catch_up_key},
    {'C', "C        Mark all articles as read and goto next unread group\r\n", catch_up_key},
    {'D', "D        Delete (cancel) current article that must have been posted by you\r\n", cancel_key},
    {'d', "d        Toggle rot-13 decoding for current article\r\n", rot13_key},
    {ctrl('X'), nullptr, rot13_key},
    {'%', nullptr, rot13_key},
    {'E', "E        Toggle decoded text / article as it is for pipe, print and save\r\n", output_mode_key},
    {'f', "fF       Post (f=copy text) a followup\r\n", followup_key},
    {'F', nullptr, followup_key},
    {'g', "gG       Goto first (G=last) page of article\r\n", first_page_key},
    {'G', nullptr, last_page_key},
    {'h', "hH       Command help (H=toggle mini help menu)\r\n", help_key},
    {'H', nullptr, mini_menu_key},
    {'I', "I        Toggle inverse video\r\n", inverse_key},
    {'k', "kK       Mark article (K=thread) as read & advance to next unread\r\n", next_unread_key},
    {'K', nullptr, kill_thread_key},
    {'m', "m        Mail article/thread/hot/pattern/tagged articles to someone\r\n", output_key},
    {'M', "M        Menu of configurable options\r\n", options_key},
    {'n', "nN       Goto to the next (N=next unread) article\r\n", next_response_key},
    {'N', nullptr, next_unread_only_key},
    {'o', "o        Output article/thread/hot/pattern/tagged articles to printer\r\n", output_key},
    {'p', "pP       Goto the previous (P=previous unread) article\r\n", prev_response_key},
    {'P', nullptr, prev_unread_key},
    {'q', "q        Return to previous level\r\n", return_key},
    {'Q', "Q        Quit\r\n", quit_key},
    {-1, nullptr, quit_key},
    {'r', "rR       Reply through mail (r=copy text) to author\r\n", reply_key},
    {'R', nullptr, reply_key},
    {'s', "s        Save article/thread/hot/pattern/tagged articles to file\r\n", output_key},
    {'t', "t        Tag current article for crossposting/mailing/piping/printing/saving\r\n", tag_key},
    {'T', "T        Return to group selection level\r\n", selection_key},
    {'v', "v        Show version information\r\n", version_key},
    {'V', "V        Save an attachment (a part that is not text) to a file\r\n", save_part_key},
    {'w', "w        Post an article to current group\r\n", post_key},
    {'W', "W        List articles posted by user\r\n", history_key},
    {'x', "x        Crosspost current article to another group\r\n", output_key},
    {'z', "z        Mark article as unread\r\n", unread_key},
    {'/', "/        Article forward search\r\n", search_key},
    {'!', "!        Shell escape\r\n", shell_key},
    {'-', "-        Show last message\r\n", last_message_key},
    {'|', "|        Pipe article/thread/hot/pattern/tagged articles into command\r\n", output_key},
    {'<', "<>       Goto first (>=last) article in current thread\r\n", first_response_key},
    {'>', nullptr, last_response_key},
    {'*', "*        Select thread\r\n", select_thread_key},
    {'.', ".        Toggle selection of thread\r\n", select_thread_key},
    {'@', "@        Reverse all selections (all articles)\r\n", flip_all_key},
    {'~', "~        Undo all selections (all articles)\r\n", clear_all_key},
    {KEY_MOUSE, nullptr, mouse_key},
};
const size_t pager_key_count = sizeof pager_keys / sizeof pager_keys[0];

namespace {

// One key of the pager; cursor and paging keys act as their letters.
pager_move pager_command(pager_run &run, int key) {
    // Translating the sequence into a letter first means cursor keys run the same table entries as
    // typed keys. An unknown sequence becomes KEY_UNKNOWN, which has no entry and gets the
    // bad-command message.
    if (key == ESC) {
        switch (read_escape_sequence()) {
        case KEYMAP_UP: case KEYMAP_PAGE_UP: key = 'b'; break;
        case KEYMAP_DOWN: case KEYMAP_PAGE_DOWN: key = ' '; break;
        case KEYMAP_HOME: key = 'g'; break;
        case KEYMAP_END: key = 'G'; break;
        case KEYMAP_LEFT: key = 'q'; break;
        case KEYMAP_RIGHT: key = '\t'; break;
        case KEYMAP_MOUSE: key = KEY_MOUSE; break;
        default: key = KEY_UNKNOWN; break;
        }
    }
    const pager_key_command *entry = find_key(pager_keys, pager_key_count, key);
    if (entry == nullptr) {
        info_message(bad_command);
        return stay();
    }
    return entry->handler(run, key);
}

// Steps 1 to 6 of showing an article: false when it cannot be opened.
bool display_article(pager_run &run) {
    int article = run.article;
    if (read_news_via_nntp && display_reading_prompt)
        info_message("Reading...");
    pager_article = article;
    copy_text(pager_group_name, run.group_name, sizeof pager_group_name);
    if (pager_handlers_hook != nullptr)
        pager_handlers_hook();
    // Showing the same article again must not push it into previous_read_article, or the key for
    // the last message would lead back to the article itself.
    if (article != last_read_article) {
        previous_read_article = last_read_article;
        last_read_article = article;
    }
    rot13_shift = 0;
    // Done before the open, so an article that turns out to be unavailable is marked read as well
    // and is not offered again as unread.
    mark_article_read(article);
    if (open_article(art_table[article].number, run.group_dir) != 0) {
        show_unavailable(article);
        return false;
    }
    show_page(article, run.group_name);
    return true;
}

}  // namespace

// Runs the pager until a command leaves it. The result is a thread number of 0 or more or a LEVEL_
// code; position, if given, receives the place of the last article shown in its thread.
int show_article(int article, const char *group_name, const char *group_dir, int *position) {
    if (article < 0 || article >= top)
        return LEVEL_UNAVAILABLE;
    // The sort order on entry is kept so that leave_to_index can tell whether it was changed in
    // the meantime.
    pager_run run = {article, group_name ? group_name : "", group_dir ? group_dir : "",
                     sort_article_type};
    int result;
    for (;;) {
        if (!display_article(run)) {
            result = LEVEL_UNAVAILABLE;
            break;
        }
        pager_move next = stay();
        // Commands that stay have already drawn what they needed, so the loop just waits for the
        // next key.
        while (next.kind == STAY)
            next = pager_command(run, read_char());
        if (next.kind == LEAVE) {
            result = next.value;
            break;
        }
        close_article();
        run.article = next.value;
    }
    // Worked out from run.article after the loop, because both the article and its thread may have
    // changed since the call.
    if (position != nullptr)
        *position = position_in(thread_of(run.article), run.article);
    return result;
}

namespace {

// Gives the hook a plain function of three arguments; callers that come this way do not receive
// the position.
int pager_for_index(int article, const char *group_name, const char *group_dir) {
    return show_article(article, group_name, group_dir);
}

}  // namespace

// Connects the article pager and the thread level to the hooks through which they are called. It
// has to run before a level uses those hooks.
void install_reading_hooks() {
    open_article_hook = pager_for_index;
    thread_level_hook = thread_level;
}
