#include "stats/prometheus.h"

#include <cstdint>

#include "stats/utf8_scan.h"

namespace {

// The value of one interface in one period.
using Field = uint64_t (*)(const InterfaceTotals&);

struct InterfaceMetric {
    const char* name;
    const char* help;
    bool of_month;  // the current (billing) month, else today
    Field field;
};

// One gauge family per row, one sample per interface.
const InterfaceMetric interface_metrics[] = {
    {"wiretally_today_receive_bytes", "Bytes received today (local day), summed over resets.", false,
     [](const InterfaceTotals& t) { return t.rx_bytes; }},
    {"wiretally_today_transmit_bytes", "Bytes sent today (local day), summed over resets.", false,
     [](const InterfaceTotals& t) { return t.tx_bytes; }},
    {"wiretally_today_samples", "Log rows of the interface today.", false,
     [](const InterfaceTotals& t) { return t.samples; }},
    {"wiretally_today_resets", "Steps today where a counter went down (reboot, reload, wrap).", false,
     [](const InterfaceTotals& t) { return t.resets; }},
    {"wiretally_month_receive_bytes", "Bytes received in the current (billing) month, summed over resets.", true,
     [](const InterfaceTotals& t) { return t.rx_bytes; }},
    {"wiretally_month_transmit_bytes", "Bytes sent in the current (billing) month, summed over resets.", true,
     [](const InterfaceTotals& t) { return t.tx_bytes; }},
    {"wiretally_month_samples", "Log rows of the interface in the current (billing) month.", true,
     [](const InterfaceTotals& t) { return t.samples; }},
    {"wiretally_month_resets", "Steps in the current (billing) month where a counter went down.", true,
     [](const InterfaceTotals& t) { return t.resets; }},
};

using TableField = long long (*)(const StatsTable&);

struct HostMetric {
    const char* name;
    const char* help;
    TableField field;
};

// One gauge without labels each.
const HostMetric host_metrics[] = {
    {"wiretally_today_start_timestamp_seconds", "Start of today, local time, as seconds since the epoch.",
     [](const StatsTable& t) { return t.today.start; }},
    {"wiretally_month_start_timestamp_seconds", "Start of the current (billing) month, as seconds since the epoch.",
     [](const StatsTable& t) { return t.this_month.start; }},
    {"wiretally_month_start_day", "Day of the month on which billing months start (1..28).",
     [](const StatsTable& t) { return static_cast<long long>(t.month_start); }},
    {"wiretally_generated_timestamp_seconds", "When these figures were worked out, as seconds since the epoch.",
     [](const StatsTable& t) { return t.now; }},
};

void family_header(std::string& out, const char* name, const char* help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += " gauge\n";
}

// Totals of interface i, or zeros when the engine left that period short.
InterfaceTotals totals_of(const PeriodRow& row, size_t i) {
    return i < row.interfaces.size() ? row.interfaces[i] : InterfaceTotals{};
}

}  // namespace

std::string prometheus_label_value(const std::string& raw) {
    // First the value itself is made valid, printable UTF-8 that tells every name apart (a backslash is
    // doubled so that no name can read like the escape of another); then it is escaped for the text format.
    const std::string value = visible_text(raw, c0_or_delete, true);
    std::string escaped;
    for (const char c : value) {
        if (c == '\\') escaped += "\\\\";
        else if (c == '"') escaped += "\\\"";
        else if (c == '\n') escaped += "\\n";
        else escaped += c;
    }
    return escaped;
}

std::string prometheus_text(const StatsTable& table) {
    std::string out;
    std::vector<std::string> labels;
    labels.reserve(table.interfaces.size());
    for (const std::string& name : table.interfaces) labels.push_back(prometheus_label_value(name));

    for (const InterfaceMetric& metric : interface_metrics) {
        if (labels.empty()) break;
        family_header(out, metric.name, metric.help);
        const PeriodRow& period = metric.of_month ? table.this_month : table.today;
        for (size_t i = 0; i < labels.size(); ++i) {
            out += metric.name;
            out += "{interface=\"" + labels[i] + "\"} ";
            out += std::to_string(metric.field(totals_of(period, i)));
            out += '\n';
        }
    }
    for (const HostMetric& metric : host_metrics) {
        family_header(out, metric.name, metric.help);
        out += metric.name;
        out += ' ';
        out += std::to_string(metric.field(table));
        out += '\n';
    }
    return out;
}
