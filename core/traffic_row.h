// One row of the traffic log as the readers take it: "%lld,%31[^,],%llu,%llu" with scanf's semantics, except
// that a counter written with a sign or above 2^64 - 1 makes no row.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/counters.h"

struct TrafficRow {
    long long stamp = 0;
    char name[interface_name_max + 1] = {};
    size_t name_length = 0;
    unsigned long long rx = 0;
    unsigned long long tx = 0;
};

// Plain digits (no blanks, no sign) that cannot overflow, then a comma; on success rest points past the
// comma. False means "ask parse_row_general". Out of line: any digit count.
bool parse_stamp_digits(const char* piece, const char* end, long long& stamp, const char*& rest);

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

// The timestamp of a row; the ten-digit stamps of this century take the short way.
inline bool parse_stamp_fast(const char* piece, const char* end, long long& stamp, const char*& rest) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    constexpr long stamp_shape = 11;  // ten digits and the comma
    uint64_t high = 0;
    if (end - piece >= stamp_shape && piece[10] == ',' && eight_digits(piece, high)) {
        unsigned d8 = static_cast<unsigned char>(piece[8]) - '0';
        unsigned d9 = static_cast<unsigned char>(piece[9]) - '0';
        if (d8 < 10 && d9 < 10) {
            stamp = static_cast<long long>(high * 100 + d8 * 10 + d9);
            rest = piece + stamp_shape;
            return true;
        }
    }
#endif
    return parse_stamp_digits(piece, end, stamp, rest);
}

// Name and counters of the common shape after the timestamp's comma. False means "ask parse_row_general".
bool parse_rest_fast(const char* rest, const char* end, TrafficRow& row);

// sscanf itself on a terminated copy of the piece: the exact answer for any bytes. True when all four convert
// and both counters are plain (no sign, at most 2^64 - 1).
bool parse_row_general(const char* piece, size_t length, TrafficRow& row);
