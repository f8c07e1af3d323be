// Eight recorders appending to one traffic log at the same moment: no row torn or interleaved, none lost,
// the header written once, and the report over the result agrees with the rows. Several programs starting
// on one new event log at the same moment write its header once.
#include <algorithm>
#include <functional>
#include <ctime>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "core/console.h"
#include "core/event_log.h"
#include "core/report.h"
#include "core/traffic_log.h"
#include "faults/log_check.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

constexpr int recorders = 8;
constexpr int samples_each = 500;
constexpr int binary_samples_each = 40;  // a process start per sample: fewer, for the end-to-end run
constexpr int event_log_starters = 4;
constexpr int event_log_rounds = 30;  // without the lock around the header, two headers in half the rounds
const std::vector<std::string> interfaces = {"lo", "eth0", "wlan0"};

// Each recorder sees its own counters, so a row shows which process wrote it.
std::string counters_of(int recorder) {
    std::string text = "Inter-|   Receive |  Transmit\n face |bytes packets|bytes packets\n";
    for (size_t i = 0; i < interfaces.size(); ++i) {
        unsigned long long rx = 1000000ull * (recorder + 1) + i, tx = 7000ull * (recorder + 1) + i;
        text += "  " + interfaces[i] + ": " + std::to_string(rx) + " 1 0 0 0 0 0 0 " + std::to_string(tx) +
                " 2 0 0 0 0 0 0\n";
    }
    return text;
}

// Forks children that block on one pipe, runs body in each once it is closed, and waits for them all.
// Returns how many did not exit 0.
int run_together(int children, const std::function<void()>& body) {
    int gate[2];
    if (pipe(gate) != 0) return children;
    std::vector<pid_t> pids;
    for (int k = 0; k < children; ++k) {
        pid_t pid = fork();
        if (pid == 0) {
            close(gate[1]);
            char byte;
            ssize_t ignored = read(gate[0], &byte, 1);
            (void)ignored;
            body();
            _exit(0);
        }
        pids.push_back(pid);
    }
    close(gate[0]);
    close(gate[1]);
    int failures = 0;
    for (pid_t pid : pids) {
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
    }
    return failures;
}

void check_log(const std::string& log, size_t expected_rows, const std::string& log_path_for_report) {
    std::vector<std::string> lines = split_lines(read_file(log));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], traffic_log_header);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(traffic_log_header)), 1);
    std::vector<LogRow> rows;
    for (size_t i = 1; i < lines.size(); ++i) {
        LogRow row;
        ASSERT_TRUE(parse_strict_row(lines[i], row)) << "line " << i + 1 << ": " << lines[i];
        rows.push_back(row);
    }
    EXPECT_EQ(rows.size(), expected_rows);

    RunResult report = today_report(log_path_for_report);
    ASSERT_EQ(report.rc, 0);
    std::vector<std::string> names;
    for (const LogRow& row : rows)
        if (std::find(names.begin(), names.end(), row.name) == names.end()) names.push_back(row.name);
    ASSERT_EQ(report.out_lines.size(), 2 + names.size());
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(report.out_lines[2 + i], expected_report_line(rows, names[i], human_bytes));
}

}  // namespace

TEST(ConcurrentRecording, EightForkedRecordersLoseNoRow) {
    TempDir dir;
    const std::string log = dir / "traffic.csv";
    for (int k = 0; k < recorders; ++k) write_file(dir / ("dev" + std::to_string(k)), counters_of(k));

    // All children block on one pipe and start together when it is closed.
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (int k = 0; k < recorders; ++k) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(gate[1]);
            char byte;
            ssize_t ignored = read(gate[0], &byte, 1);
            (void)ignored;
            std::string counters = dir / ("dev" + std::to_string(k));
            for (int s = 0; s < samples_each; ++s)
                if (record_once(log, counters.c_str()).rc != 0) _exit(1);
            _exit(0);
        }
        children.push_back(pid);
    }
    close(gate[0]);
    close(gate[1]);
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    check_log(log, static_cast<size_t>(recorders) * samples_each * interfaces.size(), log);
    // Every recorder's rows all arrived: the counters tell them apart.
    std::vector<std::string> lines = split_lines(read_file(log));
    for (int k = 0; k < recorders; ++k) {
        std::string mark = "," + std::to_string(1000000ull * (k + 1) + 1) + ",";
        long n = std::count_if(lines.begin(), lines.end(),
                               [&](const std::string& l) { return l.find(",eth0" + mark) != std::string::npos; });
        EXPECT_EQ(n, samples_each) << "recorder " << k;
    }
}

TEST(ConcurrentRecording, EightProcessLoopsOfTheProgram) {
    TempDir dir;
    const std::string log = dir / "traffic.csv";
    auto interfaces_now = read_interface_counters();
    ASSERT_TRUE(interfaces_now.has_value());

    std::vector<std::thread> loops;
    std::vector<int> failures(recorders, 0);
    for (int k = 0; k < recorders; ++k) {
        loops.emplace_back([&, k] {
            for (int s = 0; s < binary_samples_each; ++s) {
                ProcessResult r = run_wiretally({"--once", "--file", log}, base_env(dir.path));
                if (r.status != 0) ++failures[k];
            }
        });
    }
    for (std::thread& t : loops) t.join();
    for (int k = 0; k < recorders; ++k) EXPECT_EQ(failures[k], 0) << "loop " << k;
    check_log(log, static_cast<size_t>(recorders) * binary_samples_each * interfaces_now->size(), log);
}

// Console runs and GUIs starting on one new event log at once: one header, then every starter's rows.
TEST(ConcurrentEventLogStart, TheHeaderIsWrittenOnce) {
    const std::string console_header = "timestamp,app,event,rx_bytes,tx_bytes,rx_packets,tx_packets";
    const std::string gui_header = "timestamp,app,event,rx_bytes,tx_bytes";
    int doubled_console = 0, doubled_gui = 0;
    for (int round = 0; round < event_log_rounds; ++round) {
        TempDir dir;
        const std::string console_log = dir / "console/events.csv";
        const std::string gui_log = dir / "gui/events.csv";
        // The console's own first stage; it writes one sample row and leaves the shutdown row to an exit
        // hook that _exit skips.
        ASSERT_EQ(run_together(event_log_starters,
                               [&] {
                                   RunResult r = run_console({"--logging", console_log, "--file", dir / "none.csv"});
                                   if (r.rc != 0) _exit(1);
                               }),
                  0);
        ASSERT_EQ(run_together(event_log_starters,
                               [&] {
                                   EventLog log;
                                   EventLogRefusal refusal;
                                   if (!open_event_log(log, gui_log, "wiretally", {"rx_bytes", "tx_bytes"},
                                                       FirstLineCut::trailing_line_ends, refusal))
                                       _exit(1);
                                   write_event_row(log, {"1", "2"}, "sample");
                                   write_shutdown_and_close(log);
                               }),
                  0);
        std::vector<std::string> console_lines = split_lines(read_file(console_log));
        std::vector<std::string> gui_lines = split_lines(read_file(gui_log));
        ASSERT_FALSE(console_lines.empty());
        ASSERT_FALSE(gui_lines.empty());
        EXPECT_EQ(console_lines[0], console_header);
        EXPECT_EQ(gui_lines[0], gui_header);
        if (std::count(console_lines.begin(), console_lines.end(), console_header) != 1) ++doubled_console;
        if (std::count(gui_lines.begin(), gui_lines.end(), gui_header) != 1) ++doubled_gui;
        EXPECT_EQ(std::count_if(console_lines.begin(), console_lines.end(),
                                [](const std::string& l) { return is_event_log_row(l, 4); }),
                  event_log_starters);
        EXPECT_EQ(std::count_if(gui_lines.begin(), gui_lines.end(),
                                [](const std::string& l) { return is_event_log_row(l, 2); }),
                  2 * event_log_starters);
    }
    EXPECT_EQ(doubled_console, 0) << "rounds with more than one header, of " << event_log_rounds;
    EXPECT_EQ(doubled_gui, 0) << "rounds with more than one header, of " << event_log_rounds;
}
