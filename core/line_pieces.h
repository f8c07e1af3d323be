// Reads a file in blocks and hands out exactly the pieces that repeated fgets calls with a line_buffer_size
// buffer would return: up to and including a line end, at most line_buffer_size - 1 bytes, NUL bytes kept
// inside the piece. All but one: a last piece without a line end, at the file's end, is left out. A
// recorder writes whole lines, so such a piece can only be the remains of an interrupted write, which the
// next recorder cuts off; counted, it could read as a row the kernel never reported.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/counters.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// One read(2). Small enough that the buffer stays in a core's own cache while the pieces are visited; on a
// long log, reads of this size beat larger ones and beat mapping the file (see scripts/bench_report.sh).
inline constexpr size_t read_chunk_size = size_t(1) << 16;

struct PieceReader {
    int fd = -1;
    std::unique_ptr<char[]> buffer;
    size_t begin = 0;  // next unread byte in buffer
    size_t end = 0;    // end of the bytes read so far
    bool at_end = false;
    bool failed = false;  // a read error: like fgets, the unfinished piece is dropped
    int error = 0;        // its errno
};

// False when the file cannot be opened for reading.
bool open_piece_reader(PieceReader& reader, const char* path);
void close_piece_reader(PieceReader& reader);

// The next piece, or false at the end of the file (or at a last piece without a line end).
bool next_piece(PieceReader& reader, const char*& piece, size_t& length);

// Moves the unread tail to the front and reads more after it; sets at_end (and failed) when nothing came.
void refill(PieceReader& reader);

#if defined(__SSE2__)
// Bit k set when p[k] is a line end, for the 64 bytes at p.
inline uint64_t newline_mask(const char* p) {
    const __m128i newline_bytes = _mm_set1_epi8('\n');
    uint64_t mask = 0;
    for (int k = 0; k < 4; ++k) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        uint64_t bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, newline_bytes)));
        mask |= bits << (16 * k);
    }
    return mask;
}

inline constexpr size_t scan_block = 64;                  // bytes of one newline mask
inline constexpr size_t scan_stretch = 128 * scan_block;  // bytes whose line ends are listed before visiting

// Offsets from from of the line ends in [from, from + length), length a multiple of scan_block; returns how
// many. The first two ends of a block are taken without a branch (a block rarely holds more of a log's
// rows), so where lines end seldom steers a branch; ends needs room for one entry past the count.
inline size_t list_line_ends(const char* from, size_t length, uint16_t* ends) {
    size_t count = 0;
    for (size_t offset = 0; offset < length; offset += scan_block) {
        uint64_t mask = newline_mask(from + offset);
        for (int k = 0; k < 2; ++k) {
            // The top bit keeps the count of trailing zeros defined once mask is used up; such entries
            // lie past the count and are overwritten.
            ends[count] = static_cast<uint16_t>(offset + static_cast<size_t>(__builtin_ctzll(mask | (1ULL << 63))));
            count += mask != 0;
            mask &= mask - 1;
        }
        while (mask) {
            ends[count++] = static_cast<uint16_t>(offset + static_cast<size_t>(__builtin_ctzll(mask)));
            mask &= mask - 1;
        }
    }
    return count;
}
#endif

// The loop of for_each_piece, refilling as it goes.
template <typename Visit>
void scan_pieces(PieceReader& r, Visit& visit) {
    constexpr size_t piece_max = line_buffer_size - 1;  // fgets keeps one byte for the terminator
    for (;;) {
        const char* p = r.buffer.get() + r.begin;
        const char* const end = r.buffer.get() + r.end;
#if defined(__SSE2__)
        // Line ends are listed a stretch at a time, then the pieces between them visited: the visits do
        // not wait on the search, and the search has no branch that depends on where lines end.
        static_assert(scan_stretch <= 65536, "offsets of a stretch fit 16 bits");
        uint16_t ends[scan_stretch + 1];
        for (const char* scan = p; static_cast<size_t>(end - scan) >= scan_block;) {
            size_t length = static_cast<size_t>(end - scan) / scan_block * scan_block;
            if (length > scan_stretch) length = scan_stretch;
            size_t count = list_line_ends(scan, length, ends);
            for (size_t i = 0; i < count; ++i) {
                const char* newline = scan + ends[i];
                while (static_cast<size_t>(newline - p) >= piece_max) {
                    visit(p, piece_max);
                    p += piece_max;
                }
                visit(p, static_cast<size_t>(newline - p) + 1);
                p = newline + 1;
            }
            scan += length;
        }
#endif
        // While a whole piece window is available, a piece ends at a line end or after piece_max bytes.
        while (static_cast<size_t>(end - p) >= piece_max) {
            const void* newline = std::memchr(p, '\n', piece_max);
            // A full piece without a line end that ends the bytes at hand may be the file's last: known
            // after the next read.
            if (!newline && static_cast<size_t>(end - p) == piece_max) break;
            size_t length = newline ? static_cast<size_t>(static_cast<const char*>(newline) - p) + 1 : piece_max;
            visit(p, length);
            p += length;
        }
        r.begin = static_cast<size_t>(p - r.buffer.get());
        // Near the end of what is available: a complete line may still be there, otherwise get more.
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
        // What is left has no line end: at the file's end, the remains of an interrupted write. After a
        // read error only a full piece counts, as fgets returns it before it reads again.
        if (r.failed && available == piece_max) visit(p, available);
        r.begin = r.end;
        return;
    }
}

// Calls visit(piece, length) for every remaining piece, in order. Written out here so the per-piece work
// inlines into the caller's loop: this is the report's inner loop over millions of rows.
template <typename Visit>
void for_each_piece(PieceReader& r, Visit&& visit) {
    scan_pieces(r, visit);
}
