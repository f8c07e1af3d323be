#include "stats/segment_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

namespace {

constexpr size_t input_bytes = size_t(1) << 16;
// The first read: a segment's first row, or its first block, lies in its first few kilobytes, and a
// reader that looks at sixty segments' starts on a cold disk should read no more. Each read doubles.
constexpr size_t first_input_bytes = size_t(1) << 12;
constexpr int gzip_window_bits = 16 + MAX_WBITS;  // gzip's wrapper only, the largest window

z_stream& inflater_of(GzipStream& stream) { return *static_cast<z_stream*>(stream.inflater.get()); }

bool failed_with(GzipStream& stream, const std::string& reason) {
    if (stream.reason.empty()) stream.reason = reason;
    return false;
}

// More compressed bytes when the inflater has used up its input; false at the file's end or on an error.
bool refill(GzipStream& stream, bool& at_file_end) {
    z_stream& z = inflater_of(stream);
    at_file_end = false;
    if (z.avail_in > 0) return true;
    for (;;) {
        ssize_t n = pread(stream.fd, stream.input.get(), stream.chunk, static_cast<off_t>(stream.read_at));
        if (n > 0) {
            stream.chunk = std::min(input_bytes, stream.chunk * 2);
            stream.read_at += static_cast<uint64_t>(n);
            z.next_in = stream.input.get();
            z.avail_in = static_cast<uInt>(n);
            return true;
        }
        if (n == 0) {
            at_file_end = true;
            return false;
        }
        if (errno != EINTR) return failed_with(stream, std::string("read error: ") + std::strerror(errno));
    }
}

// Up to want bytes of the log at into (into null: dropped); how many, 0 at the end or on a failure
// (reason set).
size_t inflate_into(GzipStream& stream, unsigned char* into, size_t want) {
    z_stream& z = inflater_of(stream);
    size_t given = 0;
    while (given < want && !stream.ended && stream.reason.empty()) {
        bool at_file_end = false;
        if (!refill(stream, at_file_end)) {
            if (at_file_end) failed_with(stream, "damaged gzip data: the compressed stream ends early");
            break;
        }
        const size_t room = into ? want - given : std::min(want - given, input_bytes);
        z.next_out = into ? into + given : stream.dropped.get();
        z.avail_out = static_cast<uInt>(std::min<size_t>(room, UINT32_MAX));
        const uInt had = z.avail_out;
        const int status = inflate(&z, Z_NO_FLUSH);
        given += had - z.avail_out;
        if (status == Z_STREAM_END) {
            // Another member may follow (gzip's own concatenation); anything else after it is damage.
            bool more_at_end = false;
            if (!refill(stream, more_at_end)) {
                if (more_at_end) stream.ended = true;
                break;
            }
            if (inflateReset(&z) != Z_OK) failed_with(stream, "damaged gzip data");
        } else if (status != Z_OK && status != Z_BUF_ERROR) {
            failed_with(stream, std::string("damaged gzip data: ") + (z.msg ? z.msg : "unreadable"));
        }
    }
    stream.position += given;
    return given;
}

size_t fill_from_gzip(void* context, char* into, size_t want, bool& failed) {
    GzipStream& stream = *static_cast<GzipStream*>(context);
    const size_t got = inflate_into(stream, reinterpret_cast<unsigned char*>(into), want);
    failed = got == 0 && !stream.reason.empty();
    return got;
}

}  // namespace

bool open_gzip_stream(GzipStream& stream, const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    if (!open_gzip_stream_on(stream, fd)) {
        close(fd);
        return false;
    }
    stream.owns_fd = true;
    return true;
}

bool open_gzip_stream_on(GzipStream& stream, int fd) {
    close_gzip_stream(stream);
    stream = GzipStream{};
    stream.fd = fd;
    stream.chunk = first_input_bytes;
    stream.input = std::make_unique_for_overwrite<unsigned char[]>(input_bytes);
    stream.dropped = std::make_unique_for_overwrite<unsigned char[]>(input_bytes);
    auto* z = new z_stream{};
    stream.inflater = std::shared_ptr<void>(z, [](void* p) {
        inflateEnd(static_cast<z_stream*>(p));
        delete static_cast<z_stream*>(p);
    });
    if (inflateInit2(z, gzip_window_bits) != Z_OK) {
        stream.inflater.reset();
        stream.fd = -1;
        errno = ENOMEM;
        return false;
    }
    return true;
}

void close_gzip_stream(GzipStream& stream) {
    if (stream.owns_fd && stream.fd >= 0) close(stream.fd);
    stream.fd = -1;
    stream.owns_fd = false;
    stream.inflater.reset();
    stream.input.reset();
    stream.dropped.reset();
}

bool skip_gzip_to(GzipStream& stream, uint64_t offset) {
    while (stream.position < offset && !stream.ended && stream.reason.empty()) {
        if (inflate_into(stream, nullptr, static_cast<size_t>(std::min<uint64_t>(offset - stream.position, SIZE_MAX))) == 0) break;
    }
    return stream.reason.empty();
}

ByteSource gzip_source(GzipStream& stream) { return ByteSource{&stream, fill_from_gzip}; }
