// Article dates in and out.
//
// date_to_seconds reads the Date texts that real articles carry: RFC 822
// and its successors, the older Usenet forms, and what two decades of
// broken software made of them.  A hand-written tokenizer turns the text
// into numbers, month, weekday, zone and unit words; a small grammar,
// parsed with one token of lookahead and resolving every ambiguity by
// taking the longer form, collects the fields; a calendar conversion
// honouring the zone and daylight saving makes the seconds.  Anything the
// grammar does not accept is not a date and gives -1.
//
// format_time is the printing side: strftime with a fixed English
// vocabulary, so that dates look the same whatever the user's locale.

#include "articles/date.h"

#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

/* Tokens */

enum token_kind {
    T_END,         // end of the text
    T_ERROR,       // a character or a comment the grammar cannot take
    T_UNUMBER,     // digits
    T_SNUMBER,     // + or - followed by digits
    T_MONTH,       // month word, 1-12
    T_DAY,         // weekday word
    T_MERIDIAN,    // am 0, pm 1
    T_ZONE,        // standard-time zone, minutes west
    T_DAYZONE,     // daylight zone, minutes west of its standard time
    T_SEC_UNIT,    // seconds per unit
    T_MONTH_UNIT,  // months per unit
    T_COLON,
    T_SLASH,
    T_COMMA,
};

struct token {
    token_kind kind;
    long long value;
};

enum { MER_AM = 0, MER_PM = 1, MER_24 = 2 };
enum { DST_OFF, DST_ON, DST_MAYBE };

// Digits beyond this are still consumed, but the value stops growing; no
// field of a date comes near it and nothing can overflow.
constexpr long long NUMBER_LIMIT = 100000000000LL;
// Bound for the relative totals, far beyond any representable date.
constexpr long long RELATIVE_LIMIT = 1000000000000000LL;
constexpr int WORD_KEEP = 19;  // letters kept of a word

const char *const month_words[12] = {"january", "february", "march",     "april",
                                     "may",     "june",     "july",      "august",
                                     "september", "october", "november", "december"};
const char *const day_words[7] = {"sunday",   "monday", "tuesday", "wednesday",
                                  "thursday", "friday", "saturday"};

struct zone_word {
    const char *name;
    int west;      // minutes west of UTC of the standard time
    bool daylight; // a daylight-saving zone
};

// Searched in this order; the first exact match wins.
const zone_word zone_words[] = {
    {"gmt", 0, false},     {"ut", 0, false},     {"utc", 0, false},    {"cut", 0, false},
    {"z", 0, false},       {"wet", 0, false},    {"bst", 0, true},     {"nst", 210, false},
    {"ndt", 210, true},    {"ast", 240, false},  {"adt", 240, true},   {"est", 300, false},
    {"edt", 300, true},    {"cst", 360, false},  {"cdt", 360, true},   {"mst", 420, false},
    {"mdt", 420, true},    {"pst", 480, false},  {"pdt", 480, true},   {"yst", 540, false},
    {"ydt", 540, true},    {"akst", 540, false}, {"akdt", 540, true},  {"hst", 600, false},
    {"hast", 600, false},  {"hadt", 600, true},  {"ces", -60, true},   {"cest", -60, true},
    {"mez", -60, false},   {"mezt", -60, true},  {"cet", -60, false},  {"met", -60, false},
    {"eet", -120, false},  {"msk", -180, false}, {"msd", -180, true},  {"wast", -480, false},
    {"wadt", -480, true},  {"hkt", -480, false}, {"cct", -480, false}, {"jst", -540, false},
    {"kst", -540, false},  {"kdt", -540, false}, {"cast", -570, false}, {"cadt", -570, true},
    {"east", -600, false}, {"eadt", -600, true}, {"nzst", -720, false}, {"nzdt", -720, true},
};

struct unit_word {
    const char *name;
    token_kind kind;
    int value;
};

const unit_word unit_words[] = {
    {"year", T_MONTH_UNIT, 12}, {"month", T_MONTH_UNIT, 1}, {"week", T_SEC_UNIT, 604800},
    {"day", T_SEC_UNIT, 86400}, {"hour", T_SEC_UNIT, 3600}, {"minute", T_SEC_UNIT, 60},
    {"min", T_SEC_UNIT, 60},    {"second", T_SEC_UNIT, 1},  {"sec", T_SEC_UNIT, 1},
};

bool is_space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool find_zone(const char *word, token *out) {
    for (const zone_word &z : zone_words) {
        if (strcmp(word, z.name) == 0) {
            *out = {z.daylight ? T_DAYZONE : T_ZONE, z.west};
            return true;
        }
    }
    return false;
}

bool find_unit(const char *word, size_t len, token *out) {
    for (const unit_word &u : unit_words) {
        if (strlen(u.name) == len && strncmp(word, u.name, len) == 0) {
            *out = {u.kind, u.value};
            return true;
        }
    }
    return false;
}

// Classifies a lower-cased word of letters and dots.
token lookup_word(char *word) {
    size_t len = strlen(word);
    token t;
    bool abbreviated = len == 3 || (len == 4 && word[3] == '.');
    for (int i = 0; i < 12; i++) {
        if (abbreviated ? strncmp(word, month_words[i], 3) == 0 : strcmp(word, month_words[i]) == 0)
            return {T_MONTH, i + 1};
    }
    for (const char *day : day_words) {
        if (abbreviated ? strncmp(word, day, 3) == 0 : strcmp(word, day) == 0)
            return {T_DAY, 0};
    }
    if (find_zone(word, &t) || find_unit(word, len, &t))
        return t;
    if (len >= 2 && word[len - 1] == 's' && find_unit(word, len - 1, &t))
        return t;

    char *to = word;
    for (const char *from = word; *from; from++) {
        if (*from != '.')
            *to++ = *from;
    }
    *to = '\0';
    bool had_dots = strlen(word) != len;
    if (strcmp(word, "am") == 0)
        return {T_MERIDIAN, MER_AM};
    if (strcmp(word, "pm") == 0)
        return {T_MERIDIAN, MER_PM};
    if (had_dots && find_zone(word, &t))
        return t;
    return {T_ZONE, 0};  // an unknown word counts as a zone at UTC
}

// Skips a comment starting at the '(' under p; false when it never ends
// properly (end of text, carriage return or a byte outside ASCII).
bool skip_comment(const unsigned char *&p) {
    int depth = 0;
    do {
        unsigned char c = *p;
        if (c == '\0' || c == '\r' || c >= 0x80)
            return false;
        p++;
        if (c == '(') {
            depth++;
        } else if (c == ')') {
            depth--;
        } else if (c == '\\') {
            c = *p;
            if (c == '\0' || c == '\r' || c >= 0x80)
                return false;
            p++;
        }
    } while (depth > 0);
    return true;
}

token next_token(const unsigned char *&p) {
    for (;;) {
        while (is_space(*p))
            p++;
        unsigned char c = *p;
        if (c == '\0')
            return {T_END, 0};
        if (c == '(') {
            if (!skip_comment(p))
                return {T_ERROR, 0};
            continue;
        }
        if (is_digit(c) || ((c == '+' || c == '-') && is_digit(p[1]))) {
            bool sign = !is_digit(c);
            bool negative = c == '-';
            if (sign)
                p++;
            long long value = 0;
            for (; is_digit(*p); p++) {
                if (value < NUMBER_LIMIT)
                    value = value * 10 + (*p - '0');
            }
            if (!sign)
                return {T_UNUMBER, value};
            return {T_SNUMBER, negative ? -value : value};
        }
        if (c == '+' || c == '-') {
            p++;
            continue;
        }
        if (is_letter(c)) {
            char word[WORD_KEEP + 1];
            size_t len = 0;
            for (; is_letter(*p) || *p == '.'; p++) {
                if (len < WORD_KEEP)
                    word[len++] = static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p - 'A' + 'a' : *p);
            }
            word[len] = '\0';
            return lookup_word(word);
        }
        p++;
        if (c == ':')
            return {T_COLON, 0};
        if (c == '/')
            return {T_SLASH, 0};
        if (c == ',')
            return {T_COMMA, 0};
        return {T_ERROR, 0};
    }
}

/* Grammar */

// The fields collected from one date text.
struct date_fields {
    long long year, month, day;
    long long hour, minute, second;
    int meridian;              // MER_AM, MER_PM, MER_24
    int dst;                   // DST_OFF, DST_ON, DST_MAYBE
    long long zone;            // minutes west of UTC
    int times, dates;          // items of each kind seen
    bool have_relative;        // some relative item was given
    long long rel_seconds;     // sum of the relative second items
    long long rel_months;      // sum of the relative month items
};

long long clamp_relative(long long value) {
    if (value > RELATIVE_LIMIT)
        return RELATIVE_LIMIT;
    if (value < -RELATIVE_LIMIT)
        return -RELATIVE_LIMIT;
    return value;
}

class date_parser {
public:
    date_parser(const char *text, date_fields &fields)
        : p_(reinterpret_cast<const unsigned char *>(text)), f_(fields) {
        advance();
    }

    bool parse() {
        while (look_.kind != T_END) {
            if (!item())
                return false;
        }
        return true;
    }

private:
    void advance() { look_ = next_token(p_); }

    bool take(token_kind kind, long long *value = nullptr) {
        if (look_.kind != kind)
            return false;
        if (value)
            *value = look_.value;
        advance();
        return true;
    }

    // A signed hhmm number as minutes west of UTC.
    bool numeric_zone(long long *west) {
        long long v = look_.value;
        long long magnitude = v < 0 ? -v : v;
        if (magnitude > 9999 || magnitude % 100 >= 60)
            return false;
        long long minutes = magnitude / 100 * 60 + magnitude % 100;
        *west = v < 0 ? minutes : -minutes;
        advance();
        return true;
    }

    // The zone that may follow a time.
    bool optional_zone() {
        if (look_.kind == T_ZONE) {
            long long west = look_.value;
            advance();
            if (look_.kind == T_SNUMBER) {
                if (west != 0)  // only GMT+hhmm and its like
                    return false;
                if (!numeric_zone(&west))
                    return false;
            }
            f_.zone = west;
            f_.dst = DST_OFF;
        } else if (look_.kind == T_DAYZONE) {
            f_.zone = look_.value;
            f_.dst = DST_ON;
            advance();
        } else if (look_.kind == T_SNUMBER) {
            if (!numeric_zone(&f_.zone))
                return false;
            f_.dst = DST_OFF;
        }
        return true;
    }

    // H:M[:S] with an optional meridian or numeric zone; the ':' is next.
    bool clock(long long hour) {
        long long minute, second = 0;
        advance();
        if (!take(T_UNUMBER, &minute))
            return false;
        if (take(T_COLON) && !take(T_UNUMBER, &second))
            return false;
        f_.hour = hour;
        f_.minute = minute;
        f_.second = second;
        f_.meridian = MER_24;
        if (look_.kind == T_MERIDIAN) {
            f_.meridian = static_cast<int>(look_.value);
            advance();
        } else if (look_.kind == T_SNUMBER) {
            if (!numeric_zone(&f_.zone))
                return false;
            f_.dst = DST_OFF;
        }
        f_.times++;
        return optional_zone();
    }

    // The year after a day and a month.  A number followed by ':' or a
    // meridian starts the time instead; a signed number is the year of
    // the dashed form 12-Feb-95 (kept negative, the conversion flips it).
    bool optional_year() {
        if (look_.kind == T_SNUMBER) {
            f_.year = look_.value;
            advance();
            return true;
        }
        if (look_.kind != T_UNUMBER)
            return false;
        const unsigned char *after = p_;
        token_kind following = next_token(after).kind;
        if (following == T_COLON || following == T_MERIDIAN)
            return false;
        f_.year = look_.value;
        advance();
        return true;
    }

    void relative(long long count) {
        if (look_.kind == T_SEC_UNIT)
            f_.rel_seconds = clamp_relative(f_.rel_seconds + count * look_.value);
        else
            f_.rel_months = clamp_relative(f_.rel_months + count * look_.value);
        f_.have_relative = true;
        advance();
    }

    bool item() {
        long long first, second, third;
        switch (look_.kind) {
        case T_UNUMBER:
            first = look_.value;
            advance();
            switch (look_.kind) {
            case T_COLON:
                return clock(first);
            case T_MONTH:  // D month [Y], also D-month-Y
                f_.day = first;
                f_.month = look_.value;
                advance();
                optional_year();
                f_.dates++;
                return true;
            case T_SLASH:  // M/D, M/D/Y or Y/M/D
                advance();
                if (!take(T_UNUMBER, &second))
                    return false;
                if (take(T_SLASH)) {
                    if (!take(T_UNUMBER, &third))
                        return false;
                    if (first > 100) {
                        f_.year = first;
                        f_.month = second;
                        f_.day = third;
                    } else {
                        f_.month = first;
                        f_.day = second;
                        f_.year = third;
                    }
                } else {
                    f_.month = first;
                    f_.day = second;
                }
                f_.dates++;
                return true;
            case T_SEC_UNIT:
            case T_MONTH_UNIT:
                relative(first);
                return true;
            default:  // an hour, or hhmm, with an optional meridian
                f_.hour = first < 100 ? first : first / 100;
                f_.minute = first < 100 ? 0 : first % 100;
                f_.second = 0;
                f_.meridian = MER_24;
                if (look_.kind == T_MERIDIAN) {
                    f_.meridian = static_cast<int>(look_.value);
                    advance();
                }
                f_.times++;
                return optional_zone();
            }
        case T_SNUMBER:
            first = look_.value;
            advance();
            if (look_.kind != T_SEC_UNIT && look_.kind != T_MONTH_UNIT)
                return false;
            relative(first);
            return true;
        case T_MONTH:  // month D [, Y]
            f_.month = look_.value;
            advance();
            if (!take(T_UNUMBER, &f_.day))
                return false;
            if (take(T_COMMA)) {
                if (!take(T_UNUMBER, &f_.year))
                    return false;
            } else {
                optional_year();
            }
            f_.dates++;
            return true;
        case T_DAY:  // day-name , D month Y, also day-name , D-month-Y
            advance();
            if (!take(T_COMMA) || !take(T_UNUMBER, &f_.day) || !take(T_MONTH, &f_.month) ||
                !optional_year())
                return false;
            f_.dates++;
            return true;
        default:
            return false;
        }
    }

    const unsigned char *p_;
    date_fields &f_;
    token look_;
};

/* Calendar */

bool is_leap(long long year) { return year % 4 == 0 && year >= 1972 && year <= 2036; }

bool local_is_dst(time_t when) {
    struct tm tm;
    return localtime_r(&when, &tm) && tm.tm_isdst > 0;
}

// Seconds since 1970 of the given calendar time in the given zone.
bool convert(long long month, long long day, long long year, long long hour, long long minute,
             long long second, int meridian, int dst, long long zone, time_t *result) {
    static const int month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 0)
        year = -year;
    if (year <= 99)
        year += 1900;
    if (year <= 1969)
        year += 100;
    if (year < 1970 || year > 2038 || month < 1 || month > 12 || day < 1)
        return false;
    long long length = month == 2 && is_leap(year) ? 29 : month_days[month - 1];
    if (day > length)
        return false;

    // Days before the year (one more for each leap year 1972, 1976, ...
    // before it: within 1970-2038 every fourth year is one), then before
    // the month.
    static const int days_before_month[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    long long days = (year - 1970) * 365 + (year - 1969) / 4 + day - 1;
    days += days_before_month[month - 1] + (month > 2 && is_leap(year) ? 1 : 0);

    if (minute < 0 || minute > 59 || second < 0 || second > 61)
        return false;
    switch (meridian) {
    case MER_24:
        if (hour < 0 || hour > 23)
            return false;
        break;
    case MER_AM:
    case MER_PM:
        if (hour < 1 || hour > 12)
            return false;
        // 12 am is midnight and 12 pm is noon.
        hour = hour % 12 + (meridian == MER_PM ? 12 : 0);
        break;
    }
    time_t value = days * 86400 + zone * 60 + (hour * 60 + minute) * 60 + second;
    if (dst == DST_ON || (dst == DST_MAYBE && local_is_dst(value)))
        value -= 3600;
    *result = value;
    return true;
}

// The seconds to add to start for a move by months, measured on the local
// calendar; false when the month reached has no such day or lies outside
// the years the calendar knows.
bool relative_month_offset(time_t start, long long months, long long zone, time_t *offset) {
    struct tm tm;
    if (!localtime_r(&start, &tm))
        return false;
    long long index = static_cast<long long>(tm.tm_year) * 12 + tm.tm_mon + months;
    long long years = index >= 0 ? index / 12 : -((-index + 11) / 12);
    long long year = years + 1900;
    long long month = index - years * 12 + 1;
    if (year < 1970 || year > 2038)
        return false;
    time_t future;
    if (!convert(month, tm.tm_mday, year, tm.tm_hour, tm.tm_min, tm.tm_sec, MER_24, DST_MAYBE,
                 zone, &future))
        return false;
    struct tm later;
    if (!localtime_r(&future, &later))
        return false;
    long long shift = (tm.tm_hour + 1) % 24 - (later.tm_hour + 1) % 24;
    *offset = future - start + shift * 3600;
    return true;
}

// Minutes west of UTC of the local standard time at the given moment.
int standard_zone_at(time_t when) {
    struct tm tm;
    int west = local_zone_offset();
    if (localtime_r(&when, &tm) && tm.tm_isdst > 0)
        west += 60;
    return west;
}

// The current time, its local standard zone and its local calendar day.
// A group load asks for every article, so the answer is kept for the rest
// of the second, as long as TZ stays the same.
bool current_moment(date_now *current, struct tm *today) {
    static date_now cached_now;
    static struct tm cached_today;
    static char cached_tz[256];
    static bool known = false;
    time_t t = time(nullptr);
    const char *tz = getenv("TZ");
    if (!tz)
        tz = "";
    if (known && t == cached_now.time && strcmp(tz, cached_tz) == 0) {
        *current = cached_now;
        *today = cached_today;
        return true;
    }
    current->time = t;
    current->zone = standard_zone_at(t);
    if (!localtime_r(&t, today))
        return false;
    known = strlen(tz) < sizeof cached_tz;
    if (known) {
        strcpy(cached_tz, tz);
        cached_now = *current;
        cached_today = *today;
    }
    return true;
}

}  // namespace

int local_zone_offset() {
    static int cached;
    static time_t computed_at;
    static bool known = false;
    static std::string zone_setting;  // TZ when the offset was computed
    time_t now = time(nullptr);
    const char *tz = getenv("TZ");
    std::string setting = tz ? tz : "";
    if (known && now >= computed_at && now - computed_at < 3600 && setting == zone_setting)
        return cached;
    zone_setting = setting;
    struct tm local, utc;
    if (!localtime_r(&now, &local) || !gmtime_r(&now, &utc))
        return known ? cached : 0;
    int days = utc.tm_yday - local.tm_yday;
    int day_hours = days >= 2 ? -24 : days < -1 ? 24 : days * 24;
    cached = (utc.tm_hour + day_hours - local.tm_hour) * 60 + utc.tm_min - local.tm_min;
    computed_at = now;
    known = true;
    return cached;
}

namespace {

// Reads exactly count digits at p.
bool digits(const char *&p, int count, long long *value) {
    long long v = 0;
    for (int i = 0; i < count; i++, p++) {
        if (*p < '0' || *p > '9')
            return false;
        v = v * 10 + (*p - '0');
    }
    *value = v;
    return true;
}

// The first three bytes at p as one number, or 0 when the text ends
// before (no name has a NUL).
constexpr uint32_t three_letters(const char *p) {
    if (p[0] == '\0' || p[1] == '\0' || p[2] == '\0')
        return 0;
    return static_cast<uint32_t>(static_cast<unsigned char>(p[0])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(p[1])) << 8 | static_cast<unsigned char>(p[2]);
}

// The names of count words of three letters, each as three_letters gives it.
template <int count>
struct name_words {
    uint32_t of[count];
    constexpr explicit name_words(const char *names) : of() {
        for (int i = 0; i < count; i++)
            of[i] = three_letters(names + 3 * i);
    }
};
constexpr name_words<7> day_abbreviations("SunMonTueWedThuFriSat");
constexpr name_words<12> month_abbreviations("JanFebMarAprMayJunJulAugSepOctNovDec");

// The form nearly every article's Date has, "Sun, 01 Nov 2026 08:15:00
// +0100" (the day name optional, the day of one or two digits), read
// without the general parser; the result is the one the parser gives.
// False when the text has any other form.
bool canonical_date(const char *text, time_t *result) {
    const char *p = text;
    if (p[0] >= 'A' && p[0] <= 'Z') {
        bool day = false;
        uint32_t word = three_letters(p);
        for (int i = 0; i < 7 && !day; i++)
            day = word == day_abbreviations.of[i];
        if (!day || p[3] != ',' || p[4] != ' ')
            return false;
        p += 5;
    }
    long long day, month = 0, year, hour, minute, second, zone;
    if (*p < '0' || *p > '9' || !digits(p, p[1] == ' ' ? 1 : 2, &day) || *p++ != ' ')
        return false;
    uint32_t word = three_letters(p);
    for (int i = 0; i < 12 && !month; i++) {
        if (word == month_abbreviations.of[i])
            month = i + 1;
    }
    if (!month || p[3] != ' ')
        return false;
    p += 4;
    if (!digits(p, 4, &year) || *p++ != ' ' || !digits(p, 2, &hour) || *p++ != ':' ||
        !digits(p, 2, &minute) || *p++ != ':' || !digits(p, 2, &second) || *p++ != ' ')
        return false;
    char sign = *p++;
    if ((sign != '+' && sign != '-') || !digits(p, 4, &zone) || *p != '\0' || zone % 100 >= 60)
        return false;
    long long west = zone / 100 * 60 + zone % 100;
    if (sign == '+')
        west = -west;
    return convert(month, day, year, hour, minute, second, MER_24, DST_OFF, west, result) &&
           *result != -1;
}

}  // namespace

time_t date_to_seconds(const char *text, const date_now *now) {
    if (!text)
        return -1;
    time_t quick;
    if (canonical_date(text, &quick))
        return quick;
    date_now current;
    struct tm today;
    if (now) {
        current = *now;
        if (!localtime_r(&current.time, &today))
            return -1;
    } else if (!current_moment(&current, &today)) {
        return -1;
    }

    date_fields f{};
    f.year = today.tm_year + 1900LL;
    f.month = today.tm_mon + 1;
    f.day = today.tm_mday;
    f.meridian = MER_24;
    f.dst = DST_MAYBE;
    f.zone = current.zone;

    date_parser parser(text, f);
    if (!parser.parse() || f.times > 1 || f.dates > 1)
        return -1;
    if (!f.times && !f.dates && !f.have_relative)
        return -1;  // nothing but blanks or comments

    time_t start;
    if (f.times || f.dates) {
        if (!convert(f.month, f.day, f.year, f.hour, f.minute, f.second, f.meridian, f.dst,
                     f.zone, &start))
            return -1;
    } else {
        start = current.time;  // a relative date counts from now
    }
    start += f.rel_seconds;
    if (f.rel_months) {
        time_t offset;
        if (!relative_month_offset(start, f.rel_months, current.zone, &offset))
            return -1;
        start += offset;
    }
    return start == -1 ? 0 : start;
}

/* Formatting */

namespace {

const char *const short_days[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const long_days[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                  "Thursday", "Friday", "Saturday"};
const char *const short_months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char *const long_months[12] = {"January", "February", "March",     "April",
                                     "May",     "June",     "July",      "August",
                                     "September", "October", "November", "December"};

const char *name_of(const char *const *names, int count, int index) {
    return index >= 0 && index < count ? names[index] : "?";
}

// Output of format_time, failing once it would pass size - 1 bytes.
struct time_output {
    char *text;
    size_t size;
    size_t length;
    bool fits;

    void put(const char *piece, size_t n) {
        if (!fits || n > size - 1 - length) {
            fits = false;
            return;
        }
        memcpy(text + length, piece, n);
        length += n;
    }
    void put(const char *piece) { put(piece, strlen(piece)); }
    template <typename... Args>
    void print(const char *format, Args... args) {
        char piece[128];
        int n = snprintf(piece, sizeof piece, format, args...);
        if (n < 0 || static_cast<size_t>(n) >= sizeof piece)
            fits = false;
        else
            put(piece, static_cast<size_t>(n));
    }
};

void format_into(time_output &out, const char *format, const struct tm *t) {
    const char *wday = name_of(short_days, 7, t->tm_wday);
    const char *mon = name_of(short_months, 12, t->tm_mon);
    int year = t->tm_year + 1900;
    for (const char *p = format; *p && out.fits; p++) {
        if (*p != '%') {
            out.put(p, 1);
            continue;
        }
        if (p[1] == '\0') {  // a '%' at the very end stands for itself
            out.put("%");
            break;
        }
        switch (*++p) {
        case 'a': out.put(wday); break;
        case 'A': out.put(name_of(long_days, 7, t->tm_wday)); break;
        case 'b':
        case 'h': out.put(mon); break;
        case 'B': out.put(name_of(long_months, 12, t->tm_mon)); break;
        case 'c':
            out.print("%s %s %2d %02d:%02d:%02d %d", wday, mon, t->tm_mday, t->tm_hour,
                      t->tm_min, t->tm_sec, year);
            break;
        case 'd': out.print("%02d", t->tm_mday); break;
        case 'D': format_into(out, "%m/%d/%y", t); break;
        case 'e': out.print("%2d", t->tm_mday); break;
        case 'H': out.print("%02d", t->tm_hour); break;
        case 'I': out.print("%02d", t->tm_hour % 12 == 0 ? 12 : t->tm_hour % 12); break;
        case 'j': out.print("%03d", t->tm_yday + 1); break;
        case 'm': out.print("%02d", t->tm_mon + 1); break;
        case 'M': out.print("%02d", t->tm_min); break;
        case 'n': out.put("\n"); break;
        case 'p': out.put(t->tm_hour < 12 ? "AM" : "PM"); break;
        case 'r': format_into(out, "%I:%M:%S %p", t); break;
        case 'R': format_into(out, "%H:%M", t); break;
        case 'S': out.print("%02d", t->tm_sec); break;
        case 't': out.put("\t"); break;
        case 'T': format_into(out, "%H:%M:%S", t); break;
        case 'w': out.print("%d", t->tm_wday); break;
        case 'x': out.print("%s %s %2d %d", wday, mon, t->tm_mday, year); break;
        case 'X': out.print("%02d:%02d:%02d", t->tm_hour, t->tm_min, t->tm_sec); break;
        case 'y': out.print("%d", (year % 100 + 100) % 100); break;
        case 'Y': out.print("%d", year); break;
        case '%': out.put("%"); break;
        default: out.put(p - 1, 2); break;
        }
    }
}

}  // namespace

size_t format_time(char *output, size_t size, const char *format, const struct tm *when) {
    if (!output || size == 0)
        return 0;
    output[0] = '\0';
    if (!format || !when)
        return 0;
    tzset();
    time_output out{output, size, 0, true};
    format_into(out, format, when);
    if (!out.fits) {
        output[0] = '\0';
        return 0;
    }
    output[out.length] = '\0';
    return out.length;
}
