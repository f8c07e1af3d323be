// A small PNG writer with no X in it: 8-bit RGB, stored (uncompressed) DEFLATE blocks, its own CRC-32 and
// Adler-32. Not for compact files: the size is 63 + raw + 5 per 65535-byte block.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr size_t stored_block_max = 65535;  // LEN of a stored DEFLATE block is 16 bits
inline constexpr size_t png_fixed_bytes = 63;      // signature, IHDR, IDAT framing, zlib header, Adler, IEND
inline constexpr size_t stored_block_header = 5;   // BFINAL byte, LEN, NLEN

// The PNG chunk CRC, continued from a previous result (0 to start), so that the type and the data can be
// fed separately.
uint32_t crc32_png(const uint8_t* data, size_t size, uint32_t crc = 0);
uint32_t adler32(const uint8_t* data, size_t size);

// Filter byte plus three bytes per pixel, for every row.
size_t png_raw_size(int width, int height);
// The number of stored blocks the raw data is cut into.
size_t png_block_count(size_t raw_size);

// The whole file in memory: signature, IHDR, one IDAT, IEND. rgb holds width * height * 3 bytes.
std::vector<uint8_t> encode_png(int width, int height, const uint8_t* rgb);

// Writes the file (parent directories created) with write_file_atomically. False with the message set
// when the file cannot be made or not every byte of it reaches the disk; the old file is then untouched.
// stop_fd, when at least 0, ends a wait on a FIFO or device of ours once it is readable.
bool write_png(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb,
               std::string& error, int stop_fd = -1);
