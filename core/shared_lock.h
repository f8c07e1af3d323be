// Bounded waits for flock locks. Readers wait for a shared lock on a file whose writers hold flock(LOCK_EX)
// around each write, so a reader never sees a write half done, and never waits on a writer that hangs; a
// recorder waits for its exclusive lock no longer than it can afford before the next one starts.
#pragma once

inline constexpr int shared_lock_wait_ms = 1000;  // then read without the lock

enum class LockWait {
    locked,
    timed_out,    // another holder kept it all the while
    unavailable,  // the file system has no such locks, or the kernel refused
};

// Takes flock(operation) (LOCK_SH or LOCK_EX) on fd's open file, waiting at most wait_ms. The lock goes with
// the last close of fd. After a timeout the caller should close fd soon: a late grant goes to a duplicate
// of fd and so to the same open file, and is let go only with its last close.
LockWait lock_within(int fd, int operation, int wait_ms);

// The same wait without a helper: tries again every few milliseconds. No grant can come after it gave up, so
// it suits a descriptor that stays open for a long run (an event log), where a late grant would keep the
// lock from every other writer.
LockWait lock_polled_within(int fd, int operation, int wait_ms);

// lock_within for a shared lock; false when it could not be had in time or at all. A late grant after a
// timeout is harmless: it is shared, and released with fd.
bool lock_shared_within(int fd, int wait_ms = shared_lock_wait_ms);
