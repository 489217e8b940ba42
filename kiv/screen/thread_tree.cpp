// Drawing a thread as a tree.
//
// A thread's chain runs through its tree depth first, and every article
// knows its depth, so the page needs nothing else: an article's parent is
// the nearest earlier article one level up, and a level goes on below a
// row when a later article is at that level before any shallower one.
// Each level takes two columns: a vertical line where an ancestor has
// more replies to come, and a tee or a corner with a short horizontal
// line at the article itself.  The terminal's line-drawing characters are
// used when it has them (through the markers the terminal layer turns
// into its alternate character set), ASCII otherwise.  Very deep rows
// keep their last levels and show ".." for the ones folded away.

#include "screen/thread_tree.h"

#include <vector>

#include "core/tables.h"
#include "core/textwidth.h"
#include "screen/terminal.h"

namespace {

enum cell { CELL_BLANK, CELL_LINE, CELL_TEE, CELL_CORNER };

// The two characters of a cell: VT100 line letters, or ASCII.
const char *cell_text(cell c, bool lines) {
    static const char *const letters[] = {"  ", "x ", "tq", "mq"};
    static const char *const ascii[] = {"  ", "| ", "+-", "`-"};
    return lines ? letters[c] : ascii[c];
}

// The articles of the chain from root, as far as position and the rest
// of the thread (bounded by the table size).
std::vector<int> chain_from(int root) {
    std::vector<int> chain;
    for (int i = root; i >= 0 && i < top && static_cast<int>(chain.size()) <= top;
         i = art_table[i].thread_next)
        chain.push_back(i);
    return chain;
}

// Outside text cut or padded to width cells, ready for the terminal.
std::string fitted(const std::string &text, int width) { return fit_cells(text, width); }

}  // namespace

tree_row thread_tree_row(int root, int position, int max_width) {
    tree_row row;
    std::vector<int> chain = chain_from(root);
    if (position < 0 || position >= static_cast<int>(chain.size()))
        return row;
    auto depth_at = [&](size_t k) { return static_cast<int>(art_table[chain[k]].depth); };
    int depth = depth_at(static_cast<size_t>(position));
    row.depth = depth;
    for (size_t k = 0; k < chain.size() && !row.in_tree; ++k)
        row.in_tree = depth_at(k) > 0;
    if (!row.in_tree)
        return row;

    // The parent: the nearest earlier article one level up; replies under a
    // missing first article compare with the thread's first row.
    if (position > 0) {
        int parent = chain[0];
        for (int k = position - 1; k >= 0; --k) {
            if (depth_at(static_cast<size_t>(k)) == depth - 1) {
                parent = chain[static_cast<size_t>(k)];
                break;
            }
        }
        row.new_subject = art_table[parent].subject != art_table[chain[position]].subject;
    }
    if (depth == 0)
        return row;

    // Which levels go on below this row.
    std::vector<bool> goes_on(static_cast<size_t>(depth) + 1, false);
    int lowest = depth + 1;
    for (size_t k = static_cast<size_t>(position) + 1; k < chain.size() && lowest > 1; ++k) {
        int d = depth_at(k);
        if (d < lowest) {
            if (d >= 1 && d <= depth)
                goes_on[static_cast<size_t>(d)] = true;
            lowest = d;
        }
    }

    bool lines = line_drawing;
    int cells = max_width / 2;
    if (lines)
        cells = (max_width - 2) / 2;   // room for the two markers
    if (cells < 1)
        return row;
    int first_level = 1;
    std::string text;
    if (depth > cells) {
        first_level = depth - cells + 2;
        text += "..";
    }
    if (lines)
        text += LINE_DRAWING_ON;
    for (int level = first_level; level <= depth; ++level) {
        cell c;
        if (level < depth)
            c = goes_on[static_cast<size_t>(level)] ? CELL_LINE : CELL_BLANK;
        else
            c = goes_on[static_cast<size_t>(level)] ? CELL_TEE : CELL_CORNER;
        text += cell_text(c, lines);
    }
    if (lines)
        text += LINE_DRAWING_OFF;
    row.prefix = text;
    row.width = static_cast<int>(text.size());
    return row;
}

std::string tree_row_text(const tree_row &tree, bool subject_in_title, const std::string &subject,
                          const std::string &author, int subject_col, const char *separator,
                          int author_col) {
    if (subject_in_title) {
        std::string text = author;
        if (tree.new_subject)
            text += "  " + subject;
        return tree.prefix + fitted(text, author_col - tree.width);
    }
    bool show_subject = tree.depth == 0 || tree.new_subject;
    std::string text = tree.prefix + fitted(show_subject ? subject : std::string(),
                                            subject_col - tree.width);
    return text + separator + fitted(author, author_col);
}
