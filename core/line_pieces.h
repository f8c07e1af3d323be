// Reads a file in large blocks and hands out exactly the pieces that repeated fgets calls with a
// line_buffer_size buffer would return: up to and including a line end, at most line_buffer_size - 1 bytes,
// NUL bytes kept inside the piece.
#pragma once
#include <cstddef>
#include <memory>

inline constexpr size_t read_chunk_size = size_t(1) << 20;  // one read(2); memory stays flat at about this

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
