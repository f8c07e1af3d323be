// Where both programs find the traffic log: the default one, or the path given with --file taken in full.
// No path is ever cut to a buffer's length, so the recorder and every reader open the same file; a path
// the system refuses (too long, a name too long) fails where it is opened, with the system's reason.
#pragma once
#include <optional>
#include <string>

// The given path exactly as typed; without one, HOME's .cache/wiretally/traffic.csv ("/root" standing in
// for an unset HOME).
std::string traffic_log_path(const std::optional<std::string>& given = std::nullopt);
