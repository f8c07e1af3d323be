// The pieces of a log held in memory, cut exactly as the core's reader cuts a file (as fgets with a
// line_buffer_size buffer would): up to and including a line end, at most line_buffer_size - 1 bytes. A
// piece never crosses a line end, so every byte after one starts a piece: that is where a log may be split
// into chunks that are cut the same way one by one as all at once.
#pragma once
#include <cstddef>
#include <cstring>
#include <vector>

#include "core/counters.h"

inline constexpr size_t memory_piece_max = line_buffer_size - 1;  // fgets keeps one byte for the terminator

// The length of the piece at p, in [p, end) with p < end.
inline size_t memory_piece_length(const char* p, const char* end) {
    size_t window = static_cast<size_t>(end - p) < memory_piece_max ? static_cast<size_t>(end - p) : memory_piece_max;
    const void* newline = std::memchr(p, '\n', window);
    return newline ? static_cast<size_t>(static_cast<const char*>(newline) - p) + 1 : window;
}

// Calls visit(piece, length) for every piece of [p, end), in order.
template <typename Visit>
void for_each_memory_piece(const char* p, const char* end, Visit&& visit) {
    while (p < end) {
        size_t length = memory_piece_length(p, end);
        visit(p, length);
        p += length;
    }
}

// Offsets 0 = b0 <= b1 <= ... <= bn = size that split data into about size / chunk_bytes chunks, every
// inner edge just after a line end (or at the end); chunks may be empty.
inline std::vector<size_t> chunk_edges(const char* data, size_t size, size_t chunk_bytes) {
    std::vector<size_t> edges{0};
    if (chunk_bytes == 0) chunk_bytes = 1;
    for (size_t nominal = chunk_bytes; nominal < size; nominal += chunk_bytes) {
        size_t from = nominal > edges.back() ? nominal : edges.back();
        if (from >= size) break;
        if (from > 0 && data[from - 1] == '\n') {
            edges.push_back(from);
            continue;
        }
        const void* newline = std::memchr(data + from, '\n', size - from);
        if (!newline) break;
        edges.push_back(static_cast<size_t>(static_cast<const char*>(newline) - data) + 1);
    }
    if (edges.back() != size) edges.push_back(size);
    return edges;
}
