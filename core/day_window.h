// Deciding "is this timestamp today (local date)" without a time-zone conversion per row.
#pragma once
#include <ctime>

inline constexpr int date_buffer_size = 16;  // "%Y-%m-%d" and its terminator

struct DayWindow {
    char today[date_buffer_size] = {};  // empty when the clock has no local date
    bool have_interval = false;         // false: every timestamp goes through localtime_r
    time_t first = 0;                   // first second of today
    time_t end = 0;                     // first second after today
    long long cached_stamp = 0;         // last timestamp converted the slow way, and its answer
    bool cached_today = false;
    bool have_cached = false;
};

// False when the time has no local date (far outside the calendar's range).
bool local_date(time_t when, char (&text)[date_buffer_size]);

DayWindow make_day_window(time_t now);

// Exactly "localtime_r(stamp) formatted %Y-%m-%d equals today", failing conversions included.
bool is_today(DayWindow& window, long long stamp);
