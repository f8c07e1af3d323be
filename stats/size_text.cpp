/*
 * Parses a size in 128-bit integers, so that no rounding occurs before the fraction of a byte is
 * cut off and the range check sees the true product.
 */
#include "stats/size_text.h"

namespace {

// 20 digits stay below 2^67, and the largest unit is 2^50, so the product fits in 128 bits.
constexpr size_t digits_max = 20;          // whole digits; more is past 2^64 - 1 in any unit
constexpr size_t fraction_digits_max = 12; // keeps the product within 128 bits

struct Unit {
    const char* name;
    int power;  // of 1024
};

const Unit units[] = {
    {"", 0},   {"B", 0},   {"K", 1},   {"k", 1},   {"KB", 1},  {"kB", 1},  {"KiB", 1}, {"M", 2},
    {"MB", 2}, {"MiB", 2}, {"G", 3},   {"GB", 3},  {"GiB", 3}, {"T", 4},   {"TB", 4},  {"TiB", 4},
    {"P", 5},  {"PB", 5},  {"PiB", 5},
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool parse_size(const std::string& text, uint64_t& bytes) {
    __extension__ typedef unsigned __int128 wide;
    size_t at = 0;
    wide whole = 0, fraction = 0, scale = 1;
    while (at < text.size() && is_digit(text[at])) whole = whole * 10 + static_cast<unsigned>(text[at++] - '0');
    size_t whole_digits = at;
    if (whole_digits == 0 || whole_digits > digits_max) return false;
    bool has_fraction = at < text.size() && text[at] == '.';
    if (has_fraction) {
        size_t first = ++at;
        while (at < text.size() && is_digit(text[at])) {
            fraction = fraction * 10 + static_cast<unsigned>(text[at++] - '0');
            scale *= 10;
        }
        if (at == first || at - first > fraction_digits_max) return false;
    }
    const std::string suffix = text.substr(at);
    for (const Unit& unit : units) {
        // A fraction rules out the byte units, so "1.5B" matches nothing and fails.
        if (suffix != unit.name || (has_fraction && unit.power == 0)) continue;
        wide multiple = wide(1) << (10 * unit.power);
        // For "1.5K" this is 1 * 1024 + 5 * 1024 / 10 = 1536; multiplying before dividing keeps
        // the fraction from becoming 0.
        wide value = whole * multiple + fraction * multiple / scale;
        if (value == 0 || value > UINT64_MAX) return false;
        bytes = static_cast<uint64_t>(value);
        return true;
    }
    return false;
}
