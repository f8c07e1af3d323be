#include "stats/stats_engine.h"

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/calendar.h"
#include "core/log_reader.h"
#include "core/shared_lock.h"
#include "stats/combined.h"
#include "stats/environment.h"
#include "stats/interface_filter.h"
#include "stats/periods.h"
#include "stats/stats_pass.h"

namespace {

// The row of the table that covers exactly the days first..last, or -1.
int row_covering(const PeriodLayout& layout, long long first, long long last) {
    if (layout.by_moment) return -1;
    int row = row_of_day(layout, first);
    return row >= 0 && layout.first_day[static_cast<size_t>(row)] == first &&
                   layout.last_day[static_cast<size_t>(row)] == last
               ? row
               : -1;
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

// Appends the pass over the next chunk to into, the pass over everything before it. The step from an
// interface's last sample before the chunk to its first in it is taken here, by the same rules, before
// the chunk's own steps; interfaces new in the chunk come after the known ones, in the chunk's order.
// False when a counter goes down at the chunk's edge, or a drop before it is still open: whether it is a
// stale sample depends on samples on both sides, so the caller reads the log in one pass instead.
bool merge_pass(Pass& into, Pass& next) {
    for (Track& later : next.tracks) {
        if (later.column < 0) continue;
        settle(later);
        Track& track = into.tracks[static_cast<size_t>(track_named(into, later.name))];
        Column& column = into.columns[static_cast<size_t>(track.column)];
        if (track.have_previous && later.have_first) {
            settle(track);
            bool starts_over = later.first_stamp < track.previous_stamp;
            if (!track.held.empty() ||
                (!starts_over && (later.first_rx < track.base.rx || later.first_tx < track.base.tx))) {
                return false;
            }
            Placement where = place(into, later.first_stamp);
            Cell* row_cell = where.row >= 0 ? &column.row(where.row) : nullptr;
            if (!starts_over) {
                credit_rising_step(column, row_cell, where, into.request.lifetime_sums, track.previous_stamp,
                                   track.base.rx, track.base.tx, later.first_stamp, later.first_rx,
                                   later.first_tx);
            }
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
            track.base.rx = later.base.rx;
            track.base.tx = later.base.tx;
            track.base.rx_stamp = later.base.rx_stamp;
            track.base.tx_stamp = later.base.tx_stamp;
            track.held = std::move(later.held);  // judged by a later chunk's merge, or at the log's end
            track.unconverted = false;
        }
        track.report.add(later.report);
    }
    return true;
}

// The log cut into chunks at line ends, a pass over each on up to threads threads, then the passes merged
// in file order into passes[0]. Nothing (passes empty) when the file is no regular one, a read fails, the
// file turns out shorter than it was or a drop lies at a chunk's edge: the caller then reads it in one pass.
void read_in_chunks(const char* path, int lock_wait_ms, size_t chunk_bytes, unsigned threads, const Frame& frame,
                    std::vector<std::unique_ptr<Pass>>& passes) {
    passes.clear();
    if (!is_regular_log(path)) return;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat about {};
    std::vector<uint64_t> edges;
    if (fstat(fd, &about) != 0 || !S_ISREG(about.st_mode)) {
        close(fd);
        return;
    }
    // As the one-pass reader does; the size is read once the lock is had. The lock goes with close.
    lock_shared_within(fd, lock_wait_ms);
    if (fstat(fd, &about) != 0 || !file_chunk_edges(fd, static_cast<uint64_t>(about.st_size), chunk_bytes, edges)) {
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
            // Each chunk starts a line; the first chunk starts with the header.
            if (!read_range_pass(fd, edges[c], edges[c + 1], pass)) failed = true;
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
        if (!merge_pass(*passes[0], *passes[c])) {
            passes.clear();
            return;
        }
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
    // Lifetime sums take every step since the log's first sample: the index keeps those of the blocks left unread.
    if (read_log && split.use_index) {
        passes.push_back(std::make_unique<Pass>(frame));
        // With threads to share a long read out, the index pays only where it leaves most of the log unread.
        double most_read = split.chunk_bytes > 0 ? index_read_share_max : 1.0;
        if (!read_indexed(request.log_path.c_str(), request.lock_wait_ms, most_read, *passes[0])) passes.clear();
    }
    if (read_log && passes.empty() && split.chunk_bytes > 0)
        read_in_chunks(request.log_path.c_str(), request.lock_wait_ms, split.chunk_bytes, std::max(1u, split.threads),
                       frame, passes);
    if (passes.empty()) {
        passes.push_back(std::make_unique<Pass>(frame));
        if (read_log && !read_sequentially(request.log_path.c_str(), request.lock_wait_ms, *passes[0])) return false;
    }
    Pass& pass = *passes[0];
    for (Track& track : pass.tracks) {
        if (track.column < 0) continue;
        settle(track);
        settle_held(pass, track, true);
    }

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
        if (request.lifetime_sums) {
            // Sums and resets only: the index keeps no peaks of the blocks it leaves unread, and none is shown.
            InterfaceTotals lifetime;
            lifetime.rx_bytes = column.lifetime.rx_bytes;
            lifetime.tx_bytes = column.lifetime.tx_bytes;
            lifetime.resets = column.lifetime.resets;
            table.lifetime.push_back(lifetime);
        }
        table.combined.push_back(interface_combined(request, pass.column_names[c]));
    }
    for (const std::string& name : request.interfaces) {
        bool shown = std::find(table.interfaces.begin(), table.interfaces.end(), name) != table.interfaces.end();
        if (!shown && !interface_excluded(request, name)) table.unknown_interfaces.push_back(name);
    }
    for (const Track& track : pass.tracks) {
        if (track.column < 0) continue;
        table.report_rx.push_back(track.report.rx());
        table.report_tx.push_back(track.report.tx());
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
