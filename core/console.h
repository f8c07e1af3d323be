// The console dispatch: the console-option stage, then --once / --loop / --today / --file / --selftest.
#pragma once
#include <string>
#include <vector>

#include "core/counters.h"
#include "core/interface_name.h"
#include "core/run_result.h"

// counters_path stays the kernel's file in the program; tests point it at a fixture.
// The window asks for names' control bytes raw, as it shows every control its own way.
RunResult run_console(const std::vector<std::string>& words, const char* counters_path = default_counters_path,
                      NameControls controls = NameControls::escaped);

// First stage; replaces words by what it leaves over. Returns true when the filled result is the answer.
bool parse_console_options(std::vector<std::string>& words, RunResult& result);

// Appends the application's eight usage lines to the output lines.
void print_usage(RunResult& result);
