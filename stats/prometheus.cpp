/*
 * Writes a StatsTable in the Prometheus text format. Static tables pair metric names and help
 * texts with small functions that read one value, and prometheus_text walks them: period gauges
 * per interface, then lifetime counters, then gauges without labels, the last of them worked out
 * by month_cap. An interface is known throughout by its index in table.interfaces, which also
 * indexes the period rows and the lifetime totals. All output is appended to one string, with a
 * family's HELP and TYPE lines ahead of its samples.
 */
#include "stats/prometheus.h"

#include <cstdint>

#include "stats/month_cap.h"
#include "stats/utf8_scan.h"

namespace {

// The value of one interface in one period.
using Field = uint64_t (*)(const InterfaceTotals&);

// The period and the field are chosen separately, so a today metric and its month twin can read
// the same field and differ only in of_month.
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

// The values are signed here, as the table keeps its moments as long long.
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
    {"wiretally_month_start_day", "Day of the month on which billing months start (1..31; a shorter month starts on its last day).",
     [](const StatsTable& t) { return static_cast<long long>(t.month_start); }},
    {"wiretally_month_end_timestamp_seconds", "End of the current (billing) month, as seconds since the epoch.",
     [](const StatsTable& t) { return t.this_month.end; }},
    {"wiretally_generated_timestamp_seconds", "When these figures were worked out, as seconds since the epoch.",
     [](const StatsTable& t) { return t.now; }},
};

// The reset-aware sums since the log's first sample: counters, so that rate() and increase() work.
struct LifetimeMetric {
    const char* name;
    const char* help;
    Field field;
};

const LifetimeMetric lifetime_metrics[] = {
    {"wiretally_receive_bytes_total", "Bytes received since the log's first sample, summed over resets.",
     [](const InterfaceTotals& t) { return t.rx_bytes; }},
    {"wiretally_transmit_bytes_total", "Bytes sent since the log's first sample, summed over resets.",
     [](const InterfaceTotals& t) { return t.tx_bytes; }},
};

// The help text goes out unescaped, so it must hold no newline or backslash: the format would need
// those escaped.
void family_header(std::string& out, const char* name, const char* help, const char* type = "gauge") {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

// For gauges whose value is computed in prometheus_text instead of being read through a
// HostMetric.
void host_sample(std::string& out, const char* name, const char* help, uint64_t value) {
    family_header(out, name, help);
    out += name;
    out += ' ';
    out += std::to_string(value);
    out += '\n';
}

// Totals of interface i, or zeros when the engine left that period short.
InterfaceTotals totals_of(const PeriodRow& row, size_t i) {
    // Returned by value because the fallback is a temporary.
    return i < row.interfaces.size() ? row.interfaces[i] : InterfaceTotals{};
}

}  // namespace

std::string prometheus_label_value(const std::string& raw) {
    // First the value itself is made valid, printable UTF-8 that tells every name apart (a backslash is
    // doubled so that no name can read like the escape of another); then it is escaped for the text format.
    const std::string value = visible_text(raw, c0_or_delete, true);
    std::string escaped;
    for (const char c : value) {
        // One backslash in a raw name leaves visible_text as two, and each is doubled here, so
        // four are written; a reader undoing the format's escapes gets the two back.
        if (c == '\\') escaped += "\\\\";
        else if (c == '"') escaped += "\\\"";
        else if (c == '\n') escaped += "\\n";
        else escaped += c;
    }
    return escaped;
}

std::string prometheus_text(const StatsTable& table) {
    // Only interfaces with a sample in the current month: one that is gone leaves no dead series behind.
    std::string out;
    // Parallel lists: shown[k] is an index into table.interfaces and labels[k] that interface's
    // escaped name, built once and reused by each family.
    std::vector<size_t> shown;
    std::vector<std::string> labels;
    for (size_t i = 0; i < table.interfaces.size(); ++i) {
        // A month row too short for i counts as zero samples, so that interface is left out too.
        // The choice also governs the today gauges and the lifetime counters: an interface seen
        // this month but not today still gets its today series, with zeros.
        if (totals_of(table.this_month, i).samples == 0) continue;
        shown.push_back(i);
        labels.push_back(prometheus_label_value(table.interfaces[i]));
    }
    // Writes the samples only, so the caller must write the family's header first. value_of is
    // given the interface's index in the table, not its place k in shown.
    auto family = [&](const char* name, auto value_of) {
        for (size_t k = 0; k < shown.size(); ++k) {
            out += name;
            out += "{device=\"" + labels[k] + "\"} ";
            out += std::to_string(value_of(shown[k]));
            out += '\n';
        }
    };
    for (const InterfaceMetric& metric : interface_metrics) {
        // With no interface to show, a header would stand without samples, so the families are
        // dropped whole.
        if (shown.empty()) break;
        family_header(out, metric.name, metric.help);
        const PeriodRow& period = metric.of_month ? table.this_month : table.today;
        // Reading through totals_of keeps the index in range when today's row has fewer interfaces
        // than the month's.
        family(metric.name, [&](size_t i) { return metric.field(totals_of(period, i)); });
    }
    for (const LifetimeMetric& metric : lifetime_metrics) {
        // The lifetime totals are indexed directly below, so their count must match the
        // interfaces'. On a mismatch the counters are left out instead of written as zeros, which
        // rate() would take for a counter reset.
        if (shown.empty() || table.lifetime.size() != table.interfaces.size()) break;
        family_header(out, metric.name, metric.help, "counter");
        family(metric.name, [&](size_t i) { return metric.field(table.lifetime[i]); });
    }
    // These gauges are written even when no interface is shown.
    for (const HostMetric& metric : host_metrics) {
        family_header(out, metric.name, metric.help);
        out += metric.name;
        out += ' ';
        out += std::to_string(metric.field(table));
        out += '\n';
    }
    // This works without a cap too: month_cap fills the projection and its basis before it returns
    // early for a cap of 0.
    const MonthCap cap = month_cap(table);
    // For example, 30 GB used in the first 5 days of a 30-day month that is covered from its start
    // projects to 30 x 30 / 5 = 180 GB.
    host_sample(out, "wiretally_month_projected_bytes",
                "What the cap counts of the combined interfaces, projected to the (billing) month's end at its rate so far.",
                cap.projected);
    host_sample(out, "wiretally_month_projected_from_timestamp_seconds",
                "Start of the projection's rate: the (billing) month's, or the log's first sample when later.",
                static_cast<uint64_t>(cap.projected_from));
    // In a 30-day month of 2,592,000 seconds the tenth is 259,200, so this turns 1 three days
    // after projected_from.
    host_sample(out, "wiretally_month_projection_judged",
                "1 once the projection's rate spans a tenth of the (billing) month, so that it may be judged; else 0.",
                cap.judged ? 1 : 0);
    // A cap of 0 means none was given; the family is then absent, so that no query compares usage
    // with a limit of zero.
    if (cap.cap > 0) host_sample(out, "wiretally_cap_bytes", "The monthly cap (--cap), in bytes.", cap.cap);
    return out;
}
