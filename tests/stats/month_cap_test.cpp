// The cap's projection at chosen moments of a billing cycle, for the two cases a person with a 500 GB
// monthly cap meets: a recorder set up on the cycle's 3rd day that then sees a steady 20 GB a day, and a
// 20 GiB download in the cycle's first hour. The projection takes its rate over the part of the month the
// log covers and is judged only once that part is a tenth of the month; "reached" never waits.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/core_test_support.h"
#include "stats/month_cap.h"
#include "stats/stats_engine.h"
#include "table_compare.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

constexpr long long hour = 3600;
constexpr long long day = 86400;
constexpr long long cycle = 1799971200;       // 2027-01-15 00:00 UTC: cycles start on the 15th
constexpr long long cycle_end = cycle + 31 * day;
constexpr long long tenth = 31 * day / 10;    // 3.1 days
constexpr uint64_t provider_cap = 500000000000;  // "500 GB"

// Rows every hour from first to last on eth0 (counting up by per_hour) and lo (which no cap counts).
std::string hourly(long long first, long long last, uint64_t start, uint64_t per_hour) {
    std::string log;
    uint64_t value = start;
    for (long long t = first; t <= last; t += hour, value += per_hour) {
        log += std::to_string(t) + ",eth0," + std::to_string(value) + ",0\n";
        log += std::to_string(t) + ",lo," + std::to_string(value * 3) + ",0\n";
    }
    return log;
}

struct Moment {
    const char* what;
    long long now;
    int status;
    bool judged;
    uint64_t projected_low, projected_high;  // the projection within these bounds
};

MonthCap cap_at(const std::string& log, long long now, uint64_t cap_bytes) {
    TempDir dir;
    StatsRequest request;
    request.log_path = dir / "t.csv";
    request.month_start = 15;
    request.cap_bytes = cap_bytes;
    write_file(request.log_path, "timestamp,interface,rx_bytes,tx_bytes\n" + log);
    StatsTable table;
    EXPECT_TRUE(build_stats(request, now, table));
    EXPECT_EQ(reference::engine_difference(request, now), "") << now;
    EXPECT_EQ(table.this_month.start, cycle);
    return month_cap(table);
}

void check(const std::string& log, const std::vector<Moment>& moments, long long first_sample) {
    for (const Moment& m : moments) {
        // Only the rows up to the moment exist yet.
        std::string seen;
        for (size_t at = 0; at < log.size();) {
            const size_t end = log.find('\n', at) + 1;
            if (std::stoll(log.substr(at, log.find(',', at) - at)) <= m.now) seen += log.substr(at, end - at);
            at = end;
        }
        const MonthCap cap = cap_at(seen, m.now, provider_cap);
        EXPECT_EQ(alert_status(cap), m.status) << m.what;
        EXPECT_EQ(cap.judged, m.judged) << m.what;
        EXPECT_EQ(cap.projected_from, std::max(cycle, first_sample)) << m.what;
        EXPECT_GE(cap.projected, m.projected_low) << m.what;
        EXPECT_LE(cap.projected, m.projected_high) << m.what;
    }
}

TEST(MonthCapProjection, ALogBegunOnTheThirdDayProjectsItsOwnPace) {
    ScopedTimeZone tz("UTC");
    const long long begun = cycle + 2 * day;  // the 17th, the cycle's third day
    const uint64_t per_hour = 20000000000 / 24;
    const std::string log = hourly(begun, cycle_end - hour, 0, per_hour);
    // 20 GB a day over the 29 days the log covers is 580 GB by the cycle's end; counted from the cycle's
    // start, as before, three hours in it was 37 GB and went over the cap only on the 12th day.
    const uint64_t pace = 580000000000;
    check(log,
          {
              {"three hours in: the pace is shown, not judged", begun + 3 * hour, 0, false, pace - pace / 100, pace},
              {"an hour before a tenth of the month", begun + tenth - hour, 0, false, pace - pace / 100, pace},
              {"a tenth of the month recorded: over the cap at once", begun + tenth, 3, true, pace - pace / 100,
               pace},
              {"the seventh day", cycle + 6 * day, 3, true, pace - pace / 100, pace},
              {"the twelfth day", cycle + 11 * day, 3, true, pace - pace / 100, pace},
          },
          begun);
    // The cap is reached on the 26th day of recording (500 GB at 20 GB a day): status 4, whatever the rest.
    const MonthCap reached = cap_at(log, begun + 25 * day + hour, provider_cap);
    EXPECT_TRUE(reached.reached);
    EXPECT_EQ(alert_status(reached), alert_status_reached);
}

TEST(MonthCapProjection, ABurstInTheFirstHourIsNoMonthlyPace) {
    ScopedTimeZone tz("UTC");
    // A recorder running since the cycle before, a few MB an hour, then 20 GiB within the cycle's first hour.
    const uint64_t burst = 20ULL << 30;
    std::string log = hourly(cycle - 5 * day, cycle, 0, 5000000);
    const uint64_t before = 5000000ULL * 120;
    log += std::to_string(cycle + 60) + ",eth0," + std::to_string(before + burst / 2) + ",0\n";
    log += std::to_string(cycle + hour) + ",eth0," + std::to_string(before + burst) + ",0\n";
    log += hourly(cycle + 2 * hour, cycle_end - hour, before + burst, 5000000);
    const uint64_t first_hour = burst + 5000000;  // the step into the cycle counts for it too
    check(log,
          {
              // 20 GiB x 744 hours: 16 TB projected, shown but not judged.
              {"an hour in", cycle + hour, 0, false, first_hour * 744 - first_hour, first_hour * 744},
              {"six hours in: 2.7 TB", cycle + 6 * hour, 0, false, 2600000000000, 2800000000000},
              {"a day in", cycle + day, 0, false, 600000000000, 700000000000},
              {"judged at a tenth of the month: 215 GB", cycle + tenth, 0, true, 210000000000, 220000000000},
              {"ten days in", cycle + 10 * day, 0, true, 60000000000, 80000000000},
          },
          cycle - 5 * day);
    // A cap the burst passes is reached at once: status 4 does not wait for the judgement.
    const MonthCap small = cap_at(log.substr(0, log.find(std::to_string(cycle + hour) + ",eth0")), cycle + hour, 10000000000);
    EXPECT_FALSE(small.judged);
    EXPECT_EQ(alert_status(small), alert_status_reached);
}

// Where the judgement starts and what is over: exactly a tenth of the month judges it; a projection of
// exactly the cap is under it.
TEST(MonthCapProjection, TheGuardsEdgeAndAProjectionAtTheCap) {
    ScopedTimeZone tz("UTC");
    const std::string log = hourly(cycle, cycle_end - hour, 0, 1000);
    const MonthCap before = cap_at(log.substr(0, log.find(std::to_string(cycle + tenth - tenth % hour + hour))),
                                   cycle + tenth - 1, 1);
    EXPECT_FALSE(before.judged);
    EXPECT_EQ(before.judged_from, cycle + tenth);
    EXPECT_EQ(alert_status(before), alert_status_reached);  // a cap of one byte is reached at once
    // Judged, the log's first sample at the cycle's start: 75 hours of 1000 bytes make 744000 by the
    // month's end (270000 s of 2678400).
    const long long at = cycle + 75 * hour;
    std::string upto;
    for (long long t = cycle; t <= at; t += hour) upto += std::to_string(t) + ",eth0," + std::to_string((t - cycle) / hour * 1000) + ",0\n";
    const MonthCap exact = cap_at(upto, at, 0);
    ASSERT_TRUE(exact.judged);
    ASSERT_EQ(exact.projected, 744000u);
    for (const auto& [cap_bytes, status] : {std::pair{exact.projected, alert_status_under},
                                           std::pair{exact.projected - 1, alert_status_projected_over}}) {
        const MonthCap against = cap_at(upto, at, cap_bytes);
        EXPECT_EQ(alert_status(against), status) << cap_bytes;
    }
}

}  // namespace
