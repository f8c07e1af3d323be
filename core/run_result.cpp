/*
 * Prints a finished RunResult and formats the lines that go into one.
 */
#include "core/run_result.h"

#include <cstdarg>
#include <cstdio>

void print_result(const RunResult& result, bool flush_out) {
    for (const std::string& line : result.out_lines) std::printf("%s\n", line.c_str());
    if (flush_out) std::fflush(stdout);
    for (const std::string& line : result.err_lines) std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

std::string format_line(const char* format, ...) {
    char buffer[message_buffer_size];
    va_list args;
    va_start(args, format);
    // The return value is the untruncated length: 9000 bytes of text give n = 9000 but keep 8191,
    // and only an error is negative.
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return std::string();
    return std::string(buffer);
}
