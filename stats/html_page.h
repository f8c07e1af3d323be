// The --html page: one self-contained HTML5 file that needs nothing else (no font, style sheet, script or
// image from elsewhere; its style and charts inline) and no script at all. The header, the billing month
// against the cap, the last 30 days and 12 months as charts and as tables of the combined row, each
// interface's totals over those periods, and today as `wiretally --today` shows it. Light or dark as the
// reader's system prefers, one column on a phone, printable.
#pragma once
#include <string>

#include "stats/stats_request.h"
#include "stats/stats_table.h"

inline constexpr int page_days = 30;
inline constexpr int page_months = 12;

// The page's figures, each from a pass of its own with the request's interfaces, month start and cap.
struct PageTables {
    StatsTable days;        // the last page_days days
    StatsTable months;      // the last page_months (billing) months
    StatsTable month_days;  // with a cap: a row for each day of the billing month up to today, for its chart
};

// false when the log cannot be read (errno says why), as build_stats.
bool build_page_tables(const StatsRequest& request, long long now, PageTables& tables);

// The whole document. Figures in 1024-step units, or exact bytes with exact_bytes; each cell's exact bytes in
// its title either way.
std::string html_page(const PageTables& tables, bool exact_bytes, const std::string& version);
