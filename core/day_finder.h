// Which local date holds a timestamp, for a stream of timestamps mostly in order: the one local-day service
// of both readers. Each day's edges are found once, by the calendar's search with the C library's
// conversion, and then a timestamp is two comparisons. One day can be told exactly instead, second by
// second (ExactDay): the daily report's today.
#pragma once
#include <cstdint>
#include <vector>

#include "core/calendar.h"

// Offsets are read this often across a day before the day is trusted as one span; an offset that changes
// and changes back within less than this, inside one day, is the one case not seen.
inline constexpr long long offset_probe_seconds = 900;
// Near a day's edges day_absent converts every second itself: an offset that changes and changes back
// between two probes can carry the moments this near a midnight over it.
inline constexpr long long edge_watch_seconds = 2 * offset_probe_seconds;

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

// True when no moment from lowest to highest has the local date day: those within edge_watch_seconds of
// the day's edges each converted, the rest as the spans prove it (an index block that other days fill);
// false when one has it, or when a few spans cannot tell.
bool day_absent(DayFinder& finder, long long lowest, long long highest, long long day);

// One day told exactly, whatever the zone does within it (a clock that steps back over midnight for a few
// seconds, an offset that changes and changes back between two probes): each second of the day is
// converted once, the moments around it each time they come. The zone rules are opaque, so no sampling
// proves a day whole; for a log of minute samples this is one conversion per sample.
struct ExactDay {
    bool known = false;  // the moment it was made for has a local date
    long long day = 0;
    bool bounded = false;  // false: the day's edges are odd, and every moment is converted
    long long first = 0;   // the day's first second, as the calendar's search finds it
    long long end = 0;     // the first second after it
    long long low = 0;     // no moment before low, or from high on, has the date
    long long high = 0;
    enum class Answer : uint8_t { unknown, on_day, not_on_day };
    std::vector<Answer> answers;  // one per second of [first, end)
    bool have_last = false;       // the last moment converted outside it, and its answer
    long long last_stamp = 0;
    bool last_on_day = false;
};

// The local day of now, to be told exactly.
ExactDay exact_day_at(long long now);

// Out of line: a second asked for the first time, or a moment outside the day.
bool on_exact_day_converted(ExactDay& exact, long long when);

// Exactly "the local date of when is the day", failing conversions included.
inline bool on_exact_day(ExactDay& exact, long long when) {
    if (!exact.known) return false;
    if (exact.bounded) {
        if (when >= exact.first && when < exact.end) {
            const ExactDay::Answer known = exact.answers[static_cast<size_t>(when - exact.first)];
            if (known != ExactDay::Answer::unknown) return known == ExactDay::Answer::on_day;
        } else if (when < exact.low || when >= exact.high) {
            return false;
        }
    }
    return on_exact_day_converted(exact, when);
}
