// Where the current billing month stands against a cap: what the combined row used, what is left, and
// the month's total and the day of reaching the cap at the rate so far. The rate is taken over the part of
// the month the log covers (from its first sample, when that is later than the month's start), and is
// judged only once that part is a tenth of the month: before, a first hour's download would pass for the
// month's pace. Every format and --alert read these figures from here.
#pragma once
#include <cstdint>
#include <string>

#include "stats/stats_table.h"

// --alert's exit statuses; 1 and 2 stay a file error and a refused option.
inline constexpr int alert_status_under = 0;
inline constexpr int alert_status_projected_over = 3;  // under the cap, but the month's judged rate goes over it
inline constexpr int alert_status_reached = 4;         // the cap is used up

// The projection is judged once the rate's basis spans this share of the month (2.8 to 3.1 days).
inline constexpr long long judged_share_of_month = 10;

struct MonthCap {
    uint64_t cap = 0;             // 0: no cap given; the figures below that need one are 0
    uint64_t used = 0;            // what the cap counts of the month's combined row
    uint64_t left = 0;            // cap - used, 0 once reached
    double percent = 0;           // used of the cap, in percent
    long long days_left = 0;      // days of the month from today through its last day, today included
    uint64_t average_per_day = 0; // used per 86400 seconds of the rate's basis
    uint64_t left_per_day = 0;    // left over the days left
    uint64_t projected = 0;       // used by the month's end at the rate so far: used x (end - projected_from) / elapsed
    long long projected_from = 0; // the basis' start: the month's, or the log's first sample when later
    long long elapsed = 1;        // the basis' seconds, now - projected_from (at least 1): the rate is used / elapsed
    long long judged_from = 0;    // when the basis spans a tenth of the month
    bool judged = false;          // now >= judged_from: the projection may raise --alert's status 3
    bool reached = false;         // used >= cap
    bool reach_in_month = false;  // not reached yet, and the rate so far reaches it before the month ends
    long long reach_moment = 0;   // when, seconds since the epoch
    long long reach_day = 0;      // and its local date, a day number
    long long month_end = 0;      // the first second after the billing month
};

MonthCap month_cap(const StatsTable& table);

// --alert's status for these figures: reached, else projected over (only when judged; a projection equal
// to the cap is under it), else under.
int alert_status(const MonthCap& cap);

// The cap for people, as written and in bytes: "500 GB (500,000,000,000 bytes)"; "750,000 bytes" when
// written in bytes.
std::string cap_words(const StatsTable& table);
