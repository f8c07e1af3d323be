// The whole log mapped read-only, for passes that split it between threads.
#pragma once
#include <cstddef>

struct MappedLog {
    const char* data = nullptr;
    size_t size = 0;
};

// False when the file cannot be opened or mapped (not a regular file, empty, no memory).
bool map_log(const char* path, MappedLog& log);
void unmap_log(MappedLog& log);

// Lets go of the pages wholly inside bytes [from, to) once read, so that memory stays flat however long
// the log: the file's pages stay cached, and a page read again is mapped again.
void release_read(const MappedLog& log, size_t from, size_t to);

// The size of the file at path, 0 when it is no regular file or cannot be read.
size_t log_size(const char* path);
