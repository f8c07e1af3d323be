// Two of the engine's tables compared figure by figure, to the bit: a read through the log's index against
// a full read.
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

// Empty when the two tables hold the same figures, to the bit; otherwise the first difference.
inline std::string tables_difference(const StatsTable& a, const StatsTable& b) {
    if (a.interfaces != b.interfaces) return "interfaces differ";
    if (a.rows.size() != b.rows.size()) return "row count differs";
    for (size_t r = 0; r < a.rows.size(); ++r) {
        std::string d = rows_difference("row " + std::to_string(r), a.rows[r], b.rows[r]);
        if (!d.empty()) return d;
    }
    for (auto [what, x, y] : {std::tuple{"total", &a.total, &b.total}, std::tuple{"today", &a.today, &b.today},
                              std::tuple{"month", &a.this_month, &b.this_month}}) {
        std::string d = rows_difference(what, *x, *y);
        if (!d.empty()) return d;
    }
    if (a.report_rx != b.report_rx || a.report_tx != b.report_tx) return "today's report differs";
    if (a.lifetime.size() != b.lifetime.size()) return "lifetime count differs";
    for (size_t i = 0; i < a.lifetime.size(); ++i) {
        std::string d = totals_difference(a.lifetime[i], b.lifetime[i]);
        if (!d.empty()) return "lifetime of interface " + std::to_string(i) + ": " + d;
    }
    if (a.combined != b.combined || a.unknown_interfaces != b.unknown_interfaces) return "interface flags differ";
    return "";
}

}  // namespace reference
