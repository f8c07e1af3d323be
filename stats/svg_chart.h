// The --svg picture: one standalone SVG bar chart of a table's rows, received and sent side by side per
// day or month, summed over the interfaces shown, with the period, host and interfaces in the title.
#pragma once
#include <string>

#include "stats/stats_table.h"

// The whole SVG document. Axis labels in 1024-step units, or exact integers when exact_bytes. Names with
// bytes that are not valid UTF-8 or not allowed in XML still give a well-formed document.
std::string svg_chart(const StatsTable& table, bool exact_bytes);

// With --cap: the current billing month day by day, its cumulative use (what the cap counts of the
// combined row) as bars up to today, the rest of the month projected at its rate so far drawn dashed,
// and the cap as a line across. month_days holds a row per day of the billing month up to today.
std::string svg_cap_chart(const StatsTable& month_days, bool exact_bytes);
