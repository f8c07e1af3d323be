#include "core/shared_lock.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace {

struct Wait {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool locked = false;
};

}  // namespace

bool lock_shared_within(int fd, int wait_ms) {
    if (flock(fd, LOCK_SH | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK) return false;
    // flock has no timeout: a helper blocks in it (a waiter the kernel lists like any other) on a duplicate
    // of fd, which shares its open file and so the lock, while this thread waits at most wait_ms for it.
    int waiting_fd = dup(fd);
    if (waiting_fd < 0) return false;
    auto wait = std::make_shared<Wait>();
    std::thread([wait, waiting_fd] {
        int rc;
        do rc = flock(waiting_fd, LOCK_SH);
        while (rc != 0 && errno == EINTR);
        close(waiting_fd);
        std::lock_guard<std::mutex> hold(wait->mutex);
        wait->finished = true;
        wait->locked = rc == 0;
        wait->done.notify_one();
    }).detach();
    std::unique_lock<std::mutex> hold(wait->mutex);
    wait->done.wait_for(hold, std::chrono::milliseconds(wait_ms), [&] { return wait->finished; });
    return wait->locked;
}
