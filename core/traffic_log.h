// Appending one sample of every interface to the CSV traffic log.
#pragma once
#include <string>

#include "core/counters.h"
#include "core/run_result.h"

inline constexpr const char* traffic_log_header = "timestamp,interface,rx_bytes,tx_bytes";
inline constexpr int path_buffer_size = 260;  // bytes of a formatted path, terminator included

RunResult record_once(const std::string& log_path, const char* counters_path = default_counters_path);
