// The charts: one SVG bar chart of a table's rows, received and sent side by side per day or month, summed
// over the interfaces shown, with the period, host and interfaces in the title; and the billing month
// against a cap. Drawn the same for a file of its own (--svg) and for an element of the --html page.
#pragma once
#include <string>

#include "stats/stats_table.h"

// Where a chart goes. The default is a standalone file, drawn light.
struct ChartPlace {
    bool in_page = false;       // an element of an HTML page: no XML declaration, classes the page recolours
    std::string id;             // in the page: the element's id; its title and description are ID-title, ID-desc
    std::string note;           // in the page: said after the subtitle in the description
    bool combined_row = false;  // bars of the combined row, as the page's tables beside them show it
};

// The whole SVG document. Axis labels in 1024-step units, or exact integers when exact_bytes. Names with
// bytes that are not valid UTF-8 or not allowed in XML still give a well-formed document.
std::string svg_chart(const StatsTable& table, bool exact_bytes, const ChartPlace& place = {});

// With --cap: the current billing month day by day, its cumulative use (what the cap counts of the
// combined row) as bars up to today, the rest of the month projected at its rate so far drawn dashed,
// and the cap as a line across. month_days holds a row per day of the billing month up to today.
std::string svg_cap_chart(const StatsTable& month_days, bool exact_bytes, const ChartPlace& place = {});

// CSS rules that give the charts of a page their dark colours, for the page's dark scheme.
std::string chart_dark_rules();
