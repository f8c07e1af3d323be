/*
 * Tells the local date of a timestamp from day spans proven once, and converts a timestamp by
 * itself where no span could be proven. When the current span misses, the sorted proven spans are
 * searched, then the slow stretches, and only then is a new span built and tested. Ruling a day
 * out of a range walks those same spans. The exact day shares none of this state: it keeps one
 * answer per second instead.
 */
#include "core/day_finder.h"

#include <algorithm>

namespace {

// The edges of a day lie within this of any of its moments.
constexpr long long edge_reach = 2 * seconds_per_day;

// A failed conversion is remembered too, so a run of equal timestamps costs one local_day call.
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
    // A day with a clock change, say 23 or 25 hours long, fails here on its offsets and so ends up
    // among the slow stretches.
    if (first_day != day || last_day != day || first_offset != last_offset) return false;
    for (long long t = start + offset_probe_seconds; t < end - 1; t += offset_probe_seconds) {
        long long d = 0;
        long offset = 0;
        if (!local_day(t, d, offset) || offset != first_offset) return false;
    }
    return true;
}

// The spans are sorted and disjoint, so only the neighbours on either side of span.start can meet
// it. Ends are exclusive: spans that merely touch do not overlap.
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
        // current stays as it was, which lets day_absent tell this answer from one that a proven
        // span gave.
        if (when >= s.start && when < s.end) return converted(f, when, day);
    }
    if (!converted(f, when, day)) return false;

    DaySpan span{when - seconds_per_day, when + seconds_per_day, day};
    // first_reaching_day needs the day unreached at its low end and reached at its high end.
    // Without that, span keeps its default of one day either side of when.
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

bool day_absent(DayFinder& f, long long lowest, long long highest, long long day) {
    for (const long long edge : {day_start(day), day_start(day + 1)}) {
        const long long from = std::max(lowest, edge - edge_watch_seconds);
        // An edge at 100000 is checked from 98200 to 101799, cut to the range asked about; where
        // the two do not meet, the loop does not run.
        const long long to = std::min(highest, edge + edge_watch_seconds - 1);
        for (long long t = from; t <= to; ++t) {
            long long found = 0;
            if (!local_day(t, found) || found == day) return false;
        }
    }
    constexpr int spans_most = 16;  // more days in one stretch: it is not judged
    long long t = lowest;
    for (int k = 0; k < spans_most; ++k) {
        long long found = 0;
        // A moment converted by itself lies in no span, and proves nothing of the moments around it.
        if (!find_day(f, t, found) || t < f.current.start || t >= f.current.end || found == day) return false;
        if (highest < f.current.end) return true;
        // The end is exclusive, so it is the first second not yet judged.
        t = f.current.end;
    }
    return false;
}

namespace {

bool on_day(long long when, long long day) {
    long long local = 0;
    return local_day(when, local) && local == day;
}

}  // namespace

ExactDay exact_day_at(long long now) {
    ExactDay e;
    if (!local_day(now, e.day)) return e;
    e.known = true;
    e.first = day_start(e.day);
    e.end = day_start(e.day + 1);
    // Both sides of each edge are converted afresh, because day_start relies on dates that only go
    // forward. The order of first and end also keeps the table's size positive: 86400 entries for
    // an ordinary day.
    e.bounded = e.first < e.end && e.first <= now && now < e.end && on_day(e.first, e.day) &&
                on_day(e.end - 1, e.day) && !on_day(e.first - 1, e.day) && !on_day(e.end, e.day);
    e.low = e.first - day_guard_span;
    e.high = e.end + day_guard_span;
    if (e.bounded) e.answers.assign(static_cast<size_t>(e.end - e.first), ExactDay::Answer::unknown);
    return e;
}

bool on_exact_day_converted(ExactDay& e, long long when) {
    if (e.bounded && when >= e.first && when < e.end) {
        const bool on = on_day(when, e.day);
        e.answers[static_cast<size_t>(when - e.first)] = on ? ExactDay::Answer::on_day : ExactDay::Answer::not_on_day;
        return on;
    }
    // Moments outside the table have only this one-entry memo, which helps when equal timestamps
    // follow each other.
    if (!e.have_last || e.last_stamp != when) {
        e.have_last = true;
        e.last_stamp = when;
        e.last_on_day = on_day(when, e.day);
    }
    return e.last_on_day;
}
