// The history wiretally-stats reads: the log alone as before, or the log set (stats/log_set.h) as one log,
// segment after segment in one pass: the step from one segment's last sample to the next one's first is
// traffic like any other, and a reset across the edge is a reset.
#pragma once
#include <optional>

#include "stats/log_set.h"
#include "stats/stats_engine.h"
#include "stats/stats_pass.h"

// Fills pass (made afresh from frame whenever a reading is given up on) and recorded_from, the stamp of
// the set's first row (from which the history runs; empty without a row), and foreign with the segments
// left out for their owner; false with failure when a file of the set cannot be read, or with
// failure.reason empty and errno ENOENT when there is no log at all.
bool read_history(const StatsRequest& request, IndexUse use, const Frame& frame, std::optional<Pass>& pass,
                  std::optional<long long>& recorded_from, std::vector<std::string>& foreign, ReadFailure& failure);
