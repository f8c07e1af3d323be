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

// Far enough from today that no UTC offset change can bring a timestamp back into it (offsets stay within
// a day or so of UTC), so rows beyond it are not today without asking the time-zone code.
inline constexpr time_t day_guard_seconds = 3 * 86400;

// The time-zone conversion, for timestamps near the edges of today or when the day has no simple interval.
bool is_today_slow(DayWindow& window, long long stamp);

// Exactly "localtime_r(stamp) formatted %Y-%m-%d equals today", failing conversions included.
inline bool is_today(DayWindow& w, long long stamp) {
    if (w.have_interval) {
        if (stamp >= w.first && stamp < w.end) return true;
        if (stamp < w.first - day_guard_seconds || stamp >= w.end + day_guard_seconds) return false;
    }
    return is_today_slow(w, stamp);
}
