// Which local date holds a timestamp, for a stream of timestamps mostly in order: the one local-day service
// of both readers. Each day's edges are found once, by the calendar's search with the C library's
// conversion, and then a timestamp is two comparisons.
#pragma once
#include <vector>

#include "core/calendar.h"

// Offsets are read this often across a day before the day is trusted as one span; an offset that changes
// and changes back within less than this, inside one day, is the one case not seen.
inline constexpr long long offset_probe_seconds = 900;

// Every second of [start, end) has the local date day.
struct DaySpan {
    long long start = 0;
    long long end = 0;
    long long day = 0;
};

struct DayFinder {
    DaySpan current;              // the span used last; empty at first
    std::vector<DaySpan> spans;   // proven spans, sorted by start, never overlapping
    std::vector<DaySpan> slow;    // stretches where the offset moves: each timestamp is converted itself
    bool have_memo = false;       // the last timestamp converted itself, and its answer
    long long memo_stamp = 0;
    long long memo_day = 0;
    bool memo_found = false;
};

// Everything but the current span: finds or builds the span, or converts the timestamp itself.
bool find_day_slow(DayFinder& finder, long long when, long long& day);

// Exactly "the local date of when", as localtime_r gives it; false when it gives none.
inline bool find_day(DayFinder& finder, long long when, long long& day) {
    if (when >= finder.current.start && when < finder.current.end) {
        day = finder.current.day;
        return true;
    }
    return find_day_slow(finder, when, day);
}
