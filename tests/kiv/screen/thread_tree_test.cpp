// Thread page rows of a tree: connectors in ASCII and as line-drawing
// letters between their markers, a multi-part posting's subjects shown
// only where they change, deep rows folded, and no row longer than the
// screen.

#include "screen/thread_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/options.h"
#include "core/tables.h"
#include "screen/group.h"
#include "screen/terminal.h"
#include "screen/thread.h"

namespace {

class TreeRows : public ::testing::Test {
protected:
    void SetUp() override {
        static bool ready = false;
        if (!ready) {
            init_tables();
            ready = true;
        }
        columns = 80;
        last_row = 23;
        list_rows = 20;
        alloc_screen_lines();
        draw_arrow = false;
        unread_art_mark = '+';
        author_mode = 0;
        update_index_widths(columns);
        line_drawing = false;
        line_drawing_utf8 = false;
        clear_art_table();
        clear_string_table();
        top = 0;
    }
    void TearDown() override {
        line_drawing = false;
        clear_art_table();
        top = 0;
    }

    // Articles as (subject, depth) in chain order; the first has an archive
    // name, so that rows show subjects.
    void chain(const std::vector<std::pair<const char *, unsigned>> &articles) {
        for (const auto &[subject, depth] : articles) {
            article_rec &a = art_table[top];
            reset_article(&a);
            a.number = top + 1;
            a.subject = intern_string(subject);
            a.from = intern_string("a@x");
            a.depth = depth;
            a.thread_next = -1;
            if (top > 0)
                art_table[top - 1].thread_next = top;
            a.in_thread = top > 0;
            ++top;
        }
        art_table[0].archive = intern_string("kit");
        thread_respnum = 0;
        subject_in_title = false;
    }

    // The row's text after its number, mark and line count.
    std::string row(int position) {
        format_thread_line(position, position);
        std::string text = screen_lines[position % list_rows];
        EXPECT_LE(text.size(), static_cast<size_t>(columns));
        EXPECT_EQ(text.substr(0, 19), "  " + std::string(4 - std::to_string(position).size(), ' ') +
                                          std::to_string(position) + "  +  [   ?]  ");
        size_t end = text.find_last_not_of(' ');
        return text.substr(19, end == std::string::npos ? 0 : end + 1 - 19);
    }
};

TEST_F(TreeRows, SubjectsWhereTheyChange) {
    chain({{"kit part 1", 0}, {"kit part 2", 1}, {"bug in part 2", 2}, {"kit part 2", 2},
           {"kit part 1", 1}});
    const std::vector<std::string> ascii = {"kit part 1", "+-kit part 2", "| +-bug in part 2",
                                            "| `-", "`-"};
    for (int p = 0; p < top; ++p)
        EXPECT_EQ(row(p), ascii[p]) << p;
    line_drawing = true;
    const std::vector<std::string> lines = {"kit part 1", "\016tq\017kit part 2",
                                            "\016x tq\017bug in part 2", "\016x mq\017",
                                            "\016mq\017"};
    for (int p = 0; p < top; ++p)
        EXPECT_EQ(row(p), lines[p]) << p;
}

TEST_F(TreeRows, DeepRowsFold) {
    std::vector<std::pair<const char *, unsigned>> deep;
    for (unsigned d = 0; d < 40; ++d)
        deep.push_back({"same", d});
    chain(deep);
    // A third of the subject column is tree; deeper levels become "..".
    int cells = (subject_width + author_width - 5 + 2) / 3 / 2;
    EXPECT_EQ(row(cells), std::string(2 * (cells - 1), ' ') + "`-");
    std::string folded = row(39);
    EXPECT_EQ(folded, ".." + std::string(2 * (cells - 2), ' ') + "`-");
    // The subject of the root only: every reply has its parent's.
    EXPECT_EQ(row(0), "same");
}

}  // namespace
