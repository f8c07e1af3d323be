/*
 * Runs one detached thread that writes counter rows to the event log on a schedule, takes the
 * screenshot once the settle time is over, and ends the process. start_sampler sets up the pipe,
 * log and signal handlers before it launches sampler_main, which works out the next due time and
 * sleeps in wait_for_wake. A stop signal reaches that thread through stop_requested and a byte in
 * wake_pipe. Nothing here reads the byte back, so once it is sent, later waits on the pipe return
 * at once.
 */
#include "shell/sampler.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "core/counters.h"
#include "shell/event_log.h"
#include "shell/options.h"
#include "shell/screenshot.h"

std::atomic<int> stop_requested{0};
int wake_pipe[2] = {-1, -1};

namespace {

constexpr long nanoseconds_per_second = 1000000000L;
constexpr long nanoseconds_per_millisecond = 1000000L;

// What the sampler reads of the options, copied at start: the options record is destroyed at process
// exit while this detached thread may still be running.
struct SamplerPlan {
    bool logging = false;
    bool screenshot = false;
    double interval = 0;
    std::string screenshot_path;
    bool quiet = false;
};

timespec monotonic_now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts;
}

// The nanosecond part may be negative and still gives the right sum: from 10.9 s to 12.1 s is 2 -
// 0.8 = 1.2.
double seconds_between(const timespec& from, const timespec& to) {
    return static_cast<double>(to.tv_sec - from.tv_sec) +
           static_cast<double>(to.tv_nsec - from.tv_nsec) / static_cast<double>(nanoseconds_per_second);
}

// Whole milliseconds since t0, as seconds.
double elapsed_since(const timespec& t0) {
    return static_cast<double>(whole_milliseconds_between(t0, monotonic_now())) / 1000.0;
}

void write_sample() {
    // The counters are read under the lock too, so no other holder of event_log_mutex can add a
    // row between the reading and the writing.
    std::lock_guard<std::mutex> lock(event_log_mutex);
    write_gui_sample_row(read_counter_totals());
}

[[noreturn]] void finish_with_screenshot(Display* display, Window window, const SamplerPlan& plan) {
    std::string error;
    XLockDisplay(display);
    // A stop signal ends a wait for the reader of a FIFO of ours, as any other wait of this thread.
    const bool ok = take_screenshot(display, window, plan.screenshot_path, error, wake_pipe[0]);
    XUnlockDisplay(display);
    if (ok) {
        if (!plan.quiet) std::fprintf(stderr, "%s\n", ("screenshot written to " + plan.screenshot_path).c_str());
    } else {
        std::fprintf(stderr, "error: %s\n", error.c_str());
    }
    // _exit runs no atexit handlers, so the close registered in start_sampler would not happen
    // here.
    close_event_log();
    _exit(ok ? 0 : 1);
}

void wait_unbounded(int fd) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int rc = poll(&p, fd >= 0 ? 1 : 0, -1);
        // Without a pipe nothing else could ever end this wait, so a stop signal does.
        if (rc < 0 && errno == EINTR && (fd >= 0 || stop_requested.load() == 0)) continue;
        return;
    }
}

}  // namespace

long long whole_milliseconds_between(const timespec& from, const timespec& to) {
    // Nanoseconds first: cutting the two fields separately rounds up whenever to.tv_nsec < from.tv_nsec.
    const long long nanoseconds = static_cast<long long>(to.tv_sec - from.tv_sec) * nanoseconds_per_second +
                                  (to.tv_nsec - from.tv_nsec);
    // From 1 s 999999999 ns to 2 s 0 ns is 1 ns, giving 0; cutting the fields separately would
    // give 1000 - 999 = 1.
    return nanoseconds / nanoseconds_per_millisecond;
}

int poll_timeout_ms(double remaining_seconds) {
    if (remaining_seconds > max_poll_wait_seconds) return INT_MAX;
    // The extra millisecond keeps a remainder such as 0.0004 s from becoming a zero time-out,
    // which would make poll return immediately.
    return static_cast<int>(remaining_seconds * 1000.0) + 1;
}

void wait_for_wake(double wait_seconds, int fd) {
    // Written as a negation so that NaN returns here as well as zero and negative waits.
    if (!(wait_seconds > 0)) return;
    if (!(wait_seconds <= max_bounded_wait_seconds)) {
        wait_unbounded(fd);
        return;
    }
    timespec deadline = monotonic_now();
    const double whole = std::floor(wait_seconds);
    deadline.tv_sec += static_cast<time_t>(whole);
    deadline.tv_nsec += static_cast<long>((wait_seconds - whole) * static_cast<double>(nanoseconds_per_second));
    // Carries into the seconds: 10.7 s plus 1.5 s gives 11 s and 1200000000 ns, stored as 12 s and
    // 200000000 ns.
    if (deadline.tv_nsec >= nanoseconds_per_second) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= nanoseconds_per_second;
    }
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const double remaining = seconds_between(monotonic_now(), deadline);
        if (remaining <= 0) return;
        const int rc = poll(&p, fd >= 0 ? 1 : 0, poll_timeout_ms(remaining));
        // An interrupted poll starts again with the time still left, not the full wait.
        if (rc < 0 && errno == EINTR) continue;
        return;
    }
}

void on_stop_signal(int) {
    // The write below may fail (a full pipe) and set errno under the code this signal interrupted.
    const int saved_errno = errno;
    stop_requested.store(1);
    // The flag is set before the byte is written, so a thread woken by the pipe already sees the
    // stop.
    if (wake_pipe[1] >= 0) {
        const char byte = 1;
        ssize_t ignored = write(wake_pipe[1], &byte, 1);
        (void)ignored;
    }
    errno = saved_errno;
}

void sampler_main(Display* display, Window window) {
    const timespec t0 = monotonic_now();
    SamplerPlan plan;
    plan.logging = !options.logging_path.empty();
    plan.screenshot = !options.screenshot_path.empty();
    plan.interval = options.interval_seconds;
    plan.screenshot_path = options.screenshot_path;
    plan.quiet = options.verbosity < 0;

    double next_sample = 0;
    if (plan.logging) {
        write_sample();
        next_sample = plan.interval;
    }
    while (stop_requested.load() == 0) {
        const double elapsed = elapsed_since(t0);
        if (plan.screenshot && elapsed >= screenshot_settle_seconds) finish_with_screenshot(display, window, plan);
        if (plan.logging && elapsed >= next_sample) {
            write_sample();
            next_sample += plan.interval;
            // Fell behind (a stalled machine): missed samples are not written later.
            if (elapsed >= next_sample) next_sample = elapsed + plan.interval;
        }
        double wait = 0;
        if (plan.screenshot && plan.logging) wait = std::min(screenshot_settle_seconds, next_sample) - elapsed;
        else if (plan.screenshot) wait = screenshot_settle_seconds - elapsed;
        else wait = next_sample - elapsed;
        wait_for_wake(wait, wake_pipe[0]);
    }
    close_event_log();
    _exit(0);
}

void start_sampler(Display* display, Window window) {
    // The write end must not block, since the signal handler writes to it. On failure both ends
    // are -1 and waits run without a descriptor.
    if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
    if (!options.logging_path.empty()) {
        std::string error;
        if (!open_gui_event_log(options.logging_path, "wiretally", {"rx_bytes", "tx_bytes"}, error)) {
            std::fprintf(stderr, "error: %s\n", error.c_str());
            std::exit(2);
        }
        std::atexit(close_event_log);
    }
    std::signal(SIGTERM, on_stop_signal);
    std::signal(SIGINT, on_stop_signal);
    std::thread(sampler_main, display, window).detach();
}
