// --format json: one document of the whole table; the schema is written down in docs/stats-formats.md.
#pragma once
#include <string>

#include "stats/stats_table.h"

std::string json_text(const StatsTable& table);

// A JSON string literal of any bytes: well-formed UTF-8 kept, quote and control characters escaped, a
// backslash doubled and every other byte written as the four characters \xHH, so the decoded text tells
// them apart (and is escaped once more as JSON).
std::string json_string(const std::string& raw);

// The bytes as lower-case hex, two digits each.
std::string hex_text(const std::string& raw);
