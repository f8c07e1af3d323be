// The counting rules on small logs whose right answers can be worked out by hand.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/core_test_support.h"
#include "core/calendar.h"
#include "stats/stats_engine.h"
#include "split_compare.h"
#include "support/process.h"
#include "support/row_rule_cases.h"
#include "support/temp_dir.h"

namespace {

// 2026-12-22 12:00 UTC, and the day's midnight.
constexpr long long noon = 1797940800;
constexpr long long midnight = noon - 12 * 3600;

std::string row(long long stamp, const char* name, unsigned long long rx, unsigned long long tx) {
    return std::to_string(stamp) + "," + name + "," + std::to_string(rx) + "," + std::to_string(tx) + "\n";
}

StatsTable stats_of(const std::string& log, StatsRequest request = {}, long long now = noon) {
    TempDir dir;
    request.log_path = dir / "t.csv";
    write_file(request.log_path, "timestamp,interface,rx_bytes,tx_bytes\n" + log);
    StatsTable table;
    EXPECT_TRUE(build_stats(request, now, table));
    EXPECT_EQ(reference::engine_difference(request, now), "");
    // Every row its own chunk: each step of these cases is then taken where chunks are merged.
    EXPECT_EQ(reference::split_difference(request, now, StatsSplit{1, 3}), "");
    return table;
}

struct RuleCase {
    const char* what;
    std::string log;
    uint64_t today_rx, today_tx, samples, resets;
    uint64_t yesterday_rx;
};

TEST(StatsRules, StepsResetsAndBaselines) {
    ScopedTimeZone tz("UTC");
    const RuleCase cases[] = {
        {"steps add up", row(midnight + 60, "eth0", 100, 10) + row(midnight + 120, "eth0", 250, 30), 150, 20, 2, 0, 0},
        {"a counter that goes down counts its new value",
         row(midnight + 60, "eth0", 1000, 500) + row(midnight + 120, "eth0", 40, 600) +
             row(midnight + 180, "eth0", 90, 700),
         40 + 50, 100 + 100, 3, 1, 0},
        {"both counters down is one reset",
         row(midnight + 60, "eth0", 1000, 500) + row(midnight + 120, "eth0", 7, 3), 7, 3, 2, 1, 0},
        {"the step over midnight belongs to the later sample's day",
         row(midnight - 60, "eth0", 1000, 100) + row(midnight + 60, "eth0", 1500, 160), 500, 60, 1, 0, 0},
        {"an earlier timestamp is a new baseline, not a step",
         row(midnight + 600, "eth0", 1000, 100) + row(midnight + 300, "eth0", 5000, 900) +
             row(midnight + 900, "eth0", 5100, 950),
         100, 50, 3, 0, 0},
        {"an equal timestamp is a step",
         row(midnight + 60, "eth0", 10, 10) + row(midnight + 60, "eth0", 30, 15), 20, 5, 2, 0, 0},
        {"rows that do not parse are skipped",
         row(midnight + 60, "eth0", 10, 10) + "garbage\n" + std::to_string(midnight + 90) + ",eth0,x,1\n" +
             row(midnight + 120, "eth0", 30, 15),
         20, 5, 2, 0, 0},
        {"other interfaces do not break a step",
         row(midnight + 60, "eth0", 10, 10) + row(midnight + 60, "lo", 999, 999) + row(midnight + 120, "eth0", 11, 12),
         1, 2, 2, 0, 0},
        {"yesterday's steps stay yesterday's",
         row(midnight - 7200, "eth0", 100, 0) + row(midnight - 3600, "eth0", 400, 0) + row(midnight + 60, "eth0", 500, 0),
         100, 0, 1, 0, 300},
    };
    for (const RuleCase& c : cases) {
        StatsTable t = stats_of(c.log);
        ASSERT_FALSE(t.interfaces.empty()) << c.what;
        ASSERT_EQ(t.interfaces[0], "eth0") << c.what;
        const InterfaceTotals& today = t.rows.back().interfaces[0];
        EXPECT_EQ(today.rx_bytes, c.today_rx) << c.what;
        EXPECT_EQ(today.tx_bytes, c.today_tx) << c.what;
        EXPECT_EQ(today.samples, c.samples) << c.what;
        EXPECT_EQ(today.resets, c.resets) << c.what;
        EXPECT_EQ(t.rows[t.rows.size() - 2].interfaces[0].rx_bytes, c.yesterday_rx) << c.what;
        EXPECT_EQ(t.today.interfaces[0].rx_bytes, c.today_rx) << c.what;
    }
}

struct StaleCase {
    const char* what;
    std::string log;
    uint64_t today_rx, today_tx, samples, resets;
    uint64_t yesterday_rx;
    double peak_rx;
};

// A recorder that waited for the lock wrote counters older than the sample before: such a drop, undone
// by a later sample within 60 s of the sample before it, adds nothing and is no reset.
TEST(StatsRules, StaleSamplesAreNoResets) {
    ScopedTimeZone tz("UTC");
    const long long m = midnight;
    const StaleCase cases[] = {
        {"one stale row", row(m + 60, "eth0", 1000, 500) + row(m + 70, "eth0", 900, 450) + row(m + 120, "eth0", 1600, 600),
         600, 100, 3, 0, 0, 10.0},
        {"several stale rows in a row",
         row(m + 60, "eth0", 1000, 500) + row(m + 61, "eth0", 800, 400) + row(m + 62, "eth0", 900, 450) +
             row(m + 63, "eth0", 950, 480) + row(m + 100, "eth0", 1200, 700),
         200, 200, 5, 0, 0, 5.0},
        {"back at exactly the value, exactly 60 s after",
         row(m + 60, "eth0", 1000, 500) + row(m + 70, "eth0", 100, 50) + row(m + 120, "eth0", 1000, 500), 0, 0, 3, 0, 0, 0.0},
        {"not back within 60 s: a reset",
         row(m + 60, "eth0", 1000, 500) + row(m + 70, "eth0", 100, 50) + row(m + 121, "eth0", 2000, 1000),
         100 + 1900, 50 + 950, 3, 1, 0, 1900.0 / 51},
        {"back, but below the value: a reset",
         row(m + 60, "eth0", 1000, 500) + row(m + 70, "eth0", 100, 50) + row(m + 90, "eth0", 999, 499),
         100 + 899, 50 + 449, 3, 1, 0, 899.0 / 20},
        {"each counter judged alone",
         row(m + 60, "eth0", 1000, 500) + row(m + 70, "eth0", 900, 10) + row(m + 100, "eth0", 1000, 20), 0, 10 + 10, 3, 1, 0,
         0.0},
        {"a sample that starts over ends the look",
         row(m + 60, "eth0", 1000, 500) + row(m + 70, "eth0", 100, 50) + row(m + 65, "eth0", 2000, 1000), 100, 50, 3, 1, 0,
         10.0},
        {"other interfaces between",
         row(m + 60, "eth0", 1000, 500) + row(m + 60, "lo", 7, 7) + row(m + 70, "eth0", 900, 450) + row(m + 70, "lo", 1, 1) +
             row(m + 120, "eth0", 1300, 510),
         300, 10, 3, 0, 0, 5.0},
        {"a stale row today after yesterday's sample",
         row(m - 30, "eth0", 1000, 500) + row(m + 5, "eth0", 900, 400) + row(m + 20, "eth0", 1500, 600), 500, 100, 2, 0, 0,
         10.0},
        {"a stale row yesterday, the sample back today",
         row(m - 40, "eth0", 1000, 500) + row(m - 20, "eth0", 900, 400) + row(m + 10, "eth0", 1100, 520), 100, 20, 1, 0, 0,
         2.0},
        // The case the rule misreads: a reboot (counters from 0) and, within the minute, more traffic than
        // the counter held before it. Counted from the value before the drop: 4000, not 10 + 4990.
        {"a reboot and a burst within the minute",
         row(m + 60, "eth0", 1000, 500) + row(m + 70, "eth0", 10, 5) + row(m + 110, "eth0", 5000, 3000), 4000, 2500, 3, 0, 0,
         80.0},
        {"a drop in the last sample is a reset",
         row(m + 60, "eth0", 1000, 500) + row(m + 70, "eth0", 100, 50), 100, 50, 2, 1, 0, 10.0},
    };
    for (const StaleCase& c : cases) {
        StatsTable t = stats_of(c.log);
        ASSERT_FALSE(t.interfaces.empty()) << c.what;
        const InterfaceTotals& today = t.rows.back().interfaces[0];
        EXPECT_EQ(today.rx_bytes, c.today_rx) << c.what;
        EXPECT_EQ(today.tx_bytes, c.today_tx) << c.what;
        EXPECT_EQ(today.samples, c.samples) << c.what;
        EXPECT_EQ(today.resets, c.resets) << c.what;
        EXPECT_DOUBLE_EQ(today.peak_rx_rate, c.peak_rx) << c.what;
        EXPECT_EQ(t.rows[t.rows.size() - 2].interfaces[0].rx_bytes, c.yesterday_rx) << c.what;
    }
}

TEST(StatsRules, PeakRateOnlyOverStepsOfTenMinutesAtMost) {
    ScopedTimeZone tz("UTC");
    StatsTable t = stats_of(row(midnight + 0, "eth0", 0, 0) + row(midnight + 600, "eth0", 6000, 1200) +  // 10/s, 2/s
                            row(midnight + 1201, "eth0", 1e9, 1e9) +  // 601 s: fast, but too long a step
                            row(midnight + 1204, "eth0", 1e9 + 9, 1e9 + 1) +  // 3 s: 3/s and 1/3 s
                            row(midnight + 1204, "eth0", 2e9, 2e9));  // no time at all: no rate
    const InterfaceTotals& today = t.rows.back().interfaces[0];
    EXPECT_DOUBLE_EQ(today.peak_rx_rate, 10.0);
    EXPECT_DOUBLE_EQ(today.peak_tx_rate, 2.0);
    EXPECT_DOUBLE_EQ(t.total.interfaces[0].peak_rx_rate, 10.0);
}

// A step from the far past is longer than a long long can hold: counted, with no rate and no overflow.
TEST(StatsRules, StepFromTheFarPast) {
    ScopedTimeZone tz("UTC");
    StatsTable t = stats_of("-9223372036854775000,eth0,10,10\n" + row(midnight + 60, "eth0", 110, 20));
    const InterfaceTotals& today = t.rows.back().interfaces[0];
    EXPECT_EQ(today.rx_bytes, 100u);
    EXPECT_EQ(today.tx_bytes, 10u);
    EXPECT_EQ(today.peak_rx_rate, 0.0);
}

TEST(StatsRules, InterfacesInFirstAppearanceAndFiltered) {
    ScopedTimeZone tz("UTC");
    std::string log = row(midnight - 86400 * 30, "old0", 1, 1) + row(midnight + 1, "wlan0", 1, 1) +
                      row(midnight + 2, "eth0", 1, 1) + row(midnight + 3, "wlan0", 5, 5);
    EXPECT_EQ(stats_of(log).interfaces, (std::vector<std::string>{"old0", "wlan0", "eth0"}));
    StatsRequest only;
    only.interfaces = {"eth0", "wlan0", "absent"};
    StatsTable t = stats_of(log, only);
    EXPECT_EQ(t.interfaces, (std::vector<std::string>{"wlan0", "eth0"}));
    EXPECT_EQ(t.rows.back().interfaces[0].rx_bytes, 4u);
    EXPECT_EQ(t.report_rx, (std::vector<uint64_t>{4, 0}));
}

TEST(StatsRules, MoreInterfacesThanAnyFixedTable) {
    ScopedTimeZone tz("UTC");
    std::string log;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 300; ++i) log += row(midnight + 60 * (round + 1), ("if" + std::to_string(i)).c_str(), round * i, 0);
    }
    StatsTable t = stats_of(log);
    ASSERT_EQ(t.interfaces.size(), 300u);
    EXPECT_EQ(t.interfaces[299], "if299");
    EXPECT_EQ(t.rows.back().interfaces[299].rx_bytes, 299u);
}

TEST(StatsRules, HeaderIsSkippedWhateverItHolds) {
    ScopedTimeZone tz("UTC");
    TempDir dir;
    StatsRequest request;
    request.log_path = dir / "t.csv";
    write_file(request.log_path, row(midnight + 1, "eth0", 0, 0) + row(midnight + 2, "eth0", 5, 5));
    StatsTable t;
    ASSERT_TRUE(build_stats(request, noon, t));
    EXPECT_EQ(t.rows.back().interfaces[0].samples, 1u);
    EXPECT_EQ(t.rows.back().interfaces[0].rx_bytes, 0u);
}

// A recorder killed mid-write leaves its last line unended; until the next recording cuts it off, the
// figures are those of the log without it, read in one pass and in chunks alike.
TEST(StatsRules, TornLastLineIsLeftOut) {
    ScopedTimeZone tz("UTC");
    TempDir dir;
    StatsRequest request;
    request.log_path = dir / "t.csv";
    const std::string log = "timestamp,interface,rx_bytes,tx_bytes\n" + row(midnight + 60, "eth0", 1000, 100) +
                            row(midnight + 120, "eth0", 5000, 700);
    const std::string next = row(midnight + 180, "eth0", 123456789, 987654);
    const std::string torn_lines[] = {
        std::to_string(midnight + 180) + ",w056,10000000000000000056,10",  // a new interface
        next.substr(0, next.size() - 1),                                   // all but the line end
        next.substr(0, next.size() - 3),                                   // a counter cut short
        std::to_string(midnight + 180) + ",eth0,1," + std::string(511 - 18, '9'),  // a full piece
    };
    for (StatsSplit split : {StatsSplit{}, StatsSplit{1, 3}, StatsSplit{40, 2}}) {
        StatsTable whole, torn;
        write_file(request.log_path, log);
        ASSERT_TRUE(build_stats_split(request, noon, split, whole));
        ASSERT_EQ(whole.rows.back().interfaces.at(0).rx_bytes, 4000u);
        for (const std::string& tail : torn_lines) {
            write_file(request.log_path, log + tail);
            ASSERT_TRUE(build_stats_split(request, noon, split, torn));
            EXPECT_EQ(reference::tables_difference(torn, whole), "")
                << tail.size() << " bytes torn, chunks of " << split.chunk_bytes;
        }
        write_file(request.log_path, log + next);  // the same row whole counts
        ASSERT_TRUE(build_stats_split(request, noon, split, torn));
        EXPECT_EQ(torn.rows.back().interfaces.at(0).rx_bytes, 123456789u - 1000u);
    }
}

// A long line's later pieces and counters that scanf wraps or holds at the top were read as samples (a
// junk line's tail as 5,001,000 bytes, "-5" as a 16 EiB day); only whole short lines with plain counters
// count, in one pass and in chunks alike.
TEST(StatsRules, OnlyWholeLinesOfAtMost511BytesWithPlainCountersAreRows) {
    ScopedTimeZone tz("UTC");
    TempDir dir;
    StatsRequest request;
    request.log_path = dir / "t.csv";
    const std::string header = "timestamp,interface,rx_bytes,tx_bytes\n";
    const std::string log = row(midnight + 60, "eth0", 1000, 100) + row(midnight + 120, "eth0", 5000, 700);
    for (StatsSplit split : {StatsSplit{}, StatsSplit{1, 3}, StatsSplit{40, 2}}) {
        StatsTable without, with;
        write_file(request.log_path, header + log);
        ASSERT_TRUE(build_stats_split(request, noon, split, without));
        for (const RowRuleCase& c : row_rule_cases(midnight + 180)) {
            write_file(request.log_path, header + log + c.line);
            ASSERT_TRUE(build_stats_split(request, noon, split, with));
            if (c.is_row) EXPECT_NE(reference::tables_difference(with, without), "") << c.what;
            else EXPECT_EQ(reference::tables_difference(with, without), "") << c.what << ", chunks of " << split.chunk_bytes;
        }
        // The header is the whole first line: a row in its tail is none either.
        write_file(request.log_path, std::string(511, 'h') + row(midnight + 30, "eth0", 0, 0) + log);
        ASSERT_TRUE(build_stats_split(request, noon, split, with));
        EXPECT_EQ(reference::tables_difference(with, without), "") << "chunks of " << split.chunk_bytes;
    }
}

TEST(StatsRules, SumsHoldAtTheTopInsteadOfWrapping) {
    ScopedTimeZone tz("UTC");
    const unsigned long long top = 18446744073709551615ULL;
    // Minutes apart, so the drop to 5 is a reset and not a stale sample.
    StatsTable t = stats_of(row(midnight + 100, "eth0", 0, 0) + row(midnight + 200, "eth0", top, 0) +
                            row(midnight + 300, "eth0", 5, 0) + row(midnight + 400, "eth0", top, 0));
    EXPECT_EQ(t.rows.back().interfaces[0].rx_bytes, top);
    EXPECT_EQ(t.rows.back().interfaces[0].resets, 1u);
}

struct LayoutCase {
    const char* zone;
    PeriodKind kind;
    int count;
    int month_start;
    const char* first_day;   // of the first row
    const char* last_day;    // of the last row
    const char* first_label;
    const char* month_first;  // the month that holds today
    const char* month_last;
};

TEST(StatsLayout, DaysMonthsAndBillingMonths) {
    const LayoutCase cases[] = {
        {"UTC", PeriodKind::days, 7, 1, "2026-12-16", "2026-12-22", "2026-12-16", "2026-12-01", "2026-12-31"},
        {"UTC", PeriodKind::days, 1, 1, "2026-12-22", "2026-12-22", "2026-12-22", "2026-12-01", "2026-12-31"},
        {"UTC", PeriodKind::months, 3, 1, "2026-10-01", "2026-12-31", "2026-10", "2026-12-01", "2026-12-31"},
        {"UTC", PeriodKind::months, 2, 23, "2026-10-23", "2026-12-22", "2026-10-23/2026-11-22", "2026-11-23",
         "2026-12-22"},
        {"UTC", PeriodKind::months, 1, 22, "2026-12-22", "2027-01-21", "2026-12-22/2027-01-21", "2026-12-22",
         "2027-01-21"},
        {"UTC", PeriodKind::months, 14, 28, "2025-10-28", "2026-12-27", "2025-10-28/2025-11-27", "2026-11-28",
         "2026-12-27"},
        {"Pacific/Kiritimati", PeriodKind::days, 2, 1, "2026-12-22", "2026-12-23", "2026-12-22", "2026-12-01",
         "2026-12-31"},  // UTC+14: already tomorrow there
    };
    for (const LayoutCase& c : cases) {
        ScopedTimeZone tz(c.zone);
        StatsRequest request;
        request.kind = c.kind;
        request.count = c.count;
        request.month_start = c.month_start;
        StatsTable t = stats_of("", request);
        ASSERT_EQ(t.rows.size(), static_cast<size_t>(c.count)) << c.first_label;
        EXPECT_EQ(t.rows.front().first_day, c.first_day);
        EXPECT_EQ(t.rows.back().last_day, c.last_day);
        EXPECT_EQ(t.rows.front().label, c.first_label);
        EXPECT_EQ(t.this_month.first_day, c.month_first);
        EXPECT_EQ(t.this_month.last_day, c.month_last);
        for (size_t r = 1; r < t.rows.size(); ++r) EXPECT_EQ(t.rows[r].start, t.rows[r - 1].end);  // rows tile
    }
}

TEST(StatsLayout, RowEdgesAreLocalMidnights) {
    ScopedTimeZone tz("Europe/Berlin");
    StatsRequest request;
    request.kind = PeriodKind::range;
    ASSERT_TRUE(parse_iso_date("2024-03-31", request.from_day));
    request.to_day = request.from_day;
    StatsTable t = stats_of(row(1711839600 - 1, "eth0", 0, 0) + row(1711839600, "eth0", 10, 0) +
                                row(1711839600 + 23 * 3600 - 1, "eth0", 30, 0) + row(1711839600 + 23 * 3600, "eth0", 70, 0),
                            request, 1711846800);
    EXPECT_EQ(t.rows[0].start, 1711839600);  // 2024-03-30 23:00 UTC
    EXPECT_EQ(t.rows[0].end - t.rows[0].start, 23 * 3600);
    EXPECT_EQ(t.rows[0].interfaces[0].rx_bytes, 30u);
    EXPECT_EQ(t.rows[0].interfaces[0].samples, 2u);
}

}  // namespace
