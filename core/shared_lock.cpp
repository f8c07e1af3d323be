#include "core/shared_lock.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr int poll_interval_ms = 10;  // between tries of a polled wait

// Shared by the waiting reader and its helper; whichever finishes last frees it.
struct Wait {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool locked = false;
    int fd = -1;  // the helper's duplicate
    int operation = LOCK_SH;
};

void* wait_for_lock(void* context) {
    std::shared_ptr<Wait> wait(*static_cast<std::shared_ptr<Wait>*>(context));
    delete static_cast<std::shared_ptr<Wait>*>(context);
    int rc;
    do rc = flock(wait->fd, wait->operation);
    while (rc != 0 && errno == EINTR);
    close(wait->fd);
    std::lock_guard<std::mutex> hold(wait->mutex);
    wait->finished = true;
    wait->locked = rc == 0;
    wait->done.notify_one();
    return nullptr;
}

}  // namespace

LockWait lock_polled_within(int fd, int operation, int wait_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
        if (flock(fd, operation | LOCK_NB) == 0) return LockWait::locked;
        if (errno != EWOULDBLOCK) return LockWait::unavailable;
        if (std::chrono::steady_clock::now() >= deadline) return LockWait::timed_out;
        timespec pause{0, poll_interval_ms * 1000000L};
        nanosleep(&pause, nullptr);
    }
}

LockWait lock_within(int fd, int operation, int wait_ms) {
    if (flock(fd, operation | LOCK_NB) == 0) return LockWait::locked;
    if (errno != EWOULDBLOCK) return LockWait::unavailable;
    // flock has no timeout: a helper thread blocks in it (a waiter the kernel lists like any other) on a
    // duplicate of fd, which shares fd's open file and so the lock, while this thread waits at most wait_ms.
    // After a timeout the helper stays until the holder lets go, then drops its duplicate and ends.
    auto wait = std::make_shared<Wait>();
    wait->operation = operation;
    wait->fd = dup(fd);
    if (wait->fd < 0) return lock_polled_within(fd, operation, wait_ms);
    auto* handed = new std::shared_ptr<Wait>(wait);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t helper;
    int started = pthread_create(&helper, &attributes, wait_for_lock, handed);
    pthread_attr_destroy(&attributes);
    if (started != 0) {
        delete handed;
        close(wait->fd);
        return lock_polled_within(fd, operation, wait_ms);
    }
    std::unique_lock<std::mutex> hold(wait->mutex);
    wait->done.wait_for(hold, std::chrono::milliseconds(wait_ms), [&] { return wait->finished; });
    if (!wait->finished) return LockWait::timed_out;
    return wait->locked ? LockWait::locked : LockWait::unavailable;
}

bool lock_shared_within(int fd, int wait_ms) { return lock_within(fd, LOCK_SH, wait_ms) == LockWait::locked; }
