/*
 * Builds the table of traffic per period that the output formats show. The periods are laid out
 * first, a frame made from them steers one pass over the history, and the sums the pass gathered
 * per column are then copied into the table row by row. Figures for today and this month come from
 * a table row when one covers exactly those days, else from sums the pass keeps apart. The empty
 * table takes the same path with the reading left out, so both have the same periods and labels.
 */
#include "stats/stats_engine.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/calendar.h"
#include "core/log_index.h"
#include "stats/combined.h"
#include "stats/environment.h"
#include "stats/interface_filter.h"
#include "stats/periods.h"
#include "stats/set_pass.h"
#include "stats/stats_pass.h"

namespace {

// The row of the table that covers exactly the days first..last, or -1.
int row_covering(const PeriodLayout& layout, long long first, long long last) {
    // Rows laid out by moment are never matched to whole days, so today and the month then use
    // their own sums.
    if (layout.by_moment) return -1;
    int row = row_of_day(layout, first);
    return row >= 0 && layout.first_day[static_cast<size_t>(row)] == first &&
                   layout.last_day[static_cast<size_t>(row)] == last
               ? row
               : -1;
}

// A peak is held as the bytes and seconds of one step and becomes a rate only here, in floating
// point.
InterfaceTotals totals_of(const Cell& cell) {
    InterfaceTotals t;
    t.rx_bytes = cell.rx_bytes;
    t.tx_bytes = cell.tx_bytes;
    t.samples = cell.samples;
    t.resets = cell.resets;
    t.peak_rx_rate = static_cast<double>(cell.peak_rx_bytes) / static_cast<double>(cell.peak_rx_seconds);
    t.peak_tx_rate = static_cast<double>(cell.peak_tx_bytes) / static_cast<double>(cell.peak_tx_seconds);
    return t;
}

// build_stats, or with read_log false the table of a log without rows.
bool build_table(const StatsRequest& request, long long now, IndexUse use, bool read_log, StatsTable& table,
                 ReadFailure& failure) {
    long long today_day = 0;
    long utc_offset = 0;
    // Without a local day, the count of whole UTC days since the epoch stands in.
    if (!local_day(now, today_day, utc_offset)) today_day = now / seconds_per_day;
    const PeriodLayout layout = lay_out_periods(request, today_day, now);
    Frame frame(request, layout);
    frame.rows_reach = reach_of(layout.rows.front().start, layout.rows.back().end);
    frame.month_reach = reach_of(layout.this_month.start, layout.this_month.end);
    frame.today_row = row_covering(layout, layout.today_day, layout.today_day);
    frame.month_row = row_covering(layout, layout.month_first_day, layout.month_last_day);

    // One pass: over the blocks of trusted indexes that the periods need, else over the whole log set.
    // Lifetime sums take every step since the first sample: the indexes keep those of the blocks left unread.
    std::optional<Pass> one(std::in_place, frame);
    std::optional<long long> recorded_from;
    std::vector<std::string> foreign_segments;
    if (read_log && !read_history(request, use, frame, one, recorded_from, foreign_segments, failure)) {
        table.foreign_segments = std::move(foreign_segments);  // named also when nothing else is there
        return false;
    }
    // Bound only after the reading, since a reference taken earlier could refer to a pass that was
    // since replaced.
    Pass& pass = *one;
    for (Track& track : pass.tracks) {
        // A negative column means the track has no column in the table; it is skipped here and
        // again when the report figures are copied.
        if (track.column < 0) continue;
        settle(track);
        settle_held(pass, track, true);
    }

    // The old contents are dropped only once the reading has succeeded, so a failure leaves the
    // caller's table as it was, apart from foreign_segments.
    table = StatsTable{};
    table.kind = request.kind;
    table.month_start = request.month_start;
    table.cap_bytes = request.cap_bytes;
    table.cap_text = request.cap_text;
    table.recorded_from = recorded_from;
    table.settings_files = request.settings_files;
    table.narrowed = !request.interfaces.empty() || !request.excluded.empty();
    table.cap_counts = request.cap_counts;
    table.log_path = request.log_path;
    table.foreign_index = index_planted_by_another(request.log_path);
    table.foreign_segments = std::move(foreign_segments);
    table.host = host_name();
    table.zone = zone_name(now);
    table.utc_offset = utc_offset;
    table.now = now;
    table.interfaces = pass.column_names;
    table.rows = layout.rows;
    table.total = PeriodRow{};
    table.total.label = "total";
    table.total.first_day = layout.rows.front().first_day;
    table.total.last_day = layout.rows.back().last_day;
    table.total.start = layout.rows.front().start;
    table.total.end = layout.rows.back().end;
    table.today = layout.today;
    table.this_month = layout.this_month;
    const Cell none;
    for (size_t c = 0; c < pass.columns.size(); ++c) {
        const Column& column = pass.columns[c];
        InterfaceTotals total;
        for (size_t r = 0; r < table.rows.size(); ++r) {
            // A column stores a run of rows starting at first_row. With first_row 3 and two stored
            // rows, table row 4 is held 1, while row 5 gets the empty cell. For row 2 the
            // subtraction wraps around, which is harmless because the comparison with first_row is
            // made before held is used.
            size_t held = r - static_cast<size_t>(column.first_row);
            const Cell& cell = r >= static_cast<size_t>(column.first_row) && held < column.rows.size() ? column.rows[held] : none;
            table.rows[r].interfaces.push_back(totals_of(cell));
            // The total is summed from the rows just filled in, so it covers the laid out periods
            // and not the whole log.
            add_totals(total, table.rows[r].interfaces.back());
        }
        table.total.interfaces.push_back(total);
        // back() is this column's entry because the row loop above has just pushed it; this must
        // therefore stay after that loop.
        table.today.interfaces.push_back(
            pass.today_row < 0 ? totals_of(column.today) : table.rows[static_cast<size_t>(pass.today_row)].interfaces.back());
        table.this_month.interfaces.push_back(
            pass.month_row < 0 ? totals_of(column.month) : table.rows[static_cast<size_t>(pass.month_row)].interfaces.back());
        if (request.lifetime_sums) {
            // Sums and resets only: they feed the exporter's counters, which show no peak.
            InterfaceTotals lifetime;
            lifetime.rx_bytes = column.lifetime.rx_bytes;
            lifetime.tx_bytes = column.lifetime.tx_bytes;
            lifetime.resets = column.lifetime.resets;
            // Pushed once per column, so lifetime runs parallel to interfaces when it was asked
            // for and is empty otherwise.
            table.lifetime.push_back(lifetime);
        }
        table.combined.push_back(interface_combined(request, pass.column_names[c]));
    }
    for (const std::string& name : request.interfaces) {
        bool shown = std::find(table.interfaces.begin(), table.interfaces.end(), name) != table.interfaces.end();
        // A requested name without a column is reported as unknown, unless the request itself
        // excludes it.
        if (!shown && !interface_excluded(request, name)) table.unknown_interfaces.push_back(name);
    }
    std::vector<std::pair<long long, size_t>> ranked;
    for (const Track& track : pass.tracks) {
        if (track.column < 0) continue;
        // Pairs the rank with the position this track is about to take in report_rx, so it has to
        // come before the push. Ranks 2, -1 and 0 on three shown tracks give a today_order of 2,
        // 0.
        if (track.today_rank >= 0) ranked.emplace_back(track.today_rank, table.report_rx.size());
        table.report_rx.push_back(track.report.rx());
        table.report_tx.push_back(track.report.tx());
    }
    std::sort(ranked.begin(), ranked.end());
    for (const auto& [rank, column] : ranked) table.today_order.push_back(column);
    // Left to the end because the code above addresses table.rows by layout row numbers, which
    // dropping rows would upset.
    if (request.top > 0) keep_busiest_days(table, request.top);
    return true;
}

}  // namespace

bool build_stats(const StatsRequest& request, long long now, StatsTable& table, IndexUse use, ReadFailure* failure) {
    ReadFailure ignored;
    // A caller that passes no failure still needs somewhere for the reading to write, hence the
    // local one.
    return build_table(request, now, use, true, table, failure ? *failure : ignored);
}

void build_empty_stats(const StatsRequest& request, long long now, StatsTable& table) {
    ReadFailure ignored;
    // The result can be ignored: the only false return is behind read_log. The index choice has no
    // effect here either.
    build_table(request, now, IndexUse::never, false, table, ignored);
}

StatsRequest month_days_request(const StatsRequest& request, const StatsTable& table) {
    long long first = 0, today = 0;
    parse_iso_date(table.this_month.first_day, first);
    parse_iso_date(table.today.first_day, today);
    StatsRequest month = request;
    month.kind = PeriodKind::days;
    // Both ends count: a month that began on the 15th gives 6 rows on the 20th.
    month.count = static_cast<int>(today - first + 1);
    // A top carried over from the request would thin out the days, and the chart needs a row for
    // each.
    month.top = 0;
    month.lifetime_sums = false;
    return month;
}
