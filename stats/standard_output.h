// Standard output of wiretally-stats, for the history's outputs and the live view alike.
#pragma once
#include <string>

// Writes text and flushes it; a failed write (a full disk) is named on standard error, so that status 1
// never comes without a word.
bool write_out(const std::string& text);
