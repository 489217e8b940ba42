// Date texts as articles carry them, and the date formatter.

#include "articles/date.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

// Checks the parser that turns article date texts into seconds since the epoch, and the formatter
// that prints a broken-down time into a bounded buffer. Most parser tests go through the fixture's
// helper, which supplies a fixed clock and a zero zone offset, so the expected seconds can be
// written as constants; -1 stands for a text that was refused. The time zone is state of the whole
// process, so it has to be set before a parse that depends on it and put back afterwards. The
// formatter tests fill in their own time fields and need neither clock nor zone.
constexpr time_t BASE = 792583872;  // Sun, 12 Feb 1995 10:11:12 UTC
// 2026-12-20 15:30:00 UTC, a Sunday.
constexpr time_t NOW = 1797724800 + 15 * 3600 + 30 * 60;

// The C library keeps its own copy of the zone, so changing the variable has to be followed by
// tzset to be sure of taking effect. The 1 overwrites a zone inherited from the environment.
void set_zone(const char *tz) {
    setenv("TZ", tz, 1);
    tzset();
}

// Zone is reset on both sides of a test: before, so the host's setting cannot shift results, and
// after, because a test may switch to another zone and later tests share the process.
class DateTest : public ::testing::Test {
protected:
    void SetUp() override { set_zone("UTC0"); }
    void TearDown() override { set_zone("UTC0"); }
    time_t parse(const char *text) {
        // The second member is the zone offset in minutes west of UTC; 0 makes a text without a
        // zone read as UTC.
        date_now now{NOW, 0};
        return date_to_seconds(text, &now);
    }
};

struct date_case {
    const char *text;
    time_t expected;
};

// A zone behind UTC adds to the result: 10:11:12 -0500 is 15:11:12 UTC, hence BASE plus five
// hours. The 12:30 cases first subtract 10:11:12 from BASE to reach midnight, then add the time
// wanted. Slashed dates put the month first unless they start with a four-digit year, so 1/2/95
// and 1995/1/2 are both January 2. The last second of 2038 lies beyond a signed 32-bit count, so
// time_t must be wider here.
TEST_F(DateTest, ParsesTheFormsArticlesCarry) {
    const date_case cases[] = {
        // RFC 5322 and RFC 822 with numeric and named zones
        {"Sun, 12 Feb 1995 10:11:12 GMT", BASE},
        {"12 Feb 95 10:11:12 +0000", BASE},
        {"Sun, 12 Feb 1995 10:11:12 -0500", BASE + 5 * 3600},
        {"Sun, 12 Feb 1995 10:11:12 +0130", BASE - 90 * 60},
        {"12 Feb 1995 10:11:12 EST", BASE + 5 * 3600},
        {"12 Feb 1995 10:11:12 EDT", BASE + 4 * 3600},
        {"12 Feb 1995 10:11:12 PDT", BASE + 7 * 3600},
        {"12 Feb 1995 10:11:12 UT", BASE},
        {"12 Feb 1995 10:11:12 UTC", BASE},
        {"12 Feb 1995 10:11:12 CEST", BASE - 2 * 3600},
        {"12 Feb 1995 10:11:12 JST", BASE - 9 * 3600},
        {"12 Feb 1995 10:11:12 NZDT", BASE - 13 * 3600},
        {"12 Feb 1995 10:11:12 E.S.T.", BASE + 5 * 3600},
        // military letters: Z is UTC, the others count as UTC too
        {"12 Feb 1995 10:11:12 Z", BASE},
        {"12 Feb 1995 10:11:12 A", BASE},
        {"12 Feb 1995 10:11:12 M", BASE},
        {"12 Feb 1995 10:11:12 GMT+0100", BASE - 3600},
        {"12 Feb 1995 10:11:12 -0500 (EST)", BASE + 5 * 3600},
        {"12 Feb 1995 10:11:12 +0000 GMT", BASE},
        // case, abbreviations, full names, no weekday, no seconds
        {"SUN, 12 FEB 1995 10:11:12 gmt", BASE},
        {"Sunday, 12 February 1995 10:11:12 GMT", BASE},
        {"Sun., 12 Feb. 1995 10:11:12 GMT", BASE},
        {"12 Feb 1995 10:11 GMT", BASE - 12},
        {"Sun, 12 Feb 1995 10:11 +0000", BASE - 12},
        {"Feb 12, 1995 10:11:12 GMT", BASE},
        {"Feb 12 1995 10:11:12 GMT", BASE},
        {"10:11:12 GMT 12 Feb 1995", BASE},
        {"12 Feb 1995 1011 GMT", BASE - 12},
        {"12 Feb 1995 10:11:12 am", BASE},
        {"12 Feb 1995 10:11:12 pm", BASE + 12 * 3600},
        {"12 Feb 1995 12:30 pm", BASE - 10 * 3600 - 11 * 60 - 12 + 12 * 3600 + 30 * 60},
        {"12 Feb 1995 12:30 am", BASE - 10 * 3600 - 11 * 60 - 12 + 30 * 60},
        {"12 Feb 1995 10 a.m. GMT", BASE - 11 * 60 - 12},
        // comments, nested and with a protected parenthesis
        {"Sun, 12 Feb 1995 10:11:12 +0000 (GMT)", BASE},
        {"Sun, 12 Feb 1995 (a (nested) \\) comment) 10:11:12 GMT", BASE},
        // RFC 850 / 1036 dashed forms
        {"Sunday, 12-Feb-95 10:11:12 GMT", BASE},
        {"12-Feb-1995 10:11:12 GMT", BASE},
        // slashed and ISO-like forms
        {"2/12/95 10:11:12 GMT", BASE},
        {"1995/02/12 10:11:12 GMT", BASE},
        {"1/2/95", 789004800},
        {"1995/1/2", 789004800},
        // two- and four-digit years, the 1970-2038 window
        {"12 Feb 05 10:11:12 GMT", 1108203072},
        {"12 Feb 2005 10:11:12 GMT", 1108203072},
        {"29 Feb 1996", 825552000},
        {"Feb 29 1996", 825552000},
        {"31 Dec 2038 23:59:59 GMT", 2177452799},
        {"1 Jan 1970 00:00:00 GMT", 0},
    };
    for (const date_case &c : cases)
        EXPECT_EQ(parse(c.text), c.expected) << c.text;
}

// Each text breaks one rule, such as a zone with 60 minutes, a 12-hour clock time outside 1 to 12,
// a day the month lacks, a second date or time, or leftover text. 13/1/95 fails because the first
// number is the month.
TEST_F(DateTest, RejectsWhatIsNotADate) {
    const char *const cases[] = {
        "",
        "   (only a comment)  ",
        "garbage",
        "Sun, 12 Feb 1995 10:11:12 GMT garbage",
        "Sun Feb 12 10:11:12 1995",  // ctime output: no comma after the day
        "12 Feb 1995 10:11:12 EST+0100",
        "12 Feb 1995 10:11:12 +0160",
        "12 Feb 1995 10:11:12 +12345",
        "12 Feb 1995 10:11:12 +0000 (unterminated",
        "12 Feb 1995 10:11:12 +0000 (bad \r comment)",
        "12 Feb 1995 10:11:12 +0000 (caf\xc3\xa9)",
        "12 Feb 1995 25:00:00",
        "12 Feb 1995 10:60:00",
        "12 Feb 1995 10:11:62",
        "12 Feb 1995 13:00 pm",
        "12 Feb 1995 0 am",
        "Feb 30 1995",
        "29 Feb 1995",
        "31 Apr 1995",
        "0 Feb 1995",
        "13/1/95",
        "12 Feb 1969",  // means 2069
        "12 Feb 2039",
        "12 Feb 1995 13 Feb 1995",
        "10:11 11:12",
        "1995-02-12T10:11:12Z",
        "1995-02-12 10:11:12",
        "12 Feb 1995 10:11:12.5 GMT",
        "12 \xff\xfe 1995",
        "Sun,",
        "12 Feb 1995 10:",
        "12/",
        "+5",
        "99999999999999999999999999999 Feb 1995",
        "12 Feb 99999999999999999999999999",
    };
    for (const char *text : cases)
        EXPECT_EQ(parse(text), -1) << text;
    EXPECT_EQ(date_to_seconds(nullptr), -1);
}

// The usual form is read by a shortcut; the general parser, reached by a
// second blank the shortcut does not take, must agree on every variant.
TEST_F(DateTest, UsualFormAgreesWithTheGeneralParser) {
    // Valid and invalid texts are mixed on purpose: only agreement is tested, so two refusals with
    // -1 also pass. Several weekdays do not match their dates, and some values fall just before or
    // exactly on the epoch.
    const char *const texts[] = {
        "Sun, 01 Nov 2026 00:00:00 +0000", "1 Nov 2026 08:15:30 -0500",
        "Thu, 29 Feb 2024 23:59:59 +1400", "Fri, 29 Feb 2025 12:00:00 +0000",
        "Mon, 31 Apr 2026 12:00:00 +0000", "Tue, 19 Jan 2038 03:14:07 +0000",
        "Wed, 31 Dec 1969 23:59:59 +0000", "Wed, 31 Dec 1969 19:00:00 -0500",
        "Sat, 12 Feb 1995 10:11:12 -0930", "Sat, 12 Feb 1995 10:11:12 +0060",
        "Sat, 12 Feb 1995 24:00:00 +0000", "Sat, 12 Feb 1995 10:60:00 +0000",
        "Sat, 12 Feb 1995 10:11:61 +0000", "Xyz, 12 Feb 1995 10:11:12 +0000",
        "Mon, 00 Jan 2026 10:11:12 +0000", "Mon, 5 Jan 2070 10:11:12 +0000",
    };
    for (const char *text : texts) {
        std::string general = text;
        // Searching from index 6 skips the blank after a weekday's comma. "Sun, 01 Nov" is widened
        // at index 7, after the day, while "1 Nov 2026 08:15:30" is widened at index 10, after the
        // year.
        general.insert(general.find(' ', 6), " ");
        EXPECT_EQ(parse(text), parse(general.c_str())) << text;
    }
}

TEST_F(DateTest, RandomTextsNeverCrash) {
    // Pieces of dates in random order and amounts, with stray bytes.
    const char *const pieces[] = {"12", "1995", "Feb", "Sun", ",", ":", "/", "+0100", "-",
                                  "GMT", "EDT", "pm", "(", ")", "\\", " ", "days", "month",
                                  "99999999999999", "\xff", "\r", ".", "x", "0", "+", "-5"};
    // The fixed seed makes a failing round repeatable, and the remainders below keep the choices
    // the same across standard libraries, which a distribution object would not promise.
    std::mt19937 random(99);
    for (int round = 0; round < 20000; round++) {
        std::string text;
        int count = static_cast<int>(random() % 12);
        // Pieces are joined without separators, so "12" and "1995" may fuse into 121995 unless the
        // blank is drawn between them.
        for (int i = 0; i < count; i++)
            text += pieces[random() % (sizeof pieces / sizeof pieces[0])];
        time_t value = parse(text.c_str());
        EXPECT_GE(value, -1) << text;
    }
}

// What is missing decides the starting point: a time alone falls on today's date, a date alone
// means midnight, and relative items alone count from the current second.
TEST_F(DateTest, DefaultsAndRelativeItems) {
    const time_t midnight = 1797724800;
    EXPECT_EQ(parse("10:11:12"), midnight + 10 * 3600 + 11 * 60 + 12);
    EXPECT_EQ(parse("Dec 1"), 1796083200);          // this year, at midnight
    EXPECT_EQ(parse("2 days"), NOW + 2 * 86400);     // from now, not from midnight
    EXPECT_EQ(parse("-1 week"), NOW - 604800);
    EXPECT_EQ(parse("3 hours 20 mins"), NOW + 3 * 3600 + 20 * 60);
    EXPECT_EQ(parse("12 Feb 1995 10:11:12 GMT 1 day"), BASE + 86400);
    // Months and years move the calendar date instead of adding a fixed length: February 12 to
    // March 12 is 28 days in 1995, and December 20 to January 20 is 31 days across the year end.
    EXPECT_EQ(parse("12 Feb 1995 10:11:12 GMT 1 month"), BASE + 28 * 86400);
    EXPECT_EQ(parse("-1 year 12 Feb 1995 10:11:12 GMT"), BASE - 365 * 86400);
    EXPECT_EQ(parse("1 month"), 1797724800 + 31 * 86400 + 15 * 3600 + 30 * 60);
    EXPECT_EQ(parse("31 Jan 1995 1 month"), -1);     // no February 31
    // A text of many relative items stays bounded and does not overflow.
    std::string many;
    // One item is about 6.0e16 seconds, so a plain 64-bit sum would overflow near the 153rd of the
    // 2000.
    for (int i = 0; i < 2000; i++)
        many += "99999999999 weeks ";
    EXPECT_NE(parse(many.c_str()), -1);
    // The system's own clock and zone are used without an explicit now.
    time_t before = time(nullptr);
    time_t later = date_to_seconds("1 hour");
    // The clock may tick during the call, so the result is bracketed by one reading taken before
    // it and one taken after.
    EXPECT_GE(later, before + 3600);
    EXPECT_LE(later, time(nullptr) + 3600);
}

TEST_F(DateTest, LocalZoneAndDaylightSaving) {
    // The rule is spelled out in full, so no zone database is needed: five hours west of UTC, with
    // daylight time from the second Sunday in March to the first Sunday in November.
    set_zone("EST5EDT,M3.2.0,M11.1.0");
    date_now winter{BASE, 300};
    // Without a zone the text is local time, standard or daylight as it falls.
    EXPECT_EQ(date_to_seconds("12 Feb 1995 10:11:12", &winter), BASE + 5 * 3600);
    // July is read with four hours although the offset passed in is 300 minutes, so the daylight
    // correction must follow the parsed date, not the current one.
    EXPECT_EQ(date_to_seconds("12 Jul 1995 10:11:12", &winter), 805543872 + 4 * 3600);
    // Without an explicit now, the standard-time offset is found even in summer.
    EXPECT_EQ(date_to_seconds("12 Jul 1995 10:11:12"), 805543872 + 4 * 3600);
    EXPECT_EQ(date_to_seconds("12 Jul 1995 10:11:12 GMT"), 805543872);
    // The test may run at any time of year, so the offset of either standard or daylight time is
    // accepted.
    int offset = local_zone_offset();
    EXPECT_TRUE(offset == 300 || offset == 240) << offset;
}

// The fields count as in the C library: years from 1900, months and year days from 0, so day 33
// prints as 034. Years under %y and %D are not padded, giving 5 for 2005, and an unknown directive
// such as %q is copied unchanged.
TEST(FormatTime, Directives) {
    struct tm t {};
    t.tm_year = 105;  // 2005
    t.tm_mon = 1;
    t.tm_mday = 3;
    t.tm_hour = 14;
    t.tm_min = 5;
    t.tm_sec = 9;
    t.tm_wday = 4;
    t.tm_yday = 33;
    const struct {
        const char *format;
        const char *expected;
    } cases[] = {
        {"%a %A %b %h %B", "Thu Thursday Feb Feb February"},
        {"%c", "Thu Feb  3 14:05:09 2005"},
        {"%d %e %D", "03  3 02/03/5"},
        {"%H %I %p %r", "14 02 PM 02:05:09 PM"},
        {"%j %m %M %S %w", "034 02 05 09 4"},
        {"%R|%T|%x|%X", "14:05|14:05:09|Thu Feb  3 2005|14:05:09"},
        {"%y %Y", "5 2005"},
        {"a%nb%tc %% %q %", "a\nb\tc % %q %"},
        {"plain text", "plain text"},
    };
    for (const auto &c : cases) {
        char out[128];
        size_t n = format_time(out, sizeof out, c.format, &t);
        EXPECT_STREQ(out, c.expected) << c.format;
        EXPECT_EQ(n, strlen(c.expected)) << c.format;
    }
    // Hour 0 is the edge of the 12-hour clock and has to print as 12, not 00.
    t.tm_hour = 0;
    char out[16];
    format_time(out, sizeof out, "%I %p", &t);
    EXPECT_STREQ(out, "12 AM");
}

// Eight bytes hold seven characters and the terminator. A longer result returns 0 and leaves an
// empty string, not a cut-off one.
TEST(FormatTime, FailsWhenTheResultDoesNotFit) {
    struct tm t {};
    t.tm_year = 95;
    t.tm_wday = 7;    // out of range: printed as ?
    t.tm_mon = -1;
    char out[8];
    EXPECT_EQ(format_time(out, sizeof out, "%a %b", &t), 3u);
    EXPECT_STREQ(out, "? ?");
    EXPECT_EQ(format_time(out, sizeof out, "1234567", &t), 7u);
    EXPECT_EQ(format_time(out, sizeof out, "12345678", &t), 0u);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(format_time(out, sizeof out, "%Y-%m-%d", &t), 0u);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(format_time(out, 1, "%Y", &t), 0u);
    // With size 0 there is no room even for the terminator, so only the return value is checked.
    EXPECT_EQ(format_time(out, 0, "%Y", &t), 0u);
}

}  // namespace
