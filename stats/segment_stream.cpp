#include "stats/segment_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

namespace {

constexpr size_t input_bytes = size_t(1) << 16;
// The first read: a segment's first row, or its first block, lies in its first few kilobytes, and a
// reader that looks at sixty segments' starts on a cold disk should read no more. Each read doubles.
constexpr size_t first_input_bytes = size_t(1) << 12;
constexpr int gzip_window_bits = 16 + MAX_WBITS;  // gzip's wrapper only, the largest window

const char* kind_name(SegmentKind kind) { return kind == SegmentKind::zstd ? "zstd" : "gzip"; }

bool failed_with(CompressedStream& stream, const std::string& reason) {
    if (stream.reason.empty()) stream.reason = "damaged " + std::string(kind_name(stream.kind)) + " data: " + reason;
    return false;
}

// More compressed bytes when those read are used up; false at the file's end (at_file_end) or on an error.
bool refill(CompressedStream& stream, bool& at_file_end) {
    at_file_end = false;
    if (stream.input_used < stream.input_held) return true;
    for (;;) {
        ssize_t n = pread(stream.fd, stream.input.get(), stream.chunk, static_cast<off_t>(stream.read_at));
        if (n > 0) {
            stream.chunk = std::min(input_bytes, stream.chunk * 2);
            stream.read_at += static_cast<uint64_t>(n);
            stream.input_used = 0;
            stream.input_held = static_cast<size_t>(n);
            return true;
        }
        if (n == 0) {
            at_file_end = true;
            return false;
        }
        if (errno != EINTR) {
            stream.reason = std::string("read error: ") + std::strerror(errno);
            return false;
        }
    }
}

// One step of the decoder from the input at hand into out (room bytes); how many it made, and whether a
// member ended. False on damage (reason set).
bool decode_step(CompressedStream& stream, unsigned char* out, size_t room, size_t& made, bool& member_end) {
    member_end = false;
    if (stream.kind == SegmentKind::zstd) {
        ZSTD_inBuffer in{stream.input.get(), stream.input_held, stream.input_used};
        ZSTD_outBuffer o{out, room, 0};
        const size_t status = ZSTD_decompressStream(static_cast<ZSTD_DStream*>(stream.decoder.get()), &o, &in);
        if (ZSTD_isError(status)) return failed_with(stream, ZSTD_getErrorName(status));
        stream.input_used = in.pos;
        made = o.pos;
        member_end = status == 0;
        return true;
    }
    z_stream& z = *static_cast<z_stream*>(stream.decoder.get());
    if (stream.between_members && inflateReset(&z) != Z_OK) return failed_with(stream, "unreadable");
    z.next_in = stream.input.get() + stream.input_used;
    z.avail_in = static_cast<uInt>(stream.input_held - stream.input_used);
    z.next_out = out;
    z.avail_out = static_cast<uInt>(std::min<size_t>(room, UINT32_MAX));
    const uInt had = z.avail_out;
    const int status = inflate(&z, Z_NO_FLUSH);
    stream.input_used = stream.input_held - z.avail_in;
    made = had - z.avail_out;
    if (status != Z_OK && status != Z_BUF_ERROR && status != Z_STREAM_END)
        return failed_with(stream, z.msg ? z.msg : "unreadable");
    member_end = status == Z_STREAM_END;
    return true;
}

// Up to want bytes of the log at into (into null: dropped); how many, 0 at the end or on a failure
// (reason set).
size_t decompress_into(CompressedStream& stream, unsigned char* into, size_t want) {
    size_t given = 0;
    while (given < want && !stream.ended && stream.reason.empty()) {
        bool at_file_end = false;
        if (!refill(stream, at_file_end)) {
            // Another member may follow one that ended (gzip's and zstd's own concatenation); else the end.
            if (at_file_end && stream.between_members) {
                stream.ended = true;
            } else if (at_file_end) {
                failed_with(stream, "the compressed stream ends early");
            }
            break;
        }
        const size_t room = into ? want - given : std::min(want - given, input_bytes);
        size_t made = 0;
        bool member_end = false;
        const size_t before = stream.input_used;
        if (!decode_step(stream, into ? into + given : stream.dropped.get(), room, made, member_end)) break;
        if (made > 0 || stream.input_used > before) stream.between_members = false;
        if (member_end) stream.between_members = true;
        given += made;
    }
    stream.position += given;
    return given;
}

size_t fill_from_stream(void* context, char* into, size_t want, bool& failed) {
    CompressedStream& stream = *static_cast<CompressedStream*>(context);
    const size_t got = decompress_into(stream, reinterpret_cast<unsigned char*>(into), want);
    failed = got == 0 && !stream.reason.empty();
    return got;
}

}  // namespace

bool open_compressed_stream(CompressedStream& stream, SegmentKind kind, const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    if (!open_compressed_stream_on(stream, kind, fd)) {
        close(fd);
        return false;
    }
    stream.owns_fd = true;
    return true;
}

bool open_compressed_stream_on(CompressedStream& stream, SegmentKind kind, int fd) {
    close_compressed_stream(stream);
    stream = CompressedStream{};
    stream.fd = fd;
    stream.kind = kind;
    stream.chunk = first_input_bytes;
    stream.input = std::make_unique_for_overwrite<unsigned char[]>(input_bytes);
    stream.dropped = std::make_unique_for_overwrite<unsigned char[]>(input_bytes);
    if (kind == SegmentKind::zstd) {
        ZSTD_DStream* d = ZSTD_createDStream();
        if (d) stream.decoder = std::shared_ptr<void>(d, [](void* p) { ZSTD_freeDStream(static_cast<ZSTD_DStream*>(p)); });
    } else {
        auto* z = new z_stream{};
        if (inflateInit2(z, gzip_window_bits) == Z_OK) {
            stream.decoder = std::shared_ptr<void>(z, [](void* p) {
                inflateEnd(static_cast<z_stream*>(p));
                delete static_cast<z_stream*>(p);
            });
        } else {
            delete z;
        }
    }
    if (!stream.decoder) {
        stream.fd = -1;
        errno = ENOMEM;
        return false;
    }
    return true;
}

void close_compressed_stream(CompressedStream& stream) {
    if (stream.owns_fd && stream.fd >= 0) close(stream.fd);
    stream.fd = -1;
    stream.owns_fd = false;
    stream.decoder.reset();
    stream.input.reset();
    stream.dropped.reset();
}

bool skip_compressed_to(CompressedStream& stream, uint64_t offset) {
    while (stream.position < offset && !stream.ended && stream.reason.empty()) {
        if (decompress_into(stream, nullptr, static_cast<size_t>(std::min<uint64_t>(offset - stream.position, SIZE_MAX))) == 0) break;
    }
    return stream.reason.empty();
}

ByteSource compressed_source(CompressedStream& stream) { return ByteSource{&stream, fill_from_stream}; }
