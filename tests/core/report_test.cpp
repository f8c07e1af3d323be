#include "core/report.h"

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core_test_support.h"
#include "support/process.h"
#include "support/row_rule_cases.h"
#include "support/temp_dir.h"

namespace {

const std::string header = "timestamp,interface,rx_bytes,tx_bytes\n";
const std::string column_header = "INTERFACE            RX TODAY     TX TODAY  SAMPLES";

std::string row(long long stamp, const std::string& name, unsigned long long rx, unsigned long long tx) {
    return std::to_string(stamp) + "," + name + "," + std::to_string(rx) + "," + std::to_string(tx) + "\n";
}

struct ReportTest : ::testing::Test {
    ScopedTimeZone zone{"UTC"};
    TempDir dir;
    std::string path = dir / "traffic.csv";
    time_t now = local_noon(2025, 3, 14);

    std::vector<std::string> report(const std::string& content) {
        write_file(path, content);
        RunResult r = today_report_at(path, now);
        EXPECT_EQ(r.rc, 0);
        EXPECT_TRUE(r.err_lines.empty());
        return r.out_lines;
    }
    std::string title() const { return "wiretally: usage today (2025-03-14), from " + path; }
};

TEST_F(ReportTest, HeaderOnlyLogHasNoSamples) {
    EXPECT_EQ(report(header), (std::vector<std::string>{title(), column_header, "  (no samples today yet)"}));
}

TEST_F(ReportTest, OneRowTodayShowsZeroBytesAndOneSample) {
    EXPECT_EQ(report(header + row(now, "eth0", 5, 7)),
              (std::vector<std::string>{title(), column_header,
                                        "eth0                   0.00 B       0.00 B        1"}));
}

TEST_F(ReportTest, TotalIsLastMinusFirstNotASum) {
    auto lines = report(header + row(now - 60, "eth0", 1000, 10) + row(now - 30, "eth0", 5000, 20) +
                        row(now, "eth0", 3000, 2058));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "eth0                  1.95 KB      2.00 KB        3");
}

TEST_F(ReportTest, CounterBelowTheBaselineGivesZero) {
    auto lines = report(header + row(now - 60, "eth0", 9000, 100) + row(now - 30, "eth0", 9999, 500) +
                        row(now, "eth0", 10, 600));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "eth0                   0.00 B     500.00 B        3");
}

TEST_F(ReportTest, OnlyTodaysRowsCountAndSlotsFollowFirstAppearance) {
    time_t midnight = now - 12 * 3600;
    auto lines = report(header + row(midnight - 1, "eth0", 1, 1) +  // yesterday, last second
                        row(midnight, "wlan0", 100, 100) + row(midnight + 10, "eth0", 1024, 0) +
                        row(now + 11 * 3600, "eth0", 2048, 0) +        // later today
                        row(midnight + 86400, "wlan0", 999999, 0));    // tomorrow
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], "wlan0                  0.00 B       0.00 B        1");
    EXPECT_EQ(lines[3], "eth0                  1.00 KB       0.00 B        2");
}

TEST_F(ReportTest, FirstLineIsTakenAsHeaderWhateverItHolds) {
    auto lines = report(row(now, "eth0", 1, 1) + row(now, "eth0", 2049, 1));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "eth0                   0.00 B       0.00 B        1");
}

TEST_F(ReportTest, UnconvertibleRowsAreSkipped) {
    std::string long_name(32, 'n');
    auto lines = report(header + row(now, long_name, 1, 1) +  // name beyond 31: the comma does not match
                        "garbage\n" + std::to_string(now) + ",eth0,12\n" + "\n" +
                        row(now, std::string(31, 'm'), 1, 1) +
                        "9223372036854775807,eth0,1,1\n");  // no local date for that time
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], std::string(31, 'm') + "       0.00 B       0.00 B        1");
}

// A recorder killed mid-write leaves its last line unended, and until the next recording cuts it off the
// report is that of the log without it: a torn row would parse as a sample the kernel never reported.
TEST_F(ReportTest, TornLastLineIsLeftOut) {
    const std::string log = header + row(now - 60, "eth0", 1000, 10) + row(now, "eth0", 5000, 20);
    const std::string next = row(now + 60, "eth0", 123456789, 987654);
    const std::vector<std::string> expected = report(log);
    ASSERT_EQ(expected.size(), 3u);
    for (const std::string& torn : {std::to_string(now + 60) + ",w056,10000000000000000056,10",  // a new interface
                                    next.substr(0, next.size() - 1),                           // all but the line end
                                    next.substr(0, next.size() - 3),                           // a counter cut short
                                    std::to_string(now + 60) + ",eth0,1," + std::string(511 - 18, '9')}) {  // a full piece
        EXPECT_EQ(report(log + torn), expected) << torn.size() << " bytes torn";
    }
    EXPECT_NE(report(log + next), expected);  // the same row whole counts
}

// A long line's later pieces and counters that scanf wraps or holds at the top were read as samples (a
// junk line's tail as 5,001,000 bytes, "-5" as 16 EiB); only whole short lines with plain counters count.
TEST_F(ReportTest, OnlyWholeLinesOfAtMost511BytesWithPlainCountersAreRows) {
    const std::string log = header + row(now - 60, "eth0", 1000, 10) + row(now, "eth0", 5000, 20);
    const std::vector<std::string> without = report(log);
    for (const RowRuleCase& c : row_rule_cases(now + 30)) {
        std::vector<std::string> with = report(log + c.line);
        if (c.is_row) EXPECT_NE(with, without) << c.what;
        else EXPECT_EQ(with, without) << c.what;
    }
    // The header is the whole first line: a row in its tail is none either.
    const std::string long_header = std::string(511, 'h') + row(now - 120, "eth0", 0, 0);
    EXPECT_EQ(report(long_header + log.substr(header.size())), without);
}

TEST_F(ReportTest, SixtyFifthInterfaceIsDropped) {
    std::string content = header;
    for (int i = 0; i < 65; ++i) content += row(now, "if" + std::to_string(i), 1, 1);
    content += row(now, "if0", 1025, 1);
    auto lines = report(content);
    ASSERT_EQ(lines.size(), 2u + 64u);
    EXPECT_EQ(lines[2], "if0                   1.00 KB       0.00 B        2");
    EXPECT_EQ(lines.back().substr(0, 5), "if63 ");
}

TEST_F(ReportTest, LongNamesPushTheColumnsRight) {
    auto lines = report(header + row(now, "a-very-long-name-x", 1, 1));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "a-very-long-name-x       0.00 B       0.00 B        1");
}

// A ':' of the log is the interface's comma; the terminal gets C0 and DEL bytes as \xHH and every other byte
// as it is (a backslash, bytes beyond ASCII), the window all of them raw, as it shows controls its own way.
TEST_F(ReportTest, NamesAreShownAsTheInterfaceHasThem) {
    struct Case {
        const char* in_log;
        const char* on_terminal;
        const char* in_window;
    };
    const Case cases[] = {
        {"a0:0", "a0,0", "a0,0"},
        {"lo:7:8", "lo,7,8", "lo,7,8"},
        {"e\x1b[31mX", "e\\x1B[31mX", "e\x1b[31mX"},
        {"t\tab\x7f", "t\\x09ab\\x7F", "t\tab\x7f"},
        {"b\\c\\x41", "b\\c\\x41", "b\\c\\x41"},
        {"caf\xc3\xa9\x80\x9b", "caf\xc3\xa9\x80\x9b", "caf\xc3\xa9\x80\x9b"},
    };
    for (const Case& c : cases) {
        write_file(path, header + row(now, c.in_log, 1, 2));
        for (auto [controls, shown] : {std::pair{NameControls::escaped, c.on_terminal}, std::pair{NameControls::raw, c.in_window}}) {
            RunResult r = today_report_at(path, now, shared_lock_wait_ms, controls);
            ASSERT_EQ(r.out_lines.size(), 3u) << c.in_log;
            char line[128];
            std::snprintf(line, sizeof line, "%-16s %12s %12s %8d", shown, "0.00 B", "0.00 B", 1);
            EXPECT_EQ(r.out_lines[2], line) << c.in_log;
        }
    }
}

TEST_F(ReportTest, MissingLogIsAnInformativeSuccess) {
    RunResult r = today_report_at(dir / "absent.csv", now);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out_lines, (std::vector<std::string>{"wiretally: no log yet at " + dir / "absent.csv" +
                                                     " \xe2\x80\x94 run `wiretally --once` first."}));
}

// A log that opens but cannot be read is no empty log: the report fails with the path and the reason
// instead of an empty table with status 0. A log that cannot be opened at all stays "no log yet" above.
TEST_F(ReportTest, ALogThatCannotBeReadIsAFailure) {
    RunResult r = today_report_at(dir.path, now);
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(r.out_lines.empty());
    EXPECT_EQ(r.err_lines, (std::vector<std::string>{"wiretally: cannot read " + dir.path + ": Is a directory"}));
}

// FIFOs and character devices are read as streams: a decompressed old log through a pipe, or /dev/null.
TEST_F(ReportTest, StreamsAreReadToTheirEnd) {
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string log = header + row(now - 60, "eth0", 1000, 10) + row(now, "eth0", 4072, 1034);
    std::thread writer([&] {
        int fd = open(fifo.c_str(), O_WRONLY);
        if (fd < 0) return;
        for (char c : log) (void)!write(fd, &c, 1);  // in pieces, as a pipe delivers them
        close(fd);
    });
    RunResult piped = today_report_at(fifo, now);
    writer.join();
    EXPECT_EQ(piped.rc, 0);
    EXPECT_EQ(piped.out_lines, (std::vector<std::string>{"wiretally: usage today (2025-03-14), from " + fifo,
                                                         column_header,
                                                         "eth0                  3.00 KB      1.00 KB        2"}));
    RunResult null = today_report_at("/dev/null", now);
    EXPECT_EQ(null.rc, 0);
    EXPECT_EQ(null.out_lines.back(), "  (no samples today yet)");
}

TEST(TodayReport, UsesTheLocalDate) {
    ScopedTimeZone zone("Asia/Tokyo");
    TempDir dir;
    time_t now = time(nullptr);
    write_file(dir / "t.csv", header + row(now, "eth0", 1, 1));
    RunResult r = today_report(dir / "t.csv");
    char today[16];
    struct tm local {};
    localtime_r(&now, &local);
    strftime(today, sizeof today, "%Y-%m-%d", &local);
    ASSERT_EQ(r.out_lines.size(), 3u);
    EXPECT_EQ(r.out_lines[0], std::string("wiretally: usage today (") + today + "), from " + dir / "t.csv");
}

TEST(HumanBytes, StepsOf1024WithTwoDecimals) {
    struct Case {
        uint64_t count;
        const char* text;
    } cases[] = {
        {0, "0.00 B"},
        {1023, "1023.00 B"},
        {1024, "1.00 KB"},
        {1536, "1.50 KB"},
        {1048575, "1024.00 KB"},
        {1048576, "1.00 MB"},
        {1610612736, "1.50 GB"},
        {uint64_t(1) << 40, "1.00 TB"},
        {uint64_t(1) << 50, "1024.00 TB"},
        {uint64_t(1) << 60, "1048576.00 TB"},
        {UINT64_MAX, "16777216.00 TB"},
    };
    for (const Case& c : cases) EXPECT_EQ(human_bytes(c.count), c.text) << c.count;
}

}  // namespace
