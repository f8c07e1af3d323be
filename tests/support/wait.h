// Waiting for what a test awaits: the condition is polled until it holds or a generous deadline passes,
// never a fixed sleep. The result says how long it took, so that a failure on a loaded machine shows
// whether the program was slow or never did the thing.
#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

// Generous: a loaded machine or a sanitizer build may take many times longer than an idle one.
inline constexpr double wait_seconds = 60;

inline double monotonic_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Success once the condition holds; failure, naming what was awaited and the time spent, at the deadline.
inline testing::AssertionResult wait_until(const std::function<bool()>& condition, const std::string& what,
                                           double timeout = wait_seconds) {
    const double start = monotonic_seconds();
    long polls = 0;
    for (;;) {
        ++polls;
        if (condition())
            return testing::AssertionSuccess() << what << " after " << monotonic_seconds() - start << " s";
        const double waited = monotonic_seconds() - start;
        if (waited > timeout)
            return testing::AssertionFailure() << "no " << what << " within " << timeout << " s (waited " << waited
                                               << " s, " << polls << " polls)";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
