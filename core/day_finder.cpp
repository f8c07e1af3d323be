#include "core/day_finder.h"

#include <algorithm>

namespace {

// The edges of a day lie within this of any of its moments.
constexpr long long edge_reach = 2 * seconds_per_day;

bool converted(DayFinder& f, long long when, long long& day) {
    if (!f.have_memo || f.memo_stamp != when) {
        f.have_memo = true;
        f.memo_stamp = when;
        f.memo_found = local_day(when, f.memo_day);
    }
    day = f.memo_day;
    return f.memo_found;
}

// True when one offset holds at both ends of [start, end) and at every probe between: then local time
// runs forward through it, and equal dates at both ends mean one date throughout.
bool one_date_throughout(long long start, long long end, long long day) {
    long long first_day = 0, last_day = 0;
    long first_offset = 0, last_offset = 0;
    if (!local_day(start, first_day, first_offset) || !local_day(end - 1, last_day, last_offset)) return false;
    if (first_day != day || last_day != day || first_offset != last_offset) return false;
    for (long long t = start + offset_probe_seconds; t < end - 1; t += offset_probe_seconds) {
        long long d = 0;
        long offset = 0;
        if (!local_day(t, d, offset) || offset != first_offset) return false;
    }
    return true;
}

bool overlaps(const std::vector<DaySpan>& spans, const DaySpan& span) {
    auto after = std::upper_bound(spans.begin(), spans.end(), span.start,
                                  [](long long t, const DaySpan& s) { return t < s.start; });
    if (after != spans.end() && after->start < span.end) return true;
    return after != spans.begin() && std::prev(after)->end > span.start;
}

}  // namespace

bool find_day_slow(DayFinder& f, long long when, long long& day) {
    auto after = std::upper_bound(f.spans.begin(), f.spans.end(), when,
                                  [](long long t, const DaySpan& s) { return t < s.start; });
    if (after != f.spans.begin() && when < std::prev(after)->end) {
        f.current = *std::prev(after);
        day = f.current.day;
        return true;
    }
    for (const DaySpan& s : f.slow) {
        if (when >= s.start && when < s.end) return converted(f, when, day);
    }
    if (!converted(f, when, day)) return false;

    DaySpan span{when - seconds_per_day, when + seconds_per_day, day};
    bool bracketed = !reached_day(when - edge_reach, day) && reached_day(when + edge_reach, day + 1);
    if (bracketed) {
        span.start = first_reaching_day(when - edge_reach, when, day);
        span.end = first_reaching_day(when, when + edge_reach, day + 1);
    }
    if (bracketed && span.start <= when && when < span.end && one_date_throughout(span.start, span.end, day) &&
        !overlaps(f.spans, span)) {
        f.spans.insert(std::upper_bound(f.spans.begin(), f.spans.end(), span.start,
                                        [](long long t, const DaySpan& s) { return t < s.start; }),
                       span);
        f.current = span;
        return true;
    }
    // Not one proven span: every timestamp around here is converted by itself.
    f.slow.push_back(DaySpan{std::min(span.start, when), std::max(span.end, when + 1), day});
    return true;
}
