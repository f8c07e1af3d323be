// A bounded wait for a shared lock on a file whose writers hold flock(LOCK_EX) around each write, so a
// reader never sees a write half done, and never waits on a writer that hangs.
#pragma once

inline constexpr int shared_lock_wait_ms = 1000;  // then read without the lock

// Takes flock(LOCK_SH) on fd's open file, waiting at most wait_ms; false when it could not be had in time
// or at all. The lock goes with the last close of fd. A late grant after a timeout is harmless: it is
// shared, and released with fd.
bool lock_shared_within(int fd, int wait_ms = shared_lock_wait_ms);
