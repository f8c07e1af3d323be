// One row of the traffic log as the readers take it: "%lld,%31[^,],%llu,%llu" with scanf's semantics, except
// that a counter written with a sign or above 2^64 - 1 makes no row. parse_row is the one parser: a fast
// path for the shape nearly every row has, and scanf itself for the rest; the readers' own fast paths
// (a timestamp first, a name they expect) are built from the same pieces and fall back to it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/counters.h"
#include "core/row_digits.h"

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

// Two plain counters (1..19 digits each) and a comma between at p inside [piece, end), then anything but a
// further digit: what parse_row_general reads there.
[[gnu::always_inline]] inline bool fast_counters(const char* piece, const char* p, const char* end, unsigned long long& rx,
                                                 unsigned long long& tx) {
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
    return false;  // the digit words read bytes in little-endian order
#endif
    if (!wide_digits(piece, p, end, rx) || p == end || *p != ',') return false;
    ++p;
    return wide_digits(piece, p, end, tx);
}

// Name and counters of the common shape after the timestamp's comma. False means "ask parse_row_general".
bool parse_rest_fast(const char* piece, const char* rest, const char* end, TrafficRow& row);

// sscanf itself on a terminated copy of the piece: the exact answer for any bytes. True when all four convert
// and both counters are plain (no sign, at most 2^64 - 1).
bool parse_row_general(const char* piece, size_t length, TrafficRow& row);

// The row in a line of at most row_line_max bytes; false when it is none.
inline bool parse_row(const char* line, size_t length, TrafficRow& row) {
    const char* end = line + length;
    const char* rest = nullptr;
    if (parse_stamp_fast(line, end, row.stamp, rest) && parse_rest_fast(line, rest, end, row)) return true;
    return parse_row_general(line, length, row);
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
[[gnu::always_inline]] inline bool name_matches(const char* rest, const char* end, const QuickName& name) {
    if (static_cast<size_t>(end - rest) <= name.length || rest[name.length] != ',') return false;
    if (name.length <= 8 && end - rest >= 8) {
        uint64_t word = 0;
        std::memcpy(&word, rest, 8);
        return ((word ^ name.word) & name.mask) == 0;
    }
    return std::memcmp(rest, name.bytes, name.length) == 0;
}

// True when rest (inside piece) holds the name (its bytes, none a comma or NUL), a comma, two plain counters and then
// anything but a further digit: rx and tx are then what parse_row_general would give.
[[gnu::always_inline]] inline bool quick_rest(const char* piece, const char* rest, const char* end, const QuickName& name,
                       unsigned long long& rx, unsigned long long& tx) {
    return name_matches(rest, end, name) && fast_counters(piece, rest + name.length + 1, end, rx, tx);
}

// quick_rest without converting the counters: true when the row has that shape and both runs fit their
// windows. Rows far from every period keep their counters this way until a later step needs them.
[[gnu::always_inline]] inline bool quick_rest_unconverted(const char* piece, const char* rest, const char* end, const QuickName& name,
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
