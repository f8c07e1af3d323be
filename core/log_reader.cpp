/*
 * Supplies the log's bytes to the line visitor from a descriptor read in sequence, from a byte
 * range of a descriptor, or from a ByteSource. An open function must come first: it resets the
 * reader, sets the mode and allocates the buffer. read_more then picks the path by that mode and
 * moves offset on, and close_log_reader ends the use.
 */
#include "core/log_reader.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Room for a carried unfinished line and a full chunk after it.
constexpr size_t buffer_size = read_chunk_size + row_line_max;

}  // namespace

bool open_log_reader(LogReader& reader, const char* path) {
    // This assignment closes no descriptor, so a reader that owns one must be closed before it is
    // opened again.
    reader = LogReader{};
    reader.fd = open(path, O_RDONLY | O_CLOEXEC);
    if (reader.fd < 0) return false;
    reader.owns_fd = true;
    // Only a hint: its result is ignored, so it may fail on a FIFO.
    posix_fadvise(reader.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    reader.buffer = std::make_unique_for_overwrite<char[]>(buffer_size);
    return true;
}

void open_range_reader(LogReader& reader, int fd, uint64_t begin, uint64_t end) {
    reader = LogReader{};
    reader.fd = fd;
    reader.ranged = true;
    reader.offset = begin;
    reader.limit = end;
    reader.skipping = begin == 0;
    reader.buffer = std::make_unique_for_overwrite<char[]>(buffer_size);
}

void open_source_reader(LogReader& reader, const ByteSource& source, uint64_t begin, uint64_t end) {
    open_range_reader(reader, -1, begin, end);
    // Set last, because open_range_reader resets the whole reader.
    reader.source = source;
}

void close_log_reader(LogReader& reader) {
    if (reader.owns_fd && reader.fd >= 0) close(reader.fd);
    reader.fd = -1;
    reader.buffer.reset();
}

size_t read_more(LogReader& r, char* into, size_t want) {
    if (r.source.fill) {
        // The minimum is taken in 64 bits, so a limit of UINT64_MAX is not cut by the cast.
        want = static_cast<size_t>(std::min<uint64_t>(want, r.limit - r.offset));
        if (want == 0) return 0;
        bool failed = false;
        const size_t got = r.source.fill(r.source.context, into, want, failed);
        if (failed) {
            r.failed = true;
            r.error = EIO;
        }
        r.offset += got;
        return got;
    }
    if (r.ranged) {
        want = static_cast<size_t>(std::min<uint64_t>(want, r.limit - r.offset));
        if (want == 0) return 0;
        size_t got = 0;
        // Bytes read before an error still count in got and are returned.
        if (!read_range(r.fd, r.offset, into, want, got)) {
            r.failed = true;
            r.error = errno;
        }
        else if (got == 0) r.cut_short = true;
        r.offset += got;
        return got;
    }
    for (;;) {
        ssize_t n = read(r.fd, into, want);
        if (n >= 0) {
            r.offset += static_cast<uint64_t>(n);
            return static_cast<size_t>(n);
        }
        if (errno == EINTR) continue;
        r.failed = true;
        r.error = errno;
        return 0;
    }
}

bool read_range(int fd, uint64_t from, char* into, size_t length, size_t& got) {
    got = 0;
    while (got < length) {
        ssize_t n = pread(fd, into + got, length - got, static_cast<off_t>(from + got));
        if (n > 0) {
            got += static_cast<size_t>(n);
        } else if (n == 0) {
            return true;
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

bool is_regular_log(const char* path) {
    struct stat about {};
    return stat(path, &about) == 0 && S_ISREG(about.st_mode);
}
