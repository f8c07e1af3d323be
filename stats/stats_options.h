// The command line of wiretally-stats: GNU-style long options, each value after '=' or as the next word
// (--live's optional SECONDS only when that word is not an option), and -h for --help. The option table is
// the one list of the options: the parser walks it, and the help and the bash completion are made from it.
#pragma once
#include <string>
#include <vector>

#include "stats/settings_file.h"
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
    std::string config_path;  // --config: the one settings file read; empty: the default ones
};

inline constexpr double live_seconds_min = 0.1;
inline constexpr double live_seconds_max = 3600;
inline constexpr const char* default_live_seconds_text = "1";

enum class OptionsOutcome { run, help, version, refused };

// args without the program's name, then the settings files (stats/settings_file.h): --config's, or else
// settings_paths where they exist. An option given on the command line wins over every file, and a list
// option given there (--interface, --exclude) replaces the files' lists, both of them; a key of a later
// file wins over an earlier one's. On refused, error holds the message naming the option and the value, or the file and
// line. --help and --version read no file.
OptionsOutcome parse_stats_options(const std::vector<std::string>& args, StatsOptions& options, std::string& error,
                                   const std::vector<std::string>& settings_paths = default_settings_paths());

// ~/.cache/wiretally/traffic.csv, the log wiretally records by default ("/root" when HOME is unset).
std::string default_stats_log_path();

// The --help text, one line per element.
const std::vector<std::string>& stats_help_lines();

// What the bash completion offers after the option: nothing (a flag, or --live, whose value is optional),
// nothing for a free value, file names, SVG or HTML file names, the row's words, or the machine's interfaces.
enum class ValueCompletion { none, free, files, svg_files, html_files, words, interfaces };

struct OptionsParse;  // a parse under way (stats_options.cpp)

struct StatsOptionRow {
    const char* name;           // "--days"
    const char* short_name;     // "-h", or nullptr
    const char* value;          // the value's name in the help ("N"), or nullptr: the option takes none
    bool value_optional;        // --live: its value only after '=' or when the next word is no option
    bool with_live;             // goes with --live, which reads no log and writes no file
    ValueCompletion completion;
    std::vector<std::string> words;  // ValueCompletion::words: the values there are
    std::vector<std::string> help;   // the help's text beside the option, then its further lines
    // Takes the option with its value: "" when it is taken, otherwise why the value is refused ("is not ...").
    std::string (*take)(OptionsParse& parse, const std::string& value);
};

// Every option, in the order of the help.
const std::vector<StatsOptionRow>& stats_option_rows();
