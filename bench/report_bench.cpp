// Runs commands side by side, one run of each in turn, and reports each one's wall time and the peak
// resident memory of its runs:
//   bench_report_bench [-n ROUNDS] -- COMMAND ARGS... [-- COMMAND ARGS...]...
// Standard output of a command goes to /dev/null; a command written as ">> FILE COMMAND ARGS..." appends
// it to FILE instead (for "cat >> file"). One line per command: best and median seconds per run, peak
// resident set of any of its runs in KiB. Taking turns keeps the machine's changing load out of the
// comparison.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Contender {
    std::vector<char*> argv;  // null-terminated
    const char* append_file = nullptr;
    std::vector<double> times;
    long peak_kib = 0;
};

double now_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// One run; false when the command failed.
bool run_once(Contender& c) {
    double start = now_seconds();
    pid_t pid = fork();
    if (pid == 0) {
        int out = c.append_file ? open(c.append_file, O_WRONLY | O_APPEND | O_CREAT, 0644)
                                : open("/dev/null", O_WRONLY);
        if (out < 0) _exit(126);
        dup2(out, 1);
        close(out);
        execvp(c.argv[0], c.argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    c.times.push_back(now_seconds() - start);
    c.peak_kib = std::max(c.peak_kib, usage.ru_maxrss);
    return WIFEXITED(status) && WEXITSTATUS(status) <= 1;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "-n") == 0 && i + 1 < argc) rounds = std::atoi(argv[++i]);
    }
    std::vector<Contender> contenders;
    for (; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            contenders.emplace_back();
            continue;
        }
        Contender& c = contenders.back();
        if (c.argv.empty() && !c.append_file && std::strcmp(argv[i], ">>") == 0 && i + 1 < argc) {
            c.append_file = argv[++i];
            continue;
        }
        c.argv.push_back(argv[i]);
    }
    bool usable = rounds >= 1 && !contenders.empty();
    for (Contender& c : contenders) {
        usable = usable && !c.argv.empty();
        c.argv.push_back(nullptr);
    }
    if (!usable) {
        std::fputs("usage: bench_report_bench [-n ROUNDS] -- COMMAND ARGS... [-- COMMAND ARGS...]...\n", stderr);
        return 2;
    }
    for (int r = 0; r < rounds; ++r) {
        for (Contender& c : contenders) {
            if (!run_once(c)) {
                std::fprintf(stderr, "command failed: %s\n", c.argv[0]);
                return 1;
            }
        }
    }
    for (Contender& c : contenders) {
        std::sort(c.times.begin(), c.times.end());
        std::printf("%.4f %.4f %ld\n", c.times.front(), c.times[c.times.size() / 2], c.peak_kib);
    }
    return 0;
}
