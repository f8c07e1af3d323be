// What wiretally-stats is asked to work out, as the command line gives it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/shared_lock.h"
#include "stats/stats_table.h"

// The most rows of each kind one table shows: days and hours reach back a few hundred years at most, months
// and years a thousand, so every row's first day is a date with a four-digit year.
inline constexpr int days_count_max = 100000;
inline constexpr int hours_count_max = 100000;
inline constexpr int months_count_max = 12000;
inline constexpr int years_count_max = 1000;
inline constexpr int default_days = 7;
inline constexpr int month_start_max = 31;       // a month without that day starts on its last day

struct StatsRequest {
    std::string log_path;
    PeriodKind kind = PeriodKind::days;
    int count = default_days;              // days or months, today's included
    int month_start = 1;
    long long from_day = 0;                // the range, day numbers, both inclusive
    long long to_day = 0;
    bool to_today = false;                 // no --to: the range ends today, once the clock is read
    std::vector<std::string> interfaces;   // kept interfaces; empty keeps all
    std::vector<std::string> excluded;     // shell patterns of interfaces left out
    int top = 0;                           // the busiest days of the period; 0: every row in order
    bool lifetime_sums = false;            // also sum every step since the log's first sample
    uint64_t cap_bytes = 0;                // 0: no cap
    std::string cap_text;                  // the cap as written, "500 GB"
    CapCounts cap_counts = CapCounts::both;
    int lock_wait_ms = shared_lock_wait_ms;  // how long a recorder's write is waited for
    std::vector<std::string> settings_files;  // the settings files that were read, in order
};
