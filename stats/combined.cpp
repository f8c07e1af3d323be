/*
 * Adds interface figures into one row and ranks days by that row. combined_totals folds the
 * interfaces that combines() admits through add_totals, counted_bytes reduces the result to the
 * one number a cap looks at, and keep_busiest_days sorts the table's rows by it.
 */
#include "stats/combined.h"

#include <algorithm>
#include <utility>

#include "stats/stats_engine.h"

// Byte sums stop at the largest value instead of wrapping. Peaks take the maximum, since two
// interfaces need not peak at the same moment.
void add_totals(InterfaceTotals& into, const InterfaceTotals& from) {
    into.rx_bytes = add_saturating(into.rx_bytes, from.rx_bytes);
    into.tx_bytes = add_saturating(into.tx_bytes, from.tx_bytes);
    into.samples += from.samples;
    into.resets += from.resets;
    into.peak_rx_rate = std::max(into.peak_rx_rate, from.peak_rx_rate);
    into.peak_tx_rate = std::max(into.peak_tx_rate, from.peak_tx_rate);
}

InterfaceTotals combined_totals(const StatsTable& table, const PeriodRow& row) {
    InterfaceTotals sum;
    for (size_t i = 0; i < row.interfaces.size(); ++i) {
        if (combines(table, i)) add_totals(sum, row.interfaces[i]);
    }
    return sum;
}

namespace {

struct CountsNames {
    CapCounts counts;
    const char* name;
    const char* words;
};

const CountsNames counts_names[] = {
    {CapCounts::both, "both", "received plus sent"},
    {CapCounts::rx, "rx", "received"},
    {CapCounts::tx, "tx", "sent"},
};

const CountsNames& names_of(CapCounts counts) {
    for (const CountsNames& names : counts_names) {
        if (names.counts == counts) return names;
    }
    // An unlisted value falls back to the first entry, both, just as counted_bytes does.
    return counts_names[0];
}

}  // namespace

const char* cap_counts_name(CapCounts counts) { return names_of(counts).name; }
const char* cap_counts_words(CapCounts counts) { return names_of(counts).words; }

uint64_t counted_bytes(const InterfaceTotals& totals, CapCounts counts) {
    switch (counts) {
        case CapCounts::rx: return totals.rx_bytes;
        case CapCounts::tx: return totals.tx_bytes;
        case CapCounts::both: break;
    }
    return add_saturating(totals.rx_bytes, totals.tx_bytes);
}

void keep_busiest_days(StatsTable& table, int top) {
    // Days the combined row leaves equal (a log of lo alone leaves them all at 0) are told apart by
    // the sum over every interface shown.
    std::vector<std::pair<uint64_t, uint64_t>> busy;
    for (const PeriodRow& row : table.rows) {
        InterfaceTotals shown;
        for (const InterfaceTotals& one : row.interfaces) add_totals(shown, one);
        busy.emplace_back(counted_bytes(combined_totals(table, row), table.cap_counts),
                          counted_bytes(shown, table.cap_counts));
    }
    std::vector<size_t> order(table.rows.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Pairs compare by combined bytes first, then by all shown: (0,500), (0,900), (30,30) come out
    // as third, second, first. Being stable, the sort leaves full ties in row order.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return busy[a] > busy[b]; });
    // A top above the number of rows keeps them all.
    order.resize(std::min(order.size(), static_cast<size_t>(top)));
    std::vector<PeriodRow> kept;
    // Each index occurs once in order, so no row is moved from twice.
    for (size_t i : order) kept.push_back(std::move(table.rows[i]));
    table.rows = std::move(kept);
    table.top = top;
}
