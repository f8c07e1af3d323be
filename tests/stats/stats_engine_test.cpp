// The counting rules on small logs whose right answers can be worked out by hand.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/core_test_support.h"
#include "core/calendar.h"
#include "stats/month_cap.h"
#include "stats/periods.h"
#include "stats/stats_engine.h"
#include "table_compare.h"
#include "support/process.h"
#include "support/row_rule_cases.h"
#include "support/temp_dir.h"

namespace {

// 2026-12-22 12:00 UTC, and the day's midnight.
constexpr long long noon = 1797940800;
// 1797897600, which is exactly 20809 days of 86400 s, so under UTC a sample stamped midnight opens
// today and one stamped midnight - 60 still belongs to yesterday.
constexpr long long midnight = noon - 12 * 3600;

// Builds one complete log line, with the name written as it stands. The closing newline matters:
// the last line of a log counts only once it is ended, so a row without it would drop out of the
// figures.
std::string row(long long stamp, const char* name, unsigned long long rx, unsigned long long tx) {
    return std::to_string(stamp) + "," + name + "," + std::to_string(rx) + "," + std::to_string(tx) + "\n";
}

// Writes the log under a header line, since the engine skips the first line whatever it holds, and
// builds the table as of now. The request is taken by value, so setting log_path here leaves the
// caller's copy alone and the caller need not fill it in.
StatsTable stats_of(const std::string& log, StatsRequest request = {}, long long now = noon) {
    TempDir dir;
    request.log_path = dir / "t.csv";
    write_file(request.log_path, "timestamp,interface,rx_bytes,tx_bytes\n" + log);
    StatsTable table;
    // EXPECT and not ASSERT: a fatal gtest assertion returns without a value, which does not
    // compile in a function that returns a table. Callers therefore get a table even after a
    // failure and must check sizes before they index.
    EXPECT_TRUE(build_stats(request, now, table));
    // Every log that goes through this helper is also compared with the reference, so a small case
    // checks more than the few fields its test reads. An empty string means no difference.
    EXPECT_EQ(reference::engine_difference(request, now), "");
    return table;
}

// One log and the figures expected of its first interface. The today fields are read from the last
// row and yesterday_rx from the row before it.
struct RuleCase {
    const char* what;
    std::string log;
    uint64_t today_rx, today_tx, samples, resets;
    uint64_t yesterday_rx;
};

// Runs each log through stats_of and reads the last two rows as today and yesterday. The zone is
// pinned to UTC because the stamps are placed around UTC midnight and rows begin at local
// midnights.
TEST(StatsRules, StepsResetsAndBaselines) {
    ScopedTimeZone tz("UTC");
    // The numbers after each log are received, sent, samples, resets and yesterday's received. In
    // the second case 1000, 40, 90 gives 40 + 50 received, while sent only rises, 500, 600, 700,
    // and gives 100 + 100. In the fifth, 5000 at + 300 is a new baseline, so just 5100 - 5000 =
    // 100 counts, yet all three samples are counted.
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
        // Fatal, because the lines below index the first interface and would read past the end of
        // an empty vector.
        ASSERT_FALSE(t.interfaces.empty()) << c.what;
        ASSERT_EQ(t.interfaces[0], "eth0") << c.what;
        const InterfaceTotals& today = t.rows.back().interfaces[0];
        EXPECT_EQ(today.rx_bytes, c.today_rx) << c.what;
        EXPECT_EQ(today.tx_bytes, c.today_tx) << c.what;
        EXPECT_EQ(today.samples, c.samples) << c.what;
        EXPECT_EQ(today.resets, c.resets) << c.what;
        EXPECT_EQ(t.rows[t.rows.size() - 2].interfaces[0].rx_bytes, c.yesterday_rx) << c.what;
        // The table also holds today as a row of its own, apart from the list of periods; both
        // must give the same figure.
        EXPECT_EQ(t.today.interfaces[0].rx_bytes, c.today_rx) << c.what;
    }
}

// Like RuleCase, with the peak added, because a wrongly judged drop also shows in the time a step
// is divided by.
struct StaleCase {
    const char* what;
    std::string log;
    uint64_t today_rx, today_tx, samples, resets;
    uint64_t yesterday_rx;
    // Bytes per second of the fastest step that counts for today.
    double peak_rx;
};

// A recorder that waited for the lock wrote counters older than the sample before: such a drop, undone
// by a later sample within 60 s of the sample before it, adds nothing and is no reset.
TEST(StatsRules, StaleSamplesAreNoResets) {
    ScopedTimeZone tz("UTC");
    const long long m = midnight;
    // For a drop that is undone, the step runs from the sample before the drop in bytes and in
    // time: 1000 at + 60 to 1600 at + 120 is 600 bytes in 60 s, a peak of 10.0. For a reset the
    // new value is itself a step: 100 bytes in the 10 s from + 60 to + 70, then 1900 in 51 s. The
    // limit is inclusive: back at + 120 is in time, at + 121 it is not.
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
        // Compared with a few units of rounding allowed, as some of the expected peaks are
        // quotients such as 1900 / 51 that have no exact binary value.
        EXPECT_DOUBLE_EQ(today.peak_rx_rate, c.peak_rx) << c.what;
        // In the two cases that cross midnight yesterday holds only the baseline, or the baseline
        // and the stale row, so its received bytes must stay 0.
        EXPECT_EQ(t.rows[t.rows.size() - 2].interfaces[0].rx_bytes, c.yesterday_rx) << c.what;
    }
}

TEST(StatsRules, PeakRateOnlyOverStepsOfTenMinutesAtMost) {
    ScopedTimeZone tz("UTC");
    // The step of exactly 600 s still gives a rate: 6000 / 600 = 10 received and 1200 / 600 = 2
    // sent. The next one, 601 s long, would give over a million bytes a second, so letting it in
    // would show at once in the peaks.
    StatsTable t = stats_of(row(midnight + 0, "eth0", 0, 0) + row(midnight + 600, "eth0", 6000, 1200) +  // 10/s, 2/s
                            row(midnight + 1201, "eth0", 1e9, 1e9) +  // 601 s: fast, but too long a step
                            row(midnight + 1204, "eth0", 1e9 + 9, 1e9 + 1) +  // 3 s: 3/s and 1/3 s
                            row(midnight + 1204, "eth0", 2e9, 2e9));  // no time at all: no rate
    const InterfaceTotals& today = t.rows.back().interfaces[0];
    EXPECT_DOUBLE_EQ(today.peak_rx_rate, 10.0);
    EXPECT_DOUBLE_EQ(today.peak_tx_rate, 2.0);
    // The total over the whole period takes the highest peak of its rows; it does not work out a
    // rate from summed bytes.
    EXPECT_DOUBLE_EQ(t.total.interfaces[0].peak_rx_rate, 10.0);
}

// A step from the far past is longer than a long long can hold: counted, with no rate and no overflow.
TEST(StatsRules, StepFromTheFarPast) {
    ScopedTimeZone tz("UTC");
    // The first stamp lies just above the lowest long long, so the later stamp minus this one is
    // about 1.8 billion more than the type can hold. Signed overflow is undefined in C++, so the
    // length of such a step cannot be found by plain subtraction.
    StatsTable t = stats_of("-9223372036854775000,eth0,10,10\n" + row(midnight + 60, "eth0", 110, 20));
    const InterfaceTotals& today = t.rows.back().interfaces[0];
    // 110 - 10: the bytes of the step count in full for the later sample's day, however old the
    // sample before it is.
    EXPECT_EQ(today.rx_bytes, 100u);
    EXPECT_EQ(today.tx_bytes, 10u);
    EXPECT_EQ(today.peak_rx_rate, 0.0);
}

TEST(StatsRules, InterfacesInFirstAppearanceAndFiltered) {
    ScopedTimeZone tz("UTC");
    // old0 has a single sample 30 days back and no step at all, yet it is listed, and first,
    // because the order comes from the first appearance in the log.
    std::string log = row(midnight - 86400 * 30, "old0", 1, 1) + row(midnight + 1, "wlan0", 1, 1) +
                      row(midnight + 2, "eth0", 1, 1) + row(midnight + 3, "wlan0", 5, 5);
    EXPECT_EQ(stats_of(log).interfaces, (std::vector<std::string>{"old0", "wlan0", "eth0"}));
    StatsRequest only;
    // Named in another order than the log's, and with one name the log does not hold: the table
    // keeps the log's order, wlan0 before eth0, and leaves the absent name out.
    only.interfaces = {"eth0", "wlan0", "absent"};
    StatsTable t = stats_of(log, only);
    EXPECT_EQ(t.interfaces, (std::vector<std::string>{"wlan0", "eth0"}));
    EXPECT_EQ(t.rows.back().interfaces[0].rx_bytes, 4u);
    // Runs parallel to the interfaces: wlan0 went from 1 to 5, and eth0 has one sample and so no
    // step.
    EXPECT_EQ(t.report_rx, (std::vector<uint64_t>{4, 0}));
}

TEST(StatsRules, MoreInterfacesThanAnyFixedTable) {
    ScopedTimeZone tz("UTC");
    std::string log;
    // Round 0 sets a baseline of 0 for all 300 names and round 1, a minute later, brings each to
    // its own index. If a sample were matched to the wrong interface, if299 would not come out at
    // 299.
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
    // Written directly and not through stats_of, which would put a header in front. Here the row
    // at + 1 takes the header's place and is skipped, so the row at + 2 is the baseline: one
    // sample and 0 bytes, where reading both would give two samples and 5 bytes.
    write_file(request.log_path, row(midnight + 1, "eth0", 0, 0) + row(midnight + 2, "eth0", 5, 5));
    StatsTable t;
    ASSERT_TRUE(build_stats(request, noon, t));
    EXPECT_EQ(t.rows.back().interfaces[0].samples, 1u);
    EXPECT_EQ(t.rows.back().interfaces[0].rx_bytes, 0u);
}

// A recorder killed mid-write leaves its last line unended; until the next recording cuts it off, the
// figures are those of the log without it.
TEST(StatsRules, TornLastLineIsLeftOut) {
    ScopedTimeZone tz("UTC");
    TempDir dir;
    StatsRequest request;
    request.log_path = dir / "t.csv";
    const std::string log = "timestamp,interface,rx_bytes,tx_bytes\n" + row(midnight + 60, "eth0", 1000, 100) +
                            row(midnight + 120, "eth0", 5000, 700);
    const std::string next = row(midnight + 180, "eth0", 123456789, 987654);
    // Each tail would change the table if it were read: a new interface, a large step, or a sent
    // counter of 9876 in place of 987654, which looks like a valid row. The last one is 18 bytes
    // of stamp, name and first counter plus 493 nines, 511 bytes in all, the longest a line may be
    // and still be a row.
    const std::string torn_lines[] = {
        std::to_string(midnight + 180) + ",w056,10000000000000000056,10",  // a new interface
        next.substr(0, next.size() - 1),                                   // all but the line end
        next.substr(0, next.size() - 3),                                   // a counter cut short
        std::to_string(midnight + 180) + ",eth0,1," + std::string(511 - 18, '9'),  // a full piece
    };
    // The torn table is used again for each build, so the comparison also fails if a build adds to
    // what the table held before.
    StatsTable whole, torn;
    write_file(request.log_path, log);
    ASSERT_TRUE(build_stats(request, noon, whole));
    // Pins the figure all the others are compared with, 5000 - 1000, so that two equally empty
    // tables cannot pass for agreement.
    ASSERT_EQ(whole.rows.back().interfaces.at(0).rx_bytes, 4000u);
    for (const std::string& tail : torn_lines) {
        write_file(request.log_path, log + tail);
        ASSERT_TRUE(build_stats(request, noon, torn));
        EXPECT_EQ(reference::tables_difference(torn, whole), "") << tail.size() << " bytes torn";
    }
    write_file(request.log_path, log + next);  // the same row whole counts
    ASSERT_TRUE(build_stats(request, noon, torn));
    // The steps 1000 to 5000 and 5000 to 123456789 add up to the last value less the first. The
    // same bytes that were left out above count once the newline is there.
    EXPECT_EQ(torn.rows.back().interfaces.at(0).rx_bytes, 123456789u - 1000u);
}

// A long line's later pieces and counters that scanf wraps or holds at the top were read as samples (a
// junk line's tail as 5,001,000 bytes, "-5" as a 16 EiB day); only whole short lines with plain counters
// count.
TEST(StatsRules, OnlyWholeLinesOfAtMost511BytesWithPlainCountersAreRows) {
    ScopedTimeZone tz("UTC");
    TempDir dir;
    StatsRequest request;
    request.log_path = dir / "t.csv";
    const std::string header = "timestamp,interface,rx_bytes,tx_bytes\n";
    // The rows that the table without any extra line is built from. The lines tried are made for
    // the stamp midnight + 180, after both of these.
    const std::string log = row(midnight + 60, "eth0", 1000, 100) + row(midnight + 120, "eth0", 5000, 700);
    StatsTable without, with;
    write_file(request.log_path, header + log);
    ASSERT_TRUE(build_stats(request, noon, without));
    for (const RowRuleCase& c : row_rule_cases(midnight + 180)) {
        write_file(request.log_path, header + log + c.line);
        ASSERT_TRUE(build_stats(request, noon, with));
        // A line that is a row must change the table in some way, and one that is not must leave
        // it exactly equal. Checking both directions keeps a reader that drops every line from
        // passing.
        if (c.is_row) EXPECT_NE(reference::tables_difference(with, without), "") << c.what;
        else EXPECT_EQ(reference::tables_difference(with, without), "") << c.what;
    }
    // The header is the whole first line: a row in its tail is none either.
    write_file(request.log_path, std::string(511, 'h') + row(midnight + 30, "eth0", 0, 0) + log);
    // If the tail of that first line were read as a row, it would be a baseline of 0 at midnight +
    // 30, and the sample at + 60 would add 1000 more: 5000 received and not 4000.
    ASSERT_TRUE(build_stats(request, noon, with));
    EXPECT_EQ(reference::tables_difference(with, without), "");
}

TEST(StatsRules, SumsHoldAtTheTopInsteadOfWrapping) {
    ScopedTimeZone tz("UTC");
    // 2^64 - 1, the highest value of a 64-bit counter. The steps are top, 5 after the reset, and
    // top - 5. A sum that wraps would go from top to 4 and end at top - 1, just one short, so the
    // comparison has to be exact.
    const unsigned long long top = 18446744073709551615ULL;
    // Minutes apart, so the drop to 5 is a reset and not a stale sample.
    StatsTable t = stats_of(row(midnight + 100, "eth0", 0, 0) + row(midnight + 200, "eth0", top, 0) +
                            row(midnight + 300, "eth0", 5, 0) + row(midnight + 400, "eth0", top, 0));
    EXPECT_EQ(t.rows.back().interfaces[0].rx_bytes, top);
    EXPECT_EQ(t.rows.back().interfaces[0].resets, 1u);
}

// A request for periods and the calendar days its rows must cover, without any samples. The last
// two fields describe the month row, which is filled in for every kind of period.
struct LayoutCase {
    const char* zone;
    PeriodKind kind;
    int count;
    // The day of the month on which a billing month begins; 1 gives calendar months.
    int month_start;
    const char* first_day;   // of the first row
    const char* last_day;    // of the last row
    const char* first_label;
    const char* month_first;  // the month that holds today
    const char* month_last;
};

TEST(StatsLayout, DaysMonthsAndBillingMonths) {
    // Today is 2026-12-22. With month_start 23 today is the last day of the month that began on
    // 11-23, so two months reach back to 10-23; with 22 today is a first day and the row runs on
    // to 2027-01-21. Calendar months are labelled by month, billing months by their first and last
    // day.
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
        // The empty log shows that rows come from the request, the clock and the zone alone:
        // periods without traffic still get a row.
        StatsTable t = stats_of("", request);
        ASSERT_EQ(t.rows.size(), static_cast<size_t>(c.count)) << c.first_label;
        EXPECT_EQ(t.rows.front().first_day, c.first_day);
        EXPECT_EQ(t.rows.back().last_day, c.last_day);
        EXPECT_EQ(t.rows.front().label, c.first_label);
        EXPECT_EQ(t.this_month.first_day, c.month_first);
        EXPECT_EQ(t.this_month.last_day, c.month_last);
        // A row's end is the first second after it, so it has to equal the next row's start; a gap
        // would lose samples and an overlap would count them twice.
        for (size_t r = 1; r < t.rows.size(); ++r) EXPECT_EQ(t.rows[r].start, t.rows[r - 1].end);  // rows tile
    }
}

// Uses a day on which the clocks go forward, so that taking a day as 86400 s puts the end an hour
// too late and counts the last sample.
TEST(StatsLayout, RowEdgesAreLocalMidnights) {
    ScopedTimeZone tz("Europe/Berlin");
    StatsRequest request;
    request.kind = PeriodKind::range;
    ASSERT_TRUE(parse_iso_date("2024-03-31", request.from_day));
    // Both ends of a range are included, so equal ends ask for exactly one day.
    request.to_day = request.from_day;
    // Four samples sit on the two edges: a second before the day, at its first second, at its
    // last, and at the first of the next day. The steps of 10 and 20 fall inside and the 40 does
    // not. The third sample is later than the given now, 1711846800, and still counts.
    StatsTable t = stats_of(row(1711839600 - 1, "eth0", 0, 0) + row(1711839600, "eth0", 10, 0) +
                                row(1711839600 + 23 * 3600 - 1, "eth0", 30, 0) + row(1711839600 + 23 * 3600, "eth0", 70, 0),
                            request, 1711846800);
    EXPECT_EQ(t.rows[0].start, 1711839600);  // 2024-03-30 23:00 UTC
    EXPECT_EQ(t.rows[0].end - t.rows[0].start, 23 * 3600);
    EXPECT_EQ(t.rows[0].interfaces[0].rx_bytes, 30u);
    EXPECT_EQ(t.rows[0].interfaces[0].samples, 2u);
}

}  // namespace

namespace {

// Where a month is too short for the chosen day, the billing month begins on the month's last day.
// The table checks hand-worked edges; the loop after it checks the rules that hold for every day.
TEST(StatsLayout, BillingMonthsStartingOnDaysSomeMonthsLack) {
    struct Case {
        const char* day;
        int month_start;
        const char* first;
        const char* last;
    };
    // With a start of 31, 2024-02-15 lies in the month from 01-31 to 02-28, because the next one
    // begins on 02-29, the last day February has. The day itself moves to the new month: 02-29
    // gives 02-29 to 03-30.
    const Case cases[] = {
        {"2024-02-15", 31, "2024-01-31", "2024-02-28"},  // leap February starts on its 29th
        {"2024-02-29", 31, "2024-02-29", "2024-03-30"},
        {"2024-03-30", 31, "2024-02-29", "2024-03-30"},
        {"2024-03-31", 31, "2024-03-31", "2024-04-29"},
        {"2026-02-27", 31, "2026-01-31", "2026-02-27"},  // other Februaries on their 28th
        {"2026-02-28", 31, "2026-02-28", "2026-03-30"},
        {"2026-04-30", 31, "2026-04-30", "2026-05-30"},
        {"2026-12-31", 31, "2026-12-31", "2027-01-30"},
        {"2027-01-30", 31, "2026-12-31", "2027-01-30"},
        {"2026-02-28", 30, "2026-02-28", "2026-03-29"},
        {"2026-03-29", 30, "2026-02-28", "2026-03-29"},
        {"2024-02-29", 29, "2024-02-29", "2024-03-28"},
        {"2026-02-28", 29, "2026-02-28", "2026-03-28"},
        {"2026-01-29", 29, "2026-01-29", "2026-02-27"},
        {"2026-03-01", 29, "2026-02-28", "2026-03-28"},
        {"2100-02-28", 29, "2100-02-28", "2100-03-28"},  // no leap day in 2100
        {"2000-02-28", 30, "2000-01-30", "2000-02-28"},  // but one in 2000
        {"2026-12-22", 1, "2026-12-01", "2026-12-31"},
        {"2026-12-22", 23, "2026-11-23", "2026-12-22"},
    };
    for (const Case& c : cases) {
        long long day = 0, first = 0, last = 0;
        ASSERT_TRUE(parse_iso_date(c.day, day));
        // Works on day numbers, not on timestamps, so the time zone plays no part; first and last
        // are both inside the month.
        billing_month(day, c.month_start, first, last);
        EXPECT_EQ(iso_date(first), c.first) << c.day << " K=" << c.month_start;
        EXPECT_EQ(iso_date(last), c.last) << c.day << " K=" << c.month_start;
    }
    // Every day of four years, for every K: the month holds the day and the next one starts the day after.
    for (int k = 1; k <= month_start_max; ++k) {
        long long start = 0;
        ASSERT_TRUE(parse_iso_date("2023-01-01", start));
        // 4 * 366 is slightly more than four years, from 2023-01-01 to the first days of 2027, and
        // takes in the leap day of 2024.
        for (long long day = start; day < start + 4 * 366; ++day) {
            long long first = 0, last = 0, next_first = 0, next_last = 0;
            billing_month(day, k, first, last);
            ASSERT_LE(first, day);
            ASSERT_GE(last, day);
            // Asks for the month of the day after the end. As each month also holds the day it was
            // asked for, this shows that the months follow one another without gap or overlap.
            billing_month(last + 1, k, next_first, next_last);
            ASSERT_EQ(next_first, last + 1);
            CivilDate begins = civil_date(first);
            // Without this the two rules above would also be met by months that begin on some
            // other day. For k = 31, April must begin on its 30th.
            ASSERT_EQ(begins.day, std::min(k, days_in_month(begins.year, begins.month)));
        }
    }
}

// A day that falls back has 25 local hours, the repeated one told apart by its offset; one that springs
// forward has 23; a half-hour shift gives a half-hour row. Samples go to the hour they fall in.
TEST(StatsLayout, LocalHoursAcrossClockChanges) {
    // The labels are only a sample of the expected rows, chosen around the clock change, while
    // hours is the exact number of rows asked for.
    struct Case {
        const char* zone;
        long long now;
        int hours;
        std::vector<std::string> labels;  // some of the rows, in order
        long long shortest;               // the shortest row
    };
    // The Berlin times are the last second of the local day, so 25 or 23 rows reach back exactly
    // to its midnight. On Lord Howe the clocks go from 02:00 back to 01:30, so the row 01:30+10:30
    // lasts just 1800 s before 02:00 begins.
    const Case cases[] = {
        {"Europe/Berlin", 1730070000 - 1, 25,
         {"2024-10-27T00:00+02:00", "2024-10-27T01:00+02:00", "2024-10-27T02:00+02:00", "2024-10-27T02:00+01:00",
          "2024-10-27T03:00+01:00", "2024-10-27T23:00+01:00"},
         3600},
        {"Europe/Berlin", 1711839600 + 23 * 3600 - 1, 23,
         {"2024-03-31T00:00+01:00", "2024-03-31T01:00+01:00", "2024-03-31T03:00+02:00", "2024-03-31T23:00+02:00"},
         3600},
        {"Australia/Lord_Howe", 1712415600 + 3600, 4,
         {"2024-04-07T01:00+11:00", "2024-04-07T01:30+10:30", "2024-04-07T02:00+10:30"}, 1800},
    };
    for (const Case& c : cases) {
        ScopedTimeZone tz(c.zone);
        StatsRequest request;
        request.kind = PeriodKind::hours;
        request.count = c.hours;
        // A sample at the start of every row and one more at the end: each row holds one step.
        StatsTable probe = stats_of("", request, c.now);
        std::string log;
        // The first table, built from an empty log, supplies the row starts, so samples can be put
        // exactly on the edges. A sample on an edge must go to the row that begins there.
        for (size_t r = 0; r < probe.rows.size(); ++r) log += row(probe.rows[r].start, "eth0", 10 * r, 0);
        log += row(c.now, "eth0", 10 * probe.rows.size(), 0);
        StatsTable t = stats_of(log, request, c.now);
        ASSERT_EQ(t.rows.size(), static_cast<size_t>(c.hours)) << c.zone;
        // Index of the next label to find. It moves on only at a match, so it reaches the end only
        // if all the labels appear, and in this order.
        size_t at = 0;
        long long shortest = t.rows[0].end - t.rows[0].start;
        for (size_t r = 0; r < t.rows.size(); ++r) {
            if (at < c.labels.size() && t.rows[r].label == c.labels[at]) ++at;
            if (r > 0) {
                EXPECT_EQ(t.rows[r].start, t.rows[r - 1].end) << c.zone;  // hours tile
            }
            shortest = std::min(shortest, t.rows[r].end - t.rows[r].start);
            // The last row has two samples, the one at its start and the one at now.
            EXPECT_EQ(t.rows[r].interfaces[0].samples, r + 1 == t.rows.size() ? 2u : 1u) << t.rows[r].label;
            // The first row's only sample is the baseline and adds nothing, a middle row gets the
            // step of 10 that ends at its start, and the last row gets two such steps.
            EXPECT_EQ(t.rows[r].interfaces[0].rx_bytes, r == 0 ? 0u : r + 1 == t.rows.size() ? 20u : 10u) << t.rows[r].label;
        }
        EXPECT_EQ(at, c.labels.size()) << c.zone << ": rows in order as " << c.labels[std::min(at, c.labels.size() - 1)];
        EXPECT_EQ(shortest, c.shortest) << c.zone;
        // In all the cases the rows begin at local midnight, so today holds every step: one of 10
        // for each row, 250 on the day of 25 hours.
        EXPECT_EQ(t.today.interfaces[0].rx_bytes, 10u * (t.rows.size())) << "today is still the whole day";
    }
}

TEST(StatsLayout, YearsAreCalendarYears) {
    StatsRequest request;
    request.kind = PeriodKind::years;
    request.count = 3;
    request.month_start = 15;  // billing months do not move years
    // The samples fall on 2025-11-17, 2025-12-07 and 2026-12-22. The step of 5 ends in 2025; the
    // last step, 7 - 5 = 2, spans 380 days and goes whole to the year of its later sample, without
    // being shared out.
    StatsTable t = stats_of(row(noon - 400 * 86400LL, "eth0", 0, 0) + row(noon - 380 * 86400LL, "eth0", 5, 0) +
                                row(noon, "eth0", 7, 0),
                            request);
    ASSERT_EQ(t.rows.size(), 3u);
    EXPECT_EQ(t.rows[0].label, "2024");
    EXPECT_EQ(t.rows[0].first_day, "2024-01-01");
    EXPECT_EQ(t.rows[2].last_day, "2026-12-31");
    EXPECT_EQ(t.rows[1].interfaces[0].rx_bytes, 5u);  // 2025-12-07
    EXPECT_EQ(t.rows[2].interfaces[0].rx_bytes, 2u);
}

// The busiest days by what the cap counts of the combined row (loopback left out), busiest first, an
// earlier day first among equals; the total stays the whole period's.
TEST(StatsTop, BusiestDaysFirst) {
    const long long day = 86400;
    std::string log;
    const unsigned long long per_day[] = {50, 10, 70, 70, 0, 30};  // 2026-12-17 .. 2026-12-22
    unsigned long long rx = 0;
    // Each day has two samples a second apart, and the first repeats the received counter of the
    // day before. The step over midnight is thus 0 and the day gets exactly its entry of per_day.
    for (int d = 0; d < 6; ++d) {
        long long at = midnight - (5 - d) * day;
        log += row(at + 1, "eth0", rx, 0);
        rx += per_day[d];
        // Sent goes back to 0 in the next sample, which is a reset that adds 0 bytes, so the 100
        // stays with the 18th alone.
        log += row(at + 2, "eth0", rx, d == 1 ? 100 : 0);  // the 18th sends 100: busiest with both counted
        // Steps of 1000 a day would outrank every eth0 day if loopback were counted.
        log += row(at + 2, "lo", 1000ULL * static_cast<unsigned long long>(d), 0);  // loopback counts for nothing
    }
    struct Case {
        CapCounts counts;
        int top;
        std::vector<std::string> days;
    };
    // With both counted the 18th has 10 + 100 = 110 and leads; with received alone it falls to
    // fifth. The 19th and 20th tie at 70, so the earlier comes first. A top of 100 is more than
    // the six days there are and returns them all, the empty one last.
    const Case cases[] = {
        {CapCounts::both, 3, {"2026-12-18", "2026-12-19", "2026-12-20"}},
        {CapCounts::rx, 4, {"2026-12-19", "2026-12-20", "2026-12-17", "2026-12-22"}},
        {CapCounts::tx, 1, {"2026-12-18"}},
        {CapCounts::rx, 100, {"2026-12-19", "2026-12-20", "2026-12-17", "2026-12-22", "2026-12-18", "2026-12-21"}},
    };
    for (const Case& c : cases) {
        StatsRequest request;
        request.count = 6;
        request.top = c.top;
        request.cap_counts = c.counts;
        StatsTable t = stats_of(log, request);
        std::vector<std::string> days;
        for (const PeriodRow& r : t.rows) days.push_back(r.first_day);
        EXPECT_EQ(days, c.days) << c.top;
        EXPECT_EQ(t.total.first_day, "2026-12-17");
        // 50 + 10 + 70 + 70 + 0 + 30, the same for every top, since the total also covers the days
        // that are not listed.
        EXPECT_EQ(t.total.interfaces[0].rx_bytes, 230u);
    }
    StatsRequest range;
    range.kind = PeriodKind::range;
    range.top = 2;
    ASSERT_TRUE(parse_iso_date("2026-12-19", range.from_day));
    ASSERT_TRUE(parse_iso_date("2026-12-21", range.to_day));
    // The days asked for hold 70, 70 and 0, so the two listed end on the 20th while the total
    // still ends on the 21st.
    StatsTable t = stats_of(log, range);
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(t.rows[0].first_day, "2026-12-19");
    EXPECT_EQ(t.rows[1].first_day, "2026-12-20");
    EXPECT_EQ(t.total.last_day, "2026-12-21");
}

// Where the combined row counts nothing (a log of lo alone, or lo among interfaces without a sample that
// day), days it leaves equal are ranked by the interfaces shown: the busiest day still comes first.
TEST(StatsTop, DaysTheCombinedRowLeavesEqualRankedByTheInterfacesShown) {
    const long long day = 86400;
    // The amounts are far apart and not in date order, so falling back to the earlier day first
    // would give a different list.
    const unsigned long long lo_per_day[] = {5, 22000, 900, 1140000, 0};  // 2026-12-18 .. 2026-12-22
    for (bool with_eth0 : {false, true}) {
        std::string log;
        // Gives the combined row an interface whose traffic lies 30 days back: it exists but is 0
        // on the days ranked, and the order must come out as with lo alone.
        if (with_eth0) log += row(midnight - 30 * day, "eth0", 0, 0) + row(midnight - 30 * day + 9, "eth0", 7, 0);
        unsigned long long rx = 0;
        for (int d = 0; d < 5; ++d) {
            long long at = midnight - (4 - d) * day;
            log += row(at + 1, "lo", rx, 0);
            rx += lo_per_day[d];
            log += row(at + 2, "lo", rx, 0);
        }
        StatsRequest request;
        request.top = 3;
        StatsTable t = stats_of(log, request);
        std::vector<std::string> days;
        for (const PeriodRow& r : t.rows) days.push_back(r.first_day);
        EXPECT_EQ(days, (std::vector<std::string>{"2026-12-21", "2026-12-19", "2026-12-20"})) << with_eth0;
    }
}

TEST(StatsInterfaces, ExcludedByPatternAndLoopbackOutOfTheCombinedRow) {
    // Every interface has one step and so appears in the table unless the request leaves it out.
    std::string log = row(noon - 60, "eth0", 0, 0) + row(noon - 60, "lo", 0, 0) + row(noon - 60, "veth12", 0, 0) +
                      row(noon - 60, "docker0", 0, 0) + row(noon, "eth0", 5, 0) + row(noon, "lo", 7, 0) +
                      row(noon, "veth12", 11, 0) + row(noon, "docker0", 13, 0);
    struct Case {
        std::vector<std::string> named, excluded, kept;
        std::vector<bool> combined;
        std::vector<std::string> unknown;
    };
    // Patterns work as in a shell: * for any run, ? for one character, [0-9] for one digit, so
    // d?cker[0-9] matches docker0. An exclusion wins over a name: veth12 is dropped in the last
    // case, but is not unknown, because the log does hold it. Loopback joins the combined row only
    // when it is named.
    const Case cases[] = {
        {{}, {}, {"eth0", "lo", "veth12", "docker0"}, {true, false, true, true}, {}},
        {{}, {"veth*"}, {"eth0", "lo", "docker0"}, {true, false, true}, {}},
        {{}, {"veth*", "d?cker[0-9]", "lo"}, {"eth0"}, {true}, {}},
        {{"lo", "eth0", "wlan9"}, {}, {"eth0", "lo"}, {true, true}, {"wlan9"}},
        {{"eth0", "veth12"}, {"v*"}, {"eth0"}, {true}, {}},
    };
    for (const Case& c : cases) {
        StatsRequest request;
        request.interfaces = c.named;
        request.excluded = c.excluded;
        StatsTable t = stats_of(log, request);
        EXPECT_EQ(t.interfaces, c.kept);
        EXPECT_EQ(t.combined, c.combined);
        EXPECT_EQ(t.unknown_interfaces, c.unknown);
    }
}

// The reset-aware sum of every step since the log's first sample, however far before the rows: across
// reboots, a clock that went back, and rows far from every period whose counters would otherwise wait.
TEST(StatsLifetime, EveryStepSinceTheFirstSample) {
    const long long year = 365 * 86400LL;
    // Received steps are 50, then 40 after the drop, none for the sample that goes back in time,
    // 100, 100, and 7 after the drop today: 297 in all. The two drops are resets; the jump from 40
    // to 1000 is not a step, because its stamp is earlier.
    std::string log = row(noon - 2 * year, "eth0", 100, 10) + row(noon - 2 * year + 60, "eth0", 150, 30) +
                      row(noon - year, "eth0", 40, 5) +       // a reboot: 40 and 5 since
                      row(noon - year - 10, "eth0", 1000, 1000) +  // back in time: a new start, no step
                      row(noon - year + 60, "eth0", 1100, 1001) + row(noon - 60, "eth0", 1200, 1002) +
                      row(noon, "eth0", 7, 3);  // a reset today
    // The sums are built only on request; otherwise the vector stays empty, so callers must not
    // index it without having asked.
    for (bool sums : {false, true}) {
        StatsRequest request;
        request.lifetime_sums = sums;
        StatsTable t = stats_of(log, request);
        if (!sums) {
            EXPECT_TRUE(t.lifetime.empty());
            continue;
        }
        ASSERT_EQ(t.lifetime.size(), 1u);
        EXPECT_EQ(t.lifetime[0].rx_bytes, 50u + 40 + 100 + 100 + 7);
        EXPECT_EQ(t.lifetime[0].tx_bytes, 20u + 5 + 1 + 1 + 3);
        EXPECT_EQ(t.lifetime[0].resets, 2u);
    }
}

}  // namespace

namespace {

// December 2026 in UTC, ten days in: 600 received and 400 sent so far, 100 a day on average.
TEST(StatsCap, FiguresOfTheMonthAgainstTheCap) {
    // Midnights of the 1st, the 10th and the 11th. The last serves as now, which puts exactly ten
    // full days behind the month and 21 ahead.
    constexpr long long december = 1796083200, tenth = 1796860800, eleventh = 1796947200;
    const std::string log = row(december, "eth0", 0, 0) + row(december, "lo", 0, 0) + row(tenth, "eth0", 600, 400) +
                            row(tenth, "lo", 5000, 5000);
    struct Case {
        uint64_t cap;
        CapCounts counts;
        uint64_t used, left, left_per_day;
        bool reached, in_month;
        const char* reach_day;
        int status;
    };
    // At 100 a day a cap of 2000 has 1000 left, 1000 / 21 = 47 a day rounded down, and is reached
    // ten days on, on the 21st. The projection is 3100: a cap of 3100 is met only as the month
    // ends and is not over, while 3099 is met on the 31st. Received alone runs at 60 a day, so 400
    // more take 6.7 days, to the 17th.
    const Case cases[] = {
        {2000, CapCounts::both, 1000, 1000, 47, false, true, "2026-12-21", alert_status_projected_over},
        {3101, CapCounts::both, 1000, 2101, 100, false, false, "", alert_status_under},  // 3100 projected
        {3100, CapCounts::both, 1000, 2100, 100, false, false, "", alert_status_under},  // reached as it ends
        {3099, CapCounts::both, 1000, 2099, 99, false, true, "2026-12-31", alert_status_projected_over},
        {1000, CapCounts::both, 1000, 0, 0, true, false, "", alert_status_reached},
        {999, CapCounts::both, 1000, 0, 0, true, false, "", alert_status_reached},
        {1000, CapCounts::rx, 600, 400, 19, false, true, "2026-12-17", alert_status_projected_over},
        {1000, CapCounts::tx, 400, 600, 28, false, true, "2026-12-26", alert_status_projected_over},
    };
    for (const Case& c : cases) {
        StatsRequest request;
        request.cap_bytes = c.cap;
        request.cap_counts = c.counts;
        const MonthCap cap = month_cap(stats_of(log, request, eleventh));
        // Adds the cap and the counting mode to any failure message below, since the checks
        // themselves do not name their case.
        SCOPED_TRACE(std::to_string(c.cap) + " " + std::to_string(static_cast<int>(c.counts)));
        EXPECT_EQ(cap.used, c.used);
        EXPECT_EQ(cap.projected, c.used * 31 / 10);
        EXPECT_EQ(cap.average_per_day, c.used / 10);
        EXPECT_EQ(cap.days_left, 21);
        EXPECT_EQ(cap.left, c.left);
        EXPECT_EQ(cap.left_per_day, c.left_per_day);
        EXPECT_EQ(cap.reached, c.reached);
        EXPECT_EQ(cap.reach_in_month, c.in_month);
        // The day is meaningful only when the cap is reached within the month, so it is read only
        // then; a cap that is already reached has no such day.
        EXPECT_EQ(cap.reach_in_month ? iso_date(cap.reach_day) : "", c.reach_day);
        // The end is the first second after the month, midnight of January 1st.
        EXPECT_EQ(cap.month_end, december + 31 * 86400LL);
        EXPECT_DOUBLE_EQ(cap.percent, 100.0 * double(c.used) / double(c.cap));
        EXPECT_EQ(alert_status(cap), c.status);
    }
    // Loopback counts once named: all of it is then in the combined row.
    StatsRequest with_lo;
    with_lo.cap_bytes = 1;
    with_lo.interfaces = {"eth0", "lo"};
    // 600 + 400 of eth0 and 5000 + 5000 of lo.
    EXPECT_EQ(month_cap(stats_of(log, with_lo, eleventh)).used, 11000u);
    // The month's first second has no time behind it: no division by zero, the used bytes as they are.
    StatsRequest at_start;
    at_start.cap_bytes = 10;
    // The step of 7 ends exactly at the month's first second and so belongs to December, though
    // its baseline is from November.
    const MonthCap first = month_cap(stats_of(row(december - 60, "eth0", 0, 0) + row(december, "eth0", 7, 0), at_start, december));
    EXPECT_EQ(first.used, 7u);
    // The time gone by is taken as at least one second, so 7 bytes are projected over all 2678400
    // seconds of the month.
    EXPECT_EQ(first.projected, 7u * 31 * 86400);
    EXPECT_EQ(first.days_left, 31);
}

}  // namespace
