// The one way a byte amount is written for people: "%.2f %s", divided by 1024 while it is at least 1024
// and a larger unit is left. Which labels and how far up is the caller's: the daily report's text is fixed
// ("KB" up to "TB", so 2048.00 TB past that), while wiretally-stats labels its 1024-step figures "KiB",
// "MiB", ... so that nobody reads them as the powers of 1000 a bill means by "kB", "MB", ...
#pragma once
#include <string>

inline constexpr int byte_unit_count_max = 7;  // B up to the exa step: 2^64 - 1 bytes is 16 EiB

struct ByteUnits {
    const char* labels[byte_unit_count_max];
    int top;  // index of the largest unit used
};

inline constexpr ByteUnits report_byte_units = {{"B", "KB", "MB", "GB", "TB"}, 4};
inline constexpr ByteUnits table_byte_units = {{"B", "KiB", "MiB", "GiB", "TiB"}, 4};
inline constexpr ByteUnits chart_byte_units = {{"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"}, 6};

// The unit amount is written in: the largest power of 1024 it reaches, at most units.top.
int byte_unit_of(long double amount, const ByteUnits& units);

// amount in that unit, "%.2f" and the label: "1.50 KiB". A power of 1024 divides exactly, so a caller that
// passes a double gets the figures a double would give.
std::string byte_text(long double amount, const ByteUnits& units);
