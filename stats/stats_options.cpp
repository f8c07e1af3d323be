#include "stats/stats_options.h"

#include <cstdlib>

#include "core/log_path.h"
#include "stats/calendar.h"

namespace {

enum class Option { help, version, file, days, months, from, to, month_start, interface, bytes, format, svg, output };

struct OptionRow {
    const char* name;
    Option option;
    bool takes_value;
};

const OptionRow option_rows[] = {
    {"--help", Option::help, false},          {"--version", Option::version, false},
    {"--file", Option::file, true},           {"--days", Option::days, true},
    {"--months", Option::months, true},       {"--from", Option::from, true},
    {"--to", Option::to, true},               {"--month-start", Option::month_start, true},
    {"--interface", Option::interface, true}, {"--bytes", Option::bytes, false},
    {"--format", Option::format, true},       {"--svg", Option::svg, true},
    {"--output", Option::output, true},
};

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
    "Usage: wiretally-stats [--days N | --months N | --from DATE [--to DATE]] [OPTION]...",
    "  Default log: ~/.cache/wiretally/traffic.csv, the one wiretally records",
    "  --file PATH        read the log at PATH instead",
    "  --days N           a row per local day: the last N days, today included (default 7)",
    "  --months N         a row per month: the last N months, the current one included",
    "  --month-start K    months start on day K, 1..28 (default 1): billing months",
    "  --from DATE        one row from DATE (YYYY-MM-DD) through --to DATE, both included",
    "  --to DATE          the range's last day (default today)",
    "  --interface NAME   only interface NAME; repeat for more (default all, in order of first appearance)",
    "  --bytes            exact byte counts instead of 1024-step units",
    "  --format FORMAT    table (default), csv, json, or prometheus for a node exporter's textfile collector",
    "  --output FILE      write the output to FILE, replaced atomically, instead of standard output",
    "  --svg FILE         also write a bar chart of the rows to FILE as an SVG picture",
    "  --help             show this help and exit 0",
    "  --version          print the program's name and version and exit 0",
    "N is 1..100000. Traffic is the sum of the steps between an interface's samples, and a counter that went",
    "down (a reboot) counts its new value; `wiretally --today` shows today's last sample minus its first,",
    "so it leaves out the step from yesterday's last sample and shows less after a reboot.",
    "Exit status: 0 success or no log yet, 1 a file that cannot be written, 2 a refused option or value.",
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

std::string refusal(const std::string& option, const std::string& value, const std::string& why) {
    return "wiretally-stats: " + option + ": '" + value + "' " + why;
}

}  // namespace

std::string default_stats_log_path() { return traffic_log_path(); }

const std::vector<std::string>& stats_help_lines() { return help_lines; }

OptionsOutcome parse_stats_options(const std::vector<std::string>& args, StatsOptions& options, std::string& error) {
    options = StatsOptions{};
    options.request.log_path = default_stats_log_path();
    bool have_days = false, have_months = false, have_from = false, have_to = false;
    std::string from_text, to_text;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        size_t equals = word.find('=');
        std::string name = word.substr(0, equals);
        const OptionRow* row = nullptr;
        for (const OptionRow& r : option_rows) {
            if (name == r.name) row = &r;
        }
        if (!row || word.rfind("--", 0) != 0) {
            error = "wiretally-stats: unknown option " + (word.empty() ? std::string("''") : word);
            return OptionsOutcome::refused;
        }
        std::string value;
        if (equals != std::string::npos) {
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
                if (!whole_number(value, 1, period_count_max, options.request.count)) {
                    error = refusal(name, value, "is not a whole number from 1 to 100000");
                    return OptionsOutcome::refused;
                }
                (row->option == Option::days ? have_days : have_months) = true;
                break;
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
                if (!whole_number(value, 1, month_start_max, options.request.month_start)) {
                    error = refusal(name, value, "is not a day of the month from 1 to 28");
                    return OptionsOutcome::refused;
                }
                break;
            case Option::interface:
                if (value.empty()) {
                    error = refusal(name, value, "is not an interface name");
                    return OptionsOutcome::refused;
                }
                options.request.interfaces.push_back(value);
                break;
            case Option::bytes: options.exact_bytes = true; break;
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
            case Option::output:
                if (value.empty()) {
                    error = refusal(name, value, "is not a file name");
                    return OptionsOutcome::refused;
                }
                (row->option == Option::svg ? options.svg_path : options.output_path) = value;
                break;
        }
    }
    int kinds = (have_days ? 1 : 0) + (have_months ? 1 : 0) + (have_from || have_to ? 1 : 0);
    if (kinds > 1) {
        error = "wiretally-stats: --days, --months and --from/--to each choose the rows; give one of them";
        return OptionsOutcome::refused;
    }
    if (have_to && !have_from) {
        error = "wiretally-stats: --to '" + to_text + "' needs --from";
        return OptionsOutcome::refused;
    }
    if (have_months) options.request.kind = PeriodKind::months;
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
