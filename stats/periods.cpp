#include "stats/periods.h"

#include <algorithm>

#include "core/calendar.h"

namespace {

PeriodRow make_row(long long first, long long last, const std::string& label) {
    PeriodRow row;
    row.label = label;
    row.first_day = iso_date(first);
    row.last_day = iso_date(last);
    row.start = day_start(first);
    row.end = day_start(last + 1);
    return row;
}

// "YYYY-MM" for calendar months; a billing month names both of its ends.
std::string month_label(long long first, long long last, int month_start) {
    if (month_start != 1) return iso_date(first) + "/" + iso_date(last);
    return iso_date(first).substr(0, iso_date(first).size() - 3);
}

}  // namespace

void billing_month(long long day, int month_start, long long& first, long long& last) {
    CivilDate date = civil_date(day);
    CivilDate start{date.year, date.month, month_start};
    if (date.day < month_start) {
        if (--start.month == 0) {
            start.month = 12;
            --start.year;
        }
    }
    CivilDate next = start;
    if (++next.month == 13) {
        next.month = 1;
        ++next.year;
    }
    first = day_number(start);
    last = day_number(next) - 1;
}

PeriodLayout lay_out_periods(const StatsRequest& request, long long today_day) {
    PeriodLayout layout;
    auto add = [&](long long first, long long last, const std::string& label) {
        layout.rows.push_back(make_row(first, last, label));
        layout.first_day.push_back(first);
        layout.last_day.push_back(last);
    };
    switch (request.kind) {
        case PeriodKind::days:
            for (long long day = today_day - request.count + 1; day <= today_day; ++day) add(day, day, iso_date(day));
            break;
        case PeriodKind::months: {
            std::vector<std::pair<long long, long long>> months;
            long long day = today_day;
            for (int i = 0; i < request.count; ++i) {
                long long first = 0, last = 0;
                billing_month(day, request.month_start, first, last);
                months.emplace_back(first, last);
                day = first - 1;
            }
            std::reverse(months.begin(), months.end());
            for (auto [first, last] : months) add(first, last, month_label(first, last, request.month_start));
            break;
        }
        case PeriodKind::range:
        {
            long long last = request.to_today ? std::max(today_day, request.from_day) : request.to_day;
            add(request.from_day, last, iso_date(request.from_day) + "/" + iso_date(last));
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
    auto after = std::upper_bound(layout.first_day.begin(), layout.first_day.end(), day);
    if (after == layout.first_day.begin()) return -1;
    size_t row = static_cast<size_t>(after - layout.first_day.begin()) - 1;
    return day <= layout.last_day[row] ? static_cast<int>(row) : -1;
}
