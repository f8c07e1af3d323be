// The entry point of wiretally-stats: the options, one pass over the log (build_stats), then the chosen
// format to standard output or --output, the chart to --svg and the page to --html.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/atomic_file.h"
#include "core/calendar.h"
#include "stats/alert_text.h"
#include "core/log_index.h"
#include "stats/csv_format.h"
#include "stats/environment.h"
#include "stats/html_page.h"
#include "stats/json_format.h"
#include "stats/live_view.h"
#include "stats/log_spool.h"
#include "stats/month_cap.h"
#include "stats/prometheus.h"
#include "stats/standard_output.h"
#include "stats/stats_engine.h"
#include "stats/stats_options.h"
#include "stats/svg_chart.h"
#include "stats/table_format.h"
#include "stats/utf8_scan.h"

#ifndef WIRETALLY_STATS_VERSION
// A build may define its own; it has to be a string literal, because --version joins it to the
// neighbouring literals at compile time.
#define WIRETALLY_STATS_VERSION "1.0.0"
#endif

namespace {

// Without a default case the compiler can warn when a new OutputFormat is left out. Only the table
// is passed exact_bytes.
std::string formatted(const StatsTable& table, const StatsOptions& options) {
    switch (options.format) {
        case OutputFormat::table: return table_text(table, options.exact_bytes);
        case OutputFormat::csv: return csv_text(table);
        case OutputFormat::json: return json_text(table);
        case OutputFormat::prometheus: return prometheus_text(table);
    }
    return {};
}

bool write_to(const std::string& path, const std::string& text) {
    std::string error;
    if (write_file_atomically(path, text, error)) return true;
    std::fprintf(stderr, "wiretally-stats: %s\n", error.c_str());
    return false;
}

// The bars of the rows; with a cap, the billing month day by day against it, from a pass of its own.
std::string chart(const StatsOptions& options, long long now, const StatsTable& table) {
    if (table.cap_bytes == 0) return svg_chart(table, options.exact_bytes);
    StatsTable days;
    if (!build_stats(month_days_request(options.request, table), now, days)) return svg_chart(table, options.exact_bytes);
    return svg_cap_chart(days, options.exact_bytes);
}

// The page's passes over the log; a log that has gone since the table's pass fails the run. shown is the
// log as given, which the passes may read from a copy.
bool write_page(const StatsOptions& options, long long now, const std::string& shown) {
    PageTables tables;
    if (!build_page_tables(options.request, now, tables)) {
        std::fprintf(stderr, "wiretally-stats: %s: %s\n", shown.c_str(), std::strerror(errno));
        return false;
    }
    for (StatsTable* table : {&tables.days, &tables.months, &tables.month_days}) table->log_path = shown;
    return write_to(options.html_path, html_page(tables, options.exact_bytes, WIRETALLY_STATS_VERSION));
}

int refuse(const std::string& message) {
    std::fprintf(stderr, "%s\nTry 'wiretally-stats --help'.\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    StatsOptions options;
    std::string error;
    switch (parse_stats_options(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        case OptionsOutcome::help: {
            std::string text;
            for (const std::string& line : stats_help_lines()) text += line + "\n";
            return write_out(text) ? 0 : 1;
        }
        case OptionsOutcome::version: return write_out("wiretally-stats " WIRETALLY_STATS_VERSION "\n") ? 0 : 1;
        case OptionsOutcome::refused: return refuse(error);
        case OptionsOutcome::run: break;
    }

    if (const std::string zone = unknown_zone(); !zone.empty()) {
        std::fprintf(stderr, "wiretally-stats: TZ '%s' is no time zone known here; the days are UTC days\n",
                     terminal_text(zone).c_str());
    }
    if (options.live_seconds > 0) {
        LiveRequest live;
        live.interval_seconds = options.live_seconds;
        live.exact_bytes = options.exact_bytes;
        live.interfaces = options.request.interfaces;
        return run_live(live);
    }

    long long now = static_cast<long long>(std::time(nullptr));
    if (options.request.kind == PeriodKind::range && options.request.to_today) {
        long long today = 0;
        if (!local_day(now, today)) today = now / seconds_per_day;
        if (options.request.from_day > today) {
            return refuse("wiretally-stats: --from '" + iso_date(options.request.from_day) + "' is after today");
        }
    }
    options.request.lifetime_sums = options.format == OutputFormat::prometheus;
    // The page and the cap chart read the log again; a stream gives its bytes once, so they all read a copy.
    const std::string shown = options.request.log_path;
    LogSpool spool;
    if ((!options.html_path.empty() || (!options.svg_path.empty() && options.request.cap_bytes > 0)) &&
        !spool_stream_log(shown, spool)) {
        std::fprintf(stderr, "wiretally-stats: %s: %s\n", shown.c_str(), std::strerror(errno));
        return 1;
    }
    if (spool.fd >= 0) options.request.log_path = spool.path;
    StatsTable table;
    ReadFailure failure;
    const bool have_log = build_stats(options.request, now, table, IndexUse::when_trusted, &failure);
    table.log_path = shown;
    for (const std::string& path : table.foreign_segments)
        std::fprintf(stderr, "wiretally-stats: %s belongs to another user and is left out of the history\n",
                     path.c_str());
    if (!have_log) {
        // Only a log that is not there yet is a normal start; a file of the set that cannot be read fails
        // the run, and --output keeps what it held.
        if (!failure.reason.empty()) {
            std::fprintf(stderr, "wiretally-stats: %s: %s\n", failure.path.c_str(), failure.reason.c_str());
            return 1;
        }
        const std::string no_log = "wiretally-stats: no log yet at " + options.request.log_path +
                                   " \u2014 run `wiretally --once` first.\n";
        if (options.format == OutputFormat::table) return write_out(no_log) ? 0 : 1;
        // A program reading the format gets a valid document without rows; the word is for people.
        std::fputs(no_log.c_str(), stderr);
        build_empty_stats(options.request, now, table);
    }
    // The recorder says nothing of it (cron would mail each minute); its readers are told, once a run.
    if (table.foreign_index) {
        std::fprintf(stderr,
                     "wiretally-stats: the index beside %s (%s, %s) belongs to another user and is ignored: the log is "
                     "read whole until it is removed\n",
                     options.request.log_path.c_str(), index_path_of(options.request.log_path).c_str(),
                     blocks_path_of(options.request.log_path).c_str());
    }
    for (const std::string& name : table.unknown_interfaces) {
        std::fprintf(stderr, "wiretally-stats: --interface %s: the log has no interface of that name\n",
                     terminal_text(name).c_str());
    }
    bool ok = true;
    if (have_log && !options.svg_path.empty()) ok = write_to(options.svg_path, chart(options, now, table));
    if (have_log && !options.html_path.empty()) ok = write_page(options, now, shown) && ok;
    close_log_spool(spool);
    std::string text = formatted(table, options);
    ok = (options.output_path.empty() ? write_out(text) : write_to(options.output_path, text)) && ok;
    if (!ok) return 1;
    if (!options.alert) return 0;
    const MonthCap cap = month_cap(table);
    const int status = alert_status(cap);
    std::fputs(alert_text(table, cap, status).c_str(), stderr);
    return status;
}
