// The tree drawn on the thread page: the connectors in front of each row
// and which replies show their subject.
#pragma once

#include <string>

// The tree part of one thread page row.
struct tree_row {
    std::string prefix;     // connectors, with the line-drawing markers when the terminal has lines
    int width = 0;          // bytes the prefix takes in the row
    int depth = 0;          // the article's level (0 for a thread's root)
    bool new_subject = false;  // the subject differs from the parent's (never for position 0)
    bool in_tree = false;   // some article of the thread is below another (else a flat list)
};

// The tree part of the row for position of the thread whose chain starts
// at root; the prefix takes at most max_width bytes (deeper levels are
// folded into a ".." at its start).
tree_row thread_tree_row(int root, int position, int max_width);

// Composes a row's text column (after the line count) for a tree: the
// prefix, then (with subject_in_title) the author and, when it is new,
// the subject; otherwise the subject (at the root, or when new) in the
// subject column, the separator and the author column.  Widths are bytes.
std::string tree_row_text(const tree_row &tree, bool subject_in_title, const std::string &subject,
                          const std::string &author, int subject_col, const char *separator,
                          int author_col);
