// What wiretally-stats works out in its one pass over the traffic log: a table of periods by interfaces,
// plus today and the current (billing) month, ready for every output format to render.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One interface in one period.
struct InterfaceTotals {
    uint64_t rx_bytes = 0;     // sum of the steps credited to the period; after a reset, the new value
    uint64_t tx_bytes = 0;
    uint64_t samples = 0;      // rows of the interface whose timestamp falls in the period
    uint64_t resets = 0;       // steps in the period where a counter went down
    double peak_rx_rate = 0;   // highest bytes per second of one step of at most ten minutes; 0 when none
    double peak_tx_rate = 0;
};

// One row of a table: a local calendar day, a (billing) month or the asked range.
struct PeriodRow {
    std::string label;         // what the table shows in its first column
    std::string first_day;     // ISO dates (YYYY-MM-DD), both inclusive
    std::string last_day;
    long long start = 0;       // first second of first_day, local time, seconds since the epoch
    long long end = 0;         // first second after last_day
    std::vector<InterfaceTotals> interfaces;  // in the order of StatsTable::interfaces
};

// from added into into: sums held at the largest value instead of wrapping, peaks the higher.
void add_totals(InterfaceTotals& into, const InterfaceTotals& from);

enum class PeriodKind { days, months, range, hours, years };

// What a cap counts of the combined row: received plus sent, or one of them.
enum class CapCounts { both, rx, tx };

struct StatsTable {
    PeriodKind kind = PeriodKind::days;
    int month_start = 1;                  // day of the month a billing month starts on (1..31)
    int top = 0;                          // rows are the busiest days of the period, busiest first; 0: in order
    std::string log_path;
    std::string host;                     // the machine's host name
    std::string zone;                     // the time zone's name
    long utc_offset = 0;                  // seconds east of UTC, now
    long long now = 0;                    // the moment the figures were taken, seconds since the epoch
    std::vector<std::string> interfaces;  // in order of first appearance, after any --interface filter
    std::vector<PeriodRow> rows;          // oldest first
    PeriodRow total;                      // the rows summed (peaks: the highest)
    PeriodRow today;                      // always worked out: for the default output and the exporter
    PeriodRow this_month;                 // the (billing) month that holds today
    // What `wiretally --today` shows for each interface (last minus first, 0 when it went down).
    std::vector<uint64_t> report_rx;
    std::vector<uint64_t> report_tx;
    // The interfaces with a sample today, in the order of their first one today: `wiretally --today`'s order.
    std::vector<size_t> today_order;
    // Per interface: whether the combined row sums it (loopback only when asked for by name).
    std::vector<bool> combined;
    // Per interface, with lifetime sums asked for: every step since the log's first sample.
    std::vector<InterfaceTotals> lifetime;
    std::vector<std::string> unknown_interfaces;  // asked for with --interface, never in the log
    bool foreign_index = false;  // an index of another user's beside the log, ignored
    std::vector<std::string> foreign_segments;  // rotated segments of another user's, left out
    bool narrowed = false;                // --interface or --exclude chose the interfaces shown
    uint64_t cap_bytes = 0;               // 0: no cap given
    std::string cap_text;                 // the cap as written, "500 GB"
    // The stamp of the log's first sample: the history runs from there, and the cap's projection takes
    // the part of the month from there on. Empty without a sample (or when the log is a stream).
    std::optional<long long> recorded_from;
    std::vector<std::string> settings_files;  // the settings files that were read, in order
    CapCounts cap_counts = CapCounts::both;
};
