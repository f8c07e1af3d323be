// Calendar dates as day numbers (days since 1970-01-01 in the proleptic Gregorian calendar), and the local
// date of a moment as the C library gives it for TZ. Today of the daily report and every period of
// wiretally-stats is a range of day numbers; the moments where local days begin are found here by searching, never by adding 86400.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

inline constexpr long long seconds_per_day = 86400;
// Offsets from UTC stay well within this, so a moment this far from a day's edges is not in that day.
inline constexpr long long day_guard_span = 3 * seconds_per_day;

struct CivilDate {
    long long year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
};

long long day_number(const CivilDate& date);
CivilDate civil_date(long long day);
int days_in_month(long long year, int month);

// "YYYY-MM-DD"; years outside 0..9999 get their sign and all their digits.
std::string iso_date(long long day);
// Exactly "YYYY-MM-DD" naming a date that exists; false for anything else (2026-02-30, 2026-2-3).
bool parse_iso_date(const std::string& text, long long& day);

// The local date of when, and its offset east of UTC in seconds; false when the C library has none.
bool local_day(long long when, long long& day, long& utc_offset);
bool local_day(long long when, long long& day);

// Has the local date of when reached day? A moment without a date counts as before it.
bool reached_day(long long when, long long day);

// The first moment in (low, high] whose local date has reached day, given that low's has not and high's
// has: the one search for the edges of local days.
long long first_reaching_day(long long low, long long high, long long day);

// The first second whose local date is day or later, for a zone where dates only go forward near it;
// a day the zone skips starts where the next one does.
long long day_start(long long day);
