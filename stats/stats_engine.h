// wiretally-stats: the traffic log's history by day, (billing) month or range, summed across counter
// resets. This layer uses the core's log reader and row parser, never X. Read main.cpp first, then
// build_stats here: one pass over the log fills a StatsTable (stats_table.h) that every format renders.
#pragma once
#include <cstdint>

#include "stats/stats_request.h"
#include "stats/stats_table.h"

// Steps longer than this give no peak rate: the traffic may have come in bursts between the samples.
inline constexpr long long peak_step_seconds_max = 600;

// Fills table for the moment now; false (table untouched) when the log cannot be opened.
bool build_stats(const StatsRequest& request, long long now, StatsTable& table);

// a + b, held at the largest value instead of wrapping.
inline uint64_t add_saturating(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
