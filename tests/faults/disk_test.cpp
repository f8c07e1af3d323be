// A full disk, a log directory that cannot be made and a log the user may not read or write: every failure
// is reported with the system's reason, and what was already in the log stays readable.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "core/event_log.h"
#include "core/report.h"
#include "core/traffic_log.h"
#include "faults/isolation.h"
#include "faults/log_check.h"
#include "support/other_user.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

namespace {

const std::string typical_counters = std::string(WIRETALLY_FIXTURES) + "/proc_net_dev_typical";

// A RunResult as text: the code, then each line marked O (output) or E (error).
std::string serialise(const RunResult& r) {
    std::string text = std::to_string(r.rc) + "\n";
    for (const std::string& line : r.out_lines) text += "O " + line + "\n";
    for (const std::string& line : r.err_lines) text += "E " + line + "\n";
    return text;
}

// Runs body as the unprivileged user in a child, since root reads and writes whatever the mode bits say.
std::string as_nobody(const std::function<RunResult()>& body) {
    return as_other_user([&] { return serialise(body()); });
}

// The two event logs: what tells them apart, and a sample row's values.
struct EventLogKind {
    const char* name;
    std::vector<std::string> columns;
    FirstLineCut cut;
    std::vector<std::string> sample_values;
};
const EventLogKind event_log_kinds[] = {
    {"console", {"rx_bytes", "tx_bytes", "rx_packets", "tx_packets"}, FirstLineCut::at_first_line_end, {}},
    {"gui", {"rx_bytes", "tx_bytes"}, FirstLineCut::trailing_line_ends, {"123456789", "987654321"}},
};

// "" when every line is the header or a whole row, else the first culprit.
std::string malformed_line(const std::string& text, const EventLogKind& kind) {
    if (text.empty() || text.back() != '\n') return "(no line end at the end)";
    std::vector<std::string> lines = split_lines(text);
    if (lines[0] != event_log_header(kind.columns)) return "(header) " + lines[0];
    for (size_t i = 1; i < lines.size(); ++i)
        if (!is_event_log_row(lines[i], kind.columns.size())) return lines[i].empty() ? "(empty line)" : lines[i];
    return "";
}

}  // namespace

// /dev/full is no regular file, so no log: refused before a row is written.
TEST(FullDisk, DevFullIsRefusedAsTheLog) {
    TempDir home;
    ProcessResult r = run_wiretally({"--once", "--file", "/dev/full"}, base_env(home.path));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "wiretally: cannot open /dev/full: not a regular file\n");
}

// A tmpfs of one page fills up after a few samples: the failing sample is reported and leaves no torn row
// behind, the rows before it stay intact, and once there is room again the next sample follows them.
TEST(FullDisk, TinyTmpfsFillsWithoutLeavingATornRow) {
    TempDir dir;
    const std::string disk = dir / "disk";
    const std::string log = disk + "/traffic.csv";
    const std::string attempts = dir / "attempts.txt";
    IsolatedResult scene = run_isolated([&] {
        if (!mount_tmpfs(disk, "4k")) return setup_failed;
        std::string text;
        for (int i = 0; i < 100; ++i) {
            RunResult r = record_once(log, typical_counters.c_str());
            text += serialise(r);
            if (r.rc != 0) break;
        }
        write_file(dir / "full.csv", read_file(log));
        if (mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT, "size=1m") != 0) return setup_failed;
        text += "--- remounted\n" + serialise(record_once(log, typical_counters.c_str()));
        write_file(dir / "after.csv", read_file(log));
        write_file(dir / "report.txt", serialise(today_report(log)));
        write_file(attempts, text);
        return 0;
    });
    REQUIRE_ISOLATION(scene);
    ASSERT_EQ(scene.status, 0);

    std::vector<std::string> lines = split_lines(read_file(attempts));
    std::string failure = "E wiretally: cannot write " + log + ": " + std::strerror(ENOSPC);
    auto failed = std::find(lines.begin(), lines.end(), failure);
    ASSERT_NE(failed, lines.end()) << read_file(attempts);
    EXPECT_EQ(*(failed - 1), "1");  // the code of the failed attempt, with no success line
    int successes = static_cast<int>(std::count(lines.begin(), failed, "O wiretally: recorded 3 interface(s) to " + log));
    EXPECT_GT(successes, 0);
    EXPECT_EQ(lines.back(), "O wiretally: recorded 3 interface(s) to " + log);

    // Full: the header and the complete samples only; the failed sample's partial bytes were taken back.
    std::string full = read_file(dir / "full.csv");
    ASSERT_FALSE(full.empty());
    EXPECT_EQ(full.back(), '\n');
    std::vector<std::string> full_lines = split_lines(full);
    ASSERT_EQ(full_lines.size(), 1 + 3u * successes);
    EXPECT_EQ(full_lines[0], traffic_log_header);
    for (int i = 1; i <= 3 * successes; ++i) {
        LogRow row;
        ASSERT_TRUE(parse_strict_row(full_lines[static_cast<size_t>(i)], row)) << full_lines[static_cast<size_t>(i)];
    }

    // After: exactly what was there and one whole sample.
    std::string after = read_file(dir / "after.csv");
    ASSERT_EQ(after.compare(0, full.size(), full), 0);
    std::vector<std::string> added_lines = split_lines(after.substr(full.size()));
    ASSERT_EQ(added_lines.size(), 3u);
    for (const std::string& line : added_lines) {
        LogRow row;
        EXPECT_TRUE(parse_strict_row(line, row)) << line;
    }

    // The report still reads the log: every interface has at least the samples that were reported done.
    std::vector<std::string> report = split_lines(read_file(dir / "report.txt"));
    ASSERT_EQ(report.size(), 1 + 2 + 3u);
    EXPECT_EQ(report[0], "0");
    for (size_t i = 3; i < report.size(); ++i) {
        int samples = std::stoi(report[i].substr(report[i].find_last_of(' ') + 1));
        EXPECT_EQ(samples, successes + 1) << report[i];
    }
}

TEST(LogDirectory, ParentIsARegularFile) {
    TempDir home;
    write_file(home / "plain", "not a directory\n");
    const std::string log = home / "plain/sub/traffic.csv";
    ProcessResult once = run_wiretally({"--once", "--file", log}, base_env(home.path));
    EXPECT_EQ(once.status, 1);
    EXPECT_EQ(once.out, "");
    EXPECT_EQ(once.err, "wiretally: cannot open " + log + ": " + std::strerror(ENOTDIR) + "\n");
    EXPECT_EQ(read_file(home / "plain"), "not a directory\n");

    ProcessResult today = run_wiretally({"--today", "--file", log}, base_env(home.path));
    EXPECT_EQ(today.status, 0);
    EXPECT_EQ(today.out, "wiretally: no log yet at " + log + " \u2014 run `wiretally --once` first.\n");
}

TEST(UnreadableLog, ModeBitsStopAnUnprivilegedUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to the unprivileged user";
    TempDir dir;
    chmod(dir.path.c_str(), 0755);
    // The unprivileged user reads its own copy of the counters: the source tree may sit in a home it cannot
    // enter (root's, mode 700).
    const std::string counters = dir / "proc_net_dev";
    write_file(counters, read_file(typical_counters));
    chmod(counters.c_str(), 0644);
    ASSERT_EQ(as_nobody([&] {
                  RunResult probe;
                  probe.rc = access(counters.c_str(), R_OK) == 0 ? 0 : errno;
                  return probe;
              }),
              "0\n")
        << "the unprivileged user cannot read " << counters << "; is TMPDIR inside a private directory?";
    const std::string log = dir / "traffic.csv";
    const std::string content = std::string(traffic_log_header) + "\n1,eth0,1,2\n";
    write_file(log, content);
    chmod(log.c_str(), 0);

    EXPECT_EQ(as_nobody([&] { return today_report(log); }),
              "0\nO wiretally: no log yet at " + log + " \u2014 run `wiretally --once` first.\n");
    EXPECT_EQ(as_nobody([&] { return record_once(log, counters.c_str()); }),
              "1\nE wiretally: cannot open " + log + ": " + std::strerror(EACCES) + "\n");
    EXPECT_EQ(read_file(log), content);
}

// An event log opened while the disk is full loses its header write; the first row that fits afterwards
// brings the header with it, so the next run still accepts the file (the console binary says so).
TEST(FullDisk, EventLogOpenedOnAFullDiskGetsItsHeaderWhenSpaceReturns) {
    for (const EventLogKind& kind : event_log_kinds) {
        TempDir dir;
        const std::string disk = dir / "disk";
        const std::string log = disk + "/events.csv";
        IsolatedResult scene = run_isolated([&] {
            if (!mount_tmpfs(disk, "16k") || !fill_disk(disk + "/filler")) return setup_failed;
            EventLog events;
            EventLogRefusal refusal;
            if (!open_event_log(events, log, "wiretally", kind.columns, kind.cut, refusal)) return 10;
            if (!read_file(log).empty()) return 11;
            if (write_event_row(events, kind.sample_values, "sample")) return 12;
            unlink((disk + "/filler").c_str());
            if (!write_event_row(events, kind.sample_values, "sample")) return 13;
            write_shutdown_and_close(events);
            write_file(dir / "after.csv", read_file(log));
            EventLog next_run;
            if (!open_event_log(next_run, log, "wiretally", kind.columns, kind.cut, refusal)) {
                write_file(dir / "refusal.txt", refusal.message);
                return 14;
            }
            write_shutdown_and_close(next_run);
            if (std::string(kind.name) == "console") {
                ProcessResult run = run_wiretally({"--logic", "run", "--logging", log, "--file", dir / "t.csv"},
                                                  base_env(dir.path));
                write_file(dir / "binary.txt", std::to_string(run.status) + "\n" + run.err);
            }
            write_file(dir / "final.csv", read_file(log));
            return 0;
        });
        REQUIRE_ISOLATION(scene);
        ASSERT_EQ(scene.status, 0) << kind.name << ": " << read_file(dir / "refusal.txt");
        std::vector<std::string> after = split_lines(read_file(dir / "after.csv"));
        ASSERT_EQ(after.size(), 3u) << kind.name << ": " << read_file(dir / "after.csv");
        EXPECT_EQ(after[0], event_log_header(kind.columns)) << kind.name;
        EXPECT_EQ(malformed_line(read_file(dir / "final.csv"), kind), "") << kind.name;
        if (std::string(kind.name) == "console") {
            EXPECT_EQ(read_file(dir / "binary.txt"), "0\n");
        }
    }
}

// The disk fills while rows are being written and empties later: a row that does not fit is taken back
// whole, so no row is glued to the remains of another, and the rows written once there is room follow.
TEST(FullDisk, EventLogRowsThatDoNotFitAreTakenBackWhole) {
    for (const EventLogKind& kind : event_log_kinds) {
        TempDir dir;
        const std::string disk = dir / "disk";
        const std::string log = disk + "/events.csv";
        IsolatedResult scene = run_isolated([&] {
            if (!mount_tmpfs(disk, "16k")) return setup_failed;
            EventLog events;
            EventLogRefusal refusal;
            if (!open_event_log(events, log, "wiretally", kind.columns, kind.cut, refusal)) return 10;
            if (!fill_disk(disk + "/filler")) return setup_failed;
            int written = 0, failed = 0;
            // The log's own page still has room: rows fit until one straddles its end.
            while (failed < 3 && written < 1000) {
                if (write_event_row(events, kind.sample_values, "sample")) {
                    ++written;
                } else {
                    ++failed;
                }
            }
            write_file(dir / "full.csv", read_file(log));
            unlink((disk + "/filler").c_str());
            for (int i = 0; i < 3; ++i)
                if (write_event_row(events, kind.sample_values, "sample")) ++written;
            write_shutdown_and_close(events);
            write_file(dir / "final.csv", read_file(log));
            write_file(dir / "counts.txt", std::to_string(written) + " " + std::to_string(failed));
            return 0;
        });
        REQUIRE_ISOLATION(scene);
        ASSERT_EQ(scene.status, 0) << kind.name;
        const std::string full = read_file(dir / "full.csv");
        const std::string final_text = read_file(dir / "final.csv");
        EXPECT_EQ(malformed_line(full, kind), "") << kind.name;
        EXPECT_EQ(malformed_line(final_text, kind), "") << kind.name;
        std::vector<std::string> counts = split_lines(read_file(dir / "counts.txt"));
        ASSERT_EQ(counts.size(), 1u);
        const int written = std::stoi(counts[0]);
        EXPECT_EQ(counts[0].substr(counts[0].find(' ') + 1), "3") << kind.name << ": the disk never filled";
        // Full: the header and the rows reported written before the disk filled.
        EXPECT_EQ(split_lines(full).size(), static_cast<size_t>(1 + written - 3)) << kind.name;
        // After: the same, the three rows written once there was room again, and the shutdown row.
        EXPECT_EQ(final_text.compare(0, full.size(), full), 0) << kind.name;
        EXPECT_EQ(split_lines(final_text).size(), static_cast<size_t>(1 + written + 1)) << kind.name;
    }
}

// The event logs of the console (--logic run --logging) and of the window (--logging) on a full disk: every
// row is lost, and that is said once on standard error for the whole run, not once per row and not never.
// The exit codes stay those of the run.
TEST(FullDisk, EventLogRowsThatCannotBeWrittenAreToldOnce) {
    for (const char* kind : {"console", "gui"}) {
        SCOPED_TRACE(kind);
        if (std::string(kind) == "gui") REQUIRE_X_SERVER();  // the console's case has run by then
        TempDir dir;
        const std::string disk = dir / "disk";
        const std::string log = disk + "/events.csv";
        ProcessSpec spec;
        spec.argv = {WIRETALLY_BIN};
        spec.env = base_env(dir.path);
        spec.cwd = dir.path;
        if (std::string(kind) == "console") {
            spec.argv.insert(spec.argv.end(), {"--logic", "run", "--logging", log, "--once", "--file", dir / "t.csv"});
        } else {
            // Rows every 0.2 s until the screenshot ends the run after about two seconds.
            spec.argv.insert(spec.argv.end(), {"--logging", log, "--interval", "0.2", "--screenshot", dir / "shot.png"});
            spec.env["DISPLAY"] = test_display();
        }
        IsolatedResult scene = run_isolated([&] {
            if (!mount_tmpfs(disk, "16k") || !fill_disk(disk + "/filler")) return setup_failed;
            ProcessResult run = run_process(spec);
            write_file(dir / "err.txt", run.err);
            write_file(dir / "events.csv", read_file(log));
            return run.status;
        });
        REQUIRE_ISOLATION(scene);
        EXPECT_EQ(scene.status, 0);
        const std::string told = "error: cannot write logging file " + log + ": " + std::strerror(ENOSPC) + "\n";
        const std::string err = read_file(dir / "err.txt");
        if (std::string(kind) == "console") {
            EXPECT_EQ(err, "wiretally: " + told);
        } else {
            EXPECT_EQ(err, told + "screenshot written to " + dir / "shot.png" + "\n");
        }
        EXPECT_EQ(read_file(dir / "events.csv"), "");
    }
}
