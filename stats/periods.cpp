/*
 * Turns a request into rows of days, months, years or hours, and finds the row that holds a given
 * day or moment. The lookups are binary searches over the row starts, so rows have to be added in
 * ascending order. Day numbers are inclusive at both ends while time edges are half-open, so a
 * moment on a shared edge belongs to the later row. billing_month supplies both the month rows and
 * the current month kept beside them.
 */
#include "stats/periods.h"

#include <algorithm>

#include "core/calendar.h"
#include "stats/local_hours.h"

namespace {

PeriodRow make_row(long long first, long long last, const std::string& label) {
    PeriodRow row;
    row.label = label;
    row.first_day = iso_date(first);
    row.last_day = iso_date(last);
    row.start = day_start(first);
    // The end is the start of the day after last, so rows of adjacent days meet without a gap or
    // overlap.
    row.end = day_start(last + 1);
    return row;
}

// "YYYY-MM" for calendar months; a billing month names both of its ends.
std::string month_label(long long first, long long last, int month_start) {
    if (month_start != 1) return iso_date(first) + "/" + iso_date(last);
    return iso_date(first).substr(0, iso_date(first).size() - 3);
}

// The day a billing month starting on month_start begins in the given calendar month.
long long month_begins(long long year, int month, int month_start) {
    // The clamp keeps the date valid: a month_start of 31 gives 30 in April.
    return day_number(CivilDate{year, month, std::min(month_start, days_in_month(year, month))});
}

}  // namespace

void billing_month(long long day, int month_start, long long& first, long long& last) {
    CivilDate date = civil_date(day);
    long long year = date.year;
    int month = date.month;
    // A day before this calendar month's start belongs to the month begun earlier; --month runs
    // only in that case. With month_start 31, 10 March 2023 steps back to February: first is 28
    // February and last is 30 March, the day before the next start.
    if (day < month_begins(year, month, month_start) && --month == 0) {
        month = 12;
        --year;
    }
    first = month_begins(year, month, month_start);
    if (++month == 13) {
        month = 1;
        ++year;
    }
    last = month_begins(year, month, month_start) - 1;
}

PeriodLayout lay_out_periods(const StatsRequest& request, long long today_day, long long now) {
    PeriodLayout layout;
    // Keeps the three vectors the same length, as row_of_day uses an index found in one to read
    // another.
    auto add = [&](long long first, long long last, const std::string& label) {
        layout.rows.push_back(make_row(first, last, label));
        layout.first_day.push_back(first);
        layout.last_day.push_back(last);
    };
    switch (request.kind) {
        case PeriodKind::days:
            // Today is the last of count rows: for day 100 and a count of 7 they run from 94 to
            // 100.
            for (long long day = today_day - request.count + 1; day <= today_day; ++day) add(day, day, iso_date(day));
            break;
        case PeriodKind::months: {
            std::vector<std::pair<long long, long long>> months;
            long long day = today_day;
            for (int i = 0; i < request.count; ++i) {
                long long first = 0, last = 0;
                billing_month(day, request.month_start, first, last);
                months.emplace_back(first, last);
                // The day before a month's start lies in the previous month, so the walk runs
                // backwards and the list is reversed afterwards.
                day = first - 1;
            }
            std::reverse(months.begin(), months.end());
            for (auto [first, last] : months) add(first, last, month_label(first, last, request.month_start));
            break;
        }
        case PeriodKind::range: {
            // A from_day later than today still gives one day instead of an end before its start.
            long long last = request.to_today ? std::max(today_day, request.from_day) : request.to_day;
            if (request.top > 0) {
                for (long long day = request.from_day; day <= last; ++day) add(day, day, iso_date(day));
            } else {
                add(request.from_day, last, iso_date(request.from_day) + "/" + iso_date(last));
            }
            break;
        }
        case PeriodKind::years: {
            long long year = civil_date(today_day).year;
            for (long long y = year - request.count + 1; y <= year; ++y) {
                add(day_number(CivilDate{y, 1, 1}), day_number(CivilDate{y, 12, 31}), iso_date(day_number(CivilDate{y, 1, 1})).substr(0, 4));
            }
            break;
        }
        case PeriodKind::hours:
            layout.by_moment = true;
            for (LocalHour& hour : last_local_hours(now, request.count)) {
                layout.rows.push_back(std::move(hour.row));
                // Hours of one day repeat its number here, so a day alone can't pick among them.
                layout.first_day.push_back(hour.day);
                layout.last_day.push_back(hour.day);
            }
            break;
    }
    layout.today_day = today_day;
    layout.today = make_row(today_day, today_day, iso_date(today_day));
    billing_month(today_day, request.month_start, layout.month_first_day, layout.month_last_day);
    layout.this_month = make_row(layout.month_first_day, layout.month_last_day,
                                 month_label(layout.month_first_day, layout.month_last_day, request.month_start));
    return layout;
}

int row_of_day(const PeriodLayout& layout, long long day) {
    // The row before the first one starting after day is the only candidate; its last day still
    // has to be checked, since day may lie past it.
    auto after = std::upper_bound(layout.first_day.begin(), layout.first_day.end(), day);
    if (after == layout.first_day.begin()) return -1;
    size_t row = static_cast<size_t>(after - layout.first_day.begin()) - 1;
    return day <= layout.last_day[row] ? static_cast<int>(row) : -1;
}

int row_of_moment(const PeriodLayout& layout, long long when) {
    // A moment equal to a row's start finds that row; one equal to its end does not.
    auto after = std::upper_bound(layout.rows.begin(), layout.rows.end(), when,
                                  [](long long t, const PeriodRow& row) { return t < row.start; });
    if (after == layout.rows.begin()) return -1;
    const PeriodRow& row = *(after - 1);
    return when < row.end ? static_cast<int>(after - layout.rows.begin()) - 1 : -1;
}
