// --live: each interface's rate from the kernel's counters every interval, until SIGINT or SIGTERM, then
// the totals over the run. It reads the counters file only: no log is read and nothing is written but
// standard output.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/counters.h"

struct LiveRequest {
    double interval_seconds = 1;
    bool exact_bytes = false;
    std::vector<std::string> interfaces;  // the ones shown; empty shows all
    const char* counters_path = default_counters_path;
};

// What the run has seen of one interface.
struct LiveInterface {
    std::string name;
    uint64_t rx = 0;          // the last reading
    uint64_t tx = 0;
    uint64_t rx_total = 0;    // the steps since the first reading; a counter that went down counts its new value
    uint64_t tx_total = 0;
    uint64_t resets = 0;
    double rx_rate = 0;       // bytes per second of the last step
    double tx_rate = 0;
    bool present = false;     // in the last reading
};

struct LiveTally {
    std::vector<LiveInterface> interfaces;  // in the order they first appeared
    double first_seconds = 0;               // of the first and the last reading, on a steady clock
    double last_seconds = 0;
    double first_time = 0;                  // the same moments, seconds since the epoch
    double last_time = 0;
    int readings = 0;
};

// Adds one reading of the counters taken at `seconds` (steady clock) and `time` (epoch).
void take_reading(LiveTally& tally, const std::vector<InterfaceCounters>& reading, double seconds, double time,
                  const std::vector<std::string>& shown);

// The column heading, and one line per interface in the last reading: when it was taken and its rates.
std::string live_heading(bool exact_bytes);
std::vector<std::string> live_lines(const LiveTally& tally, bool exact_bytes);

// How long the run took and what every interface it saw received and sent in it.
std::string live_summary(const LiveTally& tally, bool exact_bytes);

// Runs the live view on standard output until SIGINT or SIGTERM; the exit status (0, or 1 when the
// counters cannot be read).
int run_live(const LiveRequest& request);
