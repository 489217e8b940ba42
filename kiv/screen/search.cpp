// Searches.
//
// Each search asks for its text with the remembered one as the default,
// lower-cases it and looks for it as a substring of lower-cased copies of
// what it walks: group names (with their descriptions), thread subjects,
// author texts, article bodies or the lines of the open article.  It walks
// from the cursor onwards (or backwards), wraps at the ends, tests the
// starting point last, and leaves the cursor alone when nothing matches.

#include "screen/search.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "articles/load.h"
#include "core/display.h"
#include "core/options.h"
#include "core/tables.h"
#include "core/util.h"
#include "screen/group.h"
#include "screen/listpage.h"
#include "screen/page.h"
#include "screen/prompt.h"
#include "screen/terminal.h"
#include "screen/thread.h"
#include "sources/access.h"

void lower_copy(const char *source, char *dest) {
    while (*source != '\0') {
        unsigned char c = static_cast<unsigned char>(*source++);
        *dest++ = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    }
    *dest = '\0';
}

void lower_in_place(char *text) { lower_copy(text, text); }

void author_match_text(int article, char *output) {
    const article_rec &a = art_table[article];
    const char *from = a.from != nullptr ? a.from : "";
    if (a.realname != nullptr && a.realname[0] != '\0')
        snprintf(output, PATH_LEN, "%s (%s)", from, a.realname);
    else
        copy_text(output, from, PATH_LEN);
}

namespace {

// Asks for the text with format ("...[%s]> ") and the remembered text;
// false when the search ends here (ESC, or nothing to search for).
// pattern receives the lower-cased text.
bool ask_search_text(const char *format, char *remembered, char *pattern, bool announce) {
    clear_message();
    std::string shown = filter_control_chars(remembered);
    char prompt[PATH_LEN + 64];
    snprintf(prompt, sizeof prompt, format, shown.c_str());
    char answer[line_editor::LINE_SIZE];
    if (!prompt_string(prompt, answer))
        return false;
    if (answer[0] != '\0') {
        copy_text(remembered, answer, PATH_LEN);
    } else if (remembered[0] == '\0') {
        info_message("No search string");
        return false;
    }
    if (announce)
        info_message("Searching...");
    lower_copy(remembered, pattern);
    return true;
}

bool holds(const char *text, const char *pattern) {
    static char lowered[HEADER_VALUE_SIZE + PATH_LEN];
    copy_text(lowered, text != nullptr ? text : "", sizeof lowered);
    lower_in_place(lowered);
    return find_text(lowered, pattern, strlen(pattern)) != nullptr;
}

// Steps from start through count entries, wrapping, testing start last:
// the first entry test accepts, or -1.
template <typename Test>
int search_ring(int start, int count, bool forward, Test test) {
    if (count <= 0)
        return -1;
    int i = start;
    for (int n = 0; n < count; ++n) {
        i = forward ? (i + 1 >= count ? 0 : i + 1) : (i <= 0 ? count - 1 : i - 1);
        if (test(i))
            return i;
    }
    return -1;
}

// The last article of the last thread in reading order.
int last_article() {
    if (top_base <= 0)
        return -1;
    int t = top_base - 1;
    return choose_response(t, num_of_responses(t));
}

int current_group_index() {
    return current_group >= 0 && current_group < selection_count ? selection_list[current_group]
                                                                 : -1;
}

// Reads what is waiting at the keyboard; true when it asks to stop the
// body search and the user confirms.
bool body_search_aborted() {
    if (!key_pending())
        return false;
    int first = read_char();
    while (key_pending())
        read_char();
    if (first != ESC && first != 'q' && first != 'Q')
        return false;
    if (prompt_yn(last_row, "Do you want to abort searching? (y/n): ", 'y'))
        return true;
    info_message("Searching ('q' to abort)...    ");
    return false;
}

// True when a body line of the open stream holds pattern.
bool body_holds(FILE *fp, const char *pattern) {
    char line[1024];
    bool in_header = true;
    size_t length = strlen(pattern);
    while (fgets(line, sizeof line, fp) != nullptr) {
        if (in_header) {
            if (line[0] == '\n' || (line[0] == '\r' && line[1] == '\n'))
                in_header = false;
            continue;
        }
        lower_in_place(line);
        if (find_text(line, pattern, length) != nullptr)
            return true;
    }
    return false;
}

const char *search_prompt(bool forward) {
    return forward ? "Search forwards [%s]> " : "Search backwards [%s]> ";
}

// What a search that walked its ring gives back: the hit with the message
// line cleared, or -1 with "No match".
int search_result(int found) {
    if (found < 0) {
        info_message("No match");
        return -1;
    }
    clear_message();
    return found;
}

}  // namespace

int search_group(bool forward) {
    if (selection_count <= 0) {
        info_message("*** No Groups ***");
        return -1;
    }
    char pattern[PATH_LEN];
    if (!ask_search_text(search_prompt(forward), default_group_search, pattern, true))
        return -1;
    int found = search_ring(current_group, selection_count, forward, [&](int i) {
        const group_rec &g = group_table[selection_list[i]];
        if (show_description && g.description != nullptr && g.description[0] != '\0') {
            std::string text = std::string(g.name) + " " + g.description;
            return holds(text.c_str(), pattern);
        }
        return holds(g.name, pattern);
    });
    return search_result(found);
}

int search_subject(int thread, bool forward) {
    if (top_base <= 0) {
        info_message("*** No Articles ***");
        return -1;
    }
    char pattern[PATH_LEN];
    if (!ask_search_text(search_prompt(forward), default_subject_search, pattern, true))
        return -1;
    int found = search_ring(thread, top_base, forward,
                            [&](int t) { return holds(art_table[thread_base[t]].subject, pattern); });
    return search_result(found);
}

int search_author(int article, bool forward) {
    if (article < 0 || article >= top || top_base <= 0)
        return -1;
    char pattern[PATH_LEN];
    if (!ask_search_text(forward ? "Author search forwards [%s]> " : "Author search backwards [%s]> ",
                         default_author_search, pattern, true))
        return -1;
    int group = current_group_index();
    bool only_unread = group >= 0 && group_table[group].attribute.show_only_unread;
    char author[PATH_LEN];
    int i = article;
    // Reading order visits every article of the threads once; a bound keeps
    // a damaged chain from looping.
    for (int steps = 0; steps <= top; ++steps) {
        int next = forward ? next_response(i) : prev_response(i);
        if (next < 0)
            next = forward ? thread_base[0] : last_article();
        if (next < 0)
            break;
        i = next;
        if (!(only_unread && art_table[i].status != ART_UNREAD)) {
            author_match_text(i, author);
            if (holds(author, pattern) && stat_article(art_table[i].number, group_spool_path)) {
                clear_message();
                return i;
            }
        }
        if (i == article)
            break;
    }
    info_message("No match");
    return -1;
}

int search_body(const char *group_dir, int article) {
    if (article < 0 || article >= top || top_base <= 0)
        return -1;
    char pattern[PATH_LEN];
    if (!ask_search_text("Search body [%s]> ", default_art_search, pattern, false))
        return -1;
    int searched = 0;
    int i = article;
    for (int steps = 0; steps <= top; ++steps) {
        int next = next_response(i);
        // After the last article the search goes on at the first thread.
        i = next >= 0 ? next : thread_base[0];
        ++searched;
        if (searched == 1)
            info_message("Searching ('q' to abort)...    ");
        FILE *fp = open_art_fp(group_dir, art_table[i].number);
        if (fp != nullptr) {
            bool hit = body_holds(fp, pattern);
            fclose(fp);
            if (hit) {
                clear_message();
                return i;
            }
        }
        if (searched % 10 == 0) {
            printf("\b\b\b\b%4d", searched);
            fflush(stdout);
        }
        if ((searched == 1 || searched % 10 == 0) && body_search_aborted())
            return -1;
        if (i == article)
            break;
    }
    info_message("No match");
    return -1;
}

bool search_article(bool forward) {
    char pattern[PATH_LEN];
    if (!ask_search_text(search_prompt(forward), default_art_search, pattern, true))
        return false;
    if (note_fp == nullptr || note_end) {
        info_message("No match");
        return false;
    }
    long here = ftell(note_fp);
    int saved_page = note_page;
    bool saved_end = note_end;
    int saved_shift = rot13_shift;
    rot13_shift = 0;   // the text is searched as written
    size_t length = strlen(pattern);
    int page = walk_pages([&](char *line) {
        lower_in_place(line);
        return find_text(line, pattern, length) != nullptr;
    });
    rot13_shift = saved_shift;
    if (page >= 0) {
        clear_message();
        note_page = page;
        note_end = false;
        fseek(note_fp, page_start(page), SEEK_SET);
        return true;
    }
    note_page = saved_page;
    note_end = saved_end;
    fseek(note_fp, here, SEEK_SET);
    info_message("No match");
    return false;
}
