#include "stats/csv_format.h"

#include <cstdio>

#include "core/calendar.h"
#include "stats/combined.h"
#include "stats/month_cap.h"

namespace {

const char* const csv_header =
    "period,first_day,last_day,interface,rx_bytes,tx_bytes,samples,resets,peak_rx_bytes_per_second,"
    "peak_tx_bytes_per_second";
// With --cap: the cap's figures, filled on the last line only (period "cap", the billing month's combined row).
const char* const csv_cap_columns =
    ",cap_bytes,used_bytes,left_bytes,percent_used,days_left,average_bytes_per_day,left_bytes_per_day,"
    "projected_bytes,cap_reached,cap_reached_date,month_end,projected_from,projection_judged";
constexpr const char* csv_cap_empty = ",,,,,,,,,,,,,";

std::string line_text(const PeriodRow& row, const std::string& label, const std::string& name,
                      const InterfaceTotals& t) {
    // Only the label and the interface name go through csv_field; the other values are joined as
    // they are.
    return csv_field(label) + "," + row.first_day + "," + row.last_day + "," + csv_field(name) + "," +
           std::to_string(t.rx_bytes) + "," + std::to_string(t.tx_bytes) + "," + std::to_string(t.samples) + "," +
           std::to_string(t.resets) + "," + rate_decimal(t.peak_rx_rate) + "," + rate_decimal(t.peak_tx_rate);
}

// An interface without a sample in the period has no line; the combined row's name is empty.
void add_line(std::string& out, const PeriodRow& row, const std::string& label, const std::string& name,
              const InterfaceTotals& t, const char* tail) {
    if (t.samples > 0) out += line_text(row, label, name, t) + tail + "\n";
}

// The combined line comes with every row that has a line, also when it sums nothing (a row where only lo
// has samples), as in JSON.
void add_period(std::string& out, const StatsTable& table, const PeriodRow& row, const std::string& label,
                const char* tail) {
    bool any = false;
    for (size_t i = 0; i < table.interfaces.size(); ++i) {
        add_line(out, row, label, table.interfaces[i], row.interfaces[i], tail);
        any = any || row.interfaces[i].samples > 0;
    }
    if (any) out += line_text(row, label, "", combined_totals(table, row)) + tail + "\n";
}

std::string cap_fields(const StatsTable& table) {
    const MonthCap cap = month_cap(table);
    char percent[32];
    std::snprintf(percent, sizeof percent, "%.3f", cap.percent);
    const std::string fields[] = {std::to_string(cap.cap),           std::to_string(cap.used),
                                  std::to_string(cap.left),          percent,
                                  std::to_string(cap.days_left),     std::to_string(cap.average_per_day),
                                  std::to_string(cap.left_per_day),  std::to_string(cap.projected),
                                  cap.reached ? "1" : "0",           cap.reach_in_month ? iso_date(cap.reach_day) : "",
                                  std::to_string(cap.month_end),     std::to_string(cap.projected_from),
                                  cap.judged ? "1" : "0"};
    std::string out;
    for (const std::string& field : fields) {
        out += ',';
        out += field;
    }
    return out;
}

}  // namespace

std::string csv_field(const std::string& raw) {
    if (raw.find_first_of("\",\r\n") == std::string::npos) return raw;
    std::string quoted = "\"";
    for (char c : raw) {
        // Doubles an inner quote: a"b becomes "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string rate_decimal(double rate) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", rate);
    return text;
}

std::string csv_text(const StatsTable& table) {
    // A cap of 0 means no cap: neither the extra header names nor the padding is written.
    const bool capped = table.cap_bytes > 0;
    const char* tail = capped ? csv_cap_empty : "";
    std::string out = std::string(csv_header) + (capped ? csv_cap_columns : "") + "\n";
    for (const PeriodRow& row : table.rows) add_period(out, table, row, row.label, tail);
    add_period(out, table, table.total, "total", tail);
    if (capped) {
        // The cap line is there even before the month's first sample, with figures of 0.
        out += line_text(table.this_month, "cap", "", combined_totals(table, table.this_month)) + cap_fields(table) + "\n";
    }
    return out;
}
