/*
 * Turns dates into day numbers and back with integer arithmetic, and finds where local days begin
 * by asking the C library. Each question about the time zone ends in one localtime_r call in
 * local_day. reached_day reduces its answer to yes or no, first_reaching_day halves a range on
 * that answer, and day_start supplies the range. Nothing is kept between calls.
 */
#include "core/calendar.h"

#include <cstdio>

namespace {

// How far around a guess day_start looks for the edge; a local day is never 26 hours away from UTC's.
constexpr long long edge_search_span = 2 * seconds_per_day;
constexpr int edge_widenings_max = 8;

// Day numbers of the civil calendar, from Howard Hinnant's public-domain date algorithms.
long long floor_div(long long a, long long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool reached_day(long long when, long long day) {
    long long local = 0;
    return local_day(when, local) && local >= day;
}

long long first_reaching_day(long long low, long long high, long long day) {
    // low stays a moment that has not reached the day and high one that has, so when they are
    // adjacent high is the edge. A range of four days, 345600 seconds, takes at most 19 halvings.
    while (high - low > 1) {
        long long middle = low + (high - low) / 2;
        if (reached_day(middle, day)) high = middle;
        else low = middle;
    }
    return high;
}

long long day_number(const CivilDate& date) {
    // Years are counted from March, so that a leap day is the last day of its year. 1970-01-01
    // gives y 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
    long long y = date.year - (date.month <= 2 ? 1 : 0);
    long long era = floor_div(y, 400);
    long long yoe = y - era * 400;
    long long mp = (date.month + 9) % 12;
    long long doy = (153 * mp + 2) / 5 + date.day - 1;
    long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

CivilDate civil_date(long long day) {
    long long z = day + 719468;
    long long era = floor_div(z, 146097);
    long long doe = z - era * 146097;
    // The divisions take out the leap days before dividing by 365. The last one matters only for
    // doe 146096, the final day of an era: without it the year would come out as 400 instead of
    // 399.
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    CivilDate date;
    date.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    date.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    date.year = yoe + era * 400 + (date.month <= 2 ? 1 : 0);
    return date;
}

int days_in_month(long long year, int month) {
    static const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : lengths[month - 1];
}

std::string iso_date(long long day) {
    CivilDate date = civil_date(day);
    char text[48];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02d", date.year, date.month, date.day);
    return text;
}

bool parse_iso_date(const std::string& text, long long& day) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (!is_digit(text[i])) return false;
    }
    CivilDate date;
    // The digit check above keeps stoll and stoi from throwing. The month is tested before
    // days_in_month uses it as an index, and day is left alone on each refusal.
    date.year = std::stoll(text.substr(0, 4));
    date.month = std::stoi(text.substr(5, 2));
    date.day = std::stoi(text.substr(8, 2));
    if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > days_in_month(date.year, date.month)) {
        return false;
    }
    day = day_number(date);
    return true;
}

bool local_day(long long when, long long& day, long& utc_offset) {
    time_t t = static_cast<time_t>(when);
    struct tm local {};
    if (!localtime_r(&t, &local)) return false;
    day = day_number(CivilDate{local.tm_year + 1900LL, local.tm_mon + 1, local.tm_mday});
    utc_offset = local.tm_gmtoff;
    return true;
}

bool local_day(long long when, long long& day) {
    long offset = 0;
    return local_day(when, day, offset);
}

long long day_start(long long day) {
    // UTC's midnight is within a day or so of the local one; widen until the edge is bracketed.
    long long guess = day * seconds_per_day;
    long long low = guess - edge_search_span;
    long long high = guess + edge_search_span;
    // Each pass moves the end two more days out, so low stops at the latest 18 days before the
    // guess. At UTC+2, day 1 has the guess 86400 and its edge is found at 79200.
    for (int i = 0; i < edge_widenings_max && reached_day(low, day); ++i) low -= edge_search_span;
    for (int i = 0; i < edge_widenings_max && !reached_day(high, day); ++i) high += edge_search_span;
    if (reached_day(low, day) || !reached_day(high, day)) return guess;  // no local calendar out there
    return first_reaching_day(low, high, day);
}
