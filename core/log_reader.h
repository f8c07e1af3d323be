// The traffic log's row lines, for both readers: after the header (the whole first line, whatever it
// holds), every whole line of at most row_line_max bytes, its line end counted. No part of a longer line
// is a row, and neither is a last line without its line end: a recorder writes whole lines, so that can
// only be the remains of an interrupted write, which the next recorder cuts off. A file is read from its
// start with read(2) (FIFOs and devices too), or a byte range of it with pread(2); both cut the same way.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/counters.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The longest row line: what fgets with a line_buffer_size buffer returns whole.
inline constexpr size_t row_line_max = line_buffer_size - 1;

// One read. Small enough that the buffer stays in a core's own cache while the lines are visited; on a
// long log, reads of this size beat larger ones and beat mapping the file (see scripts/bench_report.sh).
inline constexpr size_t read_chunk_size = size_t(1) << 16;

// Bytes that come from something other than a file descriptor (wiretally-stats' decompressor): fill puts
// up to want bytes at into and returns how many, 0 at the end; on a failure it sets failed and returns 0.
struct ByteSource {
    void* context = nullptr;
    size_t (*fill)(void* context, char* into, size_t want, bool& failed) = nullptr;
};

struct LogReader {
    int fd = -1;
    ByteSource source;       // when its fill is set, read instead of fd
    bool owns_fd = false;
    std::unique_ptr<char[]> buffer;
    bool ranged = false;     // pread from offset up to limit, else read(2) to the end
    uint64_t offset = 0;     // of the next byte to read
    uint64_t limit = 0;
    uint64_t front_offset = 0;  // file offset of the buffer's first byte, while lines are visited
    bool skipping = true;    // inside a line that is no row: at first the header
    bool cut_short = false;  // a range ended before its limit: the file shrank under the reader
    bool failed = false;     // a read error; what was read so far was visited
    int error = 0;           // its errno
};

// The whole file from its start; false when it cannot be opened for reading.
bool open_log_reader(LogReader& reader, const char* path);
// Bytes [begin, end) of the open file fd, which the reader does not close. begin is 0 (the header comes
// first) or just after a line end.
void open_range_reader(LogReader& reader, int fd, uint64_t begin, uint64_t end);
// The bytes of source from its position begin (0: the header comes first, else just after a line end)
// up to end (UINT64_MAX: all of them).
void open_source_reader(LogReader& reader, const ByteSource& source, uint64_t begin, uint64_t end);
void close_log_reader(LogReader& reader);

// Up to want bytes into into: the next read of the file or of the range; 0 at its end or on a failure.
size_t read_more(LogReader& reader, char* into, size_t want);

// length bytes of fd from offset from, or fewer (got) when the file ends first; false on a read error.
bool read_range(int fd, uint64_t from, char* into, size_t length, size_t& got);

// True when path is a regular file. A stream (a FIFO, /dev/stdin) gives its bytes to one open only, so a
// reader that may give up and leave the log to a plain pass must not open it first.
bool is_regular_log(const char* path);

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

// The line ending at newline, which starts at p: a row line unless it is too long or is skipped.
template <typename Visit>
[[gnu::always_inline]] inline void visit_line(const char*& p, const char* newline, bool& skipping, Visit& visit) {
    size_t length = static_cast<size_t>(newline - p) + 1;
    if (length <= row_line_max && !skipping) visit(p, length);
    skipping = false;
    p = newline + 1;
}

// Visits the row lines among the whole lines of [p, end); returns where the unfinished line after them
// starts. skipping carries whether the line at p began as one that is no row.
template <typename Visit>
const char* visit_row_lines(const char* p, const char* end, bool& skipping, Visit& visit) {
#if defined(__SSE2__)
    // Line ends are listed a stretch at a time, then the lines between them visited: the visits do not
    // wait on the search, and the search has no branch that depends on where lines end.
    static_assert(scan_stretch <= 65536, "offsets of a stretch fit 16 bits");
    uint16_t ends[scan_stretch + 1];
    const char* scan = p;
    while (static_cast<size_t>(end - scan) >= scan_block) {
        size_t length = static_cast<size_t>(end - scan) / scan_block * scan_block;
        if (length > scan_stretch) length = scan_stretch;
        size_t count = list_line_ends(scan, length, ends);
        for (size_t i = 0; i < count; ++i) visit_line(p, scan + ends[i], skipping, visit);
        scan += length;
    }
    const char* from = scan;  // [p, scan) holds no line end
#else
    const char* from = p;
#endif
    while (const void* newline = std::memchr(from, '\n', static_cast<size_t>(end - from))) {
        visit_line(p, static_cast<const char*>(newline), skipping, visit);
        from = p;
    }
    return p;
}

// Calls visit(line, length) for every row line still to come, in order, the line end included.
template <typename Visit>
void for_each_row_line(LogReader& r, Visit&& visit) {
    size_t carried = 0;  // an unfinished line at the buffer's front, shorter than row_line_max
    for (;;) {
        size_t got = read_more(r, r.buffer.get() + carried, read_chunk_size);
        if (got == 0) return;  // an unfinished line left at the end is no row
        const char* begin = r.buffer.get();
        const char* filled = begin + carried + got;
        r.front_offset = r.offset - carried - got;
        const char* rest = visit_row_lines(begin, filled, r.skipping, visit);
        carried = static_cast<size_t>(filled - rest);
        // A line already this long without its end is no row: the rest of it is skipped as it comes.
        if (r.skipping || carried >= row_line_max) {
            r.skipping = true;
            carried = 0;
        } else {
            std::memmove(r.buffer.get(), rest, carried);
        }
    }
}
