// The GUI's event log and its sampler thread, end to end through the real program on the test X server:
// rows at start and every interval, the single shutdown row on every way out, and the header rule.
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sampler_support.h"
#include "shell/event_log.h"

using namespace sampler_support;

namespace {

const std::string header = "timestamp,app,event,rx_bytes,tx_bytes";

bool ends_with_one_shutdown(const std::vector<std::string>& lines) {
    return !lines.empty() && lines.back().find(",wiretally,shutdown,,") == 20 && count_events(lines, "shutdown") == 1;
}

// Starts the program with an event log and waits for the sampler's first row, so that its signal handlers
// are in place.
RunningProcess start_logging(const TempDir& home, const std::string& log, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--logging", log};
    args.insert(args.end(), extra.begin(), extra.end());
    RunningProcess p = start_process(gui_spec(args, home.path));
    EXPECT_TRUE(wait_until([&] { return count_events(log_lines(log), "sample") >= 1; }, "first sample row"))
        << log;
    return p;
}

}  // namespace

TEST(Sampler, RowsAtStartAndEveryInterval) {
    REQUIRE_X_SERVER();
    TempDir home;
    const std::string log = home / "new/dir/events.csv";
    const double started = monotonic_seconds();
    RunningProcess p = start_logging(home, log, {"--interval", "0.5"});
    ASSERT_TRUE(wait_until([&] { return count_events(log_lines(log), "sample") >= 4; }, "fourth sample row"));
    // Rows at 0, 0.5, 1.0 and 1.5 seconds of the sampler's clock: the fourth cannot come sooner.
    EXPECT_GE(monotonic_seconds() - started, 1.5);
    const double before_stop = monotonic_seconds();
    kill(p.pid, SIGTERM);
    ProcessResult r = wait_process(p, wait_seconds);
    EXPECT_EQ(r.status, 0) << r.err;

    const std::vector<std::string> lines = log_lines(log);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], header);
    EXPECT_EQ(count_events(lines, "sample"), lines.size() - 2);
    // No catching up: never more rows than intervals that passed, plus the one at start.
    EXPECT_LE(count_events(lines, "sample"), static_cast<size_t>((before_stop - started) / 0.5) + 2)
        << "stopped " << before_stop - started << " s after the start\n" << read_file(log);
    EXPECT_TRUE(ends_with_one_shutdown(lines)) << read_file(log);
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        // Totals as decimal numbers in both value columns.
        const std::string fields = lines[i].substr(lines[i].find(",sample,") + 8);
        const size_t comma = fields.find(',');
        ASSERT_NE(comma, std::string::npos) << lines[i];
        EXPECT_EQ(fields.find_first_not_of("0123456789,"), std::string::npos) << lines[i];
        EXPECT_GT(comma, 0u);
        EXPECT_LT(comma + 1, fields.size());
    }
}

// A stop signal ends the wait at once through the wake-up pipe, whatever the interval: also waits too
// long for the clock (inf, 1e19), which poll without a time-out.
TEST(Sampler, StopSignalsWriteTheShutdownRowAndExitZero) {
    REQUIRE_X_SERVER();
    struct Case {
        int signal_number;
        std::string interval;
    };
    for (const Case& c : {Case{SIGTERM, "1000"}, Case{SIGINT, "1000"}, Case{SIGTERM, "inf"}, Case{SIGINT, "1e19"},
                          Case{SIGTERM, "5"}}) {
        SCOPED_TRACE(std::string(strsignal(c.signal_number)) + " with --interval " + c.interval);
        TempDir home;
        const std::string log = home / "events.csv";
        RunningProcess p = start_logging(home, log, {"--interval", c.interval});
        kill(p.pid, c.signal_number);
        ProcessResult r = wait_process(p, wait_seconds);
        EXPECT_FALSE(r.timed_out) << "killed after " << r.waited_seconds << " s";
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> lines = log_lines(log);
        EXPECT_EQ(lines.size(), 3u) << read_file(log);
        EXPECT_TRUE(ends_with_one_shutdown(lines)) << read_file(log);
    }
}

TEST(Sampler, ClosingTheWindowEndsTheLogWithOneShutdownRow) {
    REQUIRE_X_SERVER();
    TempDir home;
    const std::string log = home / "events.csv";
    RunningProcess p = start_logging(home, log, {"--interval", "0.5"});
    Display* display = XOpenDisplay(test_display().c_str());
    ASSERT_NE(display, nullptr);
    Window window = 0;
    EXPECT_TRUE(wait_until([&] { return (window = find_window_by_title(display)) != 0; }, "program window"));
    ASSERT_TRUE(wait_until([&] { return count_events(log_lines(log), "sample") >= 2; }, "second sample row"));
    send_delete_window(display, window);
    ProcessResult r = wait_process(p, wait_seconds);
    XCloseDisplay(display);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(ends_with_one_shutdown(log_lines(log))) << read_file(log);
}

// Another program holding the log's lock for good: the stop signal still ends the window at once, the
// shutdown row left out and said so.
TEST(Sampler, AHeldLockLeavesOutTheShutdownRowAndTheStopIsPrompt) {
    REQUIRE_X_SERVER();
    TempDir home;
    const std::string log = home / "events.csv";
    RunningProcess p = start_logging(home, log, {"--interval", "1000"});
    const int holder = open(log.c_str(), O_WRONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    kill(p.pid, SIGTERM);
    ProcessResult r = wait_process(p, 10);
    close(holder);
    EXPECT_FALSE(r.timed_out) << "killed after " << r.waited_seconds << " s";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("error: cannot write logging file " + log + ": another process holds its lock\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(count_events(log_lines(log), "shutdown"), 0u) << read_file(log);
}

TEST(Sampler, ScreenshotWithLoggingSamplesThenCapturesThenShutsDown) {
    REQUIRE_X_SERVER();
    TempDir home;
    const std::string log = home / "events.csv", png = home / "shot.png";
    ProcessResult r = run_gui({"--logging", log, "--interval", "0.5", "--screenshot", png}, home);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("screenshot written to " + png + "\n"), std::string::npos) << r.err;
    EXPECT_FALSE(read_png(png).empty());
    const std::vector<std::string> lines = log_lines(log);
    // Samples at 0, 0.5, 1.0 and 1.5 seconds; at 2.0 the capture comes first and the sampler is busy with it
    // until the end. A stalled machine may skip a sample, never add one.
    EXPECT_GE(count_events(lines, "sample"), 3u) << read_file(log);
    EXPECT_LE(count_events(lines, "sample"), 4u) << read_file(log);
    EXPECT_TRUE(ends_with_one_shutdown(lines)) << read_file(log);
}

TEST(Sampler, StopSignalBeforeTheScreenshotIsDueWritesNoFile) {
    REQUIRE_X_SERVER();
    TempDir home;
    const std::string log = home / "events.csv", png = home / "shot.png";
    RunningProcess p = start_logging(home, log, {"--screenshot", png});
    kill(p.pid, SIGTERM);
    ProcessResult r = wait_process(p, wait_seconds);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(file_exists(png));
    EXPECT_TRUE(ends_with_one_shutdown(log_lines(log))) << read_file(log);
}

TEST(Sampler, ExistingHeaderWithCarriageReturnIsAccepted) {
    REQUIRE_X_SERVER();
    TempDir home;
    const std::string log = home / "events.csv";
    const std::string before = header + "\r\n2026-01-01T00:00:00Z,wiretally,shutdown,,\r\n";
    write_file(log, before);
    RunningProcess p = start_logging(home, log);
    kill(p.pid, SIGTERM);
    ProcessResult r = wait_process(p, wait_seconds);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string after = read_file(log);
    EXPECT_EQ(after.rfind(before, 0), 0u) << after;
    const std::vector<std::string> added = split_lines(after.substr(before.size()));
    ASSERT_EQ(added.size(), 2u) << after;
    EXPECT_NE(added[0].find(",wiretally,sample,"), std::string::npos);
    EXPECT_NE(added[1].find(",wiretally,shutdown,,"), std::string::npos);
}

TEST(Sampler, UnusableLogEndsWithStatusTwoAndLeavesTheFileAlone) {
    REQUIRE_X_SERVER();
    TempDir home;
    const std::string other = home / "other.csv";
    const std::string content = "time,what\n1,2\n";
    write_file(other, content);
    write_file(home / "plain", "x");
    struct Case {
        std::string path, message;
    };
    const Case cases[] = {
        {other, "error: logging file " + other + " exists with different header 'time,what', expected '" + header +
                    "'; refusing to append/truncate\n"},
        {home / "plain/events.csv", "error: cannot open logging file " + home / "plain/events.csv" +
                                        ": Not a directory\n"},
        {home / "fifo.csv", "error: cannot open logging file " + home / "fifo.csv" + ": not a regular file\n"},
    };
    ASSERT_EQ(mkfifo((home / "fifo.csv").c_str(), 0600), 0);
    for (const Case& c : cases) {
        ProcessResult r = run_gui({"--logging", c.path, "--screenshot", home / "never.png"}, home);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(file_exists(home / "never.png"));
    }
    EXPECT_EQ(read_file(other), content);
}
