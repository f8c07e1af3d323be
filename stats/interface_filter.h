// Which interfaces of the log a table shows (--interface, --exclude) and which its combined row sums.
#pragma once
#include <string>

#include "stats/stats_request.h"

// The loopback interface: its traffic never leaves the machine, so the combined row leaves it out unless
// it is asked for by name.
inline constexpr const char* loopback_interface = "lo";

// Matches an --exclude pattern (shell globs, as fnmatch).
bool interface_excluded(const StatsRequest& request, const std::string& name);

// Named by --interface (or none named), and excluded by no pattern.
bool interface_kept(const StatsRequest& request, const std::string& name);

// A kept interface that the combined row sums: all of them but loopback, which only --interface lo adds.
bool interface_combined(const StatsRequest& request, const std::string& name);
