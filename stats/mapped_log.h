// The whole log mapped read-only, for passes that split it between threads.
#pragma once
#include <cstddef>

struct MappedLog {
    const char* data = nullptr;
    size_t size = 0;
    int fd = -1;  // kept open while mapped: it holds the shared lock
};

// False when the file cannot be opened or mapped (not a regular file, empty, no memory). Like the
// sequential reader it first waits, at most lock_wait_ms, for a recorder's write to end, and holds the
// shared lock until unmap_log; the size is taken once the lock is had.
bool map_log(const char* path, int lock_wait_ms, MappedLog& log);
void unmap_log(MappedLog& log);

// Lets go of the pages wholly inside bytes [from, to) once read, so that memory stays flat however long
// the log: the file's pages stay cached, and a page read again is mapped again.
void release_read(const MappedLog& log, size_t from, size_t to);

// The size of the file at path, 0 when it is no regular file or cannot be read.
size_t log_size(const char* path);
