// The pieces of a log held in memory, cut exactly as the core's reader cuts a file (as fgets with a
// line_buffer_size buffer would): up to and including a line end, at most line_buffer_size - 1 bytes. A
// piece never crosses a line end, so every byte after one starts a piece: that is where a log may be split
// into chunks that are cut the same way one by one as all at once.
#pragma once
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/counters.h"
#include "core/line_pieces.h"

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
#if defined(__SSE2__)
    // Line ends found a block at a time with the core's mask, as its reader does.
    for (const char* scan = p; static_cast<size_t>(end - scan) >= scan_block; scan += scan_block) {
        for (uint64_t mask = newline_mask(scan); mask; mask &= mask - 1) {
            const char* newline = scan + __builtin_ctzll(mask);
            while (static_cast<size_t>(newline - p) >= memory_piece_max) {
                visit(p, memory_piece_max);
                p += memory_piece_max;
            }
            visit(p, static_cast<size_t>(newline - p) + 1);
            p = newline + 1;
        }
    }
#endif
    while (p < end) {
        size_t length = memory_piece_length(p, end);
        visit(p, length);
        p += length;
    }
}

// Just after the first line end at or after from in [data, data + size), or size: a place where pieces
// start however the bytes before it were cut.
inline size_t next_piece_start(const char* data, size_t size, size_t from) {
    if (from >= size) return size;
    if (from > 0 && data[from - 1] == '\n') return from;
    const void* newline = std::memchr(data + from, '\n', size - from);
    return newline ? static_cast<size_t>(static_cast<const char*>(newline) - data) + 1 : size;
}

// Offsets 0 = b0 <= b1 <= ... <= bn = size that split data into about size / chunk_bytes chunks, every
// inner edge just after a line end (or at the end); chunks may be empty.
inline std::vector<size_t> chunk_edges(const char* data, size_t size, size_t chunk_bytes) {
    std::vector<size_t> edges{0};
    if (chunk_bytes == 0) chunk_bytes = 1;
    for (size_t nominal = chunk_bytes; nominal < size && edges.back() < size; nominal += chunk_bytes)
        edges.push_back(next_piece_start(data, size, std::max(nominal, edges.back())));
    if (edges.back() != size) edges.push_back(size);
    return edges;
}
