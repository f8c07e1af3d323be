// wiretally-stats: the traffic log's history by day, (billing) month or range, summed across counter
// resets. This layer uses the core's log reader, row parser and day service, never X. Read main.cpp
// first, then build_stats here: one pass over the log (stats_pass.h) fills a StatsTable (stats_table.h)
// that every format renders.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/step_rules.h"
#include "stats/log_set.h"
#include "stats/stats_request.h"
#include "stats/stats_table.h"

// Whether a trusted index beside the log is read instead of the whole log; tests compare both.
enum class IndexUse { when_trusted, never };

// Fills table for the moment now from the log set (stats/log_set.h); false (table untouched but for its
// foreign_segments, errno the reason, ENOENT when there is no log; failure, when given, names the file and
// the reason) when a file of it cannot be opened or a read of it fails. With trusted indexes, only the
// blocks the periods need are read, with the same figures as a full read.
bool build_stats(const StatsRequest& request, long long now, StatsTable& table,
                 IndexUse use = IndexUse::when_trusted, ReadFailure* failure = nullptr);

// The table of a log without rows: every period, no interface. What the formats show when there is no log.
void build_empty_stats(const StatsRequest& request, long long now, StatsTable& table);

// What the cap chart draws: the billing month that table holds, a row per day from its first day through
// today, with request's interfaces and cap.
StatsRequest month_days_request(const StatsRequest& request, const StatsTable& table);
