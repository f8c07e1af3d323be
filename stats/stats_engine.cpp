#include "stats/stats_engine.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/line_pieces.h"
#include "core/traffic_row.h"
#include "stats/calendar.h"
#include "stats/day_finder.h"
#include "stats/environment.h"
#include "stats/periods.h"

namespace {

// One interface as the pass sees it.
struct Track {
    std::string name;
    int column = -1;  // index in the table's interfaces; -1 when the filter leaves it out
    bool have_previous = false;
    long long previous_stamp = 0;
    uint64_t previous_rx = 0;
    uint64_t previous_tx = 0;
    bool report_base_set = false;  // today's first and last values, as the daily report takes them
    uint64_t report_base_rx = 0;
    uint64_t report_base_tx = 0;
    uint64_t report_rx = 0;
    uint64_t report_tx = 0;
};

// One kept interface's figures in every period.
struct Column {
    std::vector<InterfaceTotals> rows;
    InterfaceTotals today;
    InterfaceTotals month;
};

// Where a local date falls: the table's row (or -1), today, the current (billing) month.
struct Placement {
    int row = -1;
    bool today = false;
    bool month = false;
};

// A stretch of time outside which no moment can have a date in the given days.
struct Reach {
    long long low = 0;
    long long high = 0;
    bool holds(long long t) const { return t >= low && t < high; }
};

struct Pass {
    const StatsRequest& request;
    PeriodLayout layout;
    DayFinder days;
    Reach rows_reach;
    Reach month_reach;
    long long placed_day = 0;  // the last date placed, and where it went
    bool have_placed = false;
    Placement placed;
    std::vector<Track> tracks;
    std::unordered_map<std::string, int> track_of_name;
    int last_track = -1;
    std::vector<Column> columns;
    std::vector<std::string> column_names;
};

Reach reach_of(long long start, long long end) { return Reach{start - day_guard_span, end + day_guard_span}; }

bool kept(const StatsRequest& request, const std::string& name) {
    return request.interfaces.empty() ||
           std::find(request.interfaces.begin(), request.interfaces.end(), name) != request.interfaces.end();
}

Placement place_day(const PeriodLayout& layout, long long day) {
    Placement p;
    p.row = row_of_day(layout, day);
    p.today = day == layout.today_day;
    p.month = day >= layout.month_first_day && day <= layout.month_last_day;
    return p;
}

// Where a timestamp's step and sample are credited; nowhere for moments far from every period.
Placement place(Pass& pass, long long stamp) {
    if (!pass.rows_reach.holds(stamp) && !pass.month_reach.holds(stamp)) return Placement{};
    long long day = 0;
    if (!find_day(pass.days, stamp, day)) return Placement{};
    if (!pass.have_placed || day != pass.placed_day) {
        pass.placed = place_day(pass.layout, day);
        pass.placed_day = day;
        pass.have_placed = true;
    }
    return pass.placed;
}

// The track of a row's interface: logs repeat their interfaces in a cycle, so the one after the last
// is tried first.
Track& track_of(Pass& pass, const TrafficRow& row) {
    if (!pass.tracks.empty()) {
        int guess = pass.last_track + 1 == static_cast<int>(pass.tracks.size()) ? 0 : pass.last_track + 1;
        const std::string& name = pass.tracks[static_cast<size_t>(guess)].name;
        if (name.size() == row.name_length && std::memcmp(name.data(), row.name, row.name_length) == 0) {
            pass.last_track = guess;
            return pass.tracks[static_cast<size_t>(guess)];
        }
    }
    std::string name(row.name, row.name_length);
    auto found = pass.track_of_name.find(name);
    if (found == pass.track_of_name.end()) {
        Track fresh;
        fresh.name = name;
        if (kept(pass.request, name)) {
            fresh.column = static_cast<int>(pass.columns.size());
            Column column;
            column.rows.resize(pass.layout.rows.size());
            pass.columns.push_back(std::move(column));
            pass.column_names.push_back(name);
        }
        found = pass.track_of_name.emplace(name, static_cast<int>(pass.tracks.size())).first;
        pass.tracks.push_back(std::move(fresh));
    }
    pass.last_track = found->second;
    return pass.tracks[static_cast<size_t>(found->second)];
}

void credit_step(InterfaceTotals& totals, uint64_t rx, uint64_t tx, bool reset, long long seconds) {
    totals.rx_bytes = add_saturating(totals.rx_bytes, rx);
    totals.tx_bytes = add_saturating(totals.tx_bytes, tx);
    totals.resets += reset ? 1 : 0;
    if (seconds > 0 && seconds <= peak_step_seconds_max) {
        double duration = static_cast<double>(seconds);
        totals.peak_rx_rate = std::max(totals.peak_rx_rate, static_cast<double>(rx) / duration);
        totals.peak_tx_rate = std::max(totals.peak_tx_rate, static_cast<double>(tx) / duration);
    }
}

void add_row(Pass& pass, const TrafficRow& row) {
    Track& track = track_of(pass, row);
    if (track.column < 0) return;
    Placement where = place(pass, row.stamp);
    Column& column = pass.columns[static_cast<size_t>(track.column)];
    InterfaceTotals* cells[3];
    int count = 0;
    if (where.row >= 0) cells[count++] = &column.rows[static_cast<size_t>(where.row)];
    if (where.today) cells[count++] = &column.today;
    if (where.month) cells[count++] = &column.month;
    for (int i = 0; i < count; ++i) ++cells[i]->samples;

    // An earlier timestamp than the last one starts again from this sample: it is no step.
    if (track.have_previous && row.stamp >= track.previous_stamp && count > 0) {
        bool reset = row.rx < track.previous_rx || row.tx < track.previous_tx;
        uint64_t rx = row.rx >= track.previous_rx ? row.rx - track.previous_rx : row.rx;
        uint64_t tx = row.tx >= track.previous_tx ? row.tx - track.previous_tx : row.tx;
        long long seconds = row.stamp - track.previous_stamp;
        for (int i = 0; i < count; ++i) credit_step(*cells[i], rx, tx, reset, seconds);
    }
    track.have_previous = true;
    track.previous_stamp = row.stamp;
    track.previous_rx = row.rx;
    track.previous_tx = row.tx;

    if (where.today) {
        if (!track.report_base_set) {
            track.report_base_set = true;
            track.report_base_rx = row.rx;
            track.report_base_tx = row.tx;
        }
        track.report_rx = row.rx >= track.report_base_rx ? row.rx - track.report_base_rx : 0;
        track.report_tx = row.tx >= track.report_base_tx ? row.tx - track.report_base_tx : 0;
    }
}

// One piece as fgets would have returned it, parsed as the daily report parses it.
inline void add_piece(Pass& pass, const char* piece, size_t length) {
    const char* end = piece + length;
    TrafficRow row;
    const char* rest = nullptr;
    if (parse_stamp_fast(piece, end, row.stamp, rest)) {
        if (!parse_rest_fast(rest, end, row) && !parse_row_general(piece, length, row)) return;
    } else if (!parse_row_general(piece, length, row)) {
        return;
    }
    add_row(pass, row);
}

void add_totals(InterfaceTotals& into, const InterfaceTotals& from) {
    into.rx_bytes = add_saturating(into.rx_bytes, from.rx_bytes);
    into.tx_bytes = add_saturating(into.tx_bytes, from.tx_bytes);
    into.samples += from.samples;
    into.resets += from.resets;
    into.peak_rx_rate = std::max(into.peak_rx_rate, from.peak_rx_rate);
    into.peak_tx_rate = std::max(into.peak_tx_rate, from.peak_tx_rate);
}

}  // namespace

bool build_stats(const StatsRequest& request, long long now, StatsTable& table) {
    PieceReader reader;
    if (!open_piece_reader(reader, request.log_path.c_str())) return false;

    long long today_day = 0;
    long utc_offset = 0;
    if (!local_day(now, today_day, utc_offset)) today_day = now / seconds_per_day;
    Pass pass{request, lay_out_periods(request, today_day), {}, {}, {}, 0, false, {}, {}, {}, -1, {}, {}};
    const PeriodLayout& layout = pass.layout;
    pass.rows_reach = reach_of(layout.rows.front().start, layout.rows.back().end);
    pass.month_reach = reach_of(layout.this_month.start, layout.this_month.end);

    const char* piece = nullptr;
    size_t length = 0;
    // The first piece is the header, whatever it holds.
    if (next_piece(reader, piece, length)) {
        for_each_piece(reader, [&](const char* p, size_t n) { add_piece(pass, p, n); });
    }
    close_piece_reader(reader);

    table = StatsTable{};
    table.kind = request.kind;
    table.month_start = request.month_start;
    table.log_path = request.log_path;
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
    for (size_t c = 0; c < pass.columns.size(); ++c) {
        const Column& column = pass.columns[c];
        InterfaceTotals total;
        for (size_t r = 0; r < table.rows.size(); ++r) {
            table.rows[r].interfaces.push_back(column.rows[r]);
            add_totals(total, column.rows[r]);
        }
        table.total.interfaces.push_back(total);
        table.today.interfaces.push_back(column.today);
        table.this_month.interfaces.push_back(column.month);
    }
    for (const Track& track : pass.tracks) {
        if (track.column < 0) continue;
        table.report_rx.push_back(track.report_rx);
        table.report_tx.push_back(track.report_tx);
    }
    return true;
}
