// Runs a command several times and reports its wall time and the peak resident memory of its runs:
//   bench_report_bench [-n RUNS] [-a APPEND_FILE] -- COMMAND ARGS...
// Standard output of the command goes to /dev/null, or is appended to APPEND_FILE (for "cat >> file").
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

double now_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Wall time of one run, or a negative number when the command failed.
double run_once(char** command, const char* append_file) {
    double start = now_seconds();
    pid_t pid = fork();
    if (pid == 0) {
        int out = append_file ? open(append_file, O_WRONLY | O_APPEND | O_CREAT, 0644) : open("/dev/null", O_WRONLY);
        if (out < 0) _exit(126);
        dup2(out, 1);
        close(out);
        execvp(command[0], command);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    double elapsed = now_seconds() - start;
    return WIFEXITED(status) && WEXITSTATUS(status) <= 1 ? elapsed : -1;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    const char* append_file = nullptr;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "-n") == 0 && i + 1 < argc) runs = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "-a") == 0 && i + 1 < argc) append_file = argv[++i];
    }
    if (i + 1 >= argc || runs < 1) {
        std::fputs("usage: bench_report_bench [-n RUNS] [-a APPEND_FILE] -- COMMAND ARGS...\n", stderr);
        return 2;
    }
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        double t = run_once(argv + i + 1, append_file);
        if (t < 0) {
            std::fprintf(stderr, "command failed: %s\n", argv[i + 1]);
            return 1;
        }
        times.push_back(t);
    }
    std::sort(times.begin(), times.end());
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    // best and median seconds per run, peak resident set of any run in KiB
    std::printf("%.4f %.4f %ld\n", times.front(), times[times.size() / 2], usage.ru_maxrss);
    return 0;
}
