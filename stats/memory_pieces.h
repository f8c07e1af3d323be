// The pieces of bytes held in memory, cut exactly as the core's reader cuts a file (as fgets with a
// line_buffer_size buffer would): up to and including a line end, at most line_buffer_size - 1 bytes. A
// piece never crosses a line end, so every byte after one starts a piece: that is where a log may be split
// into chunks that are cut the same way one by one as all at once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/counters.h"
#include "core/line_pieces.h"

inline constexpr size_t memory_piece_max = line_buffer_size - 1;  // fgets keeps one byte for the terminator

// The length of the piece at p, in [p, end) with p < end.
inline size_t memory_piece_length(const char* p, const char* end) {
    size_t window = static_cast<size_t>(end - p) < memory_piece_max ? static_cast<size_t>(end - p) : memory_piece_max;
    const void* newline = std::memchr(p, '\n', window);
    return newline ? static_cast<size_t>(static_cast<const char*>(newline) - p) + 1 : window;
}

// Of unended bytes after the last line end, how many make whole pieces.
inline size_t whole_pieces(size_t unended) { return unended / memory_piece_max * memory_piece_max; }

// Of unended bytes after a file's last line end, how many the core's reader hands out: all its pieces but
// the last, which has no line end and is left out.
inline size_t counted_unended(size_t unended) { return unended == 0 ? 0 : whole_pieces(unended - 1); }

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
