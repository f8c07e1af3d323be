#include "stats/month_cap.h"

#include <algorithm>

#include "core/calendar.h"
#include "stats/combined.h"
#include "stats/size_text.h"

namespace {

__extension__ typedef unsigned __int128 wide;

uint64_t held(wide value) { return value > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(value); }

long long day_of(const std::string& iso) {
    long long day = 0;
    parse_iso_date(iso, day);
    return day;
}

}  // namespace

MonthCap month_cap(const StatsTable& table) {
    MonthCap cap;
    const PeriodRow& month = table.this_month;
    cap.cap = table.cap_bytes;
    cap.used = counted_bytes(combined_totals(table, month), table.cap_counts);
    cap.month_end = month.end;
    // The time before the log's first sample has no traffic in it to know: the rate is the covered part's.
    cap.projected_from = std::min(table.now, std::max(month.start, table.recorded_from.value_or(month.start)));
    cap.judged_from = cap.projected_from + (month.end - month.start) / judged_share_of_month;
    cap.judged = table.now >= cap.judged_from;
    // The first second of the basis has no time behind it yet: count it as one.
    cap.elapsed = std::max(1LL, table.now - cap.projected_from);
    const long long elapsed = cap.elapsed;
    // What the cap will have counted at the month's end: used, and the rest of the month at that rate.
    const long long span = std::max(elapsed, month.end - cap.projected_from);
    cap.projected = held(wide(cap.used) * wide(span) / wide(elapsed));
    cap.average_per_day = held(wide(cap.used) * wide(seconds_per_day) / wide(elapsed));
    cap.days_left = std::max(1LL, day_of(month.last_day) - day_of(table.today.first_day) + 1);
    if (cap.cap == 0) return cap;
    cap.left = cap.cap > cap.used ? cap.cap - cap.used : 0;
    cap.percent = static_cast<double>(cap.used) * 100.0 / static_cast<double>(cap.cap);
    cap.left_per_day = cap.left / static_cast<uint64_t>(cap.days_left);
    cap.reached = cap.used >= cap.cap;
    if (!cap.reached && cap.used > 0) {
        wide seconds = (wide(cap.left) * wide(elapsed) + wide(cap.used) - 1) / wide(cap.used);
        if (seconds < wide(month.end - table.now)) {
            cap.reach_in_month = true;
            cap.reach_moment = table.now + static_cast<long long>(seconds);
            if (!local_day(cap.reach_moment, cap.reach_day)) cap.reach_day = cap.reach_moment / seconds_per_day;
        }
    }
    return cap;
}

int alert_status(const MonthCap& cap) {
    if (cap.reached) return alert_status_reached;
    if (cap.judged && cap.projected > cap.cap) return alert_status_projected_over;
    return alert_status_under;
}

std::string cap_words(const StatsTable& table) {
    const std::string bytes = grouped(table.cap_bytes) + " bytes";
    return table.cap_text.empty() ? bytes : table.cap_text + " (" + bytes + ")";
}
