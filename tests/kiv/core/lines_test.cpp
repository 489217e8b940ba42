// The block line reader and the decimal reader.

#include "core/lines.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// read_all() puts a string behind a FILE, drains a line_reader until next() returns null, and
// keeps each line with its cut flag for comparison. The decimal test runs a table of texts through
// parse_decimal() and checks both the value and how far it read.
struct read_line {
    std::string text;
    bool cut;
};

std::vector<read_line> read_all(const std::string &data, size_t longest) {
    FILE *fp = fmemopen(const_cast<char *>(data.data()), data.size(), "r");
    line_reader reader(fp, longest);
    std::vector<read_line> lines;
    size_t length;
    bool cut;
    while (char *line = reader.next(&length, &cut)) {
        // The length must agree with the terminating NUL, which holds for test data without NUL
        // bytes of its own.
        EXPECT_EQ(length, std::string(line).size());
        lines.push_back({line, cut});
    }
    fclose(fp);
    return lines;
}

TEST(LineReader, LinesOfEveryLength) {
    // Lines across the block boundary, a long one cut, a last line without
    // a newline, empty lines.
    std::string big(200000, 'b');
    // With a limit of 100000, the 200000 b's yield one cut line and their second half is dropped,
    // so "after" comes next and the total is six.
    std::string data = "one\n\n" + std::string(70000, 'a') + "\n" + big + "\nafter\nlast";
    std::vector<read_line> lines = read_all(data, 100000);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].text, "one");
    EXPECT_EQ(lines[1].text, "");
    EXPECT_EQ(lines[2].text, std::string(70000, 'a'));
    EXPECT_FALSE(lines[2].cut);
    EXPECT_EQ(lines[3].text, std::string(100000, 'b'));
    EXPECT_TRUE(lines[3].cut);
    EXPECT_EQ(lines[4].text, "after");
    EXPECT_EQ(lines[5].text, "last");
    EXPECT_TRUE(read_all("", 10).empty());
    // A long last line without a newline is cut too.
    lines = read_all(std::string(50, 'x'), 10);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, std::string(10, 'x'));
}

TEST(ParseDecimal, AsStrtolReads) {
    // used counts every character consumed, including a blank or sign, so " 7" gives 2. The limits
    // assume a 64-bit long; one past LONG_MAX is refused, not clamped as strtol would do.
    struct Case {
        const char *text;
        bool ok;
        long value;
        size_t used;
    } cases[] = {
        {"0", true, 0, 1},
        {"12abc", true, 12, 2},
        {" 7", true, 7, 2},
        {"-42", true, -42, 3},
        {"+5", true, 5, 2},
        {"9223372036854775807", true, LONG_MAX, 19},
        {"-9223372036854775808", true, LONG_MIN, 20},
        {"9223372036854775808", false, 0, 0},
        {"123456789012345678901", false, 0, 0},
        {"", false, 0, 0},
        {"-", false, 0, 0},
        {"x1", false, 0, 0},
    };
    for (const Case &c : cases) {
        long value = 0;
        const char *end = nullptr;
        EXPECT_EQ(parse_decimal(c.text, &value, &end), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
            EXPECT_EQ(static_cast<size_t>(end - c.text), c.used) << c.text;
        }
    }
}

}  // namespace
