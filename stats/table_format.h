// The default output: an aligned table for people, free to change (scripts read csv or json).
#pragma once
#include <cstdint>
#include <string>

#include "stats/stats_table.h"

// Rows, a total line and what `wiretally --today` shows for today; 1024-step units, or exact bytes.
std::string table_text(const StatsTable& table, bool exact_bytes);

// The pieces of its columns, shared with the live view: a count or a rate ("/s") in 1024-step units or
// exact, and text padded to a width in characters, on the left or the right.
inline constexpr size_t interface_column_min = 16;
inline constexpr int resets_width = 6;
inline constexpr int count_width = 15;  // the widest 1024-step figure, "16777216.00 TiB" (2^64 - 1 bytes)
inline constexpr int exact_width = 20;  // digits of the largest 64-bit count
inline constexpr int rate_suffix_width = 2;  // "/s"
std::string bytes_text(uint64_t count, bool exact);
std::string rate_text(double rate, bool exact);
std::string pad(const std::string& text, size_t width);
std::string right(const std::string& text, int width);
