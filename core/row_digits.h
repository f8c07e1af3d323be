// Decimal digits of a row read eight or sixteen bytes at a time: the fast paths of the row parser.
// Each gives exactly what plain digit-by-digit reading gives, or says it cannot.
//
// The project's only SSE2 code is here: the 16-byte digit windows, which let the history keep the counters
// of rows far from its periods as unconverted digits and convert the others in a few instructions. They pay
// on a whole read of a long log (no index yet, a hand-edited log, an index rebuild): 0.33 s against 0.52 s
// for wiretally-stats over a 937 MB log. Each has its plain version beside it, taken without SSE2 or when
// the build asks for it (-DWIRETALLY_PLAIN=ON), and the differential tests check both.
#pragma once
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(WIRETALLY_PLAIN)
#define WIRETALLY_SSE2 1
#include <emmintrin.h>
#else
#define WIRETALLY_SSE2 0
#endif

// Eight ASCII digits in little-endian byte order to their value, or false when one is no digit.
inline bool eight_digits(const char* p, uint64_t& value) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    constexpr uint64_t high_nibbles = 0xF0F0F0F0F0F0F0F0ULL;
    constexpr uint64_t zeros = 0x3030303030303030ULL;
    // Every byte 0x30..0x39: its high nibble is 3, and adding 6 does not carry out of the low nibble.
    if ((v & high_nibbles) != zeros || ((v + 0x0606060606060606ULL) & high_nibbles) != zeros) return false;
    v -= zeros;
    v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFULL;
    v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFULL;
    v = (v * 10000 + (v >> 32)) & 0xFFFFFFFFULL;
    value = v;
    return true;
}

inline constexpr int counter_digits_max = 19;  // 10^19 - 1 always fits in 64 bits; a 20th digit may not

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

// Plain digits (1..19, no sign, no blank) at p; p moves past them.
inline bool quick_digits(const char*& p, const char* end, unsigned long long& value) {
    static constexpr uint64_t powers[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    uint64_t v = 0;
    int n = 0;
    for (;;) {
        if (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, sizeof word);
            int k = leading_digit_count(word);
            if (n + k > counter_digits_max) return false;
            if (k > 0) v = v * powers[k] + leading_digits_value(word, k);
            n += k;
            p += k;
            if (k < 8) break;
        } else {
            while (p < end && *p >= '0' && *p <= '9') {
                if (++n > counter_digits_max) return false;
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

#if WIRETALLY_SSE2
// The value of 16 ASCII digits (leading zeros allowed) held as bytes 0..9 in digits, first digit first:
// pairs, then fours, then eights, by multiply-adds on 16-bit lanes.
[[gnu::always_inline]] inline uint64_t sixteen_digit_value(__m128i digits) {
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
[[gnu::always_inline]] inline unsigned digit_bits(__m128i bytes) {
    __m128i values = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
    __m128i small = _mm_cmpeq_epi8(_mm_min_epu8(values, _mm_set1_epi8(9)), values);
    return static_cast<unsigned>(_mm_movemask_epi8(small));
}
#endif

// A run of digits as read from a row but not yet converted: the 16 bytes that end with its last digit.
struct DigitWindow {
#if WIRETALLY_SSE2
    __m128i bytes;
#endif
    int count = 0;
};

// 1 when the digit run at p fits a window inside [piece, end) (p then moves past it), 0 when p holds no
// digit, -1 when a window cannot be had there (the run is too long, or the row too short around it).
[[gnu::always_inline]] inline int digit_window(const char* piece, const char*& p, const char* end, DigitWindow& run) {
#if WIRETALLY_SSE2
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

[[gnu::always_inline]] inline unsigned long long window_value(const DigitWindow& run) {
#if WIRETALLY_SSE2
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
[[gnu::always_inline]] inline bool wide_digits(const char* piece, const char*& p, const char* end, unsigned long long& value) {
    DigitWindow run;
    switch (digit_window(piece, p, end, run)) {
        case 1: value = window_value(run); return true;
        case 0: return false;
        default: return quick_digits(p, end, value);
    }
}
