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
};

// The billing month (first and last day numbers) that holds day, for months starting on month_start.
void billing_month(long long day, int month_start, long long& first, long long& last);

PeriodLayout lay_out_periods(const StatsRequest& request, long long today_day);

// The row whose days hold day, or -1.
int row_of_day(const PeriodLayout& layout, long long day);
