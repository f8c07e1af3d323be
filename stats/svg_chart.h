// The --svg picture: one standalone SVG bar chart of a table's rows, received and sent side by side per
// day or month, summed over the interfaces shown, with the period, host and interfaces in the title.
#pragma once
#include <string>

#include "stats/stats_table.h"

// The whole SVG document. Axis labels in 1024-step units, or exact integers when exact_bytes. Names with
// bytes that are not valid UTF-8 or not allowed in XML still give a well-formed document.
std::string svg_chart(const StatsTable& table, bool exact_bytes);
