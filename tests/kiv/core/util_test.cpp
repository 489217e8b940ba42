// Text services: path expansion, format filling, From splitting, prefix
// stripping, comparison and search.

#include "core/util.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "core/runmode.h"
#include "core/tables.h"
#include "core/options.h"

namespace {

// One call of expand_path. The size is the limit passed in, while the real buffer stays at 1024
// bytes, so a small limit can be tried without risk of overrun.
struct expand_case {
    const char *input;
    size_t size;
    const char *base_dir;
    const char *group;
    std::string expected;   // "" means failure
};

TEST(ExpandPath, Table) {
    setenv("KIV_TEST_VAR", "/value", 1);
    // Cleared in case the environment the tests run in has it set.
    unsetenv("KIV_TEST_UNSET");
    struct passwd *root = getpwnam("root");
    ASSERT_NE(root, nullptr);
    // The home directory of root differs between systems, so the expected paths are built from the
    // password entry.
    std::string root_home = root->pw_dir;
    // A leading + stands for the base directory, itself expanded, then the group with its first
    // letter in upper case and a slash. "1group" starts with no letter and stays as it is. A +
    // further in, or one without a base directory, is plain text. For the sizes, "~/x" becomes
    // nine characters, so 10 is enough and 9 is not.
    const expand_case cases[] = {
        {"~/News", 1024, nullptr, nullptr, "/home/u/News"},
        {"~/", 1024, nullptr, nullptr, "/home/u/"},
        {"~root/x", 1024, nullptr, nullptr, root_home + "/x"},
        {"~root", 1024, nullptr, nullptr, root_home + "/"},
        {"~kiv_no_such_user_x/x", 1024, nullptr, nullptr, ""},
        {"~", 1024, nullptr, nullptr, ""},
        {"$KIV_TEST_VAR/x", 1024, nullptr, nullptr, "/value/x"},
        {"a/$KIV_TEST_VAR", 1024, nullptr, nullptr, "a//value"},
        {"$KIV_TEST_UNSET/x", 1024, nullptr, nullptr, ""},
        {"$/x", 1024, nullptr, nullptr, ""},
        {"+", 1024, "~/News", "comp.lang.c", "/home/u/News/Comp.lang.c/"},
        {"+file", 1024, "~/News", "comp.lang.c", "/home/u/News/Comp.lang.c/file"},
        {"+", 1024, "/s", "1group", "/s/1group/"},
        {"+", 1024, "$KIV_TEST_UNSET", "g", ""},
        {"+file", 1024, nullptr, "comp.lang.c", "+file"},
        {"a+b", 1024, "/s", "g", "a+b"},
        {"plain/path", 1024, nullptr, nullptr, "plain/path"},
        // Size limits: the input with its NUL must fit, and so must the output.
        {"abc", 4, nullptr, nullptr, "abc"},
        {"abc", 3, nullptr, nullptr, ""},
        {"~/x", 10, nullptr, nullptr, "/home/u/x"},
        {"~/x", 9, nullptr, nullptr, ""},
        {"+", 12, "/s", "comp", "/s/Comp/"},
        {"+", 8, "/s", "comp", ""},
    };
    for (const auto &c : cases) {
        char output[1024];
        // Filled with X so that a failure which left the output untouched would not pass for an
        // empty string.
        memset(output, 'X', sizeof output);
        int n = expand_path(c.input, output, c.size, "/home/u", c.base_dir, c.group);
        EXPECT_EQ(std::string(output), c.expected) << c.input << " size " << c.size;
        // The return value is the length of the result, which makes it 0 for a failure.
        EXPECT_EQ(n, (int)c.expected.size()) << c.input;
    }
}

TEST(ExpandPath, LongVariableValueIsCutAt1023Bytes) {
    std::string big(3000, 'v');
    setenv("KIV_TEST_BIG", big.c_str(), 1);
    char output[4096];
    EXPECT_EQ(expand_path("$KIV_TEST_BIG", output, sizeof output, "/h", nullptr, nullptr), 1023);
    // The cut value of 1023 bytes needs 1024 with its NUL, so this limit fails and the output is
    // emptied instead of being cut further.
    EXPECT_EQ(expand_path("$KIV_TEST_BIG", output, 1023, "/h", nullptr, nullptr), 0);
    EXPECT_STREQ(output, "");
}

// The text of a From line and the two parts split_from should give. Where no address can be had,
// the address is one of the from_ constants; where there is no name, the name is empty.
struct from_case {
    const char *text;
    const char *address;
    const char *name;
};

TEST(SplitFrom, Table) {
    // Both common forms, "name <address>" and "address (name)", appear here with their odd
    // variants: nested parentheses, a missing closing bracket, a second address, which is ignored,
    // and a closing bracket that was never opened. Encoded words pass through undecoded.
    const from_case cases[] = {
        {"Joe Bloggs <jbloggs>", "jbloggs", "Joe Bloggs"},
        {"jbloggs (Joe Bloggs)", "jbloggs", "Joe Bloggs"},
        {"jbloggs@example.com", "jbloggs@example.com", ""},
        {"  jbloggs@example.com  ", "jbloggs@example.com", ""},
        {"\"Joe Bloggs\" <jb@example.com>", "jb@example.com", "Joe Bloggs"},
        {"\"Bloggs, Joe\" <jb@example.com>", "jb@example.com", "Bloggs, Joe"},
        {"jb@example.com (Joe (the man) Bloggs)", "jb@example.com", "Joe (the man) Bloggs"},
        {"=?UTF-8?Q?J=C3=B6rg_M=C3=BCller?= <jm@example.de>", "jm@example.de",
         "=?UTF-8?Q?J=C3=B6rg_M=C3=BCller?="},
        {"<jb@example.com>", "jb@example.com", ""},
        {"Joe <jb@example.com", "jb@example.com", "Joe"},
        {"a@example.com, b@example.com", "a@example.com", ""},
        {"jb@example.com)", from_misplaced_bracket, ""},
        {"jb@example.com>", from_misplaced_bracket, ""},
        {"(Joe) jb@example.com", "jb@example.com", "Joe"},
        {"", from_missing_author, ""},
        {" \t ", from_missing_author, ""},
        // Words with no address are a name, blanks kept.
        {"Just A Name", "Just A Name", "Just A Name"},
        {"  Just A Name  ", "Just A Name", "Just A Name"},
        {"joe @ example.com", "joe@example.com", ""},
        // Quoted pairs and quoted specials in the phrase.
        {"\"Doe, John \\\"JD\\\"\" <jd@example.com>", "jd@example.com", "Doe, John \"JD\""},
        {"\"a <b> c\" <ac@example.com>", "ac@example.com", "a <b> c"},
        {"jd@example.com (\"JD\")", "jd@example.com", "JD"},
    };
    for (const auto &c : cases) {
        // split_from takes no sizes, so both buffers must have PATH_LEN bytes.
        char address[PATH_LEN], name[PATH_LEN];
        split_from(c.text, address, name);
        EXPECT_STREQ(address, c.address) << c.text;
        EXPECT_STREQ(name, c.name) << c.text;
    }
}

TEST(SplitFrom, OverlongInputIsCut) {
    std::string text(5000, 'a');
    char address[PATH_LEN], name[PATH_LEN];
    split_from(text.c_str(), address, name);
    EXPECT_EQ(strlen(address), (size_t)PATH_LEN - 1);
    std::string comment = "x (" + std::string(5000, 'n') + ")";
    split_from(comment.c_str(), address, name);
    EXPECT_STREQ(address, "x");
    // The whole input is cut to PATH_LEN - 1 bytes before it is split. "x (" uses three of them
    // and the closing parenthesis is lost, so the rest is the name.
    EXPECT_EQ(strlen(name), (size_t)PATH_LEN - 1 - 3);
}

TEST(SplitFrom, AnyMixOfBracketsAndQuotesStaysInBounds) {
    // A fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 random(11);
    const char alphabet[] = "()<>\", \tab@";
    for (int round = 0; round < 5000; round++) {
        std::string text;
        int length = random() % 40;
        // The - 1 keeps the literal's closing NUL out of the choice; a NUL would end the text
        // early.
        for (int i = 0; i < length; i++) text += alphabet[random() % (sizeof alphabet - 1)];
        char address[PATH_LEN], name[PATH_LEN];
        split_from(text.c_str(), address, name);
        EXPECT_LT(strlen(address), (size_t)PATH_LEN);
        EXPECT_LT(strlen(name), (size_t)PATH_LEN);
        char general_address[PATH_LEN], general_name[PATH_LEN];
        split_from_general(text.c_str(), general_address, general_name);
        // Staying in bounds is not enough: the general parser must also give the same two strings.
        EXPECT_STREQ(address, general_address) << text;
        EXPECT_STREQ(name, general_name) << text;
    }
}

// The common forms take a quicker path: whatever the text, the results
// are the general parser's.  Texts are built from the forms' pieces with
// stray specials, blanks and 8-bit bytes mixed in, plus lengths around
// the input's cut.
TEST(SplitFrom, QuickPathMatchesTheGeneralParser) {
    std::mt19937 random(31);
    const char *pieces[] = {"Joe", " ", "\t", "Bloggs", "jb@example.com", "<", ">", "(", ")",
                            "\"", ",", "\\", "\xc3\xa9", "\r\n ", "=?UTF-8?Q?J=C3=B6rg?=", "a.b"};
    std::vector<std::string> texts;
    // N and A mark where a name and an address go; the other characters of a form are copied as
    // they are.
    for (const char *form : {"N <A>", "A (N)", "A", " N  <A> ", "\tA\t(N) ", "<A>", "A ()", "N <>"})
        for (int round = 0; round < 3000; round++) {
            std::string text;
            for (const char *f = form; *f; ++f) {
                if (*f != 'N' && *f != 'A') {
                    text += *f;
                    continue;
                }
                // From 0 to 3 pieces, so a name or an address can be empty. Seven times in eight
                // the piece is the address at index 4 or "Joe" at index 0, which keeps most texts
                // near the common forms.
                int count = static_cast<int>(random() % 4);
                for (int i = 0; i < count; i++) {
                    // Mostly the plain pieces, now and then a special.
                    size_t pick = random() % 8 == 0 ? random() % std::size(pieces) : random() % 4 ? 4 : 0;
                    text += pieces[pick];
                }
            }
            texts.push_back(text);
        }
    for (size_t length : {PATH_LEN - 3, PATH_LEN - 2, PATH_LEN - 1, PATH_LEN, PATH_LEN + 1})
        for (const char *shape : {"N <A>", "A (N)", "A"}) {
            std::string text = shape;
            // The filler replaces a single letter, hence the + 1: the finished text then has
            // exactly the wanted length. "N <A>" has 5 characters, so the filler has length - 4.
            std::string fill(length - text.size() + 1, 'x');
            // The first letter of the shape is the one that grows: the name in "N <A>", the
            // address in the other two.
            text.replace(text.find(shape[0] == 'N' ? 'N' : 'A'), 1, fill);
            texts.push_back(text);
        }
    for (const std::string &text : texts) {
        char address[PATH_LEN], name[PATH_LEN], general_address[PATH_LEN], general_name[PATH_LEN];
        split_from(text.c_str(), address, name);
        split_from_general(text.c_str(), general_address, general_name);
        // ASSERT stops at the first difference, which keeps a broken parser from reporting
        // thousands of texts.
        ASSERT_STREQ(address, general_address) << text;
        ASSERT_STREQ(name, general_name) << text;
    }
}

// Prefixes are removed repeatedly, in any case, with the blanks after them. A count such as Re^2
// is accepted with one digit but Re^12 is not, and a prefix later in the subject stays.
TEST(StripReplyPrefix, Table) {
    const char *cases[][2] = {
        {"Re: Re^2: Subject", "Subject"}, {"RE:x", "x"},          {"re:  rE: a", "a"},
        {"Re^12: x", "Re^12: x"},         {"Reply", "Reply"},     {"Re:", ""},
        {"", ""},                         {"Subject Re: x", "Subject Re: x"},
    };
    for (const auto &c : cases) EXPECT_STREQ(strip_reply_prefix(c[0]), c[1]) << c[0];
}

TEST(CompareNocase, FoldsLowerToUpper) {
    EXPECT_EQ(compare_nocase("abc", "ABC"), 0);
    EXPECT_LT(compare_nocase("a", "b"), 0);
    // The result is the difference of the first unequal folded bytes. Here C meets the closing
    // NUL, so it is the code of C itself.
    EXPECT_EQ(compare_nocase("abc", "ab"), 'C');
    // Shows the direction of the folding: 91 - 65 is 26, while folding to lower case would give 91
    // - 97, a negative number.
    EXPECT_EQ(compare_nocase("[", "a"), '[' - 'A');   // a folds to A, below [
    EXPECT_EQ(compare_nocase("", ""), 0);
}

TEST(FindText, Table) {
    struct {
        const char *text, *pattern;
        // How many bytes of the pattern count. "cdzz" with length 2 looks for "cd", and length 0
        // matches at the start of the text.
        size_t length;
        long offset;   // -1 for none
    } cases[] = {
        {"hello world", "world", 5, 6}, {"abc", "abcd", 4, -1},  {"abc", "x", 0, 0},
        {"aaaab", "ab", 2, 3},          {"abcdef", "cdzz", 2, 2}, {"ABC", "abc", 3, -1},
        {"x Xref: a", "Xref: ", 6, 2},  {"", "a", 1, -1},         {"abab", "abab", 4, 0},
        {"\xe9t\xe9", "\xe9", 1, 0},
    };
    for (const auto &c : cases) {
        const char *found = find_text(c.text, c.pattern, c.length);
        EXPECT_EQ(found ? found - c.text : -1, c.offset) << c.text << " / " << c.pattern;
    }
}

TEST(FindText, AgreesWithPlainSearch) {
    std::mt19937 random(7);
    for (int round = 0; round < 2000; round++) {
        std::string text, pattern;
        // The pattern has at least one byte. With only three different bytes to draw from, repeats
        // and near matches come up often, and \xc3 brings in a byte above 127.
        int tl = random() % 30, pl = 1 + random() % 4;
        for (int i = 0; i < tl; i++) text += "ab\xc3"[random() % 3];
        for (int i = 0; i < pl; i++) pattern += "ab\xc3"[random() % 3];
        const char *found = find_text(text.c_str(), pattern.c_str(), pattern.size());
        size_t expected = text.find(pattern);
        // A null result is turned into npos, so both searches can be compared as offsets.
        EXPECT_EQ(found ? (size_t)(found - text.c_str()) : std::string::npos, expected)
            << text << " / " << pattern;
    }
}

TEST(NumericName, Table) {
    EXPECT_EQ(numeric_name("123", 10), 123);
    EXPECT_EQ(numeric_name("12a", 10), -1);
    // The second argument limits how many characters are read, so the letter in third place is not
    // seen.
    EXPECT_EQ(numeric_name("12a", 2), 12);
    EXPECT_EQ(numeric_name("", 5), 0);
    EXPECT_EQ(numeric_name(".overview", 20), -1);
    // A number too large for the result is refused with -1, just like a name that is not all
    // digits.
    EXPECT_EQ(numeric_name("99999999999999999999999", 30), -1);
}

TEST(StringKey, ShiftsBySixBitsIn32BitArithmetic) {
    EXPECT_EQ(string_key(""), 0);
    EXPECT_EQ(string_key("ab"), 97 * 64 + 98);
    // Unsigned, because the 17 characters shift far more than 32 bits and only unsigned arithmetic
    // is sure to wrap. The bytes are read as unsigned too.
    uint32_t key = 0;
    for (const char *p = "comp.sources.unix"; *p; p++) key = key * 64 + (unsigned char)*p;
    EXPECT_EQ(string_key("comp.sources.unix"), (int32_t)key);
}

TEST(Strings, BaseNameGroupPathCopy) {
    EXPECT_STREQ(base_name("/a/b"), "b");
    EXPECT_STREQ(base_name("b"), "b");
    // A slash in first place is not taken as a separator, so the name keeps it; a slash at the end
    // leaves an empty name.
    EXPECT_STREQ(base_name("/b"), "/b");
    EXPECT_STREQ(base_name("a/"), "");
    EXPECT_STREQ(group_path("comp.lang.c"), "comp/lang/c");
    EXPECT_EQ(copy_string(nullptr), nullptr);
    char *copy = copy_string("text");
    EXPECT_STREQ(copy, "text");
    // The copy belongs to the caller and is released with free.
    free(copy);
    setenv("KIV_TEST_VAR", "set", 1);
    EXPECT_STREQ(getenv_default("KIV_TEST_VAR", "fallback"), "set");
    EXPECT_STREQ(getenv_default("KIV_TEST_UNSET", "fallback"), "fallback");
    char small[4];
    copy_text(small, "abcdef", sizeof small);
    EXPECT_STREQ(small, "abc");
}

TEST(ShellQuote, QuotesEmbeddedQuotes) {
    char out[64];
    EXPECT_GT(shell_quote("it's", out, sizeof out), 0);
    // The embedded quote closes the quoted part, follows as an escaped quote, and a new quoted
    // part opens.
    EXPECT_STREQ(out, "'it'\\''s'");
    // Six letters, two quotes and the NUL need 9 bytes. With 8 the call returns 0 and leaves an
    // empty string, not a half-quoted word.
    EXPECT_EQ(shell_quote("abcdef", out, 8), 0);
    EXPECT_STREQ(out, "");
}

// One loaded article for the format and author tests.
class ArticleFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The tables are global and may have been set up by another suite in the same program, so
        // they are made only when absent.
        if (art_table == nullptr) init_tables();
        clear_art_table();
        top = 2;
        art_table[0].from = intern_string("jb@example.com");
        art_table[0].realname = intern_string("Joe Bloggs");
        art_table[1].from = intern_string("anon@example.com");
        // The second article has no real name, which lets the tests see what is used in its place.
        art_table[1].realname = nullptr;
        answered_message_id = "<1@example.com>";
        answered_date = "1 Jan 1993";
    }
    void TearDown() override {
        top = 0;
        answered_message_id = answered_date = "";
    }
};

TEST_F(ArticleFixture, FormatQuoteLine) {
    struct {
        const char *format;
        int article;
        size_t size;
        const char *expected;
    } cases[] = {
        {"%F wrote:", 0, 1024, "Joe Bloggs (jb@example.com) wrote:"},
        {"%F wrote:", 1, 1024, "anon@example.com wrote:"},
        {"In article %M you wrote:", 0, 1024, "In article <1@example.com> you wrote:"},
        {"%N on %D in %G", 0, 1024, "Joe Bloggs on 1 Jan 1993 in comp.lang.c"},
        {"%N/%A", 1, 1024, "anon@example.com/anon@example.com"},
        {"100%% %Z %", 0, 1024, "100% %Z %"},
        {"a\\nb\\t", 0, 1024, "a\nb\\t"},
        {"%A", 0, 15, "jb@example.com"},
        {"%A", 0, 14, ""},
        {"no directives", 0, 13, ""},
        {"no directives", 0, 14, "no directives"},
    };
    for (const auto &c : cases) {
        char out[1024];
        int n = format_quote_line("comp.lang.c", c.article, out, c.size, c.format);
        EXPECT_STREQ(out, c.expected) << c.format;
        EXPECT_EQ(n, (int)strlen(c.expected)) << c.format;
    }
}

// The file argument goes in as given, quotes included. The second call would need 8 bytes for "vi
// +1 f" and its NUL, so with 6 it returns 0 and an empty string.
TEST(FormatEditorCommand, Directives) {
    char out[64];
    EXPECT_EQ(format_editor_command("vi", 12, "'f'", out, sizeof out, "%E +%N %F"), 10);
    EXPECT_STREQ(out, "vi +12 'f'");
    EXPECT_EQ(format_editor_command("vi", 1, "f", out, 6, "%E +%N %F"), 0);
    EXPECT_STREQ(out, "");
}

TEST_F(ArticleFixture, AuthorTextFollowsTheGroupsMode) {
    selection_count = 0;   // no current group: the show_author setting
    char out[PATH_LEN];
    // Indexed by mode, then by article. The second article has no real name, so modes 1 to 3 all
    // show its address.
    const char *expected[4][2] = {{"", ""},
                                  {"jb@example.com", "anon@example.com"},
                                  {"Joe Bloggs", "anon@example.com"},
                                  {"Joe Bloggs (jb@example.com)", "anon@example.com"}};
    for (int mode = 0; mode < 4; mode++) {
        show_author = mode;
        for (int art = 0; art < 2; art++) {
            author_text(0, art, out);
            EXPECT_STREQ(out, expected[mode][art]) << mode;
        }
    }
    show_author = 0;
    // A first argument of 1 gives name and address even though the setting is 0.
    author_text(1, 0, out);
    EXPECT_STREQ(out, expected[3][0]);
    show_author = 2;
}

TEST_F(ArticleFixture, ClearTags) {
    tag_count = 1;
    // The result tells whether an article was tagged, not whether tag_count was above zero: here
    // no article has a tag order.
    EXPECT_EQ(clear_tags(), 0);
    art_table[1].tag_order = 1;
    tag_count = 1;
    EXPECT_EQ(clear_tags(), 1);
    EXPECT_EQ(art_table[1].tag_order, 0);
    EXPECT_EQ(tag_count, 0);
}

}  // namespace

TEST(FilterControlChars, Table) {
    // Control bytes below 32 show as a caret and the character 64 places up, so ESC, 27, becomes
    // ^[ from 91. Bytes from 80 to 9F outside valid UTF-8 show as hex in angle brackets, and other
    // stray bytes pass through. The direction controls U+202A to U+202E and U+2066 to U+2069 are
    // spelled out. The input is a std::string with a given length where it holds a NUL.
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain text\tand a tab", "plain text\tand a tab"},
        {"\x1b[2Jclear", "^[[2Jclear"},
        {std::string("nul\0here", 8), "nul^@here"},
        {"bell\a del\x7f", "bell^G del^?"},
        {"\xc2\x9b" "31m", "<9B>31m"},              // C1 CSI written as UTF-8
        {"\x9b" "31m lone", "<9B>31m lone"},        // a lone C1 byte
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"latin \xe9t\xe9", "latin \xe9t\xe9"},      // not UTF-8, not a control
        {"cut \xe2\x82", "cut \xe2<82>"},           // a cut sequence: its C1-range byte shown
        {"\x1b]52;c;aGk=\x07", "^[]52;c;aGk=^G"},       // clipboard
        {"\x1b]0;title\x07", "^[]0;title^G"},
        {"\r\n\b", "^M^J^H"},
        {"\xe2\x80\xae" "evil\xe2\x80\xac", "<U+202E>evil<U+202C>"},   // RLO .. PDF
        {"\xe2\x80\xaa\xe2\x81\xa6\xe2\x81\xa9", "<U+202A><U+2066><U+2069>"},
        {"\xe2\x80\xa9 \xe2\x81\xaa", "\xe2\x80\xa9 \xe2\x81\xaa"},   // next to them, not controls
        {"\xe0\x80\x9b", "\xe0<80><9B>"},            // an overlong form is not UTF-8
        {"\xed\xa0\x80", "\xed\xa0<80>"},            // nor is a surrogate
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(filter_control_chars(c.in), c.out);
        // Filtering twice changes nothing: writers may filter what a row
        // builder filtered already.
        EXPECT_EQ(filter_control_chars(c.out), c.out);
        std::string appended = "x";
        // Text already in the string must stay in front, unchanged.
        append_filtered(appended, c.in);
        EXPECT_EQ(appended, "x" + c.out);
    }
}

TEST(FilterControlChars, KeptControlsAndOtherForms) {
    // The second argument lists controls to let through: the line feed stays, while the carriage
    // return is still shown.
    EXPECT_EQ(filter_control_chars("a\nb\rc\x1b", "\n"), "a\nb^Mc^[");
    EXPECT_EQ(filter_control_chars(std::string("a\0b", 3), "\n"), "a^@b");
    char small[8];
    // Four escapes need 8 characters, but only 7 fit beside the NUL, so the last caret pair is cut
    // in half. Unlike a UTF-8 character, such a pair may be split.
    EXPECT_EQ(filter_control_chars("\x1b\x1b\x1b\x1b", small, sizeof small), 7u);
    EXPECT_STREQ(small, "^[^[^[^");
    EXPECT_EQ(filter_control_chars("ab\xc3\xa9\xc3\xa9", small, 5), 4u);   // never half an é
    EXPECT_STREQ(small, "ab\xc3\xa9");
    // Decoded text is made valid UTF-8 too.
    EXPECT_EQ(filter_decoded_text("caf\xe9 \xc3\xa9\xc2\x85"), "caf\xef\xbf\xbd \xc3\xa9<85>");
    char out[64];
    // The return value marks where the text ends, so the check does not depend on a closing NUL.
    // One byte can grow to four, which the output buffer must allow for.
    EXPECT_EQ(std::string(out, filter_to_buffer("\x9b\x9b", out, nullptr)), "<9B><9B>");
}

TEST(FilterControlChars, CharacterLengths) {
    EXPECT_EQ(utf8_char_length(""), 0u);
    EXPECT_EQ(utf8_char_length("a"), 1u);
    EXPECT_EQ(utf8_char_length("\xe2\x82\xac!"), 3u);
    // An unfinished sequence counts as a single byte, so a caller stepping through text still
    // moves forward.
    EXPECT_EQ(utf8_char_length("\xe2\x82"), 1u);
    // Counts the bytes at the end that begin a character but do not finish it. A stray \x9b cannot
    // begin one, so it gives 0.
    EXPECT_EQ(utf8_partial_tail("ab\xe2\x82"), 2u);
    EXPECT_EQ(utf8_partial_tail("ab\xe2\x82\xac"), 0u);
    EXPECT_EQ(utf8_partial_tail("ab\xc2"), 1u);
    EXPECT_EQ(utf8_partial_tail("ab\x9b"), 0u);
}
