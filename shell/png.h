// A small PNG writer with no X in it: 8-bit RGB, stored (uncompressed) DEFLATE blocks, its own CRC-32 and
// Adler-32. Not for compact files: the size is 63 + raw + 5 per 65535-byte block.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

uint32_t crc32_png(const uint8_t* data, size_t size, uint32_t crc = 0);
uint32_t adler32(const uint8_t* data, size_t size);

// The whole file in memory: signature, IHDR, one IDAT, IEND.
std::vector<uint8_t> encode_png(int width, int height, const uint8_t* rgb);

// Writes the file (parent directories created). False with the message set on failure.
bool write_png(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb,
               std::string& error);
