// What wiretally-stats is asked to work out, as the command line gives it.
#pragma once
#include <string>
#include <vector>

#include "core/shared_lock.h"
#include "stats/stats_table.h"

inline constexpr int period_count_max = 100000;  // the most days or months one table shows
inline constexpr int default_days = 7;
inline constexpr int month_start_max = 28;       // every month has this day

struct StatsRequest {
    std::string log_path;
    PeriodKind kind = PeriodKind::days;
    int count = default_days;              // days or months, today's included
    int month_start = 1;
    long long from_day = 0;                // the range, day numbers, both inclusive
    long long to_day = 0;
    bool to_today = false;                 // no --to: the range ends today, once the clock is read
    std::vector<std::string> interfaces;   // kept interfaces; empty keeps all
    int lock_wait_ms = shared_lock_wait_ms;  // how long a recorder's write is waited for
};
