// The plain line-by-line daily report (fgets, sscanf, localtime_r per row) as a program, so the benchmark
// can time it beside the real one on the same log: report_reference LOG
#include <cstdio>
#include <ctime>

#include "tests/support/report_reference.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: bench_report_reference LOG\n", stderr);
        return 2;
    }
    RunResult result = reference::today_report_at(argv[1], std::time(nullptr));
    print_result(result, true);
    return result.rc;
}
