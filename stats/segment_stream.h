// A compressed segment of the log set (LOG.2.gz, LOG-20260101.gz, or .zst) read as the stream of the log
// it was, through zlib or libzstd: never by spawning a program. It only goes forward, so that a pass
// reading several runs of one segment's blocks decompresses each byte once; a stream that is damaged, cut
// short or followed by anything but another member (frame) of its kind fails with its reason.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "core/log_reader.h"
#include "stats/log_set.h"

struct CompressedStream {
    int fd = -1;
    bool owns_fd = false;
    SegmentKind kind = SegmentKind::gzip;
    uint64_t read_at = 0;   // of the compressed file: streams on one descriptor go their own ways
    size_t chunk = 0;       // the next read's size: small at first, for a look at a segment's start
    std::unique_ptr<unsigned char[]> input;
    size_t input_used = 0;  // of the bytes read into input
    size_t input_held = 0;
    std::unique_ptr<unsigned char[]> dropped;  // where skipped bytes go
    std::shared_ptr<void> decoder;             // zlib's or libzstd's state, kept out of this header
    bool between_members = false;              // the last member ended and no byte of another came yet
    uint64_t position = 0;  // bytes of the log given out (or skipped) so far
    bool ended = false;     // the last member's end was read, and nothing follows
    std::string reason;     // why it failed, for the message
};

// False (errno the reason) when the file cannot be opened. kind: gzip or zstd.
bool open_compressed_stream(CompressedStream& stream, SegmentKind kind, const char* path);
// A stream from the start of the open file fd, which stays the caller's.
bool open_compressed_stream_on(CompressedStream& stream, SegmentKind kind, int fd);
void close_compressed_stream(CompressedStream& stream);

// Decompresses and drops bytes up to offset (no further than the stream's end); false when it fails.
bool skip_compressed_to(CompressedStream& stream, uint64_t offset);

// The stream as the core's reader takes its bytes; the stream must outlive the reader.
ByteSource compressed_source(CompressedStream& stream);
