/*
 * Splits the magnitude of an offset into hours, minutes and, when nonzero, seconds, with the sign
 * handled apart.
 */
#include "stats/offset_text.h"

#include <cstdio>

std::string offset_text(long seconds_east) {
    char sign = seconds_east < 0 ? '-' : '+';
    // Dividing -12600 directly would give negative parts; 12600 gives 3 and 30.
    long magnitude = seconds_east < 0 ? -seconds_east : seconds_east;
    char text[32];
    if (magnitude % 60 != 0) {
        std::snprintf(text, sizeof text, "%c%02ld:%02ld:%02ld", sign, magnitude / 3600, magnitude / 60 % 60,
                      magnitude % 60);
    } else {
        std::snprintf(text, sizeof text, "%c%02ld:%02ld", sign, magnitude / 3600, magnitude / 60 % 60);
    }
    return text;
}
