// Article dates: the free-form Date text of a header or an overview record
// turned into seconds since 1970, and a strftime-like formatter with a
// fixed English vocabulary for printing them.
#pragma once

#include <cstddef>
#include <ctime>

// The moment a date text is read against: the defaults for the fields the
// text leaves out, and the zone of a text that names none.
struct date_now {
    time_t time;     // current time, seconds since 1970
    int zone;        // local standard-time offset, minutes west of UTC
};

// Seconds since 1970 of the date text, or -1 when it is not a date.
// Without now the current time and local zone are taken from the system.
time_t date_to_seconds(const char *text, const date_now *now = nullptr);

// Minutes west of UTC of local time now (daylight saving included);
// recomputed at most once an hour.
int local_zone_offset();

// Writes the format into output with its directives replaced from when.
// Returns the length written, or 0 when the result does not fit in
// size - 1 bytes (output is then an empty string when size > 0).
size_t format_time(char *output, size_t size, const char *format, const struct tm *when);
