// Shared by the harnesses: one private scratch directory per fuzzing process, files written into it, and a
// check that aborts loudly so libFuzzer records the input that broke an invariant.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#define FUZZ_CHECK(condition)                                                                 \
    do {                                                                                      \
        if (!(condition)) {                                                                   \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                     \
        }                                                                                     \
    } while (0)

// Created on first use and left for the operating system's temp cleaner; harnesses never write elsewhere.
inline const std::string& scratch_dir() {
    static std::string dir = [] {
        char pattern[] = "/tmp/wiretally-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made) std::abort();
        return std::string(made);
    }();
    return dir;
}

inline std::string write_scratch_file(const std::string& name, const uint8_t* data, size_t size) {
    std::string path = scratch_dir() + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
    return path;
}

// Takes bytes from the front of the input; zeros once it is used up, so every input decodes.
struct ByteReader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool done() const { return at >= size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    int range(int low, int high) { return low + static_cast<int>(byte() % static_cast<unsigned>(high - low + 1)); }
    std::string bytes(size_t max_count) {
        size_t n = byte() % (max_count + 1);
        std::string s;
        while (n-- > 0 && !done()) s += static_cast<char>(byte());
        return s;
    }
};

// Keysyms of the keys the widgets treat apart, and a few they must leave alone.
inline constexpr unsigned long fuzz_keysyms[] = {
    0xff0d /* Return */, 0xff8d /* KP_Enter */, 0xff51 /* Left */,     0xff53 /* Right */,
    0xff50 /* Home */,   0xff57 /* End */,      0xff08 /* BackSpace */, 0xffff /* Delete */,
    0xff09 /* Tab */,    0xff52 /* Up */,       0xff54 /* Down */,      0xff55 /* Page_Up */,
    0xff56 /* Page_Down */, 0xff1b /* Escape */, 0xffbe /* F1 */,      0xffe1 /* Shift_L */,
};
inline constexpr int fuzz_keysym_count = sizeof fuzz_keysyms / sizeof fuzz_keysyms[0];
