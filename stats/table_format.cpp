#include "stats/table_format.h"

#include <algorithm>
#include <cstdio>

#include "core/report.h"
#include "stats/offset_text.h"
#include "stats/utf8_scan.h"

namespace {

constexpr int samples_width = 8;

const char* heading(PeriodKind kind) {
    switch (kind) {
        case PeriodKind::days: return "DAY";
        case PeriodKind::months: return "MONTH";
        case PeriodKind::range: return "RANGE";
    }
    return "PERIOD";
}

// Characters of the valid UTF-8 text, what a terminal's columns count for most scripts.
size_t columns(const std::string& text) {
    size_t count = 0;
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

}  // namespace

std::string bytes_text(uint64_t count, bool exact) { return exact ? std::to_string(count) : human_bytes(count); }

// A rate in 1024-step units keeps its fraction; exact output shows the whole bytes per second.
std::string rate_text(double rate, bool exact) {
    if (!exact) return human_amount(rate) + "/s";
    uint64_t whole = rate >= 18446744073709549568.0 ? UINT64_MAX : static_cast<uint64_t>(rate);
    return std::to_string(whole) + "/s";
}

std::string pad(const std::string& text, size_t width) {
    const size_t used = columns(text);
    return used >= width ? text : text + std::string(width - used, ' ');
}

std::string right(const std::string& text, int width) {
    size_t w = static_cast<size_t>(width);
    return text.size() >= w ? text : std::string(w - text.size(), ' ') + text;
}

std::string table_text(const StatsTable& table, bool exact) {
    std::vector<std::string> names;
    for (const std::string& name : table.interfaces) names.push_back(terminal_text(name));
    const PeriodRow& first = table.rows.front();
    const PeriodRow& last = table.rows.back();
    std::string out = "wiretally-stats: " + std::to_string(table.rows.size()) + " " +
                      (table.kind == PeriodKind::days ? "day" : table.kind == PeriodKind::months ? "month" : "range") +
                      (table.rows.size() == 1 ? "" : "s") + ", " + first.first_day + " to " + last.last_day +
                      ", from " + terminal_text(table.log_path) + "\n";
    out += "time zone " + terminal_text(table.zone) + " (UTC" + offset_text(table.utc_offset) + "), host " + terminal_text(table.host) +
           "\n";

    size_t label_width = std::string(heading(table.kind)).size();
    for (const PeriodRow& row : table.rows) label_width = std::max(label_width, row.label.size());
    label_width = std::max(label_width, std::string("TOTAL").size()) + 2;
    size_t name_width = interface_column_min;
    for (const std::string& name : names) name_width = std::max(name_width, columns(name) + 1);
    int width = exact ? exact_width : count_width;

    out += pad(heading(table.kind), label_width) + pad("INTERFACE", name_width) + right("RX", width) + " " +
           right("TX", width) + " " + right("SAMPLES", samples_width) + " " + right("RESETS", resets_width) + " " +
           right("PEAK RX", width + rate_suffix_width) + " " + right("PEAK TX", width + rate_suffix_width) + "\n";
    if (table.interfaces.empty()) out += "  (no samples in the log yet)\n";
    auto line = [&](const std::string& label, const std::string& name, const InterfaceTotals& t) {
        out += pad(label, label_width) + pad(name, name_width) + right(bytes_text(t.rx_bytes, exact), width) + " " +
               right(bytes_text(t.tx_bytes, exact), width) + " " + right(std::to_string(t.samples), samples_width) + " " +
               right(std::to_string(t.resets), resets_width) + " " + right(rate_text(t.peak_rx_rate, exact), width + rate_suffix_width) + " " +
               right(rate_text(t.peak_tx_rate, exact), width + rate_suffix_width) + "\n";
    };
    for (const PeriodRow& row : table.rows) {
        for (size_t i = 0; i < table.interfaces.size(); ++i) line(row.label, names[i], row.interfaces[i]);
    }
    for (size_t i = 0; i < table.interfaces.size(); ++i) line("TOTAL", names[i], table.total.interfaces[i]);

    // Today's report only beside rows that hold today: for a range in the past it answers nothing asked.
    const bool holds_today = first.start <= table.today.start && table.today.start < last.end;
    if (!table.interfaces.empty() && holds_today) {
        out += "today (" + table.today.first_day + ") as `wiretally --today` shows it, last sample minus first:\n";
        for (size_t i = 0; i < table.interfaces.size(); ++i) {
            out += "  " + pad(names[i], name_width) + "RX " + right(bytes_text(table.report_rx[i], exact), width) +
                   "   TX " + right(bytes_text(table.report_tx[i], exact), width) + "\n";
        }
    }
    return out;
}
