// A log read in chunks, each by its own thread with pread(2) into a buffer of its own: the chunk edges lie
// just after line ends, and every chunk is cut into the pieces the core's reader gives for the whole file
// (memory_pieces.h), so chunks read one by one give the pieces of one pass, in order.
#pragma once
#include <cstddef>
#include <memory>
#include <vector>

#include "stats/memory_pieces.h"

inline constexpr size_t range_read_size = size_t(1) << 16;  // one pread: stays in a core's own cache

// Offsets 0 = e0 <= e1 <= ... <= en = size that split the first size bytes of fd into about size /
// chunk_bytes chunks, each inner edge just after a line end; chunks may be empty. False on a read error.
bool file_chunk_edges(int fd, size_t size, size_t chunk_bytes, std::vector<size_t>& edges);

// The size of the file at path, 0 when it is no regular file or cannot be read.
size_t log_size(const char* path);

// length bytes of fd from offset from into into, or fewer (got) when the file ends first; false on a read error.
bool read_range(int fd, size_t from, char* into, size_t length, size_t& got);

// Calls visit(piece, length) for every piece of bytes [begin, end) of fd, begin a piece start and end just
// after a line end or the end of the file, skipping the first piece when skip_first; a last piece without a
// line end is the file's own and left out, as the core's reader leaves it out. False on a read error or
// when the file is shorter than end: the caller then reads the log in one pass instead.
template <typename Visit>
bool for_each_range_piece(int fd, size_t begin, size_t end, bool skip_first, Visit&& visit) {
    // Room for a read and the unfinished piece carried before it.
    std::unique_ptr<char[]> buffer(new char[range_read_size + memory_piece_max]);
    size_t carried = 0;  // bytes at the buffer's front not yet visited, fewer than memory_piece_max
    size_t at = begin;   // file offset just after them
    while (at < end) {
        size_t want = end - at < range_read_size ? end - at : range_read_size;
        size_t got = 0;
        if (!read_range(fd, at, buffer.get() + carried, want, got) || got < want) return false;
        at += got;
        const char* p = buffer.get();
        const char* filled = p + carried + got;
        if (skip_first) {
            p += memory_piece_length(p, filled);
            skip_first = false;
        }
        // Pieces are certain up to the last line end held, and then in whole pieces of the line after it;
        // until the range is all read, the rest waits for the next read.
        const char* line_start = p;
        for (const char* q = filled; q > p;) {
            if (*--q == '\n') {
                line_start = q + 1;
                break;
            }
        }
        size_t unended = static_cast<size_t>(filled - line_start);
        const char* safe = line_start + (at < end ? whole_pieces(unended) : counted_unended(unended));
        for_each_memory_piece(p, safe, visit);
        carried = static_cast<size_t>(filled - safe);
        std::memmove(buffer.get(), safe, carried);
    }
    return true;
}
