/*
 * Turns a UTC offset in seconds, and moments broken down by localtime_r in the process's time
 * zone, into fixed-layout strings.
 */
#include "stats/offset_text.h"

#include <cstdio>
#include <ctime>

std::string offset_text(long seconds_east) {
    char sign = seconds_east < 0 ? '-' : '+';
    long magnitude = seconds_east < 0 ? -seconds_east : seconds_east;
    char text[32];
    // For -12600 the magnitude is 12600: 12600 / 3600 is 3 and 12600 / 60 % 60 is 30, giving
    // "-03:30".
    if (magnitude % 60 != 0) {
        std::snprintf(text, sizeof text, "%c%02ld:%02ld:%02ld", sign, magnitude / 3600, magnitude / 60 % 60,
                      magnitude % 60);
    } else {
        std::snprintf(text, sizeof text, "%c%02ld:%02ld", sign, magnitude / 3600, magnitude / 60 % 60);
    }
    return text;
}

std::string local_time_text(long long when, long offset) {
    time_t t = static_cast<time_t>(when);
    struct tm local {};
    char text[64] = "";
    // If localtime_r fails, text stays empty and the result is the offset alone.
    if (localtime_r(&t, &local)) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return std::string(text) + offset_text(offset);
}

std::string local_minute_text(long long when) {
    const time_t t = static_cast<time_t>(when);
    struct tm local {};
    char text[64] = "";
    if (localtime_r(&t, &local)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}
