// The traffic logger core: every operation returns a RunResult instead of printing, so the console and the
// GUI show the same lines. This layer knows nothing of X. Read run_console (console.h) first; it reaches
// record_once (traffic_log.h), today_report (report.h) and run_selftest (selftest.h).
#pragma once
#include <string>
#include <vector>

struct RunResult {
    std::vector<std::string> out_lines;  // for standard output, without line ends
    std::vector<std::string> err_lines;  // for standard error
    int rc = 0;
};

// Formatted messages are cut at this many bytes, terminator included.
inline constexpr int message_buffer_size = 8192;

// Output lines, then (flushing stdout only when asked) error lines; stderr is always flushed.
void print_result(const RunResult& result, bool flush_out);

// printf-style formatting through the fixed message buffer.
std::string format_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
