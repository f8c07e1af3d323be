/*
 * Builds two results as lines rather than printing them. The self-test creates a temporary log,
 * records into it twice with a pause between, reports on it and removes it, merging each step's
 * lines into one RunResult; a failed recording skips the steps after it. The example report
 * formats fixed rows, reading neither a log nor the clock.
 */
#include "core/selftest.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "core/report.h"
#include "core/traffic_log.h"

namespace {

constexpr useconds_t pause_between_samples_us = 200000;  // lets the counters move between the two samples
constexpr mode_t selftest_file_mode = 0600;

struct ExampleRow {
    const char* name;
    uint64_t rx_bytes;
    uint64_t tx_bytes;
    int samples;
};

const ExampleRow example_rows[] = {
    {"eth0", 1610612736, 536870912, 12},  // 1.5 x 2^30 received, 2^29 sent
    {"lo", 2097152, 2097152, 12},         // 2^21 each way
};

// Copies lines only: rc stays as it was, so the caller has to set it.
void append_lines(RunResult& into, const RunResult& from) {
    into.out_lines.insert(into.out_lines.end(), from.out_lines.begin(), from.out_lines.end());
    into.err_lines.insert(into.err_lines.end(), from.err_lines.begin(), from.err_lines.end());
}

}  // namespace

RunResult run_selftest(const char* counters_path, NameControls controls) {
    RunResult result;
    const std::string path = format_line("/tmp/wiretally-selftest-%d.csv", static_cast<int>(getpid()));
    // A leftover file under the same process id would make the O_EXCL open below fail with EEXIST.
    unlink(path.c_str());
    // Exclusive creation: a link planted under the predictable name is never followed.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, selftest_file_mode);
    if (fd < 0) {
        result.err_lines.push_back(format_line("wiretally: cannot open %s: %s", path.c_str(), std::strerror(errno)));
        result.rc = 1;
        return result;
    }
    // Only the file's existence and its 0600 mode are needed from here on, as the later steps take
    // the path.
    close(fd);

    // From here the file is ours: it goes whether the test passes or fails.
    RunResult first = record_once(path, counters_path);
    append_lines(result, first);
    if (first.rc == 0) {
        usleep(pause_between_samples_us);
        RunResult second = record_once(path, counters_path);
        append_lines(result, second);
        if (second.rc == 0) {
            RunResult report = today_report(path, controls);
            append_lines(result, report);
        }
        result.rc = second.rc == 0 ? 0 : 1;
    } else {
        result.rc = 1;
    }
    unlink(path.c_str());
    if (result.rc == 0) result.out_lines.push_back("selftest: record + daily totals \u2014 OK");
    return result;
}

RunResult example_result() {
    RunResult result;
    result.out_lines.push_back("wiretally: usage today (2026-01-15), from example.csv");
    // Header and row widths match those in today_report_at, so a change to the columns belongs in
    // both.
    result.out_lines.push_back(format_line("%-16s %12s %12s %8s", "INTERFACE", "RX TODAY", "TX TODAY", "SAMPLES"));
    for (const ExampleRow& row : example_rows) {
        result.out_lines.push_back(format_line("%-16s %12s %12s %8d", row.name, human_bytes(row.rx_bytes).c_str(),
                                               human_bytes(row.tx_bytes).c_str(), row.samples));
    }
    // Fixed text that repeats example_rows as human_bytes renders them, such as 536870912 / 1024^2
    // = 512.00 MB; edit both together.
    result.out_lines.push_back("example totals, eth0 1.50 GB rx / 512.00 MB tx, lo 2.00 MB each, 12 samples");
    return result;
}
