/*
 * Offers the unwritten tail of a buffer to write until none is left, sleeping in poll while a
 * non-blocking descriptor is full.
 */
#include "core/write_all.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

bool wait_ready_unless_stopped(int fd, short events, int stop_fd, int timeout_ms) {
    pollfd watched[2] = {{fd, events, 0}, {stop_fd, POLLIN, 0}};
    for (;;) {
        const int ready = poll(watched, stop_fd >= 0 ? 2 : 1, timeout_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return false;
        // Tested before fd's own events, so a stop wins when both are ready.
        if (stop_fd >= 0 && (watched[1].revents & POLLIN) != 0) {
            errno = EINTR;
            return false;
        }
        // POLLERR or POLLHUP on fd also ends here; write_all's next write then meets the error.
        return true;
    }
}

bool write_all(int fd, std::string_view bytes, int stop_fd) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_ready_unless_stopped(fd, POLLOUT, stop_fd, -1)) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        // After 3 of 10 bytes, the next write offers the other 7.
        done += static_cast<size_t>(n);
    }
    return true;
}
