// The command line of wiretally-stats: GNU-style long options, each value after '=' or as the next word
// (--live's optional SECONDS only when that word is not an option), and -h for --help.
#pragma once
#include <string>
#include <vector>

#include "stats/stats_request.h"

enum class OutputFormat { table, csv, json, prometheus };

struct StatsOptions {
    StatsRequest request;
    OutputFormat format = OutputFormat::table;
    bool exact_bytes = false;
    bool alert = false;       // the exit status says where the month stands against --cap
    std::string svg_path;     // empty: no chart
    std::string html_path;    // empty: no page
    std::string output_path;  // empty: standard output
    double live_seconds = 0;  // the live view's interval; 0: no live view
};

inline constexpr double live_seconds_min = 0.1;
inline constexpr double live_seconds_max = 3600;
inline constexpr const char* default_live_seconds_text = "1";

enum class OptionsOutcome { run, help, version, refused };

// args without the program's name. On refused, error holds the message naming the option and the value.
OptionsOutcome parse_stats_options(const std::vector<std::string>& args, StatsOptions& options, std::string& error);

// ~/.cache/wiretally/traffic.csv, the log wiretally records by default ("/root" when HOME is unset).
std::string default_stats_log_path();

// The --help text, one line per element.
const std::vector<std::string>& stats_help_lines();
