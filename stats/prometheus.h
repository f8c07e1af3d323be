// The --format prometheus output: the text exposition format a node exporter's textfile collector reads.
// Today's and the current (billing) month's totals per interface as gauges, plus samples, resets and the
// month's start, every metric named wiretally_*; the man page lists them.
#pragma once
#include <string>

#include "stats/stats_table.h"

std::string prometheus_text(const StatsTable& table);

// A label value as the format wants it: backslash, double quote and newline escaped, and every byte that
// is not part of valid UTF-8 (or is a control character) written as \xHH, so the value is valid UTF-8.
std::string prometheus_label_value(const std::string& raw);
