// Both programs on the same log: a --file path of any length names the same file for the recorder and for
// wiretally-stats, and a log handed over as a stream (a FIFO, standard input) is read to its end, also by
// the page's and the cap chart's own passes.
#include <ctime>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "stats_tools.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

const std::string header = "timestamp,interface,rx_bytes,tx_bytes";

std::string today_utc() {
    const time_t now = time(nullptr);
    std::tm day{};
    gmtime_r(&now, &day);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &day);
    return text;
}

ProcessResult stats(const std::string& log, const std::string& home, const std::string& input = "") {
    ProcessSpec spec;
    spec.argv = {WIRETALLY_STATS_BIN, "--file", log, "--from", today_utc(), "--format", "csv"};
    spec.env = base_env(home);
    spec.input = input;
    return run_process(spec);
}

// The received bytes, sent bytes and samples of one interface's total line, as "rx,tx,samples", or "".
std::string total_counts(const std::string& csv, const std::string& name) {
    const std::vector<std::string> fields = csv_total_fields(csv, name);
    return fields.empty() ? "" : fields[4] + "," + fields[5] + "," + fields[6];
}

// Past the 259 bytes the path was once cut to: the recorder wrote a shorter path's file with status 0,
// while wiretally-stats read the full one.
TEST(SharedLogPath, ALongFilePathIsTheSameFileForBothPrograms) {
    TempDir home;
    const std::string log = home / (std::string(150, 'd') + "/" + std::string(150, 'e') + "/traffic.csv");
    ASSERT_GE(log.size(), 260u);
    ProcessResult once = run_wiretally({"--once", "--file", log}, base_env(home.path));
    ASSERT_EQ(once.status, 0) << once.err;
    EXPECT_EQ(once.out.substr(once.out.size() - log.size() - 1), log + "\n");
    EXPECT_FALSE(file_exists(log.substr(0, 259)));
    ProcessResult read = stats(log, home.path);
    EXPECT_EQ(read.status, 0) << read.err;
    const std::string counts = total_counts(read.out, "lo");
    EXPECT_EQ(counts.substr(counts.find_last_of(',') + 1), "1") << read.out;
}

// `zcat old.csv.gz | wiretally-stats --file /dev/stdin` and a FIFO both read the whole log.
TEST(SharedLogPath, StreamsAreReadAsLogs) {
    TempDir home;
    const long long now = static_cast<long long>(time(nullptr));
    const std::string log = header + "\n" + std::to_string(now - 120) + ",eth0,1000,50\n" +
                            std::to_string(now - 60) + ",eth0,3000,80\n";
    ProcessResult piped = stats("/dev/stdin", home.path, log);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(total_counts(piped.out, "eth0"), "2000,30,2") << piped.out;

    const std::string fifo = home / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    ProcessSpec writer_spec;
    writer_spec.argv = {"/bin/sh", "-c", "printf '%s' \"$1\" > \"$2\"", "sh", log, fifo};
    writer_spec.env = base_env(home.path);
    RunningProcess writer = start_process(writer_spec);
    ProcessResult through_fifo = stats(fifo, home.path);
    wait_process(writer, 10);
    EXPECT_EQ(through_fifo.status, 0) << through_fifo.err;
    EXPECT_EQ(total_counts(through_fifo.out, "eth0"), "2000,30,2") << through_fifo.out;
}

// The page and the cap chart read the log once more for their own periods: from a stream (where the second
// read found nothing, so the page showed zeros) they hold the same figures as from the file.
TEST(SharedLogPath, APageAndACapChartOfAStreamHoldTheFilesFigures) {
    TempDir home;
    const long long now = static_cast<long long>(time(nullptr));
    std::string log = header + "\n";
    for (long long t = now - 40 * 86400, n = 1; t < now; t += 3600, ++n) {
        log += std::to_string(t) + ",eth0," + std::to_string(n * 7000) + "," + std::to_string(n * 300) + "\n";
    }
    write_file(home / "traffic.csv", log);
    // The period tables, and the chart's bars up to today: what does not move with the clock's seconds.
    auto tables = [](const std::string& page) {
        const size_t from = page.find("<table id=\"days-table\">"), to = page.find("<table id=\"interfaces-table\">");
        return from == std::string::npos || to == std::string::npos ? std::string() : page.substr(from, to - from);
    };
    auto used_bars = [](const std::string& svg) {
        std::string bars;
        for (const std::string& line : split_lines(svg)) {
            if (line.find(": used ") != std::string::npos) bars += line + "\n";
        }
        return bars;
    };
    std::map<std::string, std::pair<std::string, std::string>> seen;
    for (const std::string& source : {std::string("file"), std::string("stream")}) {
        ProcessSpec spec;
        spec.argv = {WIRETALLY_STATS_BIN, "--file", source == "file" ? home / "traffic.csv" : "/dev/stdin", "--cap", "1G",
                     "--html", home / (source + ".html"), "--svg", home / (source + ".svg")};
        spec.env = base_env(home.path);
        if (source == "stream") spec.input = log;
        const ProcessResult run = run_process(spec);
        ASSERT_EQ(run.status, 0) << source << ": " << run.err;
        seen[source] = {tables(read_file(home / (source + ".html"))), used_bars(read_file(home / (source + ".svg")))};
    }
    EXPECT_NE(seen["file"].first, "");
    EXPECT_NE(seen["file"].second, "");
    EXPECT_EQ(seen["stream"].first, seen["file"].first);
    EXPECT_EQ(seen["stream"].second, seen["file"].second);
    EXPECT_NE(read_file(home / "stream.html").find("/dev/stdin"), std::string::npos) << "the log as it was given";
}

}  // namespace
