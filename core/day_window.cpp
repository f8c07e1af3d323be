#include "core/day_window.h"

#include <cstring>

namespace {

// Where to look for today's edges around the clock; a day is never longer than 26 hours.
constexpr time_t search_seconds = 2 * 86400;

// -1, 0 or 1 as the local date of when is before, on or after today; 2 when it has none.
int compare_to_today(time_t when, const char* today) {
    char text[date_buffer_size];
    if (!local_date(when, text)) return 2;
    int c = std::strcmp(text, today);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// First time in (low, high] at which the predicate "date(t) reaches the bound" holds, given that it fails
// at low and holds at high.
time_t first_reaching(time_t low, time_t high, const char* today, int bound) {
    while (high - low > 1) {
        time_t middle = low + (high - low) / 2;
        int c = compare_to_today(middle, today);
        if (c != 2 && c >= bound) high = middle;
        else low = middle;
    }
    return high;
}

bool find_interval(time_t now, DayWindow& w) {
    time_t low = now - search_seconds;
    time_t high = now + search_seconds;
    int before = compare_to_today(low, w.today);
    int after = compare_to_today(high, w.today);
    if (before != -1 || after != 1) return false;
    w.first = first_reaching(low, now, w.today, 0);
    w.end = first_reaching(now, high, w.today, 1);
    return w.first < w.end && compare_to_today(w.end - 1, w.today) == 0 &&
           compare_to_today(w.first - 1, w.today) != 0 && compare_to_today(w.end, w.today) != 0;
}

}  // namespace

bool local_date(time_t when, char (&text)[date_buffer_size]) {
    struct tm local {};
    if (!localtime_r(&when, &local)) return false;
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return true;
}

DayWindow make_day_window(time_t now) {
    DayWindow w;
    if (!local_date(now, w.today)) return w;
    w.have_interval = find_interval(now, w);
    if (w.have_interval) w.answers.assign(static_cast<size_t>(w.end - w.first), SecondAnswer::unknown);
    return w;
}

bool is_today_slow(DayWindow& w, long long stamp) {
    if (w.have_cached && w.cached_stamp == stamp) return w.cached_today;
    char text[date_buffer_size];
    bool today = local_date(static_cast<time_t>(stamp), text) && std::strcmp(text, w.today) == 0;
    w.cached_stamp = stamp;
    w.cached_today = today;
    w.have_cached = true;
    return today;
}

bool is_today_in_interval(DayWindow& w, long long stamp) {
    char text[date_buffer_size];
    bool today = local_date(static_cast<time_t>(stamp), text) && std::strcmp(text, w.today) == 0;
    w.answers[static_cast<size_t>(stamp - w.first)] = today ? SecondAnswer::today : SecondAnswer::not_today;
    return today;
}
