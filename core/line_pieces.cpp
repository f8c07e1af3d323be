/*
 * Cuts a file into pieces within one buffer, which refill tops up from the descriptor. Call
 * open_piece_reader first, next_piece until it returns false, then close_piece_reader. A piece
 * points into the buffer, so it is good only until the next call, which may move the bytes.
 */
#include "core/line_pieces.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr size_t piece_max = line_buffer_size - 1;  // fgets keeps one byte for the terminator
// A refill starts with at most piece_max unread bytes, so at least read_chunk_size + 1 bytes are
// free; a read of zero bytes would pass for the end of the file.
constexpr size_t buffer_size = read_chunk_size + line_buffer_size;

}  // namespace

void refill(PieceReader& r) {
    size_t left = r.end - r.begin;
    std::memmove(r.buffer.get(), r.buffer.get() + r.begin, left);
    r.begin = 0;
    r.end = left;
    for (;;) {
        ssize_t n = read(r.fd, r.buffer.get() + r.end, buffer_size - r.end);
        if (n > 0) {
            r.end += static_cast<size_t>(n);
            return;
        }
        if (n < 0 && errno == EINTR) continue;
        r.at_end = true;
        r.failed = n < 0;
        r.error = n < 0 ? errno : 0;
        return;
    }
}

bool open_piece_reader(PieceReader& reader, const char* path) {
    reader = PieceReader{};
    reader.fd = open(path, O_RDONLY | O_CLOEXEC);
    if (reader.fd < 0) return false;
    posix_fadvise(reader.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    reader.buffer = std::make_unique<char[]>(buffer_size);
    return true;
}

void close_piece_reader(PieceReader& reader) {
    if (reader.fd >= 0) close(reader.fd);
    reader.fd = -1;
    reader.buffer.reset();
}

bool next_piece(PieceReader& r, const char*& piece, size_t& length) {
    for (;;) {
        size_t available = r.end - r.begin;
        const char* start = r.buffer.get() + r.begin;
        // Exactly piece_max bytes without a line end may be the file's last piece, so more is read
        // before deciding; one byte beyond them shows that the line goes on.
        size_t window = available < piece_max ? available : piece_max;
        if (const void* newline = std::memchr(start, '\n', window)) {
            length = static_cast<size_t>(static_cast<const char*>(newline) - start) + 1;
        } else if (available > piece_max || (available == piece_max && r.failed)) {
            length = piece_max;  // more follows, or a read error: fgets returns a full piece before it reads again
        } else if (!r.at_end) {
            refill(r);
            continue;
        } else {
            return false;  // nothing left, or a last piece without a line end, which is left out
        }
        piece = start;
        r.begin += length;
        return true;
    }
}
