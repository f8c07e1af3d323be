// The PNG writer: the exact file layout and sizes, the checksums against known values and plain
// references, and files read back by decoders that are not ours (Python's zlib, pngcheck).
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/png.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

// The definitions, one bit and one byte at a time, as references for the fast versions.
uint32_t crc32_bitwise(const uint8_t* data, size_t size) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        c ^= data[i];
        // Bits leave the register lowest first, so 0xEDB88320 is the bit-reversed form of the
        // CRC-32 polynomial. It is XORed in only when the bit shifted out is 1.
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    // The final inversion undoes the all-ones start when no byte came in, so empty input gives 0.
    return c ^ 0xFFFFFFFFu;
}

uint32_t adler32_plain(const uint8_t* data, size_t size) {
    uint32_t s1 = 1, s2 = 0;
    for (size_t i = 0; i < size; ++i) {
        // Reducing after every byte keeps both sums below 65521, so nothing can overflow and the
        // two halves fit in 32 bits. For "a" (97), s1 = 1 + 97 = 98 and s2 = 0 + 98 = 98, which
        // gives 0x00620062.
        s1 = (s1 + data[i]) % 65521;
        s2 = (s2 + s1) % 65521;
    }
    return s2 * 65536 + s1;
}

const uint8_t* bytes_of(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Reads a big-endian number. The caller must make sure that four bytes exist from `at`, as nothing
// is checked here. Each byte is widened before its shift, because a plain uint8_t would be
// promoted to a signed int and a high top byte would reach the sign bit.
uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3]);
}

struct StoredBlock {
    size_t length;
    bool final_block;
};

// The file taken apart by the layout the writer promises; every field is checked on the way.
struct ParsedPng {
    uint32_t width = 0, height = 0;
    std::vector<StoredBlock> blocks;
    std::vector<uint8_t> raw;
};

// Uses EXPECT rather than ASSERT throughout, since ASSERT needs a function that returns void. A
// failed check is therefore recorded and the parse goes on; the caller gets whatever was
// collected.
ParsedPng parse_png(const std::vector<uint8_t>& file) {
    ParsedPng p;
    const std::vector<uint8_t> signature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    EXPECT_TRUE(std::equal(signature.begin(), signature.end(), file.begin()));
    std::vector<std::string> types;
    std::vector<uint8_t> idat;
    // Chunks start after the 8-byte signature. The smallest one takes 12 bytes: length, type and
    // CRC of 4 bytes each, with no data.
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = be32(file, at);
        const std::string type(file.begin() + static_cast<long>(at) + 4, file.begin() + static_cast<long>(at) + 8);
        types.push_back(type);
        // The CRC covers the type and the data but not the length field, hence the start at `at +
        // 4` and the size of `length + 4`.
        const uint8_t* crc_start = file.data() + at + 4;
        EXPECT_EQ(be32(file, at + 8 + length), crc32_bitwise(crc_start, length + 4)) << type;
        std::vector<uint8_t> data(file.begin() + static_cast<long>(at) + 8,
                                  file.begin() + static_cast<long>(at + 8 + length));
        if (type == "IHDR") {
            EXPECT_EQ(length, 13u);
            p.width = be32(data, 0);
            p.height = be32(data, 4);
            // After the two dimensions come bit depth 8, colour type 2 (RGB), and zeros for
            // compression, filter method and interlacing.
            EXPECT_EQ(std::vector<uint8_t>(data.begin() + 8, data.end()), (std::vector<uint8_t>{8, 2, 0, 0, 0}));
        }
        // Assigned, not appended: the layout has a single IDAT chunk, and the comparison of
        // `types` below fails if there are more.
        if (type == "IDAT") idat = data;
        if (type == "IEND") {
            EXPECT_EQ(length, 0u);
        }
        at += 12 + length;
    }
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    // Two bytes of zlib header and four of Adler-32 are the least a stream can have. With less,
    // the subtractions of 4 below could wrap around and the reads would leave the buffer.
    if (idat.size() < 6) return p;
    EXPECT_EQ(idat[0], 0x78);
    // The second header byte makes the pair a multiple of 31, as zlib demands: 0x7801 = 30721 = 31
    // * 991.
    EXPECT_EQ(idat[1], 0x01);
    size_t at = 2;
    while (at + 5 <= idat.size() - 4) {
        // Deflate stores these lengths low byte first, unlike the big-endian fields of the PNG
        // chunks, so be32 has no counterpart here.
        const size_t len = idat[at + 1] | size_t(idat[at + 2]) << 8;
        const size_t nlen = idat[at + 3] | size_t(idat[at + 4]) << 8;
        // Bit 0 marks the final block and the two bits above it give the type, 0 for stored. The
        // padding up to the next byte must be 0 as well.
        EXPECT_EQ(idat[at] & ~1u, 0u) << "block type must be stored";
        // The second length is the ones' complement of the first, so the XOR of the two has all 16
        // bits set.
        EXPECT_EQ(len ^ nlen, 0xFFFFu);
        p.blocks.push_back({len, (idat[at] & 1) != 0});
        p.raw.insert(p.raw.end(), idat.begin() + static_cast<long>(at) + 5,
                     idat.begin() + static_cast<long>(at + 5 + len));
        at += 5 + len;
    }
    EXPECT_EQ(at, idat.size() - 4) << "the Adler-32 follows the last block";
    EXPECT_EQ(be32(idat, idat.size() - 4), adler32_plain(p.raw.data(), p.raw.size()));
    return p;
}

ProcessResult run_command(const std::vector<std::string>& argv) {
    ProcessSpec spec;
    spec.argv = argv;
    return run_process(spec);
}

// A fixed seed gives the same bytes on each run, so a failure can be repeated.
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// Builds the stream the IDAT must inflate to: each row is one filter byte 0 (no filter) followed
// by its width * 3 colour bytes. A 2x2 image gives 2 * (1 + 6) = 14 bytes.
std::vector<uint8_t> expected_raw(int width, int height, const std::vector<uint8_t>& rgb) {
    std::vector<uint8_t> raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), rgb.begin() + static_cast<long>(y) * width * 3,
                   rgb.begin() + static_cast<long>(y + 1) * width * 3);
    }
    return raw;
}

}  // namespace

TEST(Checksums, KnownVectors) {
    struct Case {
        std::string text;
        uint32_t crc, adler;
    };
    const Case cases[] = {
        {"", 0x00000000u, 0x00000001u},
        {"a", 0xE8B7BE43u, 0x00620062u},
        {"123456789", 0xCBF43926u, 0x091E01DEu},
        {"Wikipedia", 0xADAAC02Eu, 0x11E60398u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u, 0x5BDC0FDAu},
        {"IEND", 0xAE426082u, 0x02D70121u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(crc32_png(bytes_of(c.text), c.text.size()), c.crc) << c.text;
        EXPECT_EQ(adler32(bytes_of(c.text), c.text.size()), c.adler) << c.text;
    }
}

TEST(Checksums, CrcContinuesAcrossPieces) {
    const std::vector<uint8_t> data = random_bytes(1000, 7);
    // The cuts lie around the eight-byte step and at both ends, where one of the pieces is empty.
    // An empty first piece must hand on a value that continues like a fresh start.
    for (size_t cut : {0u, 1u, 4u, 7u, 8u, 9u, 500u, 999u, 1000u}) {
        uint32_t first = crc32_png(data.data(), cut);
        EXPECT_EQ(crc32_png(data.data() + cut, data.size() - cut, first), crc32_png(data.data(), data.size()))
            << "cut at " << cut;
    }
}

// The table-driven CRC and the deferred-modulo Adler-32 against their definitions, over every length and
// alignment that the eight-byte steps and the 5552-byte runs can split differently.
TEST(Checksums, FastVersionsEqualTheDefinitions) {
    const std::vector<uint8_t> data = random_bytes(70000, 42);
    // Moves the start through all eight alignments; sizes up to 40 cover several eight-byte steps
    // with every possible remainder.
    for (size_t offset = 0; offset < 8; ++offset) {
        for (size_t size = 0; size <= 40; ++size) {
            ASSERT_EQ(crc32_png(data.data() + offset, size), crc32_bitwise(data.data() + offset, size));
            ASSERT_EQ(adler32(data.data() + offset, size), adler32_plain(data.data() + offset, size));
        }
    }
    // One byte around a single 5552-byte run, exactly two runs (11104), and sizes around 65535.
    // The largest still fits behind the offset: 3 + 69993 is below 70000.
    for (size_t size : {5551u, 5552u, 5553u, 11104u, 65535u, 65536u, 69993u}) {
        EXPECT_EQ(crc32_png(data.data() + 3, size), crc32_bitwise(data.data() + 3, size)) << size;
        EXPECT_EQ(adler32(data.data() + 3, size), adler32_plain(data.data() + 3, size)) << size;
    }
    // All 0xFF bytes drive both Adler sums to their largest values before each modulo.
    const std::vector<uint8_t> ones(1 << 20, 0xFF);
    EXPECT_EQ(adler32(ones.data(), ones.size()), adler32_plain(ones.data(), ones.size()));
    EXPECT_EQ(crc32_png(ones.data(), ones.size()), crc32_bitwise(ones.data(), ones.size()));
}

TEST(PngLayout, SizesAndStoredBlocks) {
    struct Case {
        int width, height;
        size_t raw;
        std::vector<size_t> last_blocks;  // lengths of the final blocks; all before them are 65535
        size_t block_count;
    };
    // The raw size is height * (1 + 3 * width). For 760x560 that is 560 * 2281 = 1277360, or 19
    // blocks of 65535 and a last one of 32195.
    const Case cases[] = {
        {760, 560, 1277360, {65535, 32195}, 20},  // the default window
        {28, 771, 65535, {65535}, 1},             // exactly one full block, which is the final one
        {85, 256, 65536, {65535, 1}, 2},          // one byte more: a full block and a final one of 1
        {1, 1, 4, {4}, 1},
        {1456, 30, 131070, {65535, 65535}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(png_raw_size(c.width, c.height), c.raw);
        EXPECT_EQ(png_block_count(c.raw), c.block_count);
        const std::vector<uint8_t> rgb = random_bytes(size_t(c.width) * size_t(c.height) * 3, 1);
        const std::vector<uint8_t> file = encode_png(c.width, c.height, rgb.data());
        // The fixed 63 bytes are signature 8, IHDR 25, IDAT framing 12, zlib header 2, Adler-32 4
        // and IEND 12. Each stored block adds a header of 5.
        EXPECT_EQ(file.size(), 63 + c.raw + 5 * c.block_count);
        const ParsedPng p = parse_png(file);
        EXPECT_EQ(p.width, uint32_t(c.width));
        EXPECT_EQ(p.height, uint32_t(c.height));
        ASSERT_EQ(p.blocks.size(), c.block_count);
        for (size_t i = 0; i < p.blocks.size(); ++i) {
            // Counts from 1 at the last block, to line the blocks up with the end of
            // `last_blocks`. With 20 blocks and two listed lengths, i = 19 takes the second, i =
            // 18 the first, and i = 17 falls back to 65535.
            const size_t from_end = p.blocks.size() - i;
            const size_t want = from_end <= c.last_blocks.size() ? c.last_blocks[c.last_blocks.size() - from_end]
                                                                 : 65535;
            EXPECT_EQ(p.blocks[i].length, want) << "block " << i;
            EXPECT_EQ(p.blocks[i].final_block, i + 1 == p.blocks.size()) << "block " << i;
        }
        EXPECT_EQ(p.raw, expected_raw(c.width, c.height, rgb));
    }
}

TEST(PngFile, IndependentDecodersReadItBack) {
    TempDir dir;
    struct Case {
        int width, height;
    };
    for (const Case c : {Case{37, 23}, Case{760, 560}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const std::vector<uint8_t> rgb = random_bytes(size_t(c.width) * size_t(c.height) * 3, 9);
        const std::string png = dir / "image.png";
        std::string error;
        // Stops the test on failure, since the decoders below need the file.
        ASSERT_TRUE(write_png(png, c.width, c.height, rgb, error)) << error;
        write_file(dir / "pixels.rgb", std::string(rgb.begin(), rgb.end()));

        // Checks the chunk CRCs, inflates the IDAT (zlib verifies the Adler-32), drops the filter bytes.
        const std::string script = R"PY(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n'
at, idat = 8, b''
while at < len(data):
    n, kind = struct.unpack('>I4s', data[at:at + 8])
    body = data[at + 8:at + 8 + n]
    assert struct.unpack('>I', data[at + 8 + n:at + 12 + n])[0] == zlib.crc32(kind + body), kind
    if kind == b'IHDR': w, h, depth, colour = struct.unpack('>IIBB', body[:10])
    if kind == b'IDAT': idat += body
    at += 12 + n
raw = zlib.decompress(idat)
stride = 1 + 3 * w
assert all(raw[y * stride] == 0 for y in range(h))
pixels = b''.join(raw[y * stride + 1:(y + 1) * stride] for y in range(h))
assert pixels == open(sys.argv[2], 'rb').read(), 'pixels differ'
print(w, h, depth, colour)
)PY";
        // With `-c`, Python puts the arguments after the script into sys.argv from index 1: first
        // the PNG, then the expected pixels.
        ProcessResult py = run_command({"/usr/bin/python3", "-c", script, png, dir / "pixels.rgb"});
        // A failed assert in the script ends Python with a nonzero status and a traceback on
        // stderr, which is printed here.
        EXPECT_EQ(py.status, 0) << py.err;
        EXPECT_EQ(py.out, std::to_string(c.width) + " " + std::to_string(c.height) + " 8 2\n");

        ProcessResult check = run_command({"/usr/bin/pngcheck", png});
        EXPECT_EQ(check.status, 0) << check.out << check.err;
        EXPECT_NE(check.out.find("OK"), std::string::npos) << check.out;
    }
}

TEST(PngFile, CreatesParentDirectoriesAndTruncates) {
    TempDir dir;
    const std::string path = dir / "a/b/c/shot.png";
    const std::vector<uint8_t> big(30 * 20 * 3, 200), small(2 * 2 * 3, 10);
    std::string error;
    ASSERT_TRUE(write_png(path, 30, 20, big, error)) << error;
    ASSERT_TRUE(write_png(path, 2, 2, small, error)) << error;
    // The second image has 2 * 7 = 14 raw bytes in one block, so 63 + 14 + 5 = 82 bytes. Any
    // remainder of the first, 1888 bytes long, would make the file larger.
    EXPECT_EQ(read_file(path).size(), 63 + png_raw_size(2, 2) + 5);
}

TEST(PngFile, FailuresAreReportedWithThePath) {
    TempDir dir;
    write_file(dir / "plain", "not a directory");
    const std::vector<uint8_t> rgb(4 * 4 * 3, 1);
    // A target below a regular file cannot be created; /dev/full takes the open but no byte of the data.
    for (const std::string& path : {dir / "plain/shot.png", std::string("/dev/full")}) {
        std::string error;
        EXPECT_FALSE(write_png(path, 4, 4, rgb, error)) << path;
        // Compares the whole text, so both kinds of failure must give the same message, differing
        // only in the path.
        EXPECT_EQ(error, "cannot write screenshot " + path);
    }
}
