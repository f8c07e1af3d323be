// What the end-to-end tests of the exporter share: logs written around today (the tests run in UTC) and
// the built wiretally-stats run over them.
#pragma once
#include <cstdint>
#include <ctime>
#include <poll.h>
#include <string>
#include <vector>

#include "support/process.h"

inline constexpr long long day_seconds = 86400;

inline long long today_start() {
    const long long now = time(nullptr);
    return now - now % day_seconds;
}

// A few samples of today must lie in the past when the program reads the clock.
inline long long today_start_with_room(long long seconds) {
    while (time(nullptr) - today_start() < seconds) poll(nullptr, 0, 20);
    return today_start();
}

inline std::string row(long long stamp, const std::string& name, uint64_t rx, uint64_t tx) {
    return std::to_string(stamp) + "," + name + "," + std::to_string(rx) + "," + std::to_string(tx) + "\n";
}

// COMMAND starts the program another way (as another user).
inline ProcessResult run_stats(const std::vector<std::string>& args, const std::string& home,
                               const std::vector<std::string>& command = {WIRETALLY_STATS_BIN}) {
    ProcessSpec spec;
    spec.argv = command;
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.env = base_env(home);
    return run_process(spec);
}
