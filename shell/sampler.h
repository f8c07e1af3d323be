// The GUI's sampler thread: event-log sample rows at every interval, the screenshot after the window has
// settled, and a clean end on SIGINT or SIGTERM through a wake-up pipe. Read start_sampler first.
#pragma once
#include <atomic>
#include <ctime>

#include <X11/Xlib.h>

inline constexpr double screenshot_settle_seconds = 2.0;
// Waits longer than this have a deadline that does not fit the monotonic clock's seconds; they are
// unbounded and end only through the wake-up pipe.
inline constexpr double max_bounded_wait_seconds = 9.2e18;
// Longest remaining time whose millisecond count (plus one) still fits a poll time-out.
inline constexpr double max_poll_wait_seconds = 2147483.0;

// Set by the stop-signal handler. A lock-free atomic, so the handler may set it and the sampler read it.
extern std::atomic<int> stop_requested;
static_assert(std::atomic<int>::is_always_lock_free);
// Read end and write end; -1 until created.
extern int wake_pipe[2];

// Wake-up pipe, event log (exits 2 when it cannot be used), exit handler, signal handlers, detached thread.
void start_sampler(Display* display, Window window);
void sampler_main(Display* display, Window window);
void on_stop_signal(int signal_number);

// Whole milliseconds from one reading of the monotonic clock to a later one: the time is cut, never
// rounded up, so a deadline is never taken as reached before it is.
long long whole_milliseconds_between(const timespec& from, const timespec& to);
// The poll time-out for the remaining time of a wait: milliseconds cut to an integer plus one, or the
// largest int beyond what fits.
int poll_timeout_ms(double remaining_seconds);
// Waits up to the given seconds, or until fd (when at least 0) becomes readable. Waits too long for the
// clock, or infinite, poll without a time-out.
void wait_for_wake(double wait_seconds, int fd);
