/*
 * Turns command-line words and settings files into one StatsOptions, or into a refusal message.
 * Each word is looked up in option_rows, and the row's take function checks the value and writes
 * it through OptionsParse straight into the caller's options. A take function answers "" for
 * success or the tail of a sentence, which its caller completes with the option and the value.
 * Settings files are read only once the whole command line is parsed, and fill in what was not
 * typed. combined_refusal comes last, because it judges the merged result and settles which kind
 * of rows is asked for.
 */
#include "stats/stats_options.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/calendar.h"
#include "core/log_path.h"
#include "stats/combined.h"
#include "stats/size_text.h"

// What the options given so far ask for, beyond the options themselves.
struct OptionsParse {
    explicit OptionsParse(StatsOptions& given) : options(given) {}
    // The caller's object, not a copy: after a refusal it holds whatever was taken before the
    // refused word.
    StatsOptions& options;
    OptionsOutcome outcome = OptionsOutcome::run;  // help or version, once asked
    // Whether each row-choosing option was given. The request cannot tell by itself, as --days,
    // --months, --hours and --years all write the same request.count.
    bool days = false, months = false, hours = false, years = false, from = false, to = false;
    // The dates as typed, kept so that combined_refusal can quote them; the request holds only day
    // numbers.
    std::string from_text, to_text;
};

namespace {

// The help says "N is 1..100000" once for --days, --hours and --top.
static_assert(hours_count_max == days_count_max);

// --month-start last: every month's last day, which is what 31 gives.
constexpr const char* last_day_word = "last";

struct FormatRow {
    const char* name;
    OutputFormat format;
};

// The order here is the order of the words in the refusal message and in the completion's word
// list.
const FormatRow format_rows[] = {
    {"table", OutputFormat::table},
    {"csv", OutputFormat::csv},
    {"json", OutputFormat::json},
    {"prometheus", OutputFormat::prometheus},
};

const CapCounts cap_counts_all[] = {CapCounts::both, CapCounts::rx, CapCounts::tx};

std::vector<std::string> format_names() {
    std::vector<std::string> names;
    for (const FormatRow& f : format_rows) names.push_back(f.name);
    return names;
}

std::vector<std::string> cap_counts_names() {
    std::vector<std::string> names;
    for (CapCounts c : cap_counts_all) names.push_back(cap_counts_name(c));
    return names;
}

// "a, b or c".
std::string listed(const std::vector<std::string>& words) {
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) {
        // The separator goes before each word but the first, and the last word gets " or ": the
        // formats give "table, csv, json or prometheus". A single word stands alone, and no words
        // give "".
        if (i > 0) text += i + 1 == words.size() ? " or " : ", ";
        text += words[i];
    }
    return text;
}

// The shortest decimal form: 0.1, 3600.
std::string number_text(double value) {
    char text[32];
    // %g drops trailing zeros and keeps six significant digits, so a limit needing more digits
    // would be shown rounded.
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string range_text(long long low, long long high) { return std::to_string(low) + ".." + std::to_string(high); }

bool whole_number(const std::string& text, long long low, long long high, int& value) {
    // Nine digits at most: 999999999 fits an int, so neither atoll nor the cast below can
    // overflow. Leading zeros count towards the nine, and "007" is read as 7.
    if (text.empty() || text.size() > 9) return false;
    for (char c : text) {
        // Digits only, so a sign, a space or a decimal point refuses the whole text. value is
        // written only on success, and a refused text leaves it as it was.
        if (c < '0' || c > '9') return false;
    }
    long long v = std::atoll(text.c_str());
    if (v < low || v > high) return false;
    value = static_cast<int>(v);
    return true;
}

// A word that is the next option rather than a value: "-x" or "--x", but not "-1" or "-.5".
bool option_like(const std::string& word) {
    // A lone "-" counts as a value. Letting "-1" through as a value means `--live -1` is refused
    // as a bad number of seconds instead of as an unknown option.
    return word.size() > 1 && word[0] == '-' && !(word[1] >= '0' && word[1] <= '9') && word[1] != '.';
}

// Seconds written as digits with at most one decimal point, within low..high.
bool seconds_value(const std::string& text, double low, double high, double& value) {
    // The character set keeps out what strtod would otherwise accept: signs, exponents,
    // hexadecimal, "inf" and "nan".
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789.") != std::string::npos) return false;
    // find and rfind agree when there is one point or none, so "1.2.3" is refused here, while ".5"
    // and "5." go on to the range test.
    if (text.find('.') != text.rfind('.') || text == ".") return false;
    const double v = std::strtod(text.c_str(), nullptr);
    if (!(v >= low && v <= high)) return false;
    value = v;
    return true;
}

std::string counted_refusal(int most) { return "is not a whole number from 1 to " + std::to_string(most); }

// --days, --months, --hours and --years: the rows' kind and how many.
template <bool OptionsParse::*chosen, int most>
std::string take_count(OptionsParse& parse, const std::string& value) {
    // The flag and the limit are template arguments because StatsOptionRow::take is a plain
    // function pointer and can carry no data. Given twice, the same option keeps its last count;
    // two different ones overwrite each other's count, which does no harm because combined_refusal
    // then refuses the pair.
    if (!whole_number(value, 1, most, parse.options.request.count)) return counted_refusal(most);
    parse.*chosen = true;
    return "";
}

template <std::string StatsOptions::*path>
std::string take_output_file(OptionsParse& parse, const std::string& value) {
    // An empty path means "not asked for" in StatsOptions, so `--svg=` has to be refused or it
    // would silently do nothing.
    if (value.empty()) return "is not a file name";
    parse.options.*path = value;
    return "";
}

std::string take_help(OptionsParse& parse, const std::string&) {
    // The parser returns as soon as this is set, so words after --help are not looked at, while a
    // bad word before it is still refused.
    parse.outcome = OptionsOutcome::help;
    return "";
}

std::string take_version(OptionsParse& parse, const std::string&) {
    parse.outcome = OptionsOutcome::version;
    return "";
}

std::string take_file(OptionsParse& parse, const std::string& value) {
    if (value.empty()) return "is not a file name";
    // Replaces the default path that parse_stats_options puts there before the first option is
    // read.
    parse.options.request.log_path = traffic_log_path(value);
    return "";
}

std::string take_month_start(OptionsParse& parse, const std::string& value) {
    // Tested before whole_number, which would refuse a word. From here on "last" and the largest
    // day number are the same setting.
    if (value == last_day_word) {
        parse.options.request.month_start = month_start_max;
    } else if (!whole_number(value, 1, month_start_max, parse.options.request.month_start)) {
        return "is not a day of the month from 1 to " + std::to_string(month_start_max) + ", or " + last_day_word;
    }
    return "";
}

std::string take_day(const std::string& value, long long& day, bool& given, std::string& text) {
    // The flag and the text are set only for a date that parses, so a refused one never counts as
    // given.
    if (!parse_iso_date(value, day)) return "is not a date that exists, written YYYY-MM-DD";
    given = true;
    text = value;
    return "";
}

std::string take_from(OptionsParse& parse, const std::string& value) {
    return take_day(value, parse.options.request.from_day, parse.from, parse.from_text);
}

std::string take_to(OptionsParse& parse, const std::string& value) {
    return take_day(value, parse.options.request.to_day, parse.to, parse.to_text);
}

std::string take_interface(OptionsParse& parse, const std::string& value) {
    if (value.empty()) return "is not an interface name";
    // Adds to the list instead of replacing it, which is why apply_settings has to decide
    // beforehand which lines of the settings files may reach this.
    parse.options.request.interfaces.push_back(value);
    return "";
}

std::string take_exclude(OptionsParse& parse, const std::string& value) {
    if (value.empty()) return "is not a pattern";
    parse.options.request.excluded.push_back(value);
    return "";
}

std::string take_top(OptionsParse& parse, const std::string& value) {
    // No flag is needed for --top: whole_number accepts nothing below 1, so combined_refusal can
    // take top > 0 to mean that it was given.
    if (!whole_number(value, 1, days_count_max, parse.options.request.top)) return counted_refusal(days_count_max);
    return "";
}

std::string take_cap(OptionsParse& parse, const std::string& value) {
    Size size;
    if (!parse_size(value, size)) return size_rule_words;
    // The byte count and its text are set together, after the size has parsed, so the two describe
    // the same cap.
    parse.options.request.cap_bytes = size.bytes;
    parse.options.request.cap_text = size.text;
    return "";
}

std::string take_cap_counts(OptionsParse& parse, const std::string& value) {
    for (CapCounts c : cap_counts_all) {
        if (value == cap_counts_name(c)) {
            parse.options.request.cap_counts = c;
            return "";
        }
    }
    return "is not what a cap counts: " + listed(cap_counts_names());
}

std::string take_alert(OptionsParse& parse, const std::string&) {
    // Whether there is a cap is left to combined_refusal, since --cap may come later on the
    // command line or from a settings file.
    parse.options.alert = true;
    return "";
}

std::string take_bytes(OptionsParse& parse, const std::string&) {
    parse.options.exact_bytes = true;
    return "";
}

std::string take_format(OptionsParse& parse, const std::string& value) {
    for (const FormatRow& f : format_rows) {
        if (value == f.name) {
            parse.options.format = f.format;
            return "";
        }
    }
    return "is not a format: " + listed(format_names());
}

std::string take_config(OptionsParse& parse, const std::string& value) {
    if (value.empty()) return "is not a file name";
    // Only noted here. The file is read after the last word, so it makes no difference where
    // --config stands; given twice, the last one counts.
    parse.options.config_path = value;
    return "";
}

std::string take_live(OptionsParse& parse, const std::string& value) {
    // The lowest interval is above zero, so live_seconds > 0 serves elsewhere as the sign that
    // --live was given.
    if (!seconds_value(value, live_seconds_min, live_seconds_max, parse.options.live_seconds))
        return "is not a number of seconds from " + number_text(live_seconds_min) + " to " +
               number_text(live_seconds_max);
    return "";
}

// What a settings file may set: the log, the cap, the month start, what the cap counts and the interfaces
// counted; the last two are lists, whose lines add up.
const char* const settable_options[] = {"--file", "--cap", "--month-start", "--cap-counts", "--interface", "--exclude"};
// Has to stay a part of settable_options. apply_settings treats these names differently twice:
// several lines in one file all count, and typing either option sets aside the files' lines for
// both.
const char* const list_options[] = {"--interface", "--exclude"};

template <size_t count>
bool among(const char* const (&names)[count], const std::string& name) {
    // name is a std::string, so find compares characters and not pointers.
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// "file, cap, ... and exclude": the options without their dashes.
std::string settable_keys() {
    std::string keys;
    for (size_t i = 0; i < std::size(settable_options); ++i) {
        if (i > 0) keys += i + 1 == std::size(settable_options) ? " and " : ", ";
        // Steps over the two leading dashes, so each entry must begin with "--". The whole gives
        // "file, cap, month-start, cap-counts, interface and exclude".
        keys += settable_options[i] + 2;
    }
    return keys;
}

using VC = ValueCompletion;

// name, short name, value, value optional, with --live, completion, words, help, take.
// clang-format off
const std::vector<StatsOptionRow> option_rows = {
    {"--file", nullptr, "PATH", false, false, VC::files, {}, {"read the log at PATH instead"}, take_file},
    {"--days", nullptr, "N", false, false, VC::free, {},
     {"a row per local day: the last N days, today included (default " + std::to_string(default_days) + ")"},
     take_count<&OptionsParse::days, days_count_max>},
    {"--months", nullptr, "N", false, false, VC::free, {},
     {"a row per month: the last N months, the current one included"},
     take_count<&OptionsParse::months, months_count_max>},
    {"--hours", nullptr, "N", false, false, VC::free, {},
     {"a row per local hour: the last N hours, the current one included"},
     take_count<&OptionsParse::hours, hours_count_max>},
    {"--years", nullptr, "N", false, false, VC::free, {},
     {"a row per calendar year: the last N years, the current one included"},
     take_count<&OptionsParse::years, years_count_max>},
    {"--month-start", nullptr, "K", false, false, VC::words, {last_day_word},
     {"months start on day K, " + range_text(1, month_start_max) + " or " + last_day_word +
          " (default 1): billing months; a month",
      "without day K starts on its last day"},
     take_month_start},
    {"--from", nullptr, "DATE", false, false, VC::free, {},
     {"one row from DATE (YYYY-MM-DD) through --to DATE, both included"}, take_from},
    {"--to", nullptr, "DATE", false, false, VC::free, {}, {"the range's last day (default today)"}, take_to},
    {"--interface", nullptr, "NAME", false, true, VC::interfaces, {},
     {"only interface NAME; repeat for more (default all, in order of first appearance)"}, take_interface},
    {"--exclude", nullptr, "PATTERN", false, false, VC::interfaces, {},
     {"leave out interfaces matching the shell pattern; repeat for more"}, take_exclude},
    {"--top", nullptr, "N", false, false, VC::free, {},
     {"only the N busiest days of the period (--days or --from/--to), busiest first"}, take_top},
    {"--cap", nullptr, "SIZE", false, false, VC::free, {},
     {"the billing month against a cap: SIZE in bytes, 500GB or 1.5TB (powers of 1000,",
      "as bills count), 500G or 200MiB (powers of 1024)"},
     take_cap},
    {"--cap-counts", nullptr, "WHAT", false, false, VC::words, cap_counts_names(),
     {"what the cap and --top count of the combined row: both (default), rx or tx"}, take_cap_counts},
    {"--alert", nullptr, nullptr, false, false, VC::none, {},
     {"with --cap: exit 3 when the month's rate goes over the cap (judged once a tenth of",
      "the month is recorded), 4 when it is reached; a paragraph on standard error says why"},
     take_alert},
    {"--bytes", nullptr, nullptr, false, true, VC::none, {}, {"exact byte counts instead of 1024-step units"},
     take_bytes},
    {"--format", nullptr, "FORMAT", false, false, VC::words, format_names(),
     {"table (default), csv, json, or prometheus for a node exporter's textfile collector"}, take_format},
    {"--output", nullptr, "FILE", false, false, VC::files, {},
     {"write the output to FILE, replaced atomically, instead of standard output"},
     take_output_file<&StatsOptions::output_path>},
    {"--svg", nullptr, "FILE", false, false, VC::svg_files, {},
     {"also write a bar chart of the rows to FILE as an SVG picture"}, take_output_file<&StatsOptions::svg_path>},
    {"--html", nullptr, "FILE", false, false, VC::html_files, {},
     {"also write a page to FILE, one self-contained HTML file: the billing month, the",
      "last 30 days and 12 months as charts and tables, each interface's totals, today"},
     take_output_file<&StatsOptions::html_path>},
    {"--live", nullptr, "SECONDS", true, true, VC::none, {},
     {std::string("instead: each interface's rate from /proc/net/dev every SECONDS (default ") +
          default_live_seconds_text + ", " + number_text(live_seconds_min) + ".." + number_text(live_seconds_max) +
          ")",
      "until interrupted, then the totals over the run; goes with --interface and --bytes only"},
     take_live},
    {"--config", nullptr, "FILE", false, true, VC::files, {},
     {std::string("read the settings from FILE alone instead of ") + system_settings_path + " and",
      "~/.config/wiretally/stats.conf (keys " + settable_keys() + ")"},
     take_config},
    {"--help", "-h", nullptr, false, true, VC::none, {}, {"show this help and exit 0"}, take_help},
    {"--version", nullptr, nullptr, false, true, VC::none, {}, {"print the program's name and version and exit 0"},
     take_version},
};
// clang-format on

// The help's option lines: the option and its value in a column of this width, then its text.
constexpr size_t help_column = 19;

std::vector<std::string> make_help_lines() {
    std::vector<std::string> lines = {
        "wiretally-stats - the traffic log's history by day, month or range, summed across counter resets",
        "Usage: wiretally-stats [--days N | --months N | --hours N | --years N | --from DATE [--to DATE]] "
        "[OPTION]...",
        "  Default log: ~/.cache/wiretally/traffic.csv, the one wiretally records",
    };
    for (const StatsOptionRow& row : option_rows) {
        // The short name comes first, as in "-h, --help".
        std::string label = row.short_name ? std::string(row.short_name) + ", " + row.name : row.name;
        if (row.value) label += row.value_optional ? std::string(" [") + row.value + "]" : std::string(" ") + row.value;
        // Pads to the column, or to one space past a label that is too long for it. "--month-start
        // K" has 15 characters and becomes 19; a label of 22 would become 23, moving only its own
        // first line, as further lines keep to the column.
        label.resize(std::max(help_column, label.size() + 1), ' ');
        for (size_t k = 0; k < row.help.size(); ++k) {
            lines.push_back("  " + (k == 0 ? label : std::string(help_column, ' ')) + row.help[k]);
        }
    }
    const std::vector<std::string> after = {
        "N is " + range_text(1, days_count_max) + " (--months " + range_text(1, months_count_max) + ", --years " +
            range_text(1, years_count_max) + "). Traffic is the sum of the steps between an",
        "interface's samples, and a counter that went down (a reboot) counts its new value;",
        "`wiretally --today` shows today's last sample minus its first, so it leaves out the step from",
        "yesterday's last sample and shows less after a reboot.",
        "The combined row sums the interfaces shown but lo (unless --interface lo): that is what a cap counts.",
        "Exit status: 0 success, no log yet, or --live ended by a signal; 1 a file that cannot be written (with",
        "--live, /proc/net/dev that cannot be read); 2 a refused option or value; with --alert, 3 projected over",
        "the cap, 4 the cap reached.",
    };
    lines.insert(lines.end(), after.begin(), after.end());
    return lines;
}

// Names must match in full: an abbreviation such as "--mon" finds nothing. The pointer stays good
// because option_rows never changes once built.
const StatsOptionRow* find_row(const std::string& name) {
    for (const StatsOptionRow& row : option_rows) {
        if (name == row.name || (row.short_name && name == row.short_name)) return &row;
    }
    return nullptr;
}

// What the options given ask for together; "" when they go together.
std::string combined_refusal(OptionsParse& parse, const std::string& not_with_live) {
    // Besides judging, this completes the request: kind and to_today are set here, so it must run
    // before the request is used.
    StatsRequest& request = parse.options.request;
    if (parse.options.live_seconds > 0 && !not_with_live.empty())
        return "--live shows rates from /proc/net/dev; " + not_with_live +
               " does not go with it (only --interface and --bytes do)";
    // The flags add up as 0 or 1, with --from and --to as one choice. `--days 7 --from A --to B`
    // gives 1 + 1 = 2 and is refused; `--from A --to B` gives 1. A sum of 0 leaves the default
    // rows.
    if (parse.days + parse.months + parse.hours + parse.years + (parse.from || parse.to) > 1)
        return "--days, --months, --hours, --years and --from/--to each choose the rows; give one of them";
    if (request.top > 0 && (parse.months || parse.hours || parse.years))
        return "--top picks days: give it with --days or --from/--to";
    // The cap may have come from a settings file, as those have been applied by now.
    if (parse.options.alert && request.cap_bytes == 0)
        return "--alert needs --cap: it says where the month stands against the cap";
    if (parse.to && !parse.from) return "--to '" + parse.to_text + "' needs --from";
    // At most one of these applies after the test above. --days has no line here: it leaves kind
    // as StatsRequest starts it.
    if (parse.months) request.kind = PeriodKind::months;
    if (parse.hours) request.kind = PeriodKind::hours;
    if (parse.years) request.kind = PeriodKind::years;
    if (parse.from) {
        request.kind = PeriodKind::range;
        // Without --to nothing has written to_day, so this flag stands in for it, and the
        // comparison below is made only when both dates were given. Equal dates pass, as a range
        // of one day.
        request.to_today = !parse.to;
        if (parse.to && request.to_day < request.from_day)
            return "--from '" + parse.from_text + "' is after --to '" + parse.to_text + "'";
    }
    return "";
}

std::string place_of(const Setting& setting) { return setting.file + ":" + std::to_string(setting.line) + ": "; }

// The settings that the command line leaves to them (all checked, so a file's mistake shows whatever was
// typed), applied in order: of a key that several files give, the last file's; of a single value given
// twice, the later line's. The two lists are one choice of interfaces: a typed --interface or --exclude
// replaces both of the files'. With --live, what it does not take is left out.
std::string apply_settings(OptionsParse& parse, const std::vector<Setting>& settings,
                           const std::vector<std::string>& typed) {
    for (const Setting& setting : settings) {
        const std::string name = "--" + setting.key;
        // The list is consulted before the table, so a real option such as "days" is still an
        // unknown key in a settings file.
        const StatsOptionRow* row = among(settable_options, name) ? find_row(name) : nullptr;
        if (!row) return place_of(setting) + "unknown key '" + setting.key + "' (the keys are " + settable_keys() + ")";
        // A throwaway target for each setting: take both checks and stores, and a value being
        // checked must not reach the real options.
        StatsOptions scratch;
        OptionsParse check(scratch);
        if (const std::string why = row->take(check, setting.value); !why.empty())
            return place_of(setting) + setting.key + " = '" + setting.value + "' " + why;
    }
    // A second pass, begun only when every setting is valid, so a mistake in a later line is
    // reported before any setting is applied.
    for (size_t i = 0; i < settings.size(); ++i) {
        const Setting& setting = settings[i];
        const std::string name = "--" + setting.key;
        const bool typed_list = among(list_options, name) && std::any_of(typed.begin(), typed.end(), [](const std::string& t) {
            return among(list_options, t);
        });
        // typed holds the long names from the table, which is what makes them comparable with "--"
        // and the key.
        if (typed_list || std::find(typed.begin(), typed.end(), name) != typed.end()) continue;
        // Skipped rather than refused: a cap kept in a settings file must not make --live
        // unusable. Of the settable options only --interface gets past this.
        if (parse.options.live_seconds > 0 && !find_row(name)->with_live) continue;
        bool replaced = false;
        for (size_t j = i + 1; j < settings.size() && !replaced; ++j) {
            // Looks ahead for a later setting that takes this one's place. Two cap lines in one
            // file: the first is replaced. Two interface lines in one file: both stay. An
            // interface line in a later file replaces both, but an exclude line there does not,
            // since between files each key is judged by itself.
            replaced = settings[j].key == setting.key && (settings[j].file != setting.file || !among(list_options, name));
        }
        // The answer can be ignored, as the first pass had the same value accepted.
        if (!replaced) find_row(name)->take(parse, setting.value);
    }
    return "";
}

}  // namespace

std::string default_stats_log_path() { return traffic_log_path(); }

const std::vector<std::string>& stats_help_lines() {
    // Built at the first call and kept, so the reference returned stays valid for the rest of the
    // run.
    static const std::vector<std::string> lines = make_help_lines();
    return lines;
}

// option_rows is filled during start-up, so another source file's static initialisers must not
// rely on it.
const std::vector<StatsOptionRow>& stats_option_rows() { return option_rows; }

OptionsOutcome parse_stats_options(const std::vector<std::string>& args, StatsOptions& options, std::string& error,
                                   const std::vector<std::string>& settings_paths) {
    // Starts from the defaults, so an object used for an earlier parse carries nothing over, above
    // all no list entries.
    options = StatsOptions{};
    options.request.log_path = default_stats_log_path();
    OptionsParse parse(options);
    std::string not_with_live;  // the first option given that --live does not take
    std::vector<std::string> typed;
    auto refused = [&error](const std::string& message) {
        error = "wiretally-stats: " + message;
        return OptionsOutcome::refused;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        const size_t equals = word.find('=');
        // Splits at the first '=', so "--file=a=b" names the file "a=b". Without one, equals is
        // npos and substr gives the whole word.
        const std::string name = word.substr(0, equals);
        const StatsOptionRow* row = find_row(name);
        // Words that are not options end here too, as the program takes no plain arguments.
        if (!row) return refused("unknown option " + (word.empty() ? std::string("''") : word));
        std::string value;
        if (equals != std::string::npos) {
            // Even `--bytes=` is refused, with an empty value quoted.
            if (!row->value) return refused(name + " takes no value (got '" + word.substr(equals + 1) + "')");
            value = word.substr(equals + 1);
        } else if (row->value_optional) {
            // `--live 5` uses up the next word; `--live --bytes`, or --live as the last word,
            // falls back to the default text, which then goes through the same check as a typed
            // value.
            value = i + 1 < args.size() && !option_like(args[i + 1]) ? args[++i] : default_live_seconds_text;
        } else if (row->value) {
            if (i + 1 == args.size()) return refused(name + " needs a value");
            // The next word is taken whatever it looks like, so `--file --bytes` names a file
            // called "--bytes".
            value = args[++i];
        }
        // Noted for each run, since --live may come after the option it does not go with.
        if (!row->with_live && not_with_live.empty()) not_with_live = name;
        // The table's long name, not the word typed, so that apply_settings has one spelling to
        // compare.
        typed.push_back(row->name);
        if (const std::string why = row->take(parse, value); !why.empty())
            return refused(name + ": '" + value + "' " + why);
        if (parse.outcome != OptionsOutcome::run) return parse.outcome;
    }
    // take_config refuses an empty name, so a path that is not empty means --config was given.
    const bool named = !options.config_path.empty();
    std::vector<Setting> settings;
    // The order of the paths matters: settings are gathered in it, and apply_settings lets the
    // later file win.
    for (const std::string& path : named ? std::vector<std::string>{options.config_path} : settings_paths) {
        bool read = false;
        std::string why;
        if (!read_settings_file(path, named, settings, read, why)) return refused(why);
        if (read) options.request.settings_files.push_back(path);
    }
    // Must come before combined_refusal, or `--alert` with the cap in a settings file would be
    // refused for lack of a cap.
    if (const std::string why = apply_settings(parse, settings, typed); !why.empty()) return refused(why);
    if (const std::string why = combined_refusal(parse, not_with_live); !why.empty()) return refused(why);
    return OptionsOutcome::run;
}
