// Encode time of a default-size (760 x 560) capture: the raw rows, the stored blocks, CRC-32 and Adler-32.
#include <cstdint>
#include <vector>

#include "shell/png.h"

namespace {

constexpr int bench_width = 760;
constexpr int bench_height = 560;

std::vector<uint8_t> test_image() {
    // 760 x 560 x 3 gives 1,276,800 bytes; the cast comes first so that the whole product is
    // computed as size_t.
    std::vector<uint8_t> rgb(static_cast<size_t>(bench_width) * bench_height * 3);
    // The cast keeps the low 8 bits. The shifted term stops the pattern repeating every 256 bytes:
    // byte 0 is 0, byte 256 is 7936 + 2, kept as 2.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 31 + (i >> 7));
    return rgb;
}

}  // namespace

#if __has_include(<benchmark/benchmark.h>)
#include <benchmark/benchmark.h>

static void BM_EncodePng(benchmark::State& state) {
    // Built before the loop, so filling the image is not timed.
    const std::vector<uint8_t> rgb = test_image();
    for (auto _ : state) {
        std::vector<uint8_t> file = encode_png(bench_width, bench_height, rgb.data());
        // Marks the result as used, so the optimiser cannot drop the encode.
        benchmark::DoNotOptimize(file.data());
    }
    // Throughput counts the raw RGB bytes read, not the size of the encoded file.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(rgb.size()));
}
BENCHMARK(BM_EncodePng)->Unit(benchmark::kMillisecond);

static void BM_Crc32(benchmark::State& state) {
    const std::vector<uint8_t> rgb = test_image();
    for (auto _ : state) benchmark::DoNotOptimize(crc32_png(rgb.data(), rgb.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(rgb.size()));
}
BENCHMARK(BM_Crc32)->Unit(benchmark::kMillisecond);

static void BM_Adler32(benchmark::State& state) {
    const std::vector<uint8_t> rgb = test_image();
    for (auto _ : state) benchmark::DoNotOptimize(adler32(rgb.data(), rgb.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(rgb.size()));
}
BENCHMARK(BM_Adler32)->Unit(benchmark::kMillisecond);

// Supplies main, so the hand-written one must stay in the other branch.
BENCHMARK_MAIN();
#else
// Without Google Benchmark: the mean of a fixed number of encodes.
#include <chrono>
#include <cstdio>

int main() {
    constexpr int rounds = 50;
    const std::vector<uint8_t> rgb = test_image();
    // Summing the sizes uses each result, and the mean size is printed at the end.
    size_t total = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) total += encode_png(bench_width, bench_height, rgb.data()).size();
    // Converts to fractional milliseconds, so the mean keeps its decimals.
    const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    std::printf("encode_png %dx%d: %.3f ms per image (%zu bytes)\n", bench_width, bench_height,
                spent.count() / rounds, total / rounds);
    return 0;
}
#endif
