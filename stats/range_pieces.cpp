/*
 * Reads ranges of a file with pread, which leaves the descriptor's offset alone so that threads
 * can share it, and picks chunk edges just after line ends by scanning forward from evenly spaced
 * offsets.
 */
#include "stats/range_pieces.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

bool read_range(int fd, size_t from, char* into, size_t length, size_t& got) {
    got = 0;
    while (got < length) {
        ssize_t n = pread(fd, into + got, length - got, static_cast<off_t>(from + got));
        if (n > 0) {
            got += static_cast<size_t>(n);
        } else if (n == 0) {
            // The end of the file is no error; the caller sees it as got below length.
            return true;
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

bool file_chunk_edges(int fd, size_t size, size_t chunk_bytes, std::vector<size_t>& edges) {
    edges.assign(1, 0);
    if (chunk_bytes == 0) chunk_bytes = 1;
    char window[4096];
    for (size_t nominal = chunk_bytes; nominal < size; nominal += chunk_bytes) {
        // The next edge: just after the first line end at or after nominal - 1, never before the last.
        size_t from = std::max(nominal - 1, edges.back());
        // Stays at size when no further line end is found, which makes this the last chunk.
        size_t edge = size;
        while (from < size) {
            size_t got = 0;
            if (!read_range(fd, from, window, std::min(sizeof window, size - from), got)) return false;
            if (got == 0) break;
            if (const void* newline = std::memchr(window, '\n', got)) {
                edge = from + static_cast<size_t>(static_cast<const char*>(newline) - window) + 1;
                break;
            }
            from += got;
        }
        edges.push_back(edge);
        if (edge >= size) break;
    }
    if (edges.back() != size) edges.push_back(size);
    return true;
}

size_t log_size(const char* path) {
    struct stat about {};
    if (stat(path, &about) != 0 || !S_ISREG(about.st_mode) || about.st_size < 0) return 0;
    return static_cast<size_t>(about.st_size);
}
