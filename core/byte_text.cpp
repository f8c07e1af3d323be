/*
 * Scales a byte amount down in steps of 1024 and prints it with its unit's label.
 */
#include "core/byte_text.h"

#include <cstdio>

int byte_unit_of(long double amount, const ByteUnits& units) {
    int unit = 0;
    while (amount >= 1024 && unit < units.top) {
        amount /= 1024;
        ++unit;
    }
    return unit;
}

std::string byte_text(long double amount, const ByteUnits& units) {
    // The unit is chosen before rounding: 1048575 prints as "1024.00 KB".
    const int unit = byte_unit_of(amount, units);
    for (int i = 0; i < unit; ++i) amount /= 1024;
    char text[64];
    std::snprintf(text, sizeof text, "%.2Lf %s", amount, units.labels[unit]);
    return text;
}
