// Deciding "is this timestamp today (local date)" with at most one time-zone conversion per second of today.
#pragma once
#include <cstdint>
#include <ctime>
#include <vector>

inline constexpr int date_buffer_size = 16;  // "%Y-%m-%d" and its terminator

// What is known of one second of today's interval.
enum class SecondAnswer : uint8_t { unknown, today, not_today };

struct DayWindow {
    char today[date_buffer_size] = {};  // empty when the clock has no local date
    bool have_interval = false;         // false: every timestamp goes through localtime_r
    time_t first = 0;                   // first second of today
    time_t end = 0;                     // first second after today
    // One entry per second of [first, end). The zone rules are opaque: a clock may step back over midnight
    // for a few seconds anywhere in them, so no sampling of the day proves it whole; each second is asked
    // once instead, which for a log of minute samples is one conversion per sample.
    std::vector<SecondAnswer> answers;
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

// The conversion for a second inside today's interval, asked once per second.
bool is_today_in_interval(DayWindow& window, long long stamp);

// Exactly "localtime_r(stamp) formatted %Y-%m-%d equals today", failing conversions included.
inline bool is_today(DayWindow& w, long long stamp) {
    if (w.have_interval) {
        if (stamp >= w.first && stamp < w.end) {
            SecondAnswer known = w.answers[static_cast<size_t>(stamp - w.first)];
            if (known != SecondAnswer::unknown) return known == SecondAnswer::today;
            return is_today_in_interval(w, stamp);
        }
        if (stamp < w.first - day_guard_seconds || stamp >= w.end + day_guard_seconds) return false;
    }
    return is_today_slow(w, stamp);
}
