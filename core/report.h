// Today's per-interface totals from the traffic log.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

#include "core/interface_name.h"
#include "core/run_result.h"
#include "core/shared_lock.h"

RunResult today_report(const std::string& log_path, NameControls controls = NameControls::escaped);

// The same report as if the clock read now; lets tests pin the day, and the wait for a recorder's lock.
RunResult today_report_at(const std::string& log_path, time_t now, int lock_wait_ms = shared_lock_wait_ms,
                          NameControls controls = NameControls::escaped);

// A byte count as the report writes it: "%.2f %s" in steps of 1024, B, KB, MB, GB, TB (core/byte_text.h).
std::string human_bytes(uint64_t count);
