#include "stats/combined.h"

#include <algorithm>

#include "stats/stats_engine.h"

InterfaceTotals combined_totals(const StatsTable& table, const PeriodRow& row) {
    InterfaceTotals sum;
    for (size_t i = 0; i < row.interfaces.size(); ++i) {
        if (!combines(table, i)) continue;
        const InterfaceTotals& t = row.interfaces[i];
        sum.rx_bytes = add_saturating(sum.rx_bytes, t.rx_bytes);
        sum.tx_bytes = add_saturating(sum.tx_bytes, t.tx_bytes);
        sum.samples += t.samples;
        sum.resets += t.resets;
        sum.peak_rx_rate = std::max(sum.peak_rx_rate, t.peak_rx_rate);
        sum.peak_tx_rate = std::max(sum.peak_tx_rate, t.peak_tx_rate);
    }
    return sum;
}

uint64_t counted_bytes(const InterfaceTotals& totals, CapCounts counts) {
    switch (counts) {
        case CapCounts::rx: return totals.rx_bytes;
        case CapCounts::tx: return totals.tx_bytes;
        case CapCounts::both: break;
    }
    return add_saturating(totals.rx_bytes, totals.tx_bytes);
}

void keep_busiest_days(StatsTable& table, int top) {
    std::vector<uint64_t> busy;
    for (const PeriodRow& row : table.rows) busy.push_back(counted_bytes(combined_totals(table, row), table.cap_counts));
    std::vector<size_t> order(table.rows.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return busy[a] > busy[b]; });
    order.resize(std::min(order.size(), static_cast<size_t>(top)));
    std::vector<PeriodRow> kept;
    for (size_t i : order) kept.push_back(std::move(table.rows[i]));
    table.rows = std::move(kept);
    table.top = top;
}
