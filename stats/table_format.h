// The default output: an aligned table for people, free to change (scripts read csv or json).
#pragma once
#include <string>

#include "stats/stats_table.h"

// Rows, a total line and what `wiretally --today` shows for today; 1024-step units, or exact bytes.
std::string table_text(const StatsTable& table, bool exact_bytes);
