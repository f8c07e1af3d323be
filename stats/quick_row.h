// The rest of a row after its timestamp, for the shape nearly every row has: the interface the cycle
// predicts, a comma, two plain counters. Anything else is left to the core's parsers, so a row read here
// gives exactly what they give.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/traffic_row.h"

inline constexpr int counter_digits_most = 19;  // 10^19 - 1 always fits in 64 bits; a 20th digit may not

// The value of the first count (1..8) ASCII digits of word, which holds them from its lowest byte.
inline uint64_t leading_digits_value(uint64_t word, int count) {
    constexpr uint64_t zeros = 0x3030303030303030ULL;
    uint64_t aligned = count == 8 ? word : (word << (8 * (8 - count))) | (zeros >> (8 * count));
    uint64_t value = 0;
    eight_digits(reinterpret_cast<const char*>(&aligned), value);
    return value;
}

// How many of the 8 bytes of word, from its lowest, are ASCII digits before the first that is not.
inline int leading_digit_count(uint64_t word) {
    uint64_t x = word ^ 0x3030303030303030ULL;
    // A byte is a digit when x's high nibble is 0 and adding 6 keeps it so; a carry out of a byte only
    // comes from one that is no digit already, and only spoils the bytes after it.
    uint64_t bad = (x | (x + 0x0606060606060606ULL)) & 0xF0F0F0F0F0F0F0F0ULL;
    return bad ? __builtin_ctzll(bad) >> 3 : 8;
}

// Plain digits (1..19, no sign, no blank) at p, as the core's parser reads them; p moves past them.
inline bool quick_digits(const char*& p, const char* end, unsigned long long& value) {
    static constexpr uint64_t powers[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    uint64_t v = 0;
    int n = 0;
    for (;;) {
        if (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, sizeof word);
            int k = leading_digit_count(word);
            if (n + k > counter_digits_most) return false;
            if (k > 0) v = v * powers[k] + leading_digits_value(word, k);
            n += k;
            p += k;
            if (k < 8) break;
        } else {
            while (p < end && *p >= '0' && *p <= '9') {
                if (++n > counter_digits_most) return false;
                v = v * 10 + static_cast<unsigned>(*p - '0');
                ++p;
            }
            break;
        }
    }
    if (n == 0) return false;
    value = v;
    return true;
}

// An interface name as quick_rest compares it: names of up to 8 bytes in one masked word.
struct QuickName {
    char bytes[interface_name_max + 1] = {};
    size_t length = 0;
    uint64_t word = 0;  // the first bytes of the name, zero-padded
    uint64_t mask = 0;  // the bits of word that belong to the name
};

inline QuickName quick_name(const char* bytes, size_t length) {
    QuickName n;
    std::memcpy(n.bytes, bytes, length);
    n.length = length;
    std::memcpy(&n.word, bytes, length < 8 ? length : 8);
    n.mask = length >= 8 ? ~0ULL : (1ULL << (8 * length)) - 1;
    return n;
}

// True when rest holds the name (its bytes, none a comma or NUL), a comma, two plain counters and then
// anything but a further digit: rx and tx are then what the core's parsers would give.
inline bool quick_rest(const char* rest, const char* end, const QuickName& name, unsigned long long& rx,
                       unsigned long long& tx) {
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
    return false;  // the digit words above read bytes in little-endian order
#endif
    if (static_cast<size_t>(end - rest) <= name.length || rest[name.length] != ',') return false;
    if (name.length <= 8 && end - rest >= 8) {
        uint64_t word = 0;
        std::memcpy(&word, rest, 8);
        if (((word ^ name.word) & name.mask) != 0) return false;
    } else if (std::memcmp(rest, name.bytes, name.length) != 0) {
        return false;
    }
    const char* p = rest + name.length + 1;
    if (!quick_digits(p, end, rx) || p == end || *p != ',') return false;
    ++p;
    return quick_digits(p, end, tx);
}
