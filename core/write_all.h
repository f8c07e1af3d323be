// Writing a whole buffer to a descriptor: the one loop of every writer (the appends to the logs, the files
// written whole, the devices and FIFOs written through).
#pragma once
#include <string_view>

// True when every byte went out. A write interrupted by a signal is made again; one that takes no byte
// (a device that accepts no more) fails with EIO instead of trying for ever; a non-blocking descriptor
// that is full is waited on until it takes more. With stop_fd at least 0, that wait also ends, failing
// with EINTR, as soon as stop_fd becomes readable (a stop signal's wake-up pipe). False with errno set.
bool write_all(int fd, std::string_view bytes, int stop_fd = -1);

// Waits until fd is ready for the events, or stop_fd (when at least 0) is readable; false (errno EINTR)
// for the stop. timeout_ms as for poll: -1 without end, and true when it passes.
bool wait_ready_unless_stopped(int fd, short events, int stop_fd, int timeout_ms);
