// For a day whose samples are in order and never go down, the steps between that day's own samples add
// up to what `wiretally --today` reports; the step from the day before's last sample is the only
// difference. Checked in-process in several zones, then with both built programs.
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/core_test_support.h"
#include "core/report.h"
#include "stats/stats_engine.h"
#include "stats_tools.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using Rng = std::mt19937_64;

// Both ends can be drawn. All randomness comes from the generator passed in, so a fixed seed
// repeats the same draws with the same standard library.
long long pick(Rng& rng, long long low, long long high) {
    return std::uniform_int_distribution<long long>(low, high)(rng);
}

// One reading of an interface: its counters as they stand, not the growth since the reading
// before.
struct Sample {
    long long stamp;
    unsigned long long rx, tx;
};

// Samples of each interface in order, growing, from days before today to now; what each first did today
// and where the one before it stood.
struct Day {
    std::string log = "timestamp,interface,rx_bytes,tx_bytes\n";
    std::vector<std::string> names;
    // Indexed like names. An entry stays 0 when the interface has no sample before today, since
    // there is then no step to take off.
    std::vector<unsigned long long> step_into_today_rx, step_into_today_tx;
};

// Walks from up to three days before today to now in random strides and, at each moment, writes
// one line for every interface, with its counters raised by random amounts. The names thus first
// appear in the log in the order of names, which the tests rely on when they compare by index.
Day make_day(Rng& rng, long long today_start, long long now) {
    Day day;
    int count = static_cast<int>(pick(rng, 1, 4));
    for (int i = 0; i < count; ++i) day.names.push_back("if" + std::to_string(i));
    std::vector<Sample> last(static_cast<size_t>(count), Sample{0, 0, 0});
    std::vector<bool> seen(static_cast<size_t>(count), false), seen_today(static_cast<size_t>(count), false);
    day.step_into_today_rx.assign(static_cast<size_t>(count), 0);
    day.step_into_today_tx.assign(static_cast<size_t>(count), 0);
    // A draw of 0 starts the log exactly at today's start, with no earlier sample. A stride can be
    // 90 minutes long, so when now is soon after midnight the log may hold no sample of today at
    // all.
    for (long long t = today_start - pick(rng, 0, 3 * 86400); t <= now; t += pick(rng, 1, 5400)) {
        for (int i = 0; i < count; ++i) {
            Sample& s = last[static_cast<size_t>(i)];
            // The growth may be 0 but is never negative, so no counter goes down and no reset is
            // due.
            Sample next{t, s.rx + static_cast<unsigned long long>(pick(rng, 0, 1 << 30)),
                        s.tx + static_cast<unsigned long long>(pick(rng, 0, 1 << 20))};
            if (t >= today_start && !seen_today[static_cast<size_t>(i)]) {
                // Set even when nothing came before, so that a later sample of today is not taken
                // for the first.
                seen_today[static_cast<size_t>(i)] = true;
                if (seen[static_cast<size_t>(i)]) {
                    day.step_into_today_rx[static_cast<size_t>(i)] = next.rx - s.rx;
                    day.step_into_today_tx[static_cast<size_t>(i)] = next.tx - s.tx;
                }
            }
            seen[static_cast<size_t>(i)] = true;
            // Has to follow the subtraction above, which needs the previous reading.
            s = next;
            day.log += std::to_string(t) + "," + day.names[static_cast<size_t>(i)] + "," + std::to_string(s.rx) +
                       "," + std::to_string(s.tx) + "\n";
        }
    }
    return day;
}

// The RX and TX columns of the report's line for an interface.
bool report_columns(const std::vector<std::string>& lines, const std::string& name, std::string& rx, std::string& tx) {
    for (const std::string& line : lines) {
        std::istringstream in(line);
        std::string first, rx_value, rx_unit, tx_value, tx_unit;
        // Takes five words, as in "eth0 1.50 KiB 3 B", which gives "1.50 KiB" and "3 B". Shorter
        // lines fail the reading and are passed over, as are lines that start with another word.
        if (in >> first >> rx_value >> rx_unit >> tx_value >> tx_unit && first == name) {
            rx = rx_value + " " + rx_unit;
            tx = tx_value + " " + tx_unit;
            return true;
        }
    }
    return false;
}

TEST(TodayProperty, OwnStepsOfAnOrderedDayEqualTheDailyReport) {
    const char* const zones[] = {"UTC", "Europe/Berlin", "America/Sao_Paulo", "Asia/Kathmandu", "Pacific/Apia"};
    const long long nows[] = {1711846800 + 3600 * 20, 1729990800 + 3600 * 10, 1541300400 + 3600 * 5, 1700000000,
                              1325448000};
    TempDir dir;
    // One generator runs through all the loops, so adding a zone or a moment changes the logs of
    // the cases after it.
    Rng rng(10);
    int checked = 0;
    for (const char* zone : zones) {
        // Must be in force before build_stats, since where today starts depends on the zone.
        ScopedTimeZone tz(zone);
        for (long long now : nows) {
            for (int k = 0; k < 10; ++k) {
                StatsRequest request;
                request.log_path = dir / "t.csv";
                request.count = 2;
                StatsTable table;
                write_file(request.log_path, "");
                ASSERT_TRUE(build_stats(request, now, table));  // only for today's first second
                Day day = make_day(rng, table.today.start, now);
                write_file(request.log_path, day.log);
                ASSERT_TRUE(build_stats(request, now, table));
                RunResult report = today_report_at(request.log_path, static_cast<time_t>(now));
                // The loop below uses one index for both lists, so a different order has to stop
                // the test here.
                ASSERT_EQ(table.interfaces, day.names);
                for (size_t i = 0; i < day.names.size(); ++i) {
                    // With 1000 as the last reading before today, then 1300 and 1700, the table
                    // counts 700 for today. The step into today is 300, which leaves 400, the
                    // figure the report must give.
                    uint64_t own_rx = table.today.interfaces[i].rx_bytes - day.step_into_today_rx[i];
                    uint64_t own_tx = table.today.interfaces[i].tx_bytes - day.step_into_today_tx[i];
                    EXPECT_EQ(own_rx, table.report_rx[i]) << zone << " " << now;
                    EXPECT_EQ(own_tx, table.report_tx[i]) << zone << " " << now;
                    EXPECT_EQ(table.today.interfaces[i].resets, 0u);
                    std::string rx, tx;
                    bool listed = report_columns(report.out_lines, day.names[i], rx, tx);
                    // The report lists an interface exactly when it has a sample today; an
                    // unlisted one has no columns to compare.
                    ASSERT_EQ(listed, table.today.interfaces[i].samples > 0) << zone << " " << now;
                    if (!listed) continue;
                    // The printed columns are rounded to units, so the expected figure goes
                    // through human_bytes too. The exact comparison is the one with report_rx
                    // above.
                    EXPECT_EQ(rx, human_bytes(own_rx));
                    EXPECT_EQ(tx, human_bytes(own_tx));
                    ++checked;
                }
            }
        }
    }
    // Keeps the test from passing with hardly any line of the report compared.
    EXPECT_GT(checked, 100);
}

// Both built programs on one log, now: wiretally's columns are the stats program's own-step figures.
TEST(TodayProperty, BothProgramsAgreeOnTodaysLog) {
    TempDir home;
    std::string python = find_tool("python3");
    REQUIRE_TOOL(python, "python3");
    Rng rng(11);
    // The programs read the real clock, so the date can change during an attempt; each new one
    // takes a new now and a new log.
    for (int attempt = 0; attempt < 3; ++attempt) {
        long long now = time(nullptr);
        Day day = make_day(rng, now - now % 86400, now);  // the programs run in UTC
        std::string log = home / "t.csv";
        write_file(log, day.log);
        ProcessResult report = run_wiretally({"--today", "--file", log}, base_env(home.path));
        ProcessSpec spec;
        spec.argv = {WIRETALLY_STATS_BIN, "--file", log, "--days", "1", "--format", "json"};
        spec.env = base_env(home.path);
        ProcessResult json = run_process(spec);
        ASSERT_EQ(report.status, 0);
        ASSERT_EQ(json.status, 0) << json.err;
        write_file(home / "today.json", json.out);
        // Turns the JSON into plain words for the stream below: the date, then for each interface
        // its name, the two table figures and the two reported ones. The two lists are paired by
        // name, not by position.
        ProcessSpec py;
        py.argv = {python, "-c",
                   "import json, sys\n"
                   "d = json.load(open(sys.argv[1]))\n"
                   "print(d['today']['first_day'])\n"
                   "reported = {r['name']: r for r in d['today_as_reported']}\n"
                   "for t in d['today']['interfaces']:\n"
                   "    r = reported[t['name']]\n"
                   "    print(t['name'], t['rx_bytes'], t['tx_bytes'], r['rx_bytes'], r['tx_bytes'])\n",
                   home / "today.json"};
        py.env = base_env(home.path);
        ProcessResult fields = run_process(py);
        ASSERT_EQ(fields.status, 0) << fields.err;
        std::istringstream in(fields.out);
        std::string date;
        in >> date;
        if (report.out.find("usage today (" + date + ")") == std::string::npos) continue;  // midnight passed
        std::vector<std::string> lines = split_lines(report.out);
        for (size_t i = 0; i < day.names.size(); ++i) {
            std::string name, rx_text, tx_text;
            unsigned long long rx = 0, tx = 0, reported_rx = 0, reported_tx = 0;
            // Reads in the order the script prints; the assertion stops at missing or malformed
            // output instead of comparing zeros.
            ASSERT_TRUE(in >> name >> rx >> tx >> reported_rx >> reported_tx);
            ASSERT_EQ(name, day.names[i]);
            EXPECT_EQ(rx - day.step_into_today_rx[i], reported_rx);
            EXPECT_EQ(tx - day.step_into_today_tx[i], reported_tx);
            if (!report_columns(lines, name, rx_text, tx_text)) {
                EXPECT_EQ(reported_rx + reported_tx, 0u) << report.out;  // no sample today yet
                continue;
            }
            EXPECT_EQ(rx_text, human_bytes(reported_rx));
            EXPECT_EQ(tx_text, human_bytes(reported_tx));
        }
        // One attempt compared to its end is enough; the failure below is reached only when all
        // three were given up.
        return;
    }
    FAIL() << "the date changed during every attempt";
}

}  // namespace
