// The console dispatch: the console-option stage, then --once / --loop / --today / --file / --selftest.
#pragma once
#include <string>
#include <vector>

#include "core/run_result.h"

RunResult run_console(const std::vector<std::string>& words);

// First stage; replaces words by what it leaves over. Returns true when the filled result is the answer.
bool parse_console_options(std::vector<std::string>& words, RunResult& result);

// Appends the application's eight usage lines to the output lines.
void print_usage(RunResult& result);
