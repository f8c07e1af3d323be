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
    const char* from = p;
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
