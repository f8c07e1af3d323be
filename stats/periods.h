// The rows a request asks for, laid out before the log is read: their dates, labels and edges, plus
// today and the (billing) month that holds it.
#pragma once
#include <vector>

#include "stats/stats_request.h"
#include "stats/stats_table.h"

struct PeriodLayout {
    std::vector<PeriodRow> rows;       // labels, dates and edges; no interfaces yet
    std::vector<long long> first_day;  // day numbers of each row, both inclusive, ascending
    std::vector<long long> last_day;
    PeriodRow today;
    long long today_day = 0;
    PeriodRow this_month;
    long long month_first_day = 0;
    long long month_last_day = 0;
    bool by_moment = false;            // rows are local hours: a moment's row is found by its time, not its date
};

// The billing month (first and last day numbers) that holds day, for months starting on month_start
// (1..31): a month that has no day month_start starts on its last day.
void billing_month(long long day, int month_start, long long& first, long long& last);

// The rows for the moment now, whose local date is today_day. With a top, a range's days get a row each.
PeriodLayout lay_out_periods(const StatsRequest& request, long long today_day, long long now);

// The row whose days hold day, or -1.
int row_of_day(const PeriodLayout& layout, long long day);

// The row whose moments hold when, or -1; for rows that are local hours.
int row_of_moment(const PeriodLayout& layout, long long when);
