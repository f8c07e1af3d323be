// --format csv: one line per period and interface, then the total's; a contract for scripts, written down
// in docs/stats-formats.md.
#pragma once
#include <string>

#include "stats/stats_table.h"

std::string csv_text(const StatsTable& table);

// A field as RFC 4180 writes it: quoted, with quotes doubled, when it holds a quote, comma, CR or LF.
std::string csv_field(const std::string& raw);

// A rate with three decimals, as the machine formats write it.
std::string rate_decimal(double rate);
