// The engine reading a log in chunks against the same engine in one pass: every figure, to the bit.
// Shared by the differential test and the fuzz harness.
#pragma once
#include <string>

#include "stats/stats_engine.h"
#include "stats_compare.h"

namespace reference {

inline std::string rows_difference(const std::string& what, const PeriodRow& a, const PeriodRow& b) {
    if (a.label != b.label || a.first_day != b.first_day || a.last_day != b.last_day || a.start != b.start ||
        a.end != b.end)
        return what + ": edges";
    if (a.interfaces.size() != b.interfaces.size()) return what + ": interface count";
    for (size_t i = 0; i < a.interfaces.size(); ++i) {
        std::string d = totals_difference(a.interfaces[i], b.interfaces[i]);
        if (!d.empty()) return what + " interface " + std::to_string(i) + ": " + d;
    }
    return "";
}

// Empty when the chunked table equals the one-pass table; otherwise the first difference.
inline std::string split_difference(const StatsRequest& request, long long now, const StatsSplit& split) {
    StatsTable one, chunked;
    bool found_one = build_stats_split(request, now, StatsSplit{}, one);
    bool found_chunked = build_stats_split(request, now, split, chunked);
    std::string how = " (chunks of " + std::to_string(split.chunk_bytes) + " bytes on " +
                      std::to_string(split.threads) + " threads)";
    if (found_one != found_chunked) return "log found differs" + how;
    if (!found_one) return "";
    if (one.interfaces != chunked.interfaces) return "interfaces differ" + how;
    if (one.rows.size() != chunked.rows.size()) return "row count differs" + how;
    for (size_t r = 0; r < one.rows.size(); ++r) {
        std::string d = rows_difference("row " + std::to_string(r), chunked.rows[r], one.rows[r]);
        if (!d.empty()) return d + how;
    }
    for (auto [what, a, b] : {std::tuple{"total", &chunked.total, &one.total},
                              std::tuple{"today", &chunked.today, &one.today},
                              std::tuple{"month", &chunked.this_month, &one.this_month}}) {
        std::string d = rows_difference(what, *a, *b);
        if (!d.empty()) return d + how;
    }
    if (one.report_rx != chunked.report_rx || one.report_tx != chunked.report_tx) return "today's report differs" + how;
    return "";
}

}  // namespace reference
