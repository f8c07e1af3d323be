// The self-test (record twice into a private temp log, report, remove) and the fixed example report.
#pragma once
#include "core/counters.h"
#include "core/interface_name.h"
#include "core/run_result.h"

RunResult run_selftest(const char* counters_path = default_counters_path, NameControls controls = NameControls::escaped);
RunResult example_result();
