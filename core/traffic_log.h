// Appending one sample of every interface to the CSV traffic log.
#pragma once
#include <string>

#include "core/counters.h"
#include "core/run_result.h"

inline constexpr const char* traffic_log_header = "timestamp,interface,rx_bytes,tx_bytes";
// Less than the minute between two runs from cron, so stuck recorders never pile up behind a held lock.
inline constexpr int recording_lock_wait_ms = 20 * 1000;

// Under the log's exclusive lock, waited for at most lock_wait_ms (tests shorten it), reads the counters
// and the clock and appends their rows, so the rows stay in the order the kernel reported them.
RunResult record_once(const std::string& log_path, const char* counters_path = default_counters_path,
                      int lock_wait_ms = recording_lock_wait_ms);
