// The PNG encoder's framing for random sizes and pixels, checked by an independent reader written here:
// signature, chunk lengths and bitwise CRC-32s, IHDR fields, a stored-block inflater for the zlib stream,
// its Adler-32, and the exact file size 63 + raw + 5 per block.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "shell/png.h"

namespace {

constexpr int max_side = 256;  // up to 4 stored blocks: large enough for block edges, small enough to be fast
constexpr size_t stored_block_bytes = 65535;

uint32_t be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

uint32_t bitwise_crc(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

uint32_t plain_adler(const std::vector<uint8_t>& data) {
    uint32_t s1 = 1, s2 = 0;
    for (uint8_t byte : data) {
        s1 = (s1 + byte) % 65521;
        s2 = (s2 + s1) % 65521;
    }
    return s2 << 16 | s1;
}

// Reads one chunk at offset; checks its CRC and returns its data; advances offset.
std::vector<uint8_t> read_chunk(const std::vector<uint8_t>& png, size_t& offset, const char* type) {
    FUZZ_CHECK(offset + 12 <= png.size());
    uint32_t length = be32(&png[offset]);
    FUZZ_CHECK(offset + 12 + length <= png.size());
    FUZZ_CHECK(std::memcmp(&png[offset + 4], type, 4) == 0);
    FUZZ_CHECK(be32(&png[offset + 8 + length]) == bitwise_crc(&png[offset + 4], 4 + length));
    std::vector<uint8_t> data(png.begin() + static_cast<long>(offset + 8),
                              png.begin() + static_cast<long>(offset + 8 + length));
    offset += 12 + length;
    return data;
}

// Inflates a zlib stream made of stored blocks only; returns the raw bytes and the number of blocks.
std::vector<uint8_t> inflate_stored(const std::vector<uint8_t>& z, size_t& blocks) {
    FUZZ_CHECK(z.size() >= 2 + 4);
    FUZZ_CHECK(z[0] == 0x78 && z[1] == 0x01 && (z[0] * 256 + z[1]) % 31 == 0);
    std::vector<uint8_t> raw;
    size_t at = 2;
    blocks = 0;
    for (bool last = false; !last;) {
        FUZZ_CHECK(at + 5 <= z.size());
        FUZZ_CHECK((z[at] & ~1u) == 0);  // stored block type, nothing else in the byte
        last = z[at] & 1u;
        uint16_t len = static_cast<uint16_t>(z[at + 1] | z[at + 2] << 8);
        uint16_t nlen = static_cast<uint16_t>(z[at + 3] | z[at + 4] << 8);
        FUZZ_CHECK(static_cast<uint16_t>(~len) == nlen);
        FUZZ_CHECK(last || len == stored_block_bytes);
        at += 5;
        FUZZ_CHECK(at + len <= z.size());
        raw.insert(raw.end(), z.begin() + static_cast<long>(at), z.begin() + static_cast<long>(at + len));
        at += len;
        ++blocks;
    }
    FUZZ_CHECK(at + 4 == z.size());
    FUZZ_CHECK(be32(&z[at]) == plain_adler(raw));
    return raw;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The table-driven checksums against the bitwise ones, on the input itself and split at any point.
    FUZZ_CHECK(crc32_png(data, size) == bitwise_crc(data, size));
    FUZZ_CHECK(adler32(data, size) == plain_adler(std::vector<uint8_t>(data, data + size)));
    size_t split = size > 0 ? data[0] % (size + 1) : 0;
    FUZZ_CHECK(crc32_png(data + split, size - split, crc32_png(data, split)) == bitwise_crc(data, size));
    if (size < 4) return 0;
    int width = 1 + (data[0] | data[1] << 8) % max_side;
    int height = 1 + (data[2] | data[3] << 8) % max_side;
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = size > 4 ? data[4 + i % (size - 4)] : 0;

    std::vector<uint8_t> png = encode_png(width, height, rgb.data());

    size_t raw_size = static_cast<size_t>(height) * (1 + 3 * static_cast<size_t>(width));
    size_t expected_blocks = (raw_size + stored_block_bytes - 1) / stored_block_bytes;
    FUZZ_CHECK(png.size() == 63 + raw_size + 5 * expected_blocks);
    static const uint8_t signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    FUZZ_CHECK(png.size() > 8 && std::memcmp(png.data(), signature, 8) == 0);

    size_t offset = 8;
    std::vector<uint8_t> ihdr = read_chunk(png, offset, "IHDR");
    FUZZ_CHECK(ihdr.size() == 13);
    FUZZ_CHECK(be32(&ihdr[0]) == static_cast<uint32_t>(width) && be32(&ihdr[4]) == static_cast<uint32_t>(height));
    FUZZ_CHECK(ihdr[8] == 8 && ihdr[9] == 2 && ihdr[10] == 0 && ihdr[11] == 0 && ihdr[12] == 0);
    std::vector<uint8_t> idat = read_chunk(png, offset, "IDAT");
    std::vector<uint8_t> iend = read_chunk(png, offset, "IEND");
    FUZZ_CHECK(iend.empty() && offset == png.size());

    size_t blocks = 0;
    std::vector<uint8_t> raw = inflate_stored(idat, blocks);
    FUZZ_CHECK(blocks == expected_blocks);
    FUZZ_CHECK(raw.size() == raw_size);
    size_t row = 1 + 3 * static_cast<size_t>(width);
    for (int y = 0; y < height; ++y) {
        FUZZ_CHECK(raw[y * row] == 0);
        FUZZ_CHECK(std::memcmp(&raw[y * row + 1], &rgb[static_cast<size_t>(y) * width * 3], row - 1) == 0);
    }
    FUZZ_CHECK(crc32_png(idat.data(), idat.size()) == bitwise_crc(idat.data(), idat.size()));
    FUZZ_CHECK(adler32(raw.data(), raw.size()) == plain_adler(raw));
    return 0;
}
