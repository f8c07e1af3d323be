#include "stats/stats_engine.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/line_pieces.h"
#include "core/shared_lock.h"
#include "core/traffic_row.h"
#include "stats/calendar.h"
#include "stats/day_finder.h"
#include "stats/combined.h"
#include "stats/environment.h"
#include "stats/interface_filter.h"
#include "stats/range_pieces.h"
#include "stats/periods.h"
#include "stats/quick_row.h"

namespace {

// One interface as the pass sees it.
struct Track {
    std::string name;
    QuickName quick;
    int column = -1;  // index in the table's interfaces; -1 when the filter leaves it out
    bool have_first = false;  // the interface's first sample in this pass: a later merge steps to it
    long long first_stamp = 0;
    uint64_t first_rx = 0;
    uint64_t first_tx = 0;
    bool have_previous = false;
    long long previous_stamp = 0;
    uint64_t previous_rx = 0;
    uint64_t previous_tx = 0;
    bool unconverted = false;  // the previous counters are still the digits of their row
    DigitWindow unconverted_rx;
    DigitWindow unconverted_tx;
    bool report_base_set = false;  // today's first and last values, as the daily report takes them
    uint64_t report_base_rx = 0;
    uint64_t report_base_tx = 0;
    uint64_t report_last_rx = 0;
    uint64_t report_last_tx = 0;
};

// One interface in one period while the pass runs. Peaks are kept as the step's bytes and seconds and
// compared by cross-multiplying; the division is done once, at the end. That gives the same peak as
// taking the largest quotient, since rounding to a double never reverses an order.
struct Cell {
    uint64_t rx_bytes = 0;
    uint64_t tx_bytes = 0;
    uint64_t samples = 0;
    uint64_t resets = 0;
    uint64_t peak_rx_bytes = 0;
    uint64_t peak_tx_bytes = 0;
    long long peak_rx_seconds = 1;
    long long peak_tx_seconds = 1;
};

// One kept interface's figures in every period. Rows are held from the first to the last one the pass
// touched, so a pass over part of a long log holds only the rows of its stretch.
struct Column {
    std::vector<Cell> rows;
    int first_row = 0;  // the table row of rows[0]
    Cell today;
    Cell month;
    Cell lifetime;

    Cell& row(int r) {
        if (static_cast<unsigned>(r - first_row) < rows.size()) return rows[static_cast<size_t>(r - first_row)];
        return grown_to(r);
    }
    [[gnu::noinline]] Cell& grown_to(int r) {
        if (rows.empty()) {
            first_row = r;
        } else if (r < first_row) {
            // Room for as many again before them, so a log that runs backwards grows them in few moves.
            int start = std::max(0, std::min(r, first_row - static_cast<int>(rows.size())));
            rows.insert(rows.begin(), static_cast<size_t>(first_row - start), Cell{});
            first_row = start;
        }
        if (static_cast<size_t>(r - first_row) >= rows.size()) rows.resize(static_cast<size_t>(r - first_row) + 1);
        return rows[static_cast<size_t>(r - first_row)];
    }
};

// Where a local date falls: the table's row (or -1), today, the current (billing) month. Today and the
// month get cells of their own only when no row of the table is the same days.
struct Placement {
    int row = -1;
    bool today = false;        // the day is today
    bool today_cell = false;   // ... and today has a cell of its own
    bool month_cell = false;   // the day is in the month, which has a cell of its own
};

// The row of the table that covers exactly the days first..last, or -1.
int row_covering(const PeriodLayout& layout, long long first, long long last) {
    if (layout.by_moment) return -1;
    int row = row_of_day(layout, first);
    return row >= 0 && layout.first_day[static_cast<size_t>(row)] == first &&
                   layout.last_day[static_cast<size_t>(row)] == last
               ? row
               : -1;
}

// A stretch of time outside which no moment can have a date in the given days.
struct Reach {
    long long low = 0;
    long long high = 0;
    bool holds(long long t) const { return t >= low && t < high; }
};

// What every pass over (a part of) the log shares, read-only.
struct Frame {
    Frame(const StatsRequest& asked, const PeriodLayout& laid_out) : request(asked), layout(laid_out) {}
    const StatsRequest& request;
    const PeriodLayout& layout;
    Reach rows_reach;
    Reach month_reach;
    int today_row = -1;        // the row that is today's day, or -1
    int month_row = -1;        // the row that is the current month, or -1
};

// One pass over the log or over one chunk of it.
struct Pass {
    explicit Pass(const Frame& shared)
        : request(shared.request), layout(shared.layout), rows_reach(shared.rows_reach),
          month_reach(shared.month_reach), today_row(shared.today_row), month_row(shared.month_row) {}
    const StatsRequest& request;
    const PeriodLayout& layout;
    Reach rows_reach;
    Reach month_reach;
    int today_row = -1;
    int month_row = -1;
    DayFinder days;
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

Placement place_day(const Pass& pass, long long day) {
    const PeriodLayout& layout = pass.layout;
    Placement p;
    p.row = row_of_day(layout, day);
    p.today = day == layout.today_day;
    p.today_cell = p.today && pass.today_row < 0;
    p.month_cell = pass.month_row < 0 && day >= layout.month_first_day && day <= layout.month_last_day;
    return p;
}

inline bool near_periods(const Pass& pass, long long stamp) {
    return pass.rows_reach.holds(stamp) || pass.month_reach.holds(stamp);
}

// Where a timestamp's step and sample are credited by its date; nowhere for moments far from every period.
Placement place_by_day(Pass& pass, long long stamp) {
    // Spans are only found near the periods, so a moment in the current one needs no other test.
    const DaySpan& span = pass.days.current;
    if (stamp >= span.start && stamp < span.end && pass.have_placed && span.day == pass.placed_day) return pass.placed;
    if (!near_periods(pass, stamp)) return Placement{};
    long long day = 0;
    if (!find_day(pass.days, stamp, day)) return Placement{};
    if (!pass.have_placed || day != pass.placed_day) {
        pass.placed = place_day(pass, day);
        pass.placed_day = day;
        pass.have_placed = true;
    }
    return pass.placed;
}

Placement place(Pass& pass, long long stamp) {
    Placement where = place_by_day(pass, stamp);
    if (pass.layout.by_moment) where.row = row_of_moment(pass.layout, stamp);
    return where;
}

// The track named name in pass, added (with its column, when kept) if new; its index.
int track_named(Pass& pass, const std::string& name) {
    auto found = pass.track_of_name.find(name);
    if (found != pass.track_of_name.end()) return found->second;
    Track fresh;
    fresh.name = name;
    if (interface_kept(pass.request, name)) {
        fresh.column = static_cast<int>(pass.columns.size());
        pass.columns.emplace_back();
        pass.column_names.push_back(name);
    }
    fresh.quick = quick_name(fresh.name.data(), fresh.name.size());
    pass.track_of_name.emplace(name, static_cast<int>(pass.tracks.size()));
    pass.tracks.push_back(std::move(fresh));
    return static_cast<int>(pass.tracks.size()) - 1;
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
    pass.last_track = track_named(pass, std::string(row.name, row.name_length));
    return pass.tracks[static_cast<size_t>(pass.last_track)];
}

// bytes / seconds above peak_bytes / peak_seconds, both durations positive.
inline bool faster(uint64_t bytes, long long seconds, uint64_t peak_bytes, long long peak_seconds) {
    if (seconds == peak_seconds) return bytes > peak_bytes;  // a log's steps are mostly of one length
    __extension__ typedef unsigned __int128 wide;
    return static_cast<wide>(bytes) * static_cast<wide>(peak_seconds) >
           static_cast<wide>(peak_bytes) * static_cast<wide>(seconds);
}

inline void credit_step(Cell& cell, uint64_t rx, uint64_t tx, bool reset, long long seconds) {
    cell.rx_bytes = add_saturating(cell.rx_bytes, rx);
    cell.tx_bytes = add_saturating(cell.tx_bytes, tx);
    cell.resets += reset ? 1 : 0;
    if (seconds > 0 && seconds <= peak_step_seconds_max) {
        if (faster(rx, seconds, cell.peak_rx_bytes, cell.peak_rx_seconds)) {
            cell.peak_rx_bytes = rx;
            cell.peak_rx_seconds = seconds;
        }
        if (faster(tx, seconds, cell.peak_tx_bytes, cell.peak_tx_seconds)) {
            cell.peak_tx_bytes = tx;
            cell.peak_tx_seconds = seconds;
        }
    }
}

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

// The step from the previous sample to this one, credited where this one falls. An earlier timestamp
// than the previous one starts again from this sample: it is no step.
inline void credit_sample_step(Column& column, Cell* row_cell, const Placement& where, bool lifetime,
                               long long previous_stamp, uint64_t previous_rx, uint64_t previous_tx, long long stamp,
                               uint64_t rx, uint64_t tx) {
    if (stamp < previous_stamp || !(lifetime || row_cell || where.today_cell || where.month_cell)) return;
    bool reset = rx < previous_rx || tx < previous_tx;
    uint64_t rx_step = rx >= previous_rx ? rx - previous_rx : rx;
    uint64_t tx_step = tx >= previous_tx ? tx - previous_tx : tx;
    // Far-apart timestamps differ by more than a long long holds; such a step gives no rate anyway.
    uint64_t apart = static_cast<uint64_t>(stamp) - static_cast<uint64_t>(previous_stamp);
    long long seconds = apart > peak_step_seconds_max ? peak_step_seconds_max + 1 : static_cast<long long>(apart);
    if (row_cell) credit_step(*row_cell, rx_step, tx_step, reset, seconds);
    if (where.today_cell) credit_step(column.today, rx_step, tx_step, reset, seconds);
    if (where.month_cell) credit_step(column.month, rx_step, tx_step, reset, seconds);
    if (lifetime) credit_step(column.lifetime, rx_step, tx_step, reset, seconds);
}

inline void add_sample(Pass& pass, Track& track, long long stamp, uint64_t rx, uint64_t tx) {
    if (track.column < 0) return;
    if (track.unconverted) {
        track.previous_rx = window_value(track.unconverted_rx);
        track.previous_tx = window_value(track.unconverted_tx);
        track.unconverted = false;
    }
    Placement where = place(pass, stamp);
    Column& column = pass.columns[static_cast<size_t>(track.column)];
    Cell* row_cell = where.row >= 0 ? &column.row(where.row) : nullptr;
    if (row_cell) ++row_cell->samples;
    if (where.today_cell) ++column.today.samples;
    if (where.month_cell) ++column.month.samples;

    if (track.have_previous) {
        credit_sample_step(column, row_cell, where, pass.request.lifetime_sums, track.previous_stamp, track.previous_rx,
                           track.previous_tx, stamp, rx, tx);
    } else {
        track.have_first = true;
        track.first_stamp = stamp;
        track.first_rx = rx;
        track.first_tx = tx;
    }
    track.have_previous = true;
    track.previous_stamp = stamp;
    track.previous_rx = rx;
    track.previous_tx = tx;

    if (where.today) {
        if (!track.report_base_set) {
            track.report_base_set = true;
            track.report_base_rx = rx;
            track.report_base_tx = tx;
        }
        track.report_last_rx = rx;
        track.report_last_tx = tx;
    }
}

// Rows of any other shape, and a new interface: the core's parsers and a lookup by name.
void add_other_piece(Pass& pass, const char* piece, size_t length) {
    const char* end = piece + length;
    TrafficRow row;
    const char* rest = nullptr;
    if (parse_stamp_fast(piece, end, row.stamp, rest)) {
        if (!parse_rest_fast(rest, end, row) && !parse_row_general(piece, length, row)) return;
    } else if (!parse_row_general(piece, length, row)) {
        return;
    }
    add_sample(pass, track_of(pass, row), row.stamp, row.rx, row.tx);
}

// One piece as fgets would have returned it, parsed as the daily report parses it.
inline void add_piece(Pass& pass, const char* piece, size_t length) {
    const char* end = piece + length;
    long long stamp = 0;
    const char* rest = nullptr;
    if (parse_stamp_fast(piece, end, stamp, rest) && !pass.tracks.empty()) {
        int guess = pass.last_track + 1 == static_cast<int>(pass.tracks.size()) ? 0 : pass.last_track + 1;
        Track& track = pass.tracks[static_cast<size_t>(guess)];
        // Far from every period a row only becomes the next step's start, and most of a long log is
        // such rows: their counters wait as digits until a step needs them. Lifetime sums need every step.
        if ((track.column < 0 || (track.have_previous && !pass.request.lifetime_sums)) && !near_periods(pass, stamp)) {
            DigitWindow rx_digits, tx_digits;
            if (quick_rest_unconverted(piece, rest, end, track.quick, rx_digits, tx_digits)) {
                pass.last_track = guess;
                track.have_previous = true;
                track.previous_stamp = stamp;
                track.unconverted = true;
                track.unconverted_rx = rx_digits;
                track.unconverted_tx = tx_digits;
                return;
            }
        }
        unsigned long long rx = 0, tx = 0;
        if (quick_rest(piece, rest, end, track.quick, rx, tx)) {
            pass.last_track = guess;
            add_sample(pass, track, stamp, rx, tx);
            return;
        }
    }
    add_other_piece(pass, piece, length);
}

// The counters of the last sample, converted if they still wait as digits.
void settle(Track& track) {
    if (!track.unconverted) return;
    track.previous_rx = window_value(track.unconverted_rx);
    track.previous_tx = window_value(track.unconverted_tx);
    track.unconverted = false;
}

// from's cell after into's, as if their steps had come one after the other: sums add up and the peak is
// the first of the fastest, as one pass keeps it.
void merge_cell(Cell& into, const Cell& from) {
    into.rx_bytes = add_saturating(into.rx_bytes, from.rx_bytes);
    into.tx_bytes = add_saturating(into.tx_bytes, from.tx_bytes);
    into.samples += from.samples;
    into.resets += from.resets;
    if (faster(from.peak_rx_bytes, from.peak_rx_seconds, into.peak_rx_bytes, into.peak_rx_seconds)) {
        into.peak_rx_bytes = from.peak_rx_bytes;
        into.peak_rx_seconds = from.peak_rx_seconds;
    }
    if (faster(from.peak_tx_bytes, from.peak_tx_seconds, into.peak_tx_bytes, into.peak_tx_seconds)) {
        into.peak_tx_bytes = from.peak_tx_bytes;
        into.peak_tx_seconds = from.peak_tx_seconds;
    }
}

// Appends the pass over the next chunk to into, the pass over everything before it. The step from an
// interface's last sample before the chunk to its first in it is taken here, by the same rules, before
// the chunk's own steps; interfaces new in the chunk come after the known ones, in the chunk's order.
void merge_pass(Pass& into, Pass& next) {
    for (Track& later : next.tracks) {
        if (later.column < 0) continue;
        settle(later);
        Track& track = into.tracks[static_cast<size_t>(track_named(into, later.name))];
        Column& column = into.columns[static_cast<size_t>(track.column)];
        if (track.have_previous && later.have_first) {
            settle(track);
            Placement where = place(into, later.first_stamp);
            Cell* row_cell = where.row >= 0 ? &column.row(where.row) : nullptr;
            credit_sample_step(column, row_cell, where, into.request.lifetime_sums, track.previous_stamp,
                               track.previous_rx, track.previous_tx, later.first_stamp, later.first_rx, later.first_tx);
        }
        const Column& more = next.columns[static_cast<size_t>(later.column)];
        for (size_t r = 0; r < more.rows.size(); ++r) merge_cell(column.row(more.first_row + static_cast<int>(r)), more.rows[r]);
        merge_cell(column.today, more.today);
        merge_cell(column.month, more.month);
        merge_cell(column.lifetime, more.lifetime);
        if (later.have_previous) {
            if (!track.have_first) {
                track.have_first = true;
                track.first_stamp = later.first_stamp;
                track.first_rx = later.first_rx;
                track.first_tx = later.first_tx;
            }
            track.have_previous = true;
            track.previous_stamp = later.previous_stamp;
            track.previous_rx = later.previous_rx;
            track.previous_tx = later.previous_tx;
            track.unconverted = false;
        }
        if (later.report_base_set) {
            if (!track.report_base_set) {
                track.report_base_set = true;
                track.report_base_rx = later.report_base_rx;
                track.report_base_tx = later.report_base_tx;
            }
            track.report_last_rx = later.report_last_rx;
            track.report_last_tx = later.report_last_tx;
        }
    }
}

// The whole log in one pass, through the core's reader. The first piece is the header, whatever it holds.
bool read_sequentially(const char* path, int lock_wait_ms, Pass& pass) {
    PieceReader reader;
    if (!open_piece_reader(reader, path)) return false;
    // Recorders append under an exclusive lock: waiting for it (boundedly) keeps their half-written rows out.
    lock_shared_within(reader.fd, lock_wait_ms);
    const char* piece = nullptr;
    size_t length = 0;
    if (next_piece(reader, piece, length)) {
        for_each_piece(reader, [&](const char* p, size_t n) { add_piece(pass, p, n); });
    }
    // A read that fails (a directory, an I/O error) gives no figures: a part of the log would pass for all.
    const int read_error = reader.failed ? reader.error : 0;
    close_piece_reader(reader);
    if (read_error != 0) {
        errno = read_error;
        return false;
    }
    return true;
}

// The log cut into chunks at line ends, a pass over each on up to threads threads, then the passes merged
// in file order into passes[0]. Nothing (passes empty) when the file is no regular one, a read fails or
// the file turns out shorter than it was: the caller then reads it in one pass.
void read_in_chunks(const char* path, int lock_wait_ms, size_t chunk_bytes, unsigned threads, const Frame& frame,
                    std::vector<std::unique_ptr<Pass>>& passes) {
    passes.clear();
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat about {};
    std::vector<size_t> edges;
    if (fstat(fd, &about) != 0 || !S_ISREG(about.st_mode)) {
        close(fd);
        return;
    }
    // As the one-pass reader does; the size is read once the lock is had. The lock goes with close.
    lock_shared_within(fd, lock_wait_ms);
    if (fstat(fd, &about) != 0 || !file_chunk_edges(fd, static_cast<size_t>(about.st_size), chunk_bytes, edges)) {
        close(fd);
        return;
    }
    size_t chunks = edges.size() - 1;
    if (chunks == 0) {  // an empty file: nothing to share out
        close(fd);
        return;
    }
    for (size_t c = 0; c < chunks; ++c) passes.push_back(std::make_unique<Pass>(frame));
    std::atomic<size_t> next_chunk{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        for (size_t c = next_chunk++; c < chunks; c = next_chunk++) {
            Pass& pass = *passes[c];
            // The first piece of the file is the header, whatever it holds.
            if (!for_each_range_piece(fd, edges[c], edges[c + 1], c == 0,
                                      [&](const char* piece, size_t n) { add_piece(pass, piece, n); }))
                failed = true;
        }
    };
    std::vector<std::thread> workers;
    unsigned helpers = static_cast<unsigned>(std::min<size_t>(threads, chunks)) - 1;
    for (unsigned t = 0; t < helpers; ++t) {
        // A thread that cannot be started leaves its chunks to the others, this one included.
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (std::thread& worker : workers) worker.join();
    close(fd);
    if (failed) {
        passes.clear();
        return;
    }
    for (size_t c = 1; c < chunks; ++c) {
        merge_pass(*passes[0], *passes[c]);
        passes[c].reset();
    }
}

// How a log of size bytes is read when the caller leaves it to the engine: on one thread below a few
// chunks' worth, else one chunk per thread.
StatsSplit split_for(size_t size) {
    StatsSplit split;
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    unsigned threads = std::min({cores, stats_threads_max, static_cast<unsigned>(size / stats_chunk_bytes_min)});
    split.threads = std::max(1u, threads);
    split.chunk_bytes = split.threads > 1 ? (size + split.threads - 1) / split.threads : 0;
    return split;
}

}  // namespace

bool build_stats(const StatsRequest& request, long long now, StatsTable& table) {
    return build_stats_split(request, now, split_for(log_size(request.log_path.c_str())), table);
}

namespace {

// build_stats_split, or with read_log false the table of a log without rows.
bool build_table(const StatsRequest& request, long long now, const StatsSplit& split, bool read_log,
                 StatsTable& table) {
    long long today_day = 0;
    long utc_offset = 0;
    if (!local_day(now, today_day, utc_offset)) today_day = now / seconds_per_day;
    const PeriodLayout layout = lay_out_periods(request, today_day, now);
    Frame frame(request, layout);
    frame.rows_reach = reach_of(layout.rows.front().start, layout.rows.back().end);
    frame.month_reach = reach_of(layout.this_month.start, layout.this_month.end);
    frame.today_row = row_covering(layout, layout.today_day, layout.today_day);
    frame.month_row = row_covering(layout, layout.month_first_day, layout.month_last_day);

    std::vector<std::unique_ptr<Pass>> passes;
    if (read_log && split.chunk_bytes > 0)
        read_in_chunks(request.log_path.c_str(), request.lock_wait_ms, split.chunk_bytes, std::max(1u, split.threads),
                       frame, passes);
    if (passes.empty()) {
        passes.push_back(std::make_unique<Pass>(frame));
        if (read_log && !read_sequentially(request.log_path.c_str(), request.lock_wait_ms, *passes[0])) return false;
    }
    Pass& pass = *passes[0];

    table = StatsTable{};
    table.kind = request.kind;
    table.month_start = request.month_start;
    table.cap_bytes = request.cap_bytes;
    table.narrowed = !request.interfaces.empty() || !request.excluded.empty();
    table.cap_counts = request.cap_counts;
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
    const Cell none;
    for (size_t c = 0; c < pass.columns.size(); ++c) {
        const Column& column = pass.columns[c];
        InterfaceTotals total;
        for (size_t r = 0; r < table.rows.size(); ++r) {
            size_t held = r - static_cast<size_t>(column.first_row);
            const Cell& cell = r >= static_cast<size_t>(column.first_row) && held < column.rows.size() ? column.rows[held] : none;
            table.rows[r].interfaces.push_back(totals_of(cell));
            add_totals(total, table.rows[r].interfaces.back());
        }
        table.total.interfaces.push_back(total);
        table.today.interfaces.push_back(
            pass.today_row < 0 ? totals_of(column.today) : table.rows[static_cast<size_t>(pass.today_row)].interfaces.back());
        table.this_month.interfaces.push_back(
            pass.month_row < 0 ? totals_of(column.month) : table.rows[static_cast<size_t>(pass.month_row)].interfaces.back());
        if (request.lifetime_sums) table.lifetime.push_back(totals_of(column.lifetime));
        table.combined.push_back(interface_combined(request, pass.column_names[c]));
    }
    for (const std::string& name : request.interfaces) {
        bool shown = std::find(table.interfaces.begin(), table.interfaces.end(), name) != table.interfaces.end();
        if (!shown && !interface_excluded(request, name)) table.unknown_interfaces.push_back(name);
    }
    for (const Track& track : pass.tracks) {
        if (track.column < 0) continue;
        table.report_rx.push_back(track.report_last_rx >= track.report_base_rx ? track.report_last_rx - track.report_base_rx : 0);
        table.report_tx.push_back(track.report_last_tx >= track.report_base_tx ? track.report_last_tx - track.report_base_tx : 0);
    }
    if (request.top > 0) keep_busiest_days(table, request.top);
    return true;
}

}  // namespace

bool build_stats_split(const StatsRequest& request, long long now, const StatsSplit& split, StatsTable& table) {
    return build_table(request, now, split, true, table);
}

void build_empty_stats(const StatsRequest& request, long long now, StatsTable& table) {
    build_table(request, now, StatsSplit{}, false, table);
}
