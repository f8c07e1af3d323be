#include "core/traffic_row.h"

#include <cstdio>
#include <cstring>

namespace {

// Decimal digits that always fit: 10^18 - 1 in a signed 64-bit number.
constexpr int stamp_digits_max = 18;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Plain digits (no blanks, no sign) of at most max_digits; false for anything scanf might read otherwise.
bool digits(const char*& p, const char* end, int max_digits, unsigned long long& value) {
    const char* start = p;
    unsigned long long v = 0;
    while (p < end && is_digit(*p)) {
        if (p - start == max_digits) return false;
        v = v * 10 + static_cast<unsigned>(*p - '0');
        ++p;
    }
    if (p == start) return false;
    value = v;
    return true;
}

// A counter as scanf's %llu found it: after any blanks, digits with no sign, at most 2^64 - 1. scanf itself
// wraps "-5" to 2^64 - 5 and holds anything larger at the top, both plainly wrong readings of a log.
bool plain_counter(const char* text) {
    static constexpr char counter_top[] = "18446744073709551615";
    constexpr size_t top_digits = sizeof counter_top - 1;
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    if (!is_digit(*text)) return false;
    while (*text == '0' && is_digit(text[1])) ++text;
    size_t count = 0;
    while (is_digit(text[count])) ++count;
    return count < top_digits || (count == top_digits && std::memcmp(text, counter_top, top_digits) <= 0);
}

}  // namespace

bool parse_stamp_digits(const char* piece, const char* end, long long& stamp, const char*& rest) {
    const char* p = piece;
    unsigned long long value = 0;
    if (!digits(p, end, stamp_digits_max, value) || p == end || *p != ',') return false;
    stamp = static_cast<long long>(value);
    rest = p + 1;
    return true;
}

bool parse_rest_fast(const char* piece, const char* rest, const char* end, TrafficRow& row) {
    const char* p = rest;
    const char* name_end = p;
    // A name stops at the comma; a NUL ends what scanf can see, which the general path handles.
    while (name_end < end && *name_end != ',' && *name_end != '\0' && name_end - p <= interface_name_max) {
        ++name_end;
    }
    size_t length = static_cast<size_t>(name_end - p);
    if (name_end == end || *name_end != ',' || length == 0 || length > static_cast<size_t>(interface_name_max)) {
        return false;
    }
    std::memcpy(row.name, p, length);
    row.name[length] = '\0';
    row.name_length = length;
    return fast_counters(piece, name_end + 1, end, row.rx, row.tx);
}

bool parse_row_general(const char* piece, size_t length, TrafficRow& row) {
    char line[line_buffer_size];
    std::memcpy(line, piece, length);
    line[length] = '\0';
    int rx_at = 0, tx_at = 0;
    if (std::sscanf(line, "%lld,%31[^,],%n%llu,%n%llu", &row.stamp, row.name, &rx_at, &row.rx, &tx_at, &row.tx) != 4 ||
        !plain_counter(line + rx_at) || !plain_counter(line + tx_at)) {
        return false;
    }
    row.name_length = std::strlen(row.name);
    return true;
}
