// Sizes as people write them, by the convention of bills and of coreutils' dd: kB (or KB), MB, GB, TB and
// PB are powers of 1000; KiB, MiB, GiB, TiB, PiB and the bare K, M, G, T, P powers of 1024, as `ls -h` and
// `df -h` print them (so "500G" is 500 GiB). Units in any case, a number with an optional fraction, spaces
// allowed between the two ("500 GB" as one argument); B or nothing is bytes.
#pragma once
#include <cstdint>
#include <string>

struct Size {
    uint64_t bytes = 0;
    std::string text;  // as written, with the unit's own spelling: "500 GB", "0.5 TiB"; empty for plain bytes
};

// The size of text (a fraction of a byte cut off); false for anything else, for 0 bytes and for more than
// 2^64 - 1. Plain bytes ("750000", "750000B") take no fraction.
bool parse_size(const std::string& text, Size& size);

// What --cap's refusal says a size is.
inline constexpr const char* size_rule_words =
    "is not a size: bytes, or a number with kB, MB, GB, TB, PB (powers of 1000) or K, M, G, T, P, KiB, MiB, "
    "GiB, TiB, PiB (powers of 1024), from 1 byte to 2^64 - 1";

__extension__ typedef unsigned __int128 WideCount;

// "1536000", and "1,536,000": the digits in groups of three, for exact figures people read.
std::string decimal(WideCount value);
std::string grouped(WideCount value);
