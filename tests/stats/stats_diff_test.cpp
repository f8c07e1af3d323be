// The one-pass engine against the plain line-by-line reference, over generated and mutated logs in zones
// with daylight saving, odd offsets, a skipped day and days that fold back over midnight: every figure of
// every row, today, the month and today's report must be the same.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/core_test_support.h"
#include "table_compare.h"
#include "random_requests.h"
#include "stats_compare.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

const char* const zones[] = {"UTC",
                             "Europe/Berlin",
                             "America/New_York",
                             "America/Sao_Paulo",
                             "Pacific/Apia",
                             "Australia/Lord_Howe",
                             "Asia/Kathmandu",
                             "America/Sitka",
                             "Pacific/Kiritimati",
                             "CET-1CEST,M3.5.0,M10.5.0/3",
                             "XXX3YYY,J60/0,J60/0:30",     // half an hour of standard time folds over midnight
                             "AAA0BBB,J100/2,J200/0:30"};  // the day folds back over midnight

// Moments worth standing on: daylight-saving changes, a skipped day, a day that came twice, plain days.
const long long anchors[] = {
    1711846800,   // 2024-03-31: Berlin springs forward (a 23-hour day)
    1729990800,   // 2024-10-27: Berlin falls back (a 25-hour day)
    1541300400,   // 2018-11-04: Sao Paulo's clocks jumped over midnight
    1519005600,   // 2018-02-18: Sao Paulo fell back from midnight to the day before
    1325239200,   // 2011-12-30: Apia skipped this whole day
    1325448000,   // 2012-01-01: two days after the skip
    1710054000,   // 2024-03-10: New York springs forward
    1712415600,   // 2024-04-06: Lord Howe's half-hour change
    -3225223727,  // 1867-10-19: Sitka moved back a whole day
    795225600,    // 1995-03-15: Kiritimati two months after skipping 1994-12-31
    5184000,      // 1970-03-01: day 60 of the folding zones
    8640000,      // 1970-04-10: day 100 of the other
    17280000,     // 1970-07-19: day 200 of the other
    1700000000,
    1798000000,
};


// Counters that grow like traffic, with resets (a reboot), a 32-bit wrap, and huge values.
struct Counter {
    unsigned long long rx = 0, tx = 0;
};

void advance(Rng& rng, Counter& c) {
    switch (pick(rng, 0, 39)) {
        case 0: c = Counter{static_cast<unsigned long long>(pick(rng, 0, 5000)), static_cast<unsigned long long>(pick(rng, 0, 5000))}; break;
        case 1: c.rx = (c.rx + static_cast<unsigned long long>(pick(rng, 0, 1 << 30))) % (1ULL << 32); break;
        case 2:  // near the top: rare, since one such value held by a sum hides the others
            if (chance(rng, 5)) c.tx = 18446744073709551615ULL - static_cast<unsigned long long>(pick(rng, 0, 3));
            break;
        case 3: break;  // idle
        default:
            c.rx += static_cast<unsigned long long>(pick(rng, 0, 1 << 24));
            c.tx += static_cast<unsigned long long>(pick(rng, 0, 1 << 20));
    }
}

std::string stamp_text(Rng& rng, long long stamp) {
    switch (pick(rng, 0, 60)) {
        case 0: return "+" + std::to_string(stamp);
        case 1: return " " + std::to_string(stamp);
        case 2: return "000" + std::to_string(stamp);
        case 3: return "9223372036854775808";  // saturates
        case 4: return std::to_string(stamp) + "7";
        default: return std::to_string(stamp);
    }
}

std::string number_text(Rng& rng, unsigned long long value) {
    switch (pick(rng, 0, 80)) {
        case 0: return "18446744073709551616";  // one past: scanf saturates
        case 1: return "-" + std::to_string(value % 1000);
        case 2: return "x";
        case 3: return " " + std::to_string(value);
        default: return std::to_string(value);
    }
}

// Local midnights near t and the seconds beside them.
void add_edge_stamps(long long t, std::vector<long long>& stamps) {
    for (int d = -3; d <= 1; ++d) {
        time_t day = static_cast<time_t>(t + d * 86400);
        struct tm local {};
        if (!localtime_r(&day, &local)) continue;
        local.tm_hour = 0;
        local.tm_min = 0;
        local.tm_sec = 0;
        local.tm_isdst = -1;
        long long midnight = static_cast<long long>(mktime(&local));
        for (long long delta : {-3601, -1, 0, 1, 599, 600, 601, 3600}) stamps.push_back(midnight + delta);
    }
}

std::string mutate(Rng& rng, std::string text) {
    static const char specials[] = {'\0', '\n', ',', ' ', '-', '+', '0', '9', '\xff', 'x'};
    int edits = static_cast<int>(pick(rng, 1, 10));
    for (int i = 0; i < edits && !text.empty(); ++i) {
        size_t at = static_cast<size_t>(pick(rng, 0, static_cast<long long>(text.size()) - 1));
        char c = chance(rng, 70) ? specials[pick(rng, 0, sizeof specials - 1)] : static_cast<char>(pick(rng, 0, 255));
        switch (pick(rng, 0, 2)) {
            case 0: text[at] = c; break;
            case 1: text.insert(text.begin() + static_cast<long>(at), c); break;
            default: text.erase(at, 1); break;
        }
    }
    return text;
}

// A log around now: several interfaces sampled at uneven steps back to span seconds ago, with gaps,
// duplicates, rows out of order and a clock that jumps back.
std::string generated_log(Rng& rng, long long now, long long span) {
    static const std::string names[] = {"eth0", "lo", "wlan0", "docker0", "a,b", "tun0", std::string(32, 'n')};
    int interfaces = static_cast<int>(pick(rng, 1, 4));
    std::vector<Counter> counters(static_cast<size_t>(interfaces));
    std::vector<long long> stamps;
    long long t = now - span;
    int rows = static_cast<int>(pick(rng, 0, 400));
    for (int i = 0; i < rows; ++i) {
        stamps.push_back(t);
        switch (pick(rng, 0, 19)) {
            case 0: t += pick(rng, 0, 20 * 86400 / std::max(rows, 1) + 1); break;  // a gap
            case 1: break;                                                         // a duplicate timestamp
            case 2: t -= pick(rng, 1, 7200); break;                                // the clock jumps back
            default: t += std::max(1LL, span / std::max(rows, 1) + pick(rng, -60, 60));
        }
    }
    add_edge_stamps(now, stamps);
    if (chance(rng, 40)) std::sort(stamps.begin(), stamps.end());

    std::string log = chance(rng, 90) ? "timestamp,interface,rx_bytes,tx_bytes\n" : "";
    for (long long stamp : stamps) {
        for (int k = 0; k < interfaces; ++k) {
            if (chance(rng, 5)) continue;  // a missed sample
            Counter& c = counters[static_cast<size_t>(k)];
            const Counter before = c;
            advance(rng, c);
            std::string name = names[chance(rng, 97) ? k : pick(rng, 0, 6)];
            std::string row = stamp_text(rng, stamp) + "," + name + "," + number_text(rng, c.rx) + "," +
                              number_text(rng, c.tx) + "\n";
            if (chance(rng, 3)) row += row;  // the same row twice
            if (chance(rng, 1)) row = std::string(static_cast<size_t>(pick(rng, 500, 600)), 'q') + row;
            // Recorders that waited for the lock: the counters before this sample, stamped after it.
            for (int late = chance(rng, 6) ? static_cast<int>(pick(rng, 1, 3)) : 0; late > 0; --late) {
                row += std::to_string(stamp + pick(rng, 0, 70)) + "," + name + "," + std::to_string(before.rx) + "," +
                       std::to_string(chance(rng, 80) ? before.tx : c.tx) + "\n";
            }
            log += row;
        }
    }
    if (chance(rng, 25)) log = mutate(rng, log);
    return log;
}

TEST(StatsDifferential, GeneratedAndMutatedLogsAcrossZones) {
    TempDir dir;
    std::string path = dir / "t.csv";
    Rng rng(20261222);
    int compared = 0, with_steps = 0;
    for (const char* zone : zones) {
        ScopedTimeZone tz(zone);
        for (long long anchor : anchors) {
            for (int k = 0; k < 8; ++k) {
                long long now = anchor + pick(rng, -86400, 86400);
                long long span = pick(rng, 3600, 80 * 86400);
                write_file(path, generated_log(rng, now, span));
                StatsRequest request = random_request(rng, path, now);
                ASSERT_EQ(reference::engine_difference(request, now), "")
                    << zone << " now=" << now << " case " << k;
                StatsTable table;
                build_stats(request, now, table);
                for (const InterfaceTotals& t : table.total.interfaces) with_steps += t.rx_bytes > 0 ? 1 : 0;
                ++compared;
            }
        }
    }
    EXPECT_EQ(compared, 12 * 15 * 8);
    EXPECT_GT(with_steps, compared / 2);  // the cases reach the step arithmetic, not only empty tables
}

// Random bytes and lines cut at odd places, with or without a header: the same figures.
TEST(StatsDifferential, RandomBytesAndCutLines) {
    TempDir dir;
    std::string path = dir / "t.csv";
    Rng rng(7);
    ScopedTimeZone tz("Europe/Berlin");
    long long now = 1729990800;
    for (int k = 0; k < 300; ++k) {
        std::string log = generated_log(rng, now, 5 * 86400);
        if (k % 3 == 0) {
            log.assign(static_cast<size_t>(pick(rng, 0, 2000)), '\0');
            for (char& c : log) c = chance(rng, 20) ? '\n' : static_cast<char>(pick(rng, 0, 255));
        } else if (!log.empty()) {
            log.resize(static_cast<size_t>(pick(rng, 0, static_cast<long long>(log.size()))));
        }
        write_file(path, log);
        StatsRequest request = random_request(rng, path, now);
        ASSERT_EQ(reference::engine_difference(request, now), "") << "case " << k;
    }
}

// A log of several read blocks: rows cut by the block edges, and rows far before the periods whose
// counters wait as digits.
TEST(StatsDifferential, LogLongerThanManyReads) {
    TempDir dir;
    std::string path = dir / "t.csv";
    Rng rng(12);
    ScopedTimeZone tz("America/New_York");
    long long now = 1710054000;
    std::string log;
    while (log.size() < 3 * 1024 * 1024) log += generated_log(rng, now - pick(rng, 0, 90) * 86400, 30 * 86400);
    write_file(path, log);
    for (int k = 0; k < 12; ++k) {
        StatsRequest request = random_request(rng, path, now);
        ASSERT_EQ(reference::engine_difference(request, now), "") << "case " << k;
    }
}

// Logs with long lines, NUL bytes, no header, no last line end.
TEST(StatsDifferential, CutAndOddLogs) {
    TempDir dir;
    std::string path = dir / "t.csv";
    Rng rng(77);
    ScopedTimeZone tz("Europe/Berlin");
    long long now = 1729990800;
    for (int k = 0; k < 60; ++k) {
        std::string log = generated_log(rng, now, 3 * 86400);
        if (k % 4 == 0) log = std::string(static_cast<size_t>(pick(rng, 500, 1100)), 'h') + "\n" + log;
        if (k % 5 == 0) log.insert(static_cast<size_t>(pick(rng, 0, static_cast<long long>(log.size()))), 1, '\0');
        if (k % 3 == 0 && !log.empty()) log.resize(static_cast<size_t>(pick(rng, 0, static_cast<long long>(log.size()))));
        write_file(path, log);
        StatsRequest request = random_request(rng, path, now);
        ASSERT_EQ(reference::engine_difference(request, now), "") << "case " << k;
    }
}

// Days that run backwards, one sample each, over a long table: every sample is a new baseline and lands
// in a row before all the rows seen so far.
TEST(StatsDifferential, LogRunningBackwardsOverManyRows) {
    TempDir dir;
    std::string path = dir / "t.csv";
    ScopedTimeZone tz("Europe/Berlin");
    long long now = 1729990800;
    std::string log = "timestamp,interface,rx_bytes,tx_bytes\n";
    for (int day = 0; day < 3000; ++day) {
        for (long long second : {40000LL, 40060LL})
            log += std::to_string(now - day * 86400LL + second - 86400) + ",eth0," + std::to_string(day * 7 + second) +
                   "," + std::to_string(second) + "\n";
    }
    write_file(path, log);
    StatsRequest request;
    request.log_path = path;
    request.count = 3100;
    ASSERT_EQ(reference::engine_difference(request, now), "");
    StatsTable table;
    ASSERT_TRUE(build_stats(request, now, table));
    EXPECT_EQ(table.total.interfaces.at(0).rx_bytes, 3000u * 60u);  // the step inside each day, nothing between
}

// Tiny logs: empty, a header alone, one row without its line end.
TEST(StatsDifferential, TinyLogs) {
    TempDir dir;
    std::string path = dir / "t.csv";
    ScopedTimeZone tz("UTC");
    long long now = 1700000000;
    for (const std::string& log : {std::string(), std::string("timestamp,interface,rx_bytes,tx_bytes\n"),
                                   std::string("\n"), std::to_string(now) + ",eth0,1,2"}) {
        write_file(path, log);
        StatsRequest request;
        request.log_path = path;
        ASSERT_EQ(reference::engine_difference(request, now), "") << "log of " << log.size();
    }
}

TEST(StatsDifferential, MissingLogIsNoTable) {
    TempDir dir;
    StatsRequest request;
    request.log_path = dir / "absent.csv";
    StatsTable table;
    EXPECT_FALSE(build_stats(request, 1700000000, table));
    EXPECT_FALSE(build_stats(request, 1700000000, table, IndexUse::never));
    EXPECT_EQ(reference::engine_difference(request, 1700000000), "");
}

}  // namespace
