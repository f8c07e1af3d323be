#include "core/run_result.h"

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Prints the result in a child whose stdout and stderr share one pipe, then leaves without flushing
// stdio, so what the test reads is exactly what print_result pushed out itself.
std::string printed_by_child(const RunResult& result, bool flush_out) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        // A fresh, fully buffered stream for standard output: the inherited one was used before the fork,
        // and setvbuf on a used stream is undefined (glibc lets a fortified printf write early then). The
        // GNU C library lets a program assign stdout.
        static char big_buffer[1 << 16];
        FILE* fresh = fdopen(1, "w");
        if (!fresh || setvbuf(fresh, big_buffer, _IOFBF, sizeof big_buffer) != 0) _exit(1);
        stdout = fresh;
        print_result(result, flush_out);
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return text;
}

TEST(PrintResult, OutputLinesComeBeforeErrorLinesWhateverTheirOrder) {
    RunResult r;
    r.err_lines = {"e1", "e2"};
    r.out_lines = {"o1", "", "o3 \xe2\x80\x94 dash"};
    EXPECT_EQ(printed_by_child(r, true), "o1\n\no3 \xe2\x80\x94 dash\ne1\ne2\n");
}

TEST(PrintResult, WithoutFlushOutputStaysBufferedButErrorsAreFlushed) {
    RunResult r;
    r.out_lines = {"recorded"};
    r.err_lines = {"failure"};
    EXPECT_EQ(printed_by_child(r, false), "failure\n");
}

TEST(PrintResult, EmptyResultPrintsNothing) { EXPECT_EQ(printed_by_child(RunResult{}, true), ""); }

TEST(FormatLine, FormatsLikePrintf) {
    EXPECT_EQ(format_line("wiretally: recorded %d interface(s) to %s", 3, "a/b.csv"),
              "wiretally: recorded 3 interface(s) to a/b.csv");
    EXPECT_EQ(format_line("%-6s|%5.2f|%llu", "ab", 1.5, 18446744073709551615ULL), "ab    | 1.50|18446744073709551615");
}

TEST(FormatLine, CutsLongMessagesAtTheBufferSize) {
    std::string long_text(10000, 'x');
    std::string line = format_line("<%s>", long_text.c_str());
    ASSERT_EQ(line.size(), static_cast<size_t>(message_buffer_size - 1));
    EXPECT_EQ(line.front(), '<');
    EXPECT_EQ(line.substr(1), std::string(message_buffer_size - 2, 'x'));
}

TEST(RunResult, StartsEmptyWithCodeZero) {
    RunResult r;
    EXPECT_TRUE(r.out_lines.empty());
    EXPECT_TRUE(r.err_lines.empty());
    EXPECT_EQ(r.rc, 0);
}

}  // namespace
