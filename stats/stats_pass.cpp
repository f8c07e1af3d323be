#include "stats/stats_pass.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "core/interface_name.h"
#include "core/log_reader.h"
#include "core/shared_lock.h"
#include "stats/interface_filter.h"

Reach reach_of(long long start, long long end) { return Reach{start - day_guard_span, end + day_guard_span}; }

namespace {

Placement place_day(const Pass& pass, long long day) {
    const PeriodLayout& layout = pass.layout;
    Placement p;
    p.row = row_of_day(layout, day);
    p.today = day == layout.today_day;
    p.today_cell = p.today && pass.today_row < 0;
    p.month_cell = pass.month_row < 0 && day >= layout.month_first_day && day <= layout.month_last_day;
    return p;
}

bool meets(const Reach& reach, long long lowest, long long highest) { return highest >= reach.low && lowest < reach.high; }

// Whether any moment from lowest to highest is near the periods (the rows' or the month's).
inline bool near_periods(const Pass& pass, long long lowest, long long highest) {
    return meets(pass.rows_reach, lowest, highest) || meets(pass.month_reach, lowest, highest);
}

// Where a timestamp's step and sample are credited by its date; nowhere for moments far from every period.
Placement place_by_day(Pass& pass, long long stamp) {
    // Spans are only found near the periods, so a moment in the current one needs no other test.
    const DaySpan& span = pass.days.current;
    if (stamp >= span.start && stamp < span.end && pass.have_placed && span.day == pass.placed_day) return pass.placed;
    if (!near_periods(pass, stamp, stamp)) return Placement{};
    long long day = 0;
    if (!find_day(pass.days, stamp, day)) return Placement{};
    if (!pass.have_placed || day != pass.placed_day) {
        pass.placed = place_day(pass, day);
        pass.placed_day = day;
        pass.have_placed = true;
    }
    return pass.placed;
}

}  // namespace

Placement place(Pass& pass, long long stamp) {
    Placement where = place_by_day(pass, stamp);
    if (pass.layout.by_moment) where.row = row_of_moment(pass.layout, stamp);
    return where;
}

int track_named(Pass& pass, const std::string& name) {
    auto found = pass.track_of_name.find(name);
    if (found != pass.track_of_name.end()) return found->second;
    Track fresh;
    fresh.name = name;
    // A track knows the name as rows hold it; the table and its filters, as the interface has it.
    std::string own_name = name_from_log(name.data(), name.size());
    if (interface_kept(pass.request, own_name)) {
        fresh.column = static_cast<int>(pass.columns.size());
        pass.columns.emplace_back();
        pass.column_names.push_back(std::move(own_name));
    }
    fresh.quick = quick_name(fresh.name.data(), fresh.name.size());
    pass.track_of_name.emplace(name, static_cast<int>(pass.tracks.size()));
    pass.tracks.push_back(std::move(fresh));
    return static_cast<int>(pass.tracks.size()) - 1;
}

namespace {

// Logs repeat their interfaces in a cycle, so the track after the last is the one tried first.
inline int next_track(const Pass& pass) {
    return pass.last_track + 1 == static_cast<int>(pass.tracks.size()) ? 0 : pass.last_track + 1;
}

// The track of a row's interface: the next one in the cycle, else found by name.
Track& track_of(Pass& pass, const TrafficRow& row) {
    if (!pass.tracks.empty()) {
        int guess = next_track(pass);
        const std::string& name = pass.tracks[static_cast<size_t>(guess)].name;
        if (name.size() == row.name_length && std::memcmp(name.data(), row.name, row.name_length) == 0) {
            pass.last_track = guess;
            return pass.tracks[static_cast<size_t>(guess)];
        }
    }
    pass.last_track = track_named(pass, std::string(row.name, row.name_length));
    return pass.tracks[static_cast<size_t>(pass.last_track)];
}

inline void credit_where(Column& column, Cell* row_cell, const Placement& where, bool lifetime, const Step& step) {
    if (row_cell) credit_step(*row_cell, step);
    if (where.today_cell) credit_step(column.today, step);
    if (where.month_cell) credit_step(column.month, step);
    if (lifetime) credit_step(column.lifetime, step);
}

}  // namespace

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

void credit_rising_step(Column& column, Cell* row_cell, const Placement& where, bool lifetime, long long previous_stamp,
                        uint64_t previous_rx, uint64_t previous_tx, long long stamp, uint64_t rx, uint64_t tx) {
    if (!(lifetime || row_cell || where.today_cell || where.month_cell)) return;
    long long seconds = step_seconds(previous_stamp, stamp);
    credit_where(column, row_cell, where, lifetime, Step{rx - previous_rx, tx - previous_tx, seconds, seconds, false});
}

namespace {

// The sample at stamp is the last one and where both counters' next steps start.
inline void base_both_at(Track& track, long long stamp) {
    track.have_previous = true;
    track.previous_stamp = stamp;
    track.base.rx_stamp = stamp;
    track.base.tx_stamp = stamp;
}

// A held sample's step, credited where the sample fell.
void credit_held(Pass& pass, Column& column, const Held& h, const Step& step) {
    Cell* row_cell = h.where.row >= 0 ? &column.row(h.where.row) : nullptr;
    credit_where(column, row_cell, h.where, pass.request.lifetime_sums, step);
}

// The difference of two cells' sums and resets (modulo 2^64, as the sums).
Cell sums_minus(const Cell& a, const Cell& b) {
    Cell d;
    d.rx_bytes = a.rx_bytes - b.rx_bytes;
    d.tx_bytes = a.tx_bytes - b.tx_bytes;
    d.resets = a.resets - b.resets;
    return d;
}

// The sample into the shadow of its track, by the same rules, for the lifetime sums alone.
void follow_shadow(Pass& pass, Track& track, long long stamp, uint64_t rx, uint64_t tx) {
    ShadowTrack& s = pass.shadows[static_cast<size_t>(track.shadow)];
    Track& fresh = s.fresh;
    if (!fresh.have_previous) {
        fresh.base = StepBase{rx, tx, stamp, stamp};
    } else {
        take_sample(
            fresh.base, fresh.held, Held{stamp, rx, tx, stamp < fresh.previous_stamp, Placement{}},
            [&] {
                credit_rising_step(s.column, nullptr, Placement{}, true, fresh.previous_stamp, fresh.base.rx,
                                   fresh.base.tx, stamp, rx, tx);
            },
            [&](const Held&, const Step& step) { credit_step(s.column.lifetime, step); });
    }
    fresh.have_previous = true;
    fresh.previous_stamp = stamp;
    const StepBase& a = track.base;
    const StepBase& b = fresh.base;
    if (track.held.empty() && fresh.held.empty() && a.rx == b.rx && a.tx == b.tx && a.rx_stamp == b.rx_stamp &&
        a.tx_stamp == b.tx_stamp) {
        s.reach = shadow_reach(pass, s);
        s.agreed = true;
        track.shadow = -1;
    }
}

inline void add_sample(Pass& pass, Track& track, long long stamp, uint64_t rx, uint64_t tx) {
    if (track.column < 0) return;
    settle(track);
    Placement where = place(pass, stamp);
    Column& column = pass.columns[static_cast<size_t>(track.column)];
    Cell* row_cell = where.row >= 0 ? &column.row(where.row) : nullptr;
    if (row_cell) ++row_cell->samples;
    if (where.today_cell) ++column.today.samples;
    if (where.month_cell) ++column.month.samples;

    if (!track.have_previous) {
        track.base = StepBase{rx, tx, stamp, stamp};
    } else {
        // A counter that went down, or an earlier drop still open, is judged once what follows is known.
        take_sample(
            track.base, track.held, Held{stamp, rx, tx, stamp < track.previous_stamp, where},
            [&] {
                credit_rising_step(column, row_cell, where, pass.request.lifetime_sums, track.previous_stamp,
                                   track.base.rx, track.base.tx, stamp, rx, tx);
            },
            [&](const Held& h, const Step& step) { credit_held(pass, column, h, step); });
    }
    track.have_previous = true;
    track.previous_stamp = stamp;
    if (track.shadow >= 0) follow_shadow(pass, track, stamp, rx, tx);

    if (where.today) {
        if (track.today_rank < 0) track.today_rank = pass.today_ranks++;
        track.report.add(rx, tx);
    }
}

}  // namespace

void start_shadows(Pass& pass, const std::vector<int>& tracks) {
    for (int t : tracks) {
        const Track& track = pass.tracks[static_cast<size_t>(t)];
        if (track.column < 0 || track.shadow >= 0) continue;
        ShadowTrack s;
        s.track = t;
        s.fresh.name = track.name;
        s.real_at_start = pass.columns[static_cast<size_t>(track.column)].lifetime;
        pass.tracks[static_cast<size_t>(t)].shadow = static_cast<int>(pass.shadows.size());
        pass.shadows.push_back(std::move(s));
    }
}

Cell shadow_reach(const Pass& pass, const ShadowTrack& shadow) {
    if (shadow.agreed) return shadow.reach;
    const Track& track = pass.tracks[static_cast<size_t>(shadow.track)];
    const Cell& now = pass.columns[static_cast<size_t>(track.column)].lifetime;
    return sums_minus(sums_minus(now, shadow.real_at_start), shadow.column.lifetime);
}

void settle_held(Pass& pass, Track& track, bool at_end) {
    Column& column = pass.columns[static_cast<size_t>(track.column)];
    settle_held_samples(track.held, track.base, at_end,
                        [&](const Held& h, const Step& step) { credit_held(pass, column, h, step); });
}

namespace {

// Rows of any other shape, and a new interface: the core's parser and a lookup by name.
void add_other_line(Pass& pass, const char* line, size_t length) {
    TrafficRow row;
    if (parse_row(line, length, row)) add_sample(pass, track_of(pass, row), row.stamp, row.rx, row.tx);
}

// One row line, parsed as the daily report parses it; the interface the cycle predicts is tried first.
inline void add_line(Pass& pass, const char* piece, size_t length) {
    const char* end = piece + length;
    long long stamp = 0;
    const char* rest = nullptr;
    if (parse_stamp_fast(piece, end, stamp, rest) && !pass.tracks.empty()) {
        int guess = next_track(pass);
        Track& track = pass.tracks[static_cast<size_t>(guess)];
        // Far from every period a row only becomes the next step's start, and most of a long log is
        // such rows: their counters wait as digits until a step needs them. Lifetime sums need every step.
        if ((track.column < 0 || (track.have_previous && !pass.request.lifetime_sums)) && track.held.empty() &&
            !near_periods(pass, stamp, stamp)) {
            DigitWindow rx_digits, tx_digits;
            if (quick_rest_unconverted(piece, rest, end, track.quick, rx_digits, tx_digits)) {
                pass.last_track = guess;
                base_both_at(track, stamp);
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
    add_other_line(pass, piece, length);
}

}  // namespace

void add_row_line(Pass& pass, const char* line, size_t length) { add_line(pass, line, length); }


bool read_sequentially(const char* path, int lock_wait_ms, Pass& pass) {
    LogReader reader;
    if (!open_log_reader(reader, path)) return false;
    // Recorders append under an exclusive lock: waiting for it (boundedly) keeps their half-written rows out.
    lock_shared_within(reader.fd, lock_wait_ms);
    for_each_row_line(reader, [&](const char* line, size_t n) { add_line(pass, line, n); });
    // A read that fails (a directory, an I/O error) gives no figures: a part of the log would pass for all.
    const int read_error = reader.failed ? reader.error : 0;
    close_log_reader(reader);
    if (read_error != 0) {
        errno = read_error;
        return false;
    }
    return true;
}

namespace {

bool same_place(const Placement& a, const Placement& b) {
    return a.row == b.row && a.today == b.today && a.today_cell == b.today_cell && a.month_cell == b.month_cell;
}

// Whether every moment from lowest to highest is placed alike, and not today (whose figure as the daily
// report gives it needs the samples themselves): where, then. Local dates are walked span by span, so a
// date that goes back (clocks set back over midnight) is seen; a stretch without spans is not judged.
bool placed_alike(Pass& pass, long long lowest, long long highest, Placement& where) {
    constexpr int spans_most = 16;  // more days in one block: it is read
    long long t = lowest;
    for (int k = 0;; ++k) {
        long long day = 0;
        if (k == spans_most || !find_day(pass.days, t, day)) return false;
        const DaySpan& span = pass.days.current;
        if (t < span.start || t >= span.end) return false;
        Placement p = place_day(pass, day);
        if (k == 0) where = p;
        else if (!same_place(p, where)) return false;
        if (highest < span.end) break;
        t = span.end;
    }
    if (where.today) return false;
    if (!pass.layout.by_moment) return true;
    const std::vector<PeriodRow>& rows = pass.layout.rows;
    where.row = row_of_moment(pass.layout, lowest);
    return where.row == row_of_moment(pass.layout, highest) &&
           (where.row >= 0 || highest < rows.front().start || lowest >= rows.back().end);
}

// A block left unread adds the figures the index keeps of it where its moments are placed, and to the
// lifetime sums.
void add_block(Pass& pass, const IndexBlock& block, const Placement& where) {
    for (size_t k = 0; k < block.state.size(); ++k) {
        const Track& track = pass.tracks[static_cast<size_t>(track_named(pass, block.state[k].name))];
        if (track.column < 0) continue;
        Column& column = pass.columns[static_cast<size_t>(track.column)];
        const Cell& cell = block.sums[k];
        if (where.row >= 0) merge_cell(column.row(where.row), cell);
        if (where.month_cell) merge_cell(column.month, cell);
        if (pass.request.lifetime_sums) merge_cell(column.lifetime, cell);
    }
}

}  // namespace

// Every interface as it stood at a block's end, as if the rows before it had been read.
void resume_from(Pass& pass, const std::vector<IndexedInterface>& state) {
    for (const IndexedInterface& saved : state) {
        Track& track = pass.tracks[static_cast<size_t>(track_named(pass, saved.name))];
        track.base.rx = saved.rx;
        track.base.tx = saved.tx;
        track.held.clear();
        track.unconverted = false;
        base_both_at(track, saved.stamp);
    }
}

bool block_near(const Pass& pass, const IndexBlock& block) {
    return block.has_rows && near_periods(pass, block.lowest, block.highest);
}

bool block_needed(Pass& pass, const IndexBlock& block, Placement& where) {
    return block_near(pass, block) && !placed_alike(pass, block.lowest, block.highest, where);
}

void add_unread_block(Pass& pass, const IndexBlock& block, const Placement& where) {
    if (block_near(pass, block)) {
        add_block(pass, block, where);
    } else if (pass.request.lifetime_sums) {
        add_block(pass, block, Placement{});
    }
}

bool read_indexed(const char* path, int lock_wait_ms, Pass& pass) {
    if (!is_regular_log(path)) return false;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    lock_shared_within(fd, lock_wait_ms);
    LogIndex index;
    // Near the periods, a block is read unless all its moments fall in one place.
    Placement where;
    auto needed = [&](long long lowest, long long highest) {
        return near_periods(pass, lowest, highest) && !placed_alike(pass, lowest, highest, where);
    };
    // Skipped blocks add their sums where they lie near the periods, and to the lifetime sums.
    auto takes_sums = [&](const IndexBlock& block) { return block_near(pass, block) || pass.request.lifetime_sums; };
    if (!load_trusted_index(path, fd, index) || !fill_used_figures(index, needed, takes_sums)) {
        close(fd);
        return false;
    }
    uint64_t read_until = 0;
    for_each_needed_run(
        index, needed,
        [&](uint64_t begin, uint64_t end, const std::vector<IndexedInterface>& before) {
            if (begin != read_until) resume_from(pass, before);
            LogReader reader;
            open_range_reader(reader, fd, begin, end);
            for_each_row_line(reader, [&](const char* line, size_t n) { add_line(pass, line, n); });
            close_log_reader(reader);
            read_until = end;
        },
        // needed has just placed the skipped block's moments in where.
        [&](const IndexBlock& block) { add_unread_block(pass, block, where); });
    close(fd);
    return true;
}
