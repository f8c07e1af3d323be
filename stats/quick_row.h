// The rest of a row after its timestamp, for the shape nearly every row has: the interface the cycle
// predicts, a comma, two plain counters. Anything else is left to the core's parsers, so a row read here
// gives exactly what they give.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/traffic_row.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// The value of 16 ASCII digits (leading zeros allowed) held as bytes 0..9 in digits, first digit first:
// pairs, then fours, then eights, by multiply-adds on 16-bit lanes.
inline uint64_t sixteen_digit_value(__m128i digits) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i tens = _mm_set1_epi32(0x0001000A);          // 10, 1 in each pair of 16-bit lanes
    const __m128i hundreds = _mm_set1_epi32(0x00010064);      // 100, 1
    const __m128i ten_thousands = _mm_set1_epi32(0x00012710); // 10000, 1
    __m128i pairs = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(digits, zero), tens),
                                    _mm_madd_epi16(_mm_unpackhi_epi8(digits, zero), tens));
    __m128i fours = _mm_madd_epi16(pairs, hundreds);
    __m128i eights = _mm_madd_epi16(_mm_packs_epi32(fours, fours), ten_thousands);
    uint64_t high = static_cast<uint32_t>(_mm_cvtsi128_si32(eights));
    uint64_t low = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(eights, 4)));
    return high * 100000000ULL + low;
}

// Bit i set when byte i of bytes is an ASCII digit.
inline unsigned digit_bits(__m128i bytes) {
    __m128i values = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
    __m128i small = _mm_cmpeq_epi8(_mm_min_epu8(values, _mm_set1_epi8(9)), values);
    return static_cast<unsigned>(_mm_movemask_epi8(small));
}
#endif

// A run of digits as read from a row but not yet converted: the 16 bytes that end with its last digit.
struct DigitWindow {
#if defined(__SSE2__)
    __m128i bytes;
#endif
    int count = 0;
};

// 1 when the digit run at p fits a window inside [piece, end) (p then moves past it), 0 when p holds no
// digit, -1 when a window cannot be had there (the run is too long, or the row too short around it).
inline int digit_window(const char* piece, const char*& p, const char* end, DigitWindow& run) {
#if defined(__SSE2__)
    constexpr long width = 16;
    const char* window = end - p >= width ? p : end - width;  // 16 bytes holding p, inside the piece
    if (window < piece) return -1;
    unsigned shift = static_cast<unsigned>(p - window);
    unsigned bits = ~(digit_bits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(window))) >> shift);
    long count = __builtin_ctz(bits);  // the bits past the window read as "not a digit"
    if (count == 0) return 0;
    if (count == width || p + count - width < piece) return -1;
    run.bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + count - width));
    run.count = static_cast<int>(count);
    p += count;
    return 1;
#else
    (void)piece, (void)p, (void)end, (void)run;
    return -1;
#endif
}

inline unsigned long long window_value(const DigitWindow& run) {
#if defined(__SSE2__)
    // The bytes before the first digit are cleared to zeros.
    static const uint8_t keep[32] = {0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                                     0,    0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keep + run.count));
    return sixteen_digit_value(_mm_and_si128(_mm_sub_epi8(run.bytes, _mm_set1_epi8('0')), mask));
#else
    (void)run;
    return 0;
#endif
}

// quick_digits with the digits counted and converted 16 bytes at a time where the row around them allows
// it: every byte read lies in [piece, end).
inline bool wide_digits(const char* piece, const char*& p, const char* end, unsigned long long& value) {
    DigitWindow run;
    switch (digit_window(piece, p, end, run)) {
        case 1: value = window_value(run); return true;
        case 0: return false;
        default: return quick_digits(p, end, value);
    }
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

// True when rest starts with the name and a comma.
inline bool name_matches(const char* rest, const char* end, const QuickName& name) {
    if (static_cast<size_t>(end - rest) <= name.length || rest[name.length] != ',') return false;
    if (name.length <= 8 && end - rest >= 8) {
        uint64_t word = 0;
        std::memcpy(&word, rest, 8);
        return ((word ^ name.word) & name.mask) == 0;
    }
    return std::memcmp(rest, name.bytes, name.length) == 0;
}

// True when rest (inside piece) holds the name (its bytes, none a comma or NUL), a comma, two plain counters and then
// anything but a further digit: rx and tx are then what the core's parsers would give.
inline bool quick_rest(const char* piece, const char* rest, const char* end, const QuickName& name,
                       unsigned long long& rx, unsigned long long& tx) {
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
    return false;  // the digit words above read bytes in little-endian order
#endif
    if (!name_matches(rest, end, name)) return false;
    const char* p = rest + name.length + 1;
    if (!wide_digits(piece, p, end, rx) || p == end || *p != ',') return false;
    ++p;
    return wide_digits(piece, p, end, tx);
}

// quick_rest without converting the counters: true when the row has that shape and both runs fit their
// windows. Rows far from every period keep their counters this way until a later step needs them.
inline bool quick_rest_unconverted(const char* piece, const char* rest, const char* end, const QuickName& name,
                                   DigitWindow& rx, DigitWindow& tx) {
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
    return false;
#endif
    if (!name_matches(rest, end, name)) return false;
    const char* p = rest + name.length + 1;
    if (digit_window(piece, p, end, rx) != 1 || p == end || *p != ',') return false;
    ++p;
    return digit_window(piece, p, end, tx) == 1;
}
