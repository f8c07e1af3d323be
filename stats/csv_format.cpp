#include "stats/csv_format.h"

#include <cstdio>

namespace {

const char* const csv_header =
    "period,first_day,last_day,interface,rx_bytes,tx_bytes,samples,resets,peak_rx_bytes_per_second,"
    "peak_tx_bytes_per_second\n";

void add_line(std::string& out, const PeriodRow& row, const std::string& label, const std::string& name,
              const InterfaceTotals& t) {
    out += csv_field(label) + "," + row.first_day + "," + row.last_day + "," + csv_field(name) + "," +
           std::to_string(t.rx_bytes) + "," + std::to_string(t.tx_bytes) + "," + std::to_string(t.samples) + "," +
           std::to_string(t.resets) + "," + rate_decimal(t.peak_rx_rate) + "," + rate_decimal(t.peak_tx_rate) +
           "\n";
}

}  // namespace

std::string csv_field(const std::string& raw) {
    if (raw.find_first_of("\",\r\n") == std::string::npos) return raw;
    std::string quoted = "\"";
    for (char c : raw) {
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
    std::string out = csv_header;
    for (const PeriodRow& row : table.rows) {
        for (size_t i = 0; i < table.interfaces.size(); ++i) add_line(out, row, row.label, table.interfaces[i], row.interfaces[i]);
    }
    for (size_t i = 0; i < table.interfaces.size(); ++i) {
        add_line(out, table.total, "total", table.interfaces[i], table.total.interfaces[i]);
    }
    return out;
}
