/*
 * Turns a written size into a byte count and a tidy label, and prints large counts as digits.
 * Parsing reads a number and then a suffix, which is looked up in a table of units. The arithmetic
 * is done in 128-bit integers, so no rounding of floating point enters and the 64-bit limit can be
 * tested after multiplying.
 */
#include "stats/size_text.h"

#include <cctype>

namespace {

constexpr size_t digits_max = 20;          // whole digits; more is past 2^64 - 1 in any unit
constexpr size_t fraction_digits_max = 12; // keeps the product within 128 bits
constexpr int thousands = 3;               // digits between two separators

struct Unit {
    const char* lower;  // how it is matched, in any case
    const char* label;  // how it is shown
    unsigned base;      // 1000 or 1024
    int power;
};

// Suffixes are lowered before the lookup, so the first member must be lower case. The bare letters
// carry the 1024 labels: "500G" is shown as "500 GiB".
const Unit units[] = {
    {"", "B", 1024, 0},       {"b", "B", 1024, 0},
    {"k", "KiB", 1024, 1},    {"kib", "KiB", 1024, 1},  {"kb", "kB", 1000, 1},
    {"m", "MiB", 1024, 2},    {"mib", "MiB", 1024, 2},  {"mb", "MB", 1000, 2},
    {"g", "GiB", 1024, 3},    {"gib", "GiB", 1024, 3},  {"gb", "GB", 1000, 3},
    {"t", "TiB", 1024, 4},    {"tib", "TiB", 1024, 4},  {"tb", "TB", 1000, 4},
    {"p", "PiB", 1024, 5},    {"pib", "PiB", 1024, 5},  {"pb", "PB", 1000, 5},
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string lower_case(const std::string& text) {
    std::string out;
    // tolower is undefined for negative values, which a plain char may hold, hence the cast.
    for (const char c : text) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

bool parse_size(const std::string& text, Size& size) {
    size_t at = 0;
    WideCount whole = 0, fraction = 0, scale = 1;
    while (at < text.size() && is_digit(text[at])) whole = whole * 10 + static_cast<unsigned>(text[at++] - '0');
    const size_t whole_digits = at;
    // A longer run of digits may have wrapped whole, but it is refused here before whole is used.
    // Leading zeros count as digits, and ".5" fails for having none.
    if (whole_digits == 0 || whole_digits > digits_max) return false;
    const bool has_fraction = at < text.size() && text[at] == '.';
    if (has_fraction) {
        const size_t first = ++at;
        while (at < text.size() && is_digit(text[at])) {
            fraction = fraction * 10 + static_cast<unsigned>(text[at++] - '0');
            scale *= 10;
        }
        // Refuses "5." as well as fractions too long for the product below.
        if (at == first || at - first > fraction_digits_max) return false;
    }
    const std::string number = text.substr(0, at);
    size_t unit_at = at;
    while (unit_at < text.size() && text[unit_at] == ' ') ++unit_at;
    const std::string suffix = lower_case(text.substr(unit_at));
    if (unit_at > at && suffix.empty()) return false;  // "5 " names no unit
    for (const Unit& unit : units) {
        if (suffix != unit.lower || (has_fraction && unit.power == 0)) continue;
        WideCount multiple = 1;
        for (int i = 0; i < unit.power; ++i) multiple *= unit.base;
        // For "1.5k" whole is 1, fraction 5 and scale 10: 1024 + 5 * 1024 / 10 = 1536. Multiplying
        // before dividing keeps the fraction from vanishing.
        const WideCount value = whole * multiple + fraction * multiple / scale;
        // Also catches fractions that round down to nothing, such as "0.0001k".
        if (value == 0 || value > UINT64_MAX) return false;
        size.bytes = static_cast<uint64_t>(value);
        size.text = unit.power == 0 ? "" : number + " " + unit.label;
        return true;
    }
    return false;
}

std::string decimal(WideCount value) {
    std::string digits;
    // The body runs once even for 0, which gives "0" and not an empty string.
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value > 0);
    return digits;
}

std::string grouped(WideCount value) {
    const std::string digits = decimal(value);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // The test counts the digits still to come: in 1536000 a comma goes in where 6 and then 3
        // remain, giving 1,536,000.
        if (i > 0 && (digits.size() - i) % thousands == 0) out += ',';
        out += digits[i];
    }
    return out;
}
