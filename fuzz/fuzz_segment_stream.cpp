// A rotated segment's compressed bytes (gzip or zstd, by the first byte) from arbitrary bytes, read as the
// log set reads them: never a crash or an overread, and a stream that reads whole gives the same bytes
// again when read from a point it skipped to.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "stats/segment_stream.h"

namespace {

constexpr size_t bytes_most = size_t(1) << 22;  // a decompression bomb is cut here

// The stream's bytes from offset on, at most bytes_most; complete false when it failed or was cut.
std::string read_from(const std::string& path, SegmentKind kind, uint64_t offset, bool& complete) {
    CompressedStream stream;
    complete = false;
    if (!open_compressed_stream(stream, kind, path.c_str())) return {};
    std::string out;
    if (skip_compressed_to(stream, offset)) {
        const ByteSource source = compressed_source(stream);
        char chunk[4096];
        bool failed = false;
        while (out.size() < bytes_most) {
            const size_t got = source.fill(source.context, chunk, sizeof chunk, failed);
            if (got == 0) break;
            out.append(chunk, got);
        }
        complete = !failed && stream.reason.empty() && out.size() < bytes_most && stream.position >= offset;
    }
    close_compressed_stream(stream);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const SegmentKind kind = data[0] % 2 == 0 ? SegmentKind::gzip : SegmentKind::zstd;
    const std::string path = write_scratch_file(kind == SegmentKind::gzip ? "segment.gz" : "segment.zst", data + 1, size - 1);
    bool whole = false;
    const std::string all = read_from(path, kind, 0, whole);
    if (!whole) return 0;
    const uint64_t middle = all.size() / 2;
    bool rest_whole = false;
    const std::string rest = read_from(path, kind, middle, rest_whole);
    FUZZ_CHECK(rest_whole);
    FUZZ_CHECK(rest == all.substr(middle));
    return 0;
}
