// Random questions for the history's differential tests: every kind of period, billing months, the
// busiest days, interface filters and exclusions, caps and what they count, lifetime sums.
#pragma once
#include <random>
#include <string>

#include "core/calendar.h"
#include "stats/stats_engine.h"

using Rng = std::mt19937_64;

// Both ends can come up, so low must not exceed high; the only state carried between calls is the
// generator's.
inline long long pick(Rng& rng, long long low, long long high) {
    return std::uniform_int_distribution<long long>(low, high)(rng);
}
// With percent 30 the draws 0 to 29 give true and 30 to 99 false; 0 never holds and 100 always
// does.
inline bool chance(Rng& rng, int percent) { return pick(rng, 0, 99) < percent; }

// Each draw advances rng, so adding, dropping or reordering one changes what the same seed asks
// from there on.
inline StatsRequest random_request(Rng& rng, const std::string& path, long long now) {
    StatsRequest r;
    r.log_path = path;
    r.month_start = chance(rng, 50) ? 1 : static_cast<int>(pick(rng, 1, 31));
    switch (pick(rng, 0, 4)) {
        case 0:
            r.kind = PeriodKind::days;
            r.count = static_cast<int>(pick(rng, 1, 40));
            break;
        case 1:
            r.kind = PeriodKind::months;
            r.count = static_cast<int>(pick(rng, 1, 3));
            break;
        case 2:
            r.kind = PeriodKind::hours;
            r.count = static_cast<int>(pick(rng, 1, 50));
            break;
        case 3:
            r.kind = PeriodKind::years;
            r.count = static_cast<int>(pick(rng, 1, 2));
            break;
        default: {
            r.kind = PeriodKind::range;
            long long today = 0;
            local_day(now, today);
            // The range never runs backwards but may pass today: 10 days back plus 40 ends 30 days
            // ahead.
            r.from_day = today - pick(rng, 0, 60);
            r.to_day = r.from_day + pick(rng, 0, 40);
        }
    }
    // For other kinds the && stops before chance, so no number is drawn.
    if ((r.kind == PeriodKind::days || r.kind == PeriodKind::range) && chance(rng, 30))
        r.top = static_cast<int>(pick(rng, 1, 12));
    if (chance(rng, 15)) r.interfaces = {"lo", "wlan0", "absent"};
    const char* const patterns[] = {"*0", "[lw]*", "[!l]*"};  // the last leaves lo alone, outside the combined row
    if (chance(rng, 15)) r.excluded = {patterns[pick(rng, 0, 2)]};
    r.lifetime_sums = chance(rng, 50);
    if (chance(rng, 60)) r.cap_bytes = static_cast<uint64_t>(pick(rng, 1, 1LL << 40));
    // Drawn even when no cap was set above.
    r.cap_counts = static_cast<CapCounts>(pick(rng, 0, 2));
    return r;
}
