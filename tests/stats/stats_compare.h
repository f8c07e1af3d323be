// The engine's table against the plain reference's, figure by figure; shared by the differential test
// and the fuzz harness. Empty when they agree, otherwise the first difference.
#pragma once
#include <cstdio>
#include <string>
#include <tuple>

#include "core/calendar.h"
#include "stats/month_cap.h"
#include "stats/stats_engine.h"
#include "stats_reference.h"

namespace reference {

// Compares the printed form of both sides and then the two rates as numbers. Seventeen significant
// digits are enough to tell any two doubles apart, so a rate that differs in its last bit also
// shows in the message.
inline std::string totals_difference(const InterfaceTotals& a, const InterfaceTotals& b) {
    auto text = [](const InterfaceTotals& t) {
        char line[256];
        std::snprintf(line, sizeof line, "rx %llu tx %llu samples %llu resets %llu peak %.17g %.17g",
                      static_cast<unsigned long long>(t.rx_bytes), static_cast<unsigned long long>(t.tx_bytes),
                      static_cast<unsigned long long>(t.samples), static_cast<unsigned long long>(t.resets),
                      t.peak_rx_rate, t.peak_tx_rate);
        return std::string(line);
    };
    // Both sides divide the same integers, so the rates agree to the bit.
    if (text(a) == text(b) && a.peak_rx_rate == b.peak_rx_rate && a.peak_tx_rate == b.peak_tx_rate) return "";
    return "engine " + text(a) + " / reference " + text(b);
}

// Compares the days first, then the number of interfaces, then each pair by position. The count
// has to be checked before the loop, which indexes the engine's list by the reference's size. The
// order of interfaces therefore matters too.
inline std::string period_difference(const std::string& what, const PeriodRow& engine, const Period& plain) {
    if (engine.first_day != plain.first_day || engine.last_day != plain.last_day) {
        return what + ": days " + engine.first_day + ".." + engine.last_day + " / " + plain.first_day + ".." +
               plain.last_day;
    }
    if (engine.interfaces.size() != plain.interfaces.size()) return what + ": interface count";
    for (size_t i = 0; i < plain.interfaces.size(); ++i) {
        std::string d = totals_difference(engine.interfaces[i], plain.interfaces[i]);
        if (!d.empty()) return what + " interface " + std::to_string(i) + ": " + d;
    }
    return "";
}

// Restates the request for the reference, which takes its range as ISO dates where the engine
// holds day values. An option that changes any compared figure must be copied here as well, or the
// two sides would answer different questions.
inline Request plain_request(const StatsRequest& r) {
    Request plain;
    plain.kind = r.kind;
    plain.count = r.count;
    plain.month_start = r.month_start;
    plain.from = iso_date(r.from_day);
    plain.to = iso_date(r.to_day);
    plain.interfaces = r.interfaces;
    plain.excluded = r.excluded;
    plain.top = r.top;
    plain.cap = r.cap_bytes;
    plain.counts = r.cap_counts;
    return plain;
}

// Runs both on the log at request.log_path for the moment now.
inline std::string engine_difference(const StatsRequest& request, long long now) {
    StatsTable table;
    bool found = build_stats(request, now, table);
    Result plain = stats(request.log_path, plain_request(request), static_cast<time_t>(now));
    if (found != plain.log_found) return "log found differs";
    // Both sides found no log, which counts as agreement; there is no table to compare.
    if (!found) return "";
    if (table.interfaces != plain.interfaces) return "interfaces differ";
    // Equal sizes are established here because the loop below uses one index for both lists.
    if (table.rows.size() != plain.rows.size()) return "row count differs";
    for (size_t r = 0; r < plain.rows.size(); ++r) {
        std::string d = period_difference("row " + std::to_string(r), table.rows[r], plain.rows[r]);
        if (!d.empty()) return d;
        // The label is compared only where the reference gives an hour, so other rows are held to
        // their days and figures alone.
        if (!plain.rows[r].hour.empty() && plain.rows[r].hour != table.rows[r].label)
            return "row " + std::to_string(r) + ": hour " + table.rows[r].label + " / " + plain.rows[r].hour;
    }
    if (table.combined != plain.combined) return "combined interfaces differ";
    // Lifetime sums are compared only when the request asks for them. The message shows received
    // bytes alone, so equal numbers in it mean that the sent bytes or the resets differ.
    if (request.lifetime_sums) {
        if (table.lifetime.size() != plain.lifetime.size()) return "lifetime count";
        for (size_t i = 0; i < plain.lifetime.size(); ++i) {
            if (table.lifetime[i].rx_bytes != plain.lifetime[i].rx_bytes ||
                table.lifetime[i].tx_bytes != plain.lifetime[i].tx_bytes ||
                table.lifetime[i].resets != plain.lifetime[i].resets)
                return "lifetime of interface " + std::to_string(i) + ": engine " +
                       std::to_string(table.lifetime[i].rx_bytes) + " / reference " +
                       std::to_string(plain.lifetime[i].rx_bytes);
        }
    }
    // The cap figures are derived from the finished table, so an error in this month's totals can
    // surface here first, ahead of the period comparison below.
    const MonthCap cap = month_cap(table);
    const Cap& p = plain.cap;
    // The reference holds the reach date as text. An empty string stands for a cap not reached
    // within the month, so both cases compare as one string.
    std::string reach = cap.reach_in_month ? iso_date(cap.reach_day) : "";
    if (table.this_month.start != p.month_start || cap.month_end != p.month_end) return "month edges";
    // The message below names only used, projected, days left and the reach date. If those agree
    // in it, the difference lies in another field of this condition.
    if (cap.used != p.used || cap.projected != p.projected || cap.average_per_day != p.average_per_day ||
        cap.days_left != p.days_left || cap.left != p.left || cap.left_per_day != p.left_per_day ||
        cap.reached != p.reached || reach != p.reach_date || cap.projected_from != p.projected_from ||
        cap.judged != p.judged || table.recorded_from.has_value() != plain.recorded ||
        table.recorded_from.value_or(0) != plain.recorded_from)
        return "cap: engine used " + std::to_string(cap.used) + " projected " + std::to_string(cap.projected) +
               " days left " + std::to_string(cap.days_left) + " reach " + reach + " / reference " +
               std::to_string(p.used) + " " + std::to_string(p.projected) + " " + std::to_string(p.days_left) + " " +
               p.reach_date;
    // The tuples hold pointers, so the periods are not copied, and all three have the same type,
    // as the braced list requires.
    for (auto [what, engine, reference] : {std::tuple{"total", &table.total, &plain.total},
                                           std::tuple{"today", &table.today, &plain.today},
                                           std::tuple{"month", &table.this_month, &plain.this_month}}) {
        std::string d = period_difference(what, *engine, *reference);
        if (!d.empty()) return d;
    }
    if (table.report_rx != plain.report_rx || table.report_tx != plain.report_tx) return "today's report differs";
    return "";
}

}  // namespace reference
