#include "stats/local_hours.h"

#include <ctime>

#include "core/calendar.h"
#include "stats/offset_text.h"

namespace {

constexpr long long seconds_per_hour = 3600;
constexpr long long seconds_per_minute = 60;

struct HourKey {
    long long day = 0;
    int hour = 0;
    long offset = 0;
    bool operator==(const HourKey&) const = default;
};

HourKey key_of(long long when, struct tm& local) {
    time_t t = static_cast<time_t>(when);
    if (!localtime_r(&t, &local)) {  // no local time: the hours of UTC
        gmtime_r(&t, &local);
        local.tm_gmtoff = 0;
    }
    return HourKey{day_number(CivilDate{local.tm_year + 1900LL, local.tm_mon + 1, local.tm_mday}), local.tm_hour,
                   local.tm_gmtoff};
}

HourKey key_of(long long when) {
    struct tm local {};
    return key_of(when, local);
}

// The first moment of low..high (high holding key) whose key is key; keys change once in an hour at most.
long long first_with_key(long long low, long long high, const HourKey& key) {
    if (key_of(low) == key) return low;
    while (high - low > 1) {
        long long middle = low + (high - low) / 2;
        if (key_of(middle) == key) high = middle;
        else low = middle;
    }
    return high;
}

// The first moment of the hour holding when. With an unchanged offset the hour began at minute 0; an
// offset that changed within it (a half-hour shift) is searched for.
long long hour_start(long long when) {
    struct tm local {};
    HourKey key = key_of(when, local);
    long long guess = when - local.tm_min * seconds_per_minute - local.tm_sec;
    return first_with_key(guess, when, key);
}

// The first moment after the hour that starts at start.
long long hour_end(long long start) {
    struct tm local {};
    HourKey key = key_of(start, local);
    long long guess = start + seconds_per_hour - local.tm_min * seconds_per_minute - local.tm_sec;
    if (key_of(guess - 1) == key) return guess;
    long long low = start, high = guess - 1;  // low has the key, high has not
    while (high - low > 1) {
        long long middle = low + (high - low) / 2;
        if (key_of(middle) == key) low = middle;
        else high = middle;
    }
    return high;
}

LocalHour local_hour(long long start, long long end) {
    struct tm local {};
    HourKey key = key_of(start, local);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M", &local);
    LocalHour hour;
    hour.day = key.day;
    hour.row.label = text + offset_text(key.offset);
    hour.row.first_day = iso_date(key.day);
    hour.row.last_day = hour.row.first_day;
    hour.row.start = start;
    hour.row.end = end;
    return hour;
}

}  // namespace

std::vector<LocalHour> last_local_hours(long long now, int count) {
    std::vector<LocalHour> hours(static_cast<size_t>(count));
    long long start = hour_start(now);
    long long end = hour_end(start);
    for (size_t i = hours.size(); i-- > 0;) {
        hours[i] = local_hour(start, end);
        end = start;
        start = hour_start(start - 1);
    }
    return hours;
}
