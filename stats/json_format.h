// --format json: one document of the whole table; the schema is written down in docs/stats-formats.md.
#pragma once
#include <string>

#include "core/hex_text.h"
#include "stats/stats_table.h"

std::string json_text(const StatsTable& table);

// A JSON string literal of any bytes: well-formed UTF-8 kept, quote and control characters escaped, a
// backslash doubled and every other byte written as the four characters \xHH, so the decoded text tells
// them apart (and is escaped once more as JSON).
std::string json_string(const std::string& raw);

