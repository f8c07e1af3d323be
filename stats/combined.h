// The combined row of a period: the sum over the interfaces the table shows that it combines (all but
// loopback, unless asked for), which is what a cap counts; and the busiest days by that sum.
#pragma once
#include <cstdint>

#include "stats/stats_table.h"

// Whether the combined row sums interface i (a table built without the flags sums them all).
inline bool combines(const StatsTable& table, size_t i) { return i >= table.combined.size() || table.combined[i]; }

// Sums and sample counts add up; resets add up; peaks are the highest of one interface's.
InterfaceTotals combined_totals(const StatsTable& table, const PeriodRow& row);

// How --cap-counts names what a cap counts ("both", "rx", "tx"), and the same in words for people.
const char* cap_counts_name(CapCounts counts);
const char* cap_counts_words(CapCounts counts);

// What a cap counts of totals: received plus sent (held at the largest value), or one of them.
uint64_t counted_bytes(const InterfaceTotals& totals, CapCounts counts);

// Keeps the top rows whose combined row counts the most, busiest first; among equals, the one whose
// interfaces shown count the most in all, then the earlier day. The total stays the whole period's.
void keep_busiest_days(StatsTable& table, int top);
