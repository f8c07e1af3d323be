#include "shell/png.h"

#include <array>
#include <cstring>
#include <string_view>

#include "core/atomic_file.h"
#include "core/parent_dirs.h"

namespace {

constexpr uint32_t crc_polynomial = 0xEDB88320u;  // reflected form of the PNG/zlib polynomial
constexpr uint32_t adler_modulus = 65521;
// The most bytes Adler-32's sums can take before s2 could pass 2^32 (zlib's NMAX), so the modulo is
// needed only once per run of this many bytes.
constexpr size_t adler_run_max = 5552;
constexpr int crc_slices = 8;

// table[0] is the classic byte table; table[k] advances a byte that is followed by k more bytes, which
// lets eight bytes be folded in per step (slicing-by-8) with the same result as one byte at a time.
using CrcTables = std::array<std::array<uint32_t, 256>, crc_slices>;

constexpr CrcTables make_crc_tables() {
    CrcTables t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? crc_polynomial ^ (c >> 1) : c >> 1;
        t[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n)
        for (int k = 1; k < crc_slices; ++k) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
    return t;
}

constexpr CrcTables crc_tables = make_crc_tables();

void put_u32_be(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void put_bytes(std::vector<uint8_t>& out, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}

// Length, type, data, CRC of type and data. The data is already at the end of out, after the type.
void finish_chunk(std::vector<uint8_t>& out, size_t type_offset) {
    const size_t data_size = out.size() - type_offset - 4;
    const uint32_t length = static_cast<uint32_t>(data_size);
    for (int i = 0; i < 4; ++i) out[type_offset - 4 + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
    put_u32_be(out, crc32_png(out.data() + type_offset, data_size + 4));
}

// Reserves the length field and writes the type; returns where the type starts.
size_t begin_chunk(std::vector<uint8_t>& out, const char* type) {
    put_u32_be(out, 0);
    const size_t type_offset = out.size();
    put_bytes(out, type, 4);
    return type_offset;
}

}  // namespace

uint32_t crc32_png(const uint8_t* data, size_t size, uint32_t crc) {
    uint32_t c = crc ^ 0xFFFFFFFFu;
    const auto& t = crc_tables;
    while (size >= 8) {
        const uint32_t lo = c ^ (uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                                 uint32_t(data[3]) << 24);
        c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
            t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
        data += 8;
        size -= 8;
    }
    while (size--) c = t[0][(c ^ *data++) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

uint32_t adler32(const uint8_t* data, size_t size) {
    uint32_t s1 = 1, s2 = 0;
    while (size > 0) {
        size_t run = size < adler_run_max ? size : adler_run_max;
        size -= run;
        while (run--) {
            s1 += *data++;
            s2 += s1;
        }
        s1 %= adler_modulus;
        s2 %= adler_modulus;
    }
    return s2 << 16 | s1;
}

size_t png_raw_size(int width, int height) {
    return static_cast<size_t>(height) * (1 + 3 * static_cast<size_t>(width));
}

size_t png_block_count(size_t raw_size) { return (raw_size + stored_block_max - 1) / stored_block_max; }

std::vector<uint8_t> encode_png(int width, int height, const uint8_t* rgb) {
    static constexpr uint8_t signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    static constexpr uint8_t zlib_header[2] = {0x78, 0x01};

    const size_t row_bytes = 3 * static_cast<size_t>(width);
    const size_t raw_size = png_raw_size(width, height);
    std::vector<uint8_t> raw(raw_size);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = raw.data() + static_cast<size_t>(y) * (1 + row_bytes);
        row[0] = 0;  // filter type: none
        std::memcpy(row + 1, rgb + static_cast<size_t>(y) * row_bytes, row_bytes);
    }

    std::vector<uint8_t> out;
    out.reserve(png_fixed_bytes + raw_size + stored_block_header * png_block_count(raw_size));
    put_bytes(out, signature, sizeof signature);

    size_t type_offset = begin_chunk(out, "IHDR");
    put_u32_be(out, static_cast<uint32_t>(width));
    put_u32_be(out, static_cast<uint32_t>(height));
    const uint8_t ihdr_tail[5] = {8, 2, 0, 0, 0};  // depth 8, truecolour RGB, deflate, no filter, no interlace
    put_bytes(out, ihdr_tail, sizeof ihdr_tail);
    finish_chunk(out, type_offset);

    type_offset = begin_chunk(out, "IDAT");
    put_bytes(out, zlib_header, sizeof zlib_header);
    for (size_t at = 0; at < raw_size;) {
        const size_t len = raw_size - at < stored_block_max ? raw_size - at : stored_block_max;
        const bool final_block = at + len == raw_size;
        const uint16_t nlen = static_cast<uint16_t>(~len);
        const uint8_t header[5] = {static_cast<uint8_t>(final_block ? 1 : 0), static_cast<uint8_t>(len),
                                   static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(nlen),
                                   static_cast<uint8_t>(nlen >> 8)};
        put_bytes(out, header, sizeof header);
        put_bytes(out, raw.data() + at, len);
        at += len;
    }
    put_u32_be(out, adler32(raw.data(), raw_size));
    finish_chunk(out, type_offset);

    type_offset = begin_chunk(out, "IEND");
    finish_chunk(out, type_offset);
    return out;
}

bool write_png(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb,
               std::string& error, int stop_fd) {
    create_parent_directories(path);
    const std::vector<uint8_t> bytes = encode_png(width, height, rgb.data());
    // Replaced whole or not at all: a link or a file planted at the name is never written into, and a
    // full disk leaves the old picture as it was. The reason stays out of the message, as it always has.
    std::string reason;
    if (!write_file_atomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                               reason, TemporaryKind::unnamed_first, Durability::flushed, stop_fd)) {
        error = "cannot write screenshot " + path;
        return false;
    }
    return true;
}
