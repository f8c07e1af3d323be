// One pass of wiretally-stats over the log, or over a byte range of it: the records a pass keeps per
// interface and period, and the per-row rules (steps, resets, stale samples, where a step is credited).
// stats_engine.cpp combines passes and turns one into a table.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/day_finder.h"
#include "core/log_index.h"
#include "core/row_digits.h"
#include "core/step_rules.h"
#include "core/today_figure.h"
#include "core/traffic_row.h"
#include "stats/periods.h"
#include "stats/stats_engine.h"
#include "stats/stats_request.h"

// Where a local date falls: the table's row (or -1), today, the current (billing) month. Today and the
// month get cells of their own only when no row of the table is the same days.
struct Placement {
    int row = -1;
    bool today = false;        // the day is today
    bool today_cell = false;   // ... and today has a cell of its own
    bool month_cell = false;   // the day is in the month, which has a cell of its own
};

// A sample after a counter went down, kept with where it falls until it is known whether the drop was a
// stale sample.
using Held = HeldSample<Placement>;

// One interface as the pass sees it.
struct Track {
    std::string name;
    QuickName quick;
    int column = -1;  // index in the table's interfaces; -1 when the filter leaves it out
    bool have_previous = false;
    long long previous_stamp = 0;  // the last sample's
    StepBase base;  // where each counter's next step runs from
    std::deque<Held> held;  // samples from a drop on, in order, not yet credited
    bool unconverted = false;  // the previous counters are still the digits of their row
    DigitWindow unconverted_rx;
    DigitWindow unconverted_tx;
    TodayFigure report;  // today's figure as the daily report gives it
    long long today_rank = -1;  // where its first sample of today came among the interfaces', as the report lists them
    int shadow = -1;            // its shadow in the pass (ShadowTrack) while they have not agreed
};

// One interface in one period while the pass runs; peaks as core/step_rules.h keeps them.
using Cell = StepSums;

// One kept interface's figures in every period. Rows are held from the first to the last one the pass
// touched, so a pass over part of a long log holds only the rows of its stretch.
struct Column {
    std::vector<Cell> rows;
    int first_row = 0;  // the table row of rows[0]
    Cell today;
    Cell month;
    Cell lifetime;  // of which the table shows the sums and resets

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

// A stretch of time outside which no moment can have a date in the given days.
struct Reach {
    long long low = 0;
    long long high = 0;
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

// One pass over the log: the frame it shares (its own copy, read in the inner loop), and what it found.
// A fresh track run beside one of the pass's from some point on, crediting only lifetime sums, until the
// two agree on where the next step runs from: then reach is what the real track's steps from that point
// added beyond the fresh one's, i.e. what its samples before the point added to the steps after it.
struct ShadowTrack {
    int track = -1;
    Track fresh;
    Column column;
    Cell real_at_start;
    bool agreed = false;
    Cell reach;  // its sums and resets, once agreed
};

struct Pass : Frame {
    explicit Pass(const Frame& shared) : Frame(shared) {}
    DayFinder days;
    long long placed_day = 0;  // the last date placed, and where it went
    bool have_placed = false;
    Placement placed;
    std::vector<Track> tracks;
    std::unordered_map<std::string, int> track_of_name;
    int last_track = -1;
    long long today_ranks = 0;  // interfaces with a sample today so far
    std::vector<Column> columns;
    std::vector<std::string> column_names;
    std::vector<ShadowTrack> shadows;  // rarely any (stats/set_pass.cpp)
};

Reach reach_of(long long start, long long end);

// Where a timestamp's step and sample are credited; nowhere for moments far from every period.
Placement place(Pass& pass, long long stamp);

// The track named name in pass, added (with its column, when kept) if new; its index.
int track_named(Pass& pass, const std::string& name);

// The step from the previous sample to this one when neither counter went down, credited where this one
// falls.
void credit_rising_step(Column& column, Cell* row_cell, const Placement& where, bool lifetime, long long previous_stamp,
                        uint64_t previous_rx, uint64_t previous_tx, long long stamp, uint64_t rx, uint64_t tx);

// from's cell after into's, as if their steps had come one after the other.
void merge_cell(Cell& into, const Cell& from);

// The counters of the last sample, converted if they still wait as digits.
inline void settle(Track& track) {
    if (!track.unconverted) return;
    track.base.rx = window_value(track.unconverted_rx);
    track.base.tx = window_value(track.unconverted_tx);
    track.unconverted = false;
}

// Credits the held samples, oldest first, as far as they can be judged; at the log's end every drop that
// is still open is a reset.
void settle_held(Pass& pass, Track& track, bool at_end);

// Starts a shadow of each of these tracks from here on (lifetime sums only; see ShadowTrack).
void start_shadows(Pass& pass, const std::vector<int>& tracks);
// What the shadow's track added beyond it: once they agreed, or so far.
Cell shadow_reach(const Pass& pass, const ShadowTrack& shadow);

// One row line of the log, as every reading takes it.
void add_row_line(Pass& pass, const char* line, size_t length);

// The whole log in one pass, through the core's reader; false (errno the reason) when it cannot be opened
// or a read of it fails.
bool read_sequentially(const char* path, int lock_wait_ms, Pass& pass);

// For readers that walk a log's blocks themselves (the log set's segments, stats/set_pass.h), the rules
// read_indexed applies: whether the periods need the block read (else where its moments all fall), what a
// block left unread adds, and every interface as the index saved it at a block's end.
bool block_near(const Pass& pass, const IndexBlock& block);
bool block_needed(Pass& pass, const IndexBlock& block, Placement& where);
void add_unread_block(Pass& pass, const IndexBlock& block, const Placement& where);
void resume_from(Pass& pass, const std::vector<IndexedInterface>& state);

// The log through its index (core/log_index.h): only the blocks whose times meet the periods and fall in
// more than one place (rows, the month, today), each run of them started from the state saved before it,
// and the part after the last block; every other block adds the figures the index keeps of it. False, with nothing
// read, when the log cannot be opened or has no trusted index whose figures read.
bool read_indexed(const char* path, int lock_wait_ms, Pass& pass);
