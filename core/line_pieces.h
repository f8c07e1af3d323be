// Reads a file in large blocks and hands out exactly the pieces that repeated fgets calls with a
// line_buffer_size buffer would return: up to and including a line end, at most line_buffer_size - 1 bytes,
// NUL bytes kept inside the piece.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/counters.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

inline constexpr size_t read_chunk_size = size_t(1) << 18;  // one read(2): fits a core's cache; memory stays flat

struct PieceReader {
    int fd = -1;
    std::unique_ptr<char[]> buffer;
    size_t begin = 0;  // next unread byte in buffer
    size_t end = 0;    // end of the bytes read so far
    bool at_end = false;
    bool failed = false;  // a read error: like fgets, the unfinished piece is dropped
};

// False when the file cannot be opened for reading.
bool open_piece_reader(PieceReader& reader, const char* path);
void close_piece_reader(PieceReader& reader);

// The next piece, or false at the end of the file.
bool next_piece(PieceReader& reader, const char*& piece, size_t& length);

// Moves the unread tail to the front and reads more after it; sets at_end (and failed) when nothing came.
void refill(PieceReader& reader);

// Calls visit(piece, length) for every remaining piece, in order. Written out here so the per-piece work
// inlines into the caller's loop: this is the report's inner loop over millions of rows.
template <typename Visit>
void for_each_piece(PieceReader& r, Visit&& visit) {
    constexpr size_t piece_max = line_buffer_size - 1;  // fgets keeps one byte for the terminator
    for (;;) {
        const char* p = r.buffer.get() + r.begin;
        const char* const end = r.buffer.get() + r.end;
#if defined(__SSE2__)
        // Line ends found 64 bytes at a time; pieces come out in the same order as below.
        constexpr long block = 64;
        const __m128i newline_bytes = _mm_set1_epi8('\n');
        for (const char* scan = p; end - scan >= block; scan += block) {
            uint64_t mask = 0;
            for (int k = 0; k < 4; ++k) {
                __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(scan + 16 * k));
                uint64_t bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, newline_bytes)));
                mask |= bits << (16 * k);
            }
            while (mask) {
                const char* newline = scan + __builtin_ctzll(mask);
                mask &= mask - 1;
                while (static_cast<size_t>(newline - p) >= piece_max) {
                    visit(p, piece_max);
                    p += piece_max;
                }
                visit(p, static_cast<size_t>(newline - p) + 1);
                p = newline + 1;
            }
        }
#endif
        // While a whole piece window is buffered, a piece ends at a line end or after piece_max bytes.
        while (static_cast<size_t>(end - p) >= piece_max) {
            const void* newline = std::memchr(p, '\n', piece_max);
            size_t length = newline ? static_cast<size_t>(static_cast<const char*>(newline) - p) + 1 : piece_max;
            visit(p, length);
            p += length;
        }
        r.begin = static_cast<size_t>(p - r.buffer.get());
        // Near the end of the buffer: a complete line may still be there, otherwise read more.
        size_t available = r.end - r.begin;
        if (const void* newline = std::memchr(p, '\n', available)) {
            size_t length = static_cast<size_t>(static_cast<const char*>(newline) - p) + 1;
            visit(p, length);
            r.begin += length;
            continue;
        }
        if (!r.at_end) {
            refill(r);
            continue;
        }
        if (available > 0 && !r.failed) visit(p, available);
        r.begin = r.end;
        return;
    }
}
