// The sampler's clock and waits on their own: elapsed whole milliseconds, the poll time-out, and what ends
// a wait (its deadline, the wake-up pipe, a stop signal), without an X server.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "shell/sampler.h"
#include "support/wait.h"

namespace {

TEST(SamplerClock, ElapsedIsCutToWholeMilliseconds) {
    struct Case {
        timespec from, to;
        long long ms;
    };
    const Case cases[] = {
        {{5, 0}, {7, 0}, 2000},
        {{0, 0}, {0, 999999}, 0},
        {{0, 0}, {0, 1000000}, 1},
        {{3, 999999999}, {3, 999999999}, 0},
        // The nanoseconds of the later reading are smaller: the difference must still be cut, not rounded up.
        {{0, 999900000}, {1, 100000}, 0},
        {{0, 500000000}, {2, 499999999}, 1999},  // just short of a two-second settle
        {{10, 750000000}, {12, 749000000}, 1999},
        {{10, 750000000}, {12, 750000000}, 2000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(whole_milliseconds_between(c.from, c.to), c.ms)
            << c.from.tv_sec << "." << c.from.tv_nsec << " -> " << c.to.tv_sec << "." << c.to.tv_nsec;
    }
}

TEST(SamplerClock, PollTimeoutIsCutMillisecondsPlusOne) {
    const std::pair<double, int> cases[] = {
        {0.0001, 1},          {0.0015, 2},         {0.25, 251},    {1.5, 1501},
        {2147483.0, 2147483001}, {2147483.0005, INT_MAX}, {1e10, INT_MAX}, {INFINITY, INT_MAX},
    };
    for (const auto& [remaining, timeout] : cases) EXPECT_EQ(poll_timeout_ms(remaining), timeout) << remaining;
}

// Runs the wait on a thread of its own and reports whether it ended within the generous bound; a wait that
// never ends is left behind rather than hanging the test program.
struct WaitRun {
    std::atomic<bool> done{false};
    std::thread thread;
    WaitRun(double seconds, int fd) : thread([this, seconds, fd] {
          wait_for_wake(seconds, fd);
          done = true;
      }) {}
    testing::AssertionResult ended(const std::function<void()>& poke = {}) {
        testing::AssertionResult r = wait_until(
            [&] {
                if (poke) poke();
                return done.load();
            },
            "end of the wait");
        if (done) thread.join();
        else thread.detach();
        return r;
    }
};

TEST(SamplerWait, LastsItsTimeWithoutAPipe) {
    const double start = monotonic_seconds();
    wait_for_wake(0.05, -1);
    EXPECT_GE(monotonic_seconds() - start, 0.05);
}

TEST(SamplerWait, TheWakePipeEndsAnyWait) {
    // Bounded, beyond the poll time-out's range, and too long for the clock.
    for (double seconds : {100.0, 5e6, 1e19, static_cast<double>(INFINITY)}) {
        SCOPED_TRACE(seconds);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        WaitRun run(seconds, fds[0]);
        // Most often the wait is under way by then; a byte written before it starts ends it just the same.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        const char byte = 1;
        ASSERT_EQ(write(fds[1], &byte, 1), 1);
        EXPECT_TRUE(run.ended());
        close(fds[0]);
        close(fds[1]);
    }
}

void ignore_signal(int) {}

TEST(SamplerWait, ASignalWithoutAPipeOnlyInterruptsABoundedWait) {
    struct sigaction action{};
    struct sigaction saved{};
    action.sa_handler = ignore_signal;
    sigaction(SIGUSR1, &action, &saved);
    std::atomic<bool> done{false};
    const double start = monotonic_seconds();
    std::thread waiter([&] {
        wait_for_wake(0.3, -1);
        done = true;
    });
    const pthread_t handle = waiter.native_handle();
    // Most often inside the poll by then; landing before it changes nothing that is checked below.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pthread_kill(handle, SIGUSR1);
    waiter.join();
    EXPECT_GE(monotonic_seconds() - start, 0.3) << "the interrupted poll goes on waiting until the deadline";
    sigaction(SIGUSR1, &saved, nullptr);
}

TEST(SamplerWait, AStopSignalEndsAnUnboundedWaitWithoutAPipe) {
    ASSERT_LT(wake_pipe[1], 0) << "this test process never created the wake-up pipe";
    struct sigaction action{};
    struct sigaction saved{};
    action.sa_handler = on_stop_signal;
    sigaction(SIGUSR1, &action, &saved);
    WaitRun run(INFINITY, -1);
    const pthread_t handle = run.thread.native_handle();
    // Repeated, since a signal that lands before the poll starts cannot end it.
    EXPECT_TRUE(run.ended([&] { pthread_kill(handle, SIGUSR1); }));
    EXPECT_EQ(stop_requested.load(), 1);
    stop_requested = 0;
    sigaction(SIGUSR1, &saved, nullptr);
}

}  // namespace
