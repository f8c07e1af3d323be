#include "stats/stats_options.h"

#include <cstdlib>

#include "core/calendar.h"
#include "core/log_path.h"
#include "core/calendar.h"
#include "stats/combined.h"
#include "stats/size_text.h"

namespace {

enum class Option {
    help, version, file, days, months, hours, years, from, to, month_start, interface, exclude, top, cap, cap_counts,
    alert, bytes, format, svg, html, output, live
};

struct OptionRow {
    const char* name;
    Option option;
    bool takes_value;
    bool with_live = false;  // goes with --live, which reads no log and writes no file
};

const OptionRow option_rows[] = {
    {"--help", Option::help, false, true},    {"-h", Option::help, false, true},
    {"--version", Option::version, false, true},
    {"--file", Option::file, true},           {"--days", Option::days, true},
    {"--months", Option::months, true},       {"--from", Option::from, true},
    {"--to", Option::to, true},               {"--month-start", Option::month_start, true},
    {"--interface", Option::interface, true, true}, {"--bytes", Option::bytes, false, true},
    {"--format", Option::format, true},       {"--svg", Option::svg, true},
    {"--html", Option::html, true},
    {"--output", Option::output, true},       {"--hours", Option::hours, true},
    {"--years", Option::years, true},         {"--exclude", Option::exclude, true},
    {"--top", Option::top, true},             {"--cap", Option::cap, true},
    {"--cap-counts", Option::cap_counts, true}, {"--alert", Option::alert, false},
    {"--live", Option::live, false, true},  // its SECONDS is optional, read below
};

const CapCounts cap_counts_all[] = {CapCounts::both, CapCounts::rx, CapCounts::tx};

// --month-start last: every month's last day, which is what 31 gives.
constexpr const char* last_day_word = "last";

struct FormatRow {
    const char* name;
    OutputFormat format;
};

const FormatRow format_rows[] = {
    {"table", OutputFormat::table},
    {"csv", OutputFormat::csv},
    {"json", OutputFormat::json},
    {"prometheus", OutputFormat::prometheus},
};

const std::vector<std::string> help_lines = {
    "wiretally-stats - the traffic log's history by day, month or range, summed across counter resets",
    "Usage: wiretally-stats [--days N | --months N | --hours N | --years N | --from DATE [--to DATE]] [OPTION]...",
    "  Default log: ~/.cache/wiretally/traffic.csv, the one wiretally records",
    "  --file PATH        read the log at PATH instead",
    "  --days N           a row per local day: the last N days, today included (default 7)",
    "  --months N         a row per month: the last N months, the current one included",
    "  --hours N          a row per local hour: the last N hours, the current one included",
    "  --years N          a row per calendar year: the last N years, the current one included",
    "  --month-start K    months start on day K, 1..31 or last (default 1): billing months; a month",
    "                     without day K starts on its last day",
    "  --from DATE        one row from DATE (YYYY-MM-DD) through --to DATE, both included",
    "  --to DATE          the range's last day (default today)",
    "  --interface NAME   only interface NAME; repeat for more (default all, in order of first appearance)",
    "  --exclude PATTERN  leave out interfaces matching the shell pattern; repeat for more",
    "  --top N            only the N busiest days of the period (--days or --from/--to), busiest first",
    "  --cap SIZE         the billing month against a cap: SIZE in bytes or 1024-step units, 500G, 1.5TB,",
    "                     200MiB (K, KB and KiB all mean 1024)",
    "  --cap-counts WHAT  what the cap and --top count of the combined row: both (default), rx or tx",
    "  --alert            with --cap: exit 3 when the month's rate goes over the cap, 4 when it is reached",
    "  --bytes            exact byte counts instead of 1024-step units",
    "  --format FORMAT    table (default), csv, json, or prometheus for a node exporter's textfile collector",
    "  --output FILE      write the output to FILE, replaced atomically, instead of standard output",
    "  --svg FILE         also write a bar chart of the rows to FILE as an SVG picture",
    "  --html FILE        also write a page to FILE, one self-contained HTML file: the billing month, the",
    "                     last 30 days and 12 months as charts and tables, each interface's totals, today",
    "  --live [SECONDS]   instead: each interface's rate from /proc/net/dev every SECONDS (default 1, 0.1..3600)",
    "                     until interrupted, then the totals over the run; goes with --interface and --bytes only",
    "  -h, --help         show this help and exit 0",
    "  --version          print the program's name and version and exit 0",
    "N is 1..100000 (--months 1..12000, --years 1..1000). Traffic is the sum of the steps between an",
    "interface's samples, and a counter that went down (a reboot) counts its new value;",
    "`wiretally --today` shows today's last sample minus its first, so it leaves out the step from",
    "yesterday's last sample and shows less after a reboot.",
    "The combined row sums the interfaces shown but lo (unless --interface lo): that is what a cap counts.",
    "Exit status: 0 success, no log yet, or --live ended by a signal; 1 a file that cannot be written (with",
    "--live, /proc/net/dev that cannot be read); 2 a refused option or value; with --alert, 3 projected over",
    "the cap, 4 the cap reached.",
};

bool whole_number(const std::string& text, long long low, long long high, int& value) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    long long v = std::atoll(text.c_str());
    if (v < low || v > high) return false;
    value = static_cast<int>(v);
    return true;
}

// A word that is the next option rather than a value: "-x" or "--x", but not "-1" or "-.5".
bool option_like(const std::string& word) {
    return word.size() > 1 && word[0] == '-' && !(word[1] >= '0' && word[1] <= '9') && word[1] != '.';
}

// Seconds written as digits with at most one decimal point, within low..high.
bool seconds_value(const std::string& text, double low, double high, double& value) {
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789.") != std::string::npos) return false;
    if (text.find('.') != text.rfind('.') || text == ".") return false;
    const double v = std::strtod(text.c_str(), nullptr);
    if (!(v >= low && v <= high)) return false;
    value = v;
    return true;
}

std::string refusal(const std::string& option, const std::string& value, const std::string& why) {
    return "wiretally-stats: " + option + ": '" + value + "' " + why;
}

}  // namespace

std::string default_stats_log_path() { return traffic_log_path(); }

const std::vector<std::string>& stats_help_lines() { return help_lines; }

OptionsOutcome parse_stats_options(const std::vector<std::string>& args, StatsOptions& options, std::string& error) {
    options = StatsOptions{};
    options.request.log_path = default_stats_log_path();
    bool have_days = false, have_months = false, have_hours = false, have_years = false, have_from = false,
         have_to = false;
    std::string from_text, to_text;
    std::string not_with_live;  // the first option given that --live does not take
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        size_t equals = word.find('=');
        std::string name = word.substr(0, equals);
        const OptionRow* row = nullptr;
        for (const OptionRow& r : option_rows) {
            if (name == r.name) row = &r;
        }
        if (!row) {
            error = "wiretally-stats: unknown option " + (word.empty() ? std::string("''") : word);
            return OptionsOutcome::refused;
        }
        std::string value;
        if (row->option == Option::live) {
            // An optional value: after '=', or the next word unless that is an option.
            if (equals != std::string::npos) value = word.substr(equals + 1);
            else if (i + 1 < args.size() && !option_like(args[i + 1])) value = args[++i];
            else value = default_live_seconds_text;
        } else if (equals != std::string::npos) {
            if (!row->takes_value) {
                error = "wiretally-stats: " + name + " takes no value (got '" + word.substr(equals + 1) + "')";
                return OptionsOutcome::refused;
            }
            value = word.substr(equals + 1);
        } else if (row->takes_value) {
            if (i + 1 == args.size()) {
                error = "wiretally-stats: " + name + " needs a value";
                return OptionsOutcome::refused;
            }
            value = args[++i];
        }
        if (!row->with_live && not_with_live.empty()) not_with_live = name;
        switch (row->option) {
            case Option::help: return OptionsOutcome::help;
            case Option::version: return OptionsOutcome::version;
            case Option::file:
                if (value.empty()) {
                    error = refusal(name, value, "is not a file name");
                    return OptionsOutcome::refused;
                }
                options.request.log_path = traffic_log_path(value);
                break;
            case Option::days:
            case Option::months:
            case Option::hours:
            case Option::years: {
                const int most = row->option == Option::days     ? days_count_max
                                 : row->option == Option::months ? months_count_max
                                 : row->option == Option::hours  ? hours_count_max
                                                                 : years_count_max;
                if (!whole_number(value, 1, most, options.request.count)) {
                    error = refusal(name, value, "is not a whole number from 1 to " + std::to_string(most));
                    return OptionsOutcome::refused;
                }
                (row->option == Option::days     ? have_days
                 : row->option == Option::months ? have_months
                 : row->option == Option::hours  ? have_hours
                                                 : have_years) = true;
                break;
            }
            case Option::top:
                if (!whole_number(value, 1, days_count_max, options.request.top)) {
                    error = refusal(name, value, "is not a whole number from 1 to " + std::to_string(days_count_max));
                    return OptionsOutcome::refused;
                }
                break;
            case Option::cap:
                if (!parse_size(value, options.request.cap_bytes)) {
                    error = refusal(name, value,
                                    "is not a size: bytes, or a number with K, M, G, T or P (KB, KiB, ...: "
                                    "all steps of 1024), from 1 byte to 2^64 - 1");
                    return OptionsOutcome::refused;
                }
                break;
            case Option::cap_counts: {
                const CapCounts* counts = nullptr;
                for (const CapCounts& c : cap_counts_all) {
                    if (value == cap_counts_name(c)) counts = &c;
                }
                if (!counts) {
                    error = refusal(name, value, "is not what a cap counts: both, rx or tx");
                    return OptionsOutcome::refused;
                }
                options.request.cap_counts = *counts;
                break;
            }
            case Option::alert: options.alert = true; break;
            case Option::from:
            case Option::to: {
                long long day = 0;
                if (!parse_iso_date(value, day)) {
                    error = refusal(name, value, "is not a date that exists, written YYYY-MM-DD");
                    return OptionsOutcome::refused;
                }
                if (row->option == Option::from) {
                    options.request.from_day = day;
                    from_text = value;
                    have_from = true;
                } else {
                    options.request.to_day = day;
                    to_text = value;
                    have_to = true;
                }
                break;
            }
            case Option::month_start:
                if (value == last_day_word) {
                    options.request.month_start = month_start_max;
                } else if (!whole_number(value, 1, month_start_max, options.request.month_start)) {
                    error = refusal(name, value, "is not a day of the month from 1 to 31, or last");
                    return OptionsOutcome::refused;
                }
                break;
            case Option::interface:
            case Option::exclude:
                if (value.empty()) {
                    error = refusal(name, value, row->option == Option::interface ? "is not an interface name"
                                                                                  : "is not a pattern");
                    return OptionsOutcome::refused;
                }
                (row->option == Option::interface ? options.request.interfaces : options.request.excluded)
                    .push_back(value);
                break;
            case Option::bytes: options.exact_bytes = true; break;
            case Option::live:
                if (!seconds_value(value, live_seconds_min, live_seconds_max, options.live_seconds)) {
                    error = refusal(name, value, "is not a number of seconds from 0.1 to 3600");
                    return OptionsOutcome::refused;
                }
                break;
            case Option::format: {
                const FormatRow* format = nullptr;
                for (const FormatRow& f : format_rows) {
                    if (value == f.name) format = &f;
                }
                if (!format) {
                    error = refusal(name, value, "is not a format: table, csv, json or prometheus");
                    return OptionsOutcome::refused;
                }
                options.format = format->format;
                break;
            }
            case Option::svg:
            case Option::html:
            case Option::output:
                if (value.empty()) {
                    error = refusal(name, value, "is not a file name");
                    return OptionsOutcome::refused;
                }
                (row->option == Option::svg    ? options.svg_path
                 : row->option == Option::html ? options.html_path
                                               : options.output_path) = value;
                break;
        }
    }
    if (options.live_seconds > 0 && !not_with_live.empty()) {
        error = "wiretally-stats: --live shows rates from /proc/net/dev; " + not_with_live +
                " does not go with it (only --interface and --bytes do)";
        return OptionsOutcome::refused;
    }
    int kinds = (have_days ? 1 : 0) + (have_months ? 1 : 0) + (have_hours ? 1 : 0) + (have_years ? 1 : 0) +
                (have_from || have_to ? 1 : 0);
    if (kinds > 1) {
        error = "wiretally-stats: --days, --months, --hours, --years and --from/--to each choose the rows; give one "
                "of them";
        return OptionsOutcome::refused;
    }
    if (options.request.top > 0 && (have_months || have_hours || have_years)) {
        error = "wiretally-stats: --top picks days: give it with --days or --from/--to";
        return OptionsOutcome::refused;
    }
    if (options.alert && options.request.cap_bytes == 0) {
        error = "wiretally-stats: --alert needs --cap: it says where the month stands against the cap";
        return OptionsOutcome::refused;
    }
    if (have_to && !have_from) {
        error = "wiretally-stats: --to '" + to_text + "' needs --from";
        return OptionsOutcome::refused;
    }
    if (have_months) options.request.kind = PeriodKind::months;
    if (have_hours) options.request.kind = PeriodKind::hours;
    if (have_years) options.request.kind = PeriodKind::years;
    if (have_from) {
        options.request.kind = PeriodKind::range;
        options.request.to_today = !have_to;
        if (have_to && options.request.to_day < options.request.from_day) {
            error = "wiretally-stats: --from '" + from_text + "' is after --to '" + to_text + "'";
            return OptionsOutcome::refused;
        }
    }
    return OptionsOutcome::run;
}
