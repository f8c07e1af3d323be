// The built wiretally-stats writing its chart and its exporter file, read back by the programs that
// consume them: a node exporter's textfile collector over HTTP, xmllint, rsvg-convert; and the file errors.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

#include "e2e_logs.h"
#include "node_exporter.h"
#include "stats/prometheus.h"
#include "stats_tools.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

constexpr uint64_t MB = 1024 * 1024;
constexpr int below_legend = 80;

// Compares the year as well as the month, so the same month of two different years does not match.
// Both stamps are broken down in UTC, whatever time zone the test runs in.
bool same_utc_month(long long a, long long b) {
    const time_t ta = time_t(a), tb = time_t(b);
    tm ma{}, mb{};
    gmtime_r(&ta, &ma);
    gmtime_r(&tb, &mb);
    return ma.tm_year == mb.tm_year && ma.tm_mon == mb.tm_mon;
}

// The value of the sample line that starts with series (name and labels) in an exposition, or "".
std::string sample_value(const std::string& exposition, const std::string& series) {
    for (const std::string& line : split_lines(exposition)) {
        // The space asked for right after the series makes the match whole: a bare metric name
        // does not match its own labelled lines, where a brace follows. The size test comes first
        // so that the index stays inside the line.
        if (line.size() > series.size() && line.compare(0, series.size(), series) == 0 && line[series.size()] == ' ') {
            return line.substr(series.size() + 1);
        }
    }
    // A missing series and a series without a value look the same to the caller, so check for ""
    // before turning the result into a number.
    return "";
}

}  // namespace

// The path under test is log, wiretally-stats, .prom file, node exporter, HTTP. The figures
// checked are those the node exporter serves after parsing the file, not the file's own text.
TEST(StatsExporterFile, TheNodeExporterServesTheFiguresOfTheLog) {
    const std::string exporter_bin = find_tool("prometheus-node-exporter");
    REQUIRE_TOOL(exporter_bin, "prometheus-node-exporter");
    TempDir dir;
    mkdir((dir / "textfile").c_str(), 0755);
    // A quote and a backslash, which a label value must escape, and a byte that is not valid UTF-8
    // on its own.
    const std::string odd = "we\"ird\x80\\";

    std::string metrics;
    long long today = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {  // again should the day change under the test
        today = today_start_with_room(3);
        const long long yesterday = today - day_seconds;
        std::string log = "timestamp,interface,rx_bytes,tx_bytes\n";
        // The baselines. 40 days is longer than any month, so they lie before this month whatever
        // the date, and the zeros make yesterday's counters count in full: 1000 received, 500
        // sent.
        log += row(today - 40 * day_seconds, "eth0", 0, 0);
        log += row(today - 40 * day_seconds, odd, 0, 0);
        log += row(today - 40 * day_seconds, "veth9", 5, 5);  // gone before this month: no series
        log += row(yesterday + 3600, "eth0", 1000, 500);
        log += row(yesterday + 3600, odd, 10, 10);
        log += "not,a,row\n";
        // Worked through for eth0 today: received 3000 - 1000 = 2000, then 100 after the reset,
        // then 400 - 100 = 300, together 2400; sent 300 + 50 + 10 = 360.
        log += row(today, "eth0", 3000, 800);  // the step over midnight counts for today
        log += row(today, odd, 20, 10);
        // The first sample of lo has nothing before it and adds no traffic; the next one gives 7 -
        // 5 = 2 received and 9 - 5 = 4 sent.
        log += row(today, "lo", 5, 5);
        log += row(today + 1, "eth0", 100, 50);  // a reset: the new value is the traffic since
        log += row(today + 1, "lo", 7, 9);
        log += row(today + 2, "eth0", 400, 60);
        write_file(dir / "traffic.csv", log);
        const ProcessResult run = run_stats({"--file", dir / "traffic.csv", "--format", "prometheus", "--cap", "1G",
                                             "--output", dir / "textfile/wiretally.prom"},
                                            dir.path);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "") << "the figures go to the file";
        // The log was laid out around one midnight. If the day is still the same after the run,
        // the figures belong to that day; otherwise log and output are written again for the new
        // one.
        if (today_start() == today) break;
    }

    LoopbackServer exporter;
    ASSERT_TRUE(start_node_exporter(exporter, exporter_bin, dir / "textfile")) << exporter.output();
    metrics = http_get(exporter.port, "/metrics");
    exporter.stop();
    ASSERT_FALSE(metrics.empty());
    // The textfile collector's own error flag, looked at first: a file it could not parse shows up
    // here rather than as a list of missing series.
    EXPECT_EQ(sample_value(metrics, "node_textfile_scrape_error"), "0") << metrics;

    const std::string odd_label = prometheus_label_value(odd);
    // On the first of a month yesterday belongs to the month before, so the month's figures shrink
    // to today's: 2400 instead of 1000 + 2400 = 3400 received on eth0. The running totals further
    // down do not depend on it.
    const bool month_has_yesterday = same_utc_month(today - day_seconds, today);
    struct Expected {
        std::string series;
        double value;
    };
    const Expected expected[] = {
        {"wiretally_today_receive_bytes{device=\"eth0\"}", 2400},
        {"wiretally_today_transmit_bytes{device=\"eth0\"}", 360},
        {"wiretally_today_samples{device=\"eth0\"}", 3},
        {"wiretally_today_resets{device=\"eth0\"}", 1},
        {"wiretally_today_receive_bytes{device=\"lo\"}", 2},
        {"wiretally_today_transmit_bytes{device=\"lo\"}", 4},
        {"wiretally_today_receive_bytes{device=\"" + odd_label + "\"}", 10},
        {"wiretally_today_transmit_bytes{device=\"" + odd_label + "\"}", 0},
        {"wiretally_month_receive_bytes{device=\"eth0\"}", month_has_yesterday ? 3400.0 : 2400.0},
        {"wiretally_month_transmit_bytes{device=\"eth0\"}", month_has_yesterday ? 860.0 : 360.0},
        {"wiretally_month_samples{device=\"eth0\"}", month_has_yesterday ? 4.0 : 3.0},
        {"wiretally_month_resets{device=\"eth0\"}", 1},
        {"wiretally_month_receive_bytes{device=\"" + odd_label + "\"}", month_has_yesterday ? 20.0 : 10.0},
        {"wiretally_today_start_timestamp_seconds", double(today)},
        {"wiretally_month_start_day", 1},
        {"wiretally_receive_bytes_total{device=\"eth0\"}", 3400},  // 1000 + 2000 + the reset's 100 + 300
        {"wiretally_transmit_bytes_total{device=\"eth0\"}", 860},
        {"wiretally_receive_bytes_total{device=\"lo\"}", 2},
        {"wiretally_receive_bytes_total{device=\"" + odd_label + "\"}", 20},
        {"wiretally_transmit_bytes_total{device=\"" + odd_label + "\"}", 10},
        {"wiretally_cap_bytes", 1073741824},
    };
    for (const Expected& e : expected) {
        const std::string value = sample_value(metrics, e.series);
        // Must come before the conversion: strtod turns "" into 0, and a missing series would then
        // pass wherever 0 is the expected value, as for the odd name's sent bytes today.
        ASSERT_FALSE(value.empty()) << e.series << " missing in\n" << metrics;
        // Compared as numbers because the node exporter writes values in its own notation,
        // possibly with an exponent. The expected values are whole and small enough for a double
        // to hold exactly.
        EXPECT_EQ(std::strtod(value.c_str(), nullptr), e.value) << e.series;
    }
    EXPECT_NE(metrics.find("# TYPE wiretally_today_receive_bytes gauge"), std::string::npos);
    EXPECT_NE(metrics.find("# TYPE wiretally_receive_bytes_total counter"), std::string::npos) << metrics;
    EXPECT_NE(metrics.find("# TYPE wiretally_transmit_bytes_total counter"), std::string::npos) << metrics;
    EXPECT_EQ(metrics.find("veth9"), std::string::npos) << "an interface without a sample this month";
    EXPECT_EQ(metrics.find("interface=\""), std::string::npos);

    // The projection: what the combined interfaces (all but lo) used this month, at its rate so far.
    const double now = std::strtod(sample_value(metrics, "wiretally_generated_timestamp_seconds").c_str(), nullptr);
    const double start = std::strtod(sample_value(metrics, "wiretally_month_start_timestamp_seconds").c_str(), nullptr);
    const double end = std::strtod(sample_value(metrics, "wiretally_month_end_timestamp_seconds").c_str(), nullptr);
    // 4290 bytes with yesterday, 2770 without. The odd name sent its 10 bytes yesterday and none
    // today, so only its 10 received bytes remain in the shorter sum.
    const uint64_t used = month_has_yesterday ? 3400 + 860 + 20 + 10 : 2400 + 360 + 10;
    // Multiplies before dividing, in 64 bits, so the ratio is not cut to a whole number first.
    // Half way through a 30-day month 4290 gives 4290 * 2592000 / 1296000 = 8580. The lower bound
    // of 1 avoids a division by zero in the month's first second.
    const uint64_t projected = used * static_cast<uint64_t>(end - start) / static_cast<uint64_t>(std::max(1.0, now - start));
    EXPECT_EQ(sample_value(metrics, "wiretally_month_projected_bytes"), std::to_string(projected));
    EXPECT_GT(end, now);
}

// One thread reads the target over and over while the main thread has it replaced 40 times; any
// read that is not one complete version counts as broken.
TEST(StatsExporterFile, AReaderNeverSeesHalfAFile) {
    TempDir dir;
    const long long today = today_start_with_room(2);
    std::string log = "timestamp,interface,rx_bytes,tx_bytes\n";
    for (int i = 0; i < 2; ++i) {
        for (const char* name : {"eth0", "lo", "wlan0"}) log += row(today + i, name, 100u * unsigned(i), 7);
    }
    write_file(dir / "traffic.csv", log);
    const std::string target = dir / "wiretally.prom";

    // A whole file ends in a newline, and every line is a comment or a sample with a number.
    auto whole = [](const std::string& text, int& samples) {
        samples = 0;
        if (text.empty() || text.back() != '\n') return false;
        for (const std::string& line : split_lines(text)) {
            if (line.rfind("# ", 0) == 0) continue;
            // The last space, since a label value may hold spaces itself; the number is what
            // follows it.
            const size_t space = line.rfind(' ');
            if (space == std::string::npos || line.rfind("wiretally_", 0) != 0) return false;
            char* end = nullptr;
            std::strtod(line.c_str() + space + 1, &end);
            // The conversion must use at least one character and reach the end of the line, so an
            // empty value or a number with a tail is refused.
            if (end == line.c_str() + space + 1 || *end != '\0') return false;
            // A file cut exactly after a newline passes all the checks above. Only the count gives
            // it away: 38 samples are due for three interfaces, 18 for one.
            ++samples;
        }
        return true;
    };

    ProcessResult first = run_stats({"--file", dir / "traffic.csv", "--format=prometheus", "--output=" + target},
                                    dir.path);
    // The target has to exist before the reader starts, or its first reads would find nothing and
    // count as broken.
    ASSERT_EQ(first.status, 0) << first.err;
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> broken{0};
    std::thread reader([&] {
        while (!done.load()) {
            int samples = 0;
            const std::string text = read_file(target);
            // All three interfaces, or the one kept by --interface.
            // Per interface 8 gauges and 2 counters, then 8 host gauges.
            if (!whole(text, samples) || (samples != 10 * 3 + 8 && samples != 10 + 8)) ++broken;
            ++reads;
        }
    });
    // Counted, not asserted: an ASSERT returning from here would destroy a thread that is still
    // joinable, which ends the whole test program.
    int failures = 0;
    for (int i = 0; i < 40; ++i) {
        std::vector<std::string> args = {"--file", dir / "traffic.csv", "--format", "prometheus", "--output", target};
        // Every second run writes lo alone, so successive files differ in length and a mixture of
        // two would have the wrong number of samples.
        if (i % 2) args.insert(args.end(), {"--interface", "lo"});
        if (run_stats(args, dir.path).status != 0) ++failures;
    }
    // Waits for two more reads: the first may have begun before the last run ended, the second
    // must have begun after it and so sees the final file.
    const int before = reads.load();
    while (reads.load() < before + 2) std::this_thread::yield();
    done = true;
    reader.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(broken.load(), 0) << "of " << reads.load() << " reads";
}

TEST(StatsOutputFiles, AFileThatCannotBeWrittenIsStatusOneWithPathAndReason) {
    TempDir dir;
    write_file(dir / "traffic.csv", "timestamp,interface,rx_bytes,tx_bytes\n" + row(today_start(), "eth0", 1, 1));
    // Used as if it were a directory, this gives ENOTDIR; the directory made next stands where a
    // file should go and gives EISDIR.
    write_file(dir / "plain", "a regular file");
    mkdir((dir / "taken").c_str(), 0755);
    struct Case {
        std::vector<std::string> args;
        std::string path;
        std::string reason;
    };
    // Each reason is copied into a string at once, so a later strerror call cannot change it. The
    // last case depends on the user: root is not stopped by the file's mode, so the program's own
    // wording is expected there.
    const Case cases[] = {
        {{"--svg", dir / "missing/chart.svg"}, dir / "missing/chart.svg", std::strerror(ENOENT)},
        {{"--svg", dir / "plain/chart.svg"}, dir / "plain/chart.svg", std::strerror(ENOTDIR)},
        {{"--html", dir / "missing/index.html"}, dir / "missing/index.html", std::strerror(ENOENT)},
        {{"--format", "prometheus", "--output", dir / "missing/w.prom"}, dir / "missing/w.prom", std::strerror(ENOENT)},
        {{"--format", "prometheus", "--output", dir / "taken"}, dir / "taken", std::strerror(EISDIR)},
        // Not the hidden temporary's "No such file or directory": what is wrong with the target itself.
        {{"--output", "/proc/version"}, "/proc/version",
         geteuid() == 0 ? "cannot be replaced: no new file can be made in /proc" : std::strerror(EACCES)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<std::string> args = {"--file", dir / "traffic.csv"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult run = run_stats(args, dir.path);
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_NE(run.err.find(c.path + ": " + c.reason), std::string::npos) << run.err;
    }
    // The failed run that went through this path must not have changed the file.
    EXPECT_EQ(read_file(dir / "plain"), "a regular file");
}

TEST(StatsChartFile, TheChartOfTheLogRendersWithItsBars) {
    const std::string rsvg = find_tool("rsvg-convert");
    const std::string xmllint = find_tool("xmllint");
    const std::string python = find_tool("python3");
    REQUIRE_TOOL(rsvg, "rsvg-convert");
    REQUIRE_TOOL(xmllint, "xmllint");
    REQUIRE_TOOL(python, "python3");
    TempDir dir;
    // Markup characters, a byte that is invalid as UTF-8 and a control byte XML 1.0 does not allow
    // even when escaped; the last two are expected as visible \x text.
    const std::string odd = "o<d>d&\x80\x01";
    std::string svg;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const long long today = today_start();
        std::string log = "timestamp,interface,rx_bytes,tx_bytes\n";
        // Received 100 MB two days ago and 50 MB today; sent 50 MB yesterday.
        log += row(today - 3 * day_seconds + 3600, "eth0", 0, 0);
        // With --days 3 the chart covers today and the two days before, so these rows fall just
        // outside it: they set the starting counters and draw no bar.
        log += row(today - 3 * day_seconds + 3600, odd, 0, 0);
        log += row(today - 2 * day_seconds + 3600, "eth0", 100 * MB, 0);
        log += row(today - 1 * day_seconds + 3600, "eth0", 100 * MB, 50 * MB);
        // The received counter grows from 100 MB to 150 MB, which is today's 50 MB; the sent
        // counter stands still, so yesterday keeps the only sizeable sent bar.
        log += row(today, "eth0", 150 * MB, 50 * MB);
        log += row(today, odd, 1, 1);
        write_file(dir / "traffic.csv", log);
        const ProcessResult run = run_stats({"--file", dir / "traffic.csv", "--days", "3", "--svg", dir / "chart.svg"},
                                            dir.path);
        ASSERT_EQ(run.status, 0) << run.err;
        if (today_start() == today) break;
    }
    svg = read_file(dir / "chart.svg");
    EXPECT_EQ(xml_problems(svg, dir.path), "");
    EXPECT_NE(svg.find("o&lt;d&gt;d&amp;\\x80\\x01"), std::string::npos) << "the odd name, escaped";

    Picture picture;
    ASSERT_EQ(render_svg(dir / "chart.svg", dir.path, picture), "");
    // Adding 0.5 before the cut to int rounds the attribute to the nearest whole pixel.
    EXPECT_EQ(picture.width, int(svg_attribute(svg, "width") + 0.5));
    EXPECT_EQ(picture.height, int(svg_attribute(svg, "height") + 0.5));
    EXPECT_GE(picture.width, 300);
    const std::vector<ColourRun> received = colour_runs(picture, below_legend, 0x25, 0x63, 0xeb);
    const std::vector<ColourRun> sent = colour_runs(picture, below_legend, 0xf5, 0x9e, 0x0b);
    // Today is not over: its bar is drawn in the lighter blue.
    const std::vector<ColourRun> today = colour_runs(picture, below_legend, 0x92, 0xb1, 0xf5);
    // One run of a colour means one bar: two days ago in blue, yesterday in orange, today in light
    // blue. The order of their left edges below shows that the days run from left to right.
    ASSERT_EQ(received.size(), 1u);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(today.size(), 1u);
    EXPECT_LT(received[0].left, sent[0].left);
    EXPECT_LT(sent[0].left, today[0].left);
    // 100 MB against 50 MB. Doubling today's height doubles its rounding error too, hence 2 pixels
    // here and 1 in the next check, where 50 MB sent must be as tall as 50 MB received.
    EXPECT_NEAR(received[0].height, 2 * today[0].height, 2);
    EXPECT_NEAR(sent[0].height, today[0].height, 1);
    EXPECT_NE(svg.find(">today, so far</text>"), std::string::npos) << "the legend says why";
}
