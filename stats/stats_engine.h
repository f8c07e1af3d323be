// wiretally-stats: the traffic log's history by day, (billing) month or range, summed across counter
// resets. This layer uses the core's log reader, row parser and day service, never X. Read main.cpp
// first, then build_stats here: one pass over the log (stats_pass.h) fills a StatsTable (stats_table.h)
// that every format renders.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/step_rules.h"
#include "stats/stats_request.h"
#include "stats/stats_table.h"

// Above this share of a long log to read, chunks on several threads beat one pass over the index's blocks.
inline constexpr double index_read_share_max = 0.25;

inline constexpr unsigned stats_threads_max = 8;                     // more gain little: the reads share memory
inline constexpr size_t stats_chunk_bytes_min = size_t(4) << 20;     // below this a thread costs more than it saves

// Fills table for the moment now; false (table untouched, errno the reason, ENOENT when there is no log)
// when the log cannot be opened or a read of it fails. A large log is read in chunks on several threads,
// with the same figures as one pass.
bool build_stats(const StatsRequest& request, long long now, StatsTable& table);

// How the log is read: chunk_bytes 0 is one pass through the core's reader; otherwise the log is
// cut into chunks of about that size at line ends, read on up to threads threads and merged in order.
struct StatsSplit {
    size_t chunk_bytes = 0;
    unsigned threads = 1;
    bool use_index = true;  // a trusted index beside the log is read instead, whatever the split
};

// build_stats with the split chosen by the caller; tests force tiny chunks with it.
bool build_stats_split(const StatsRequest& request, long long now, const StatsSplit& split, StatsTable& table);

// The table of a log without rows: every period, no interface. What the formats show when there is no log.
void build_empty_stats(const StatsRequest& request, long long now, StatsTable& table);
