#include "stats/table_format.h"

#include <algorithm>
#include <cstdio>

#include "core/byte_text.h"
#include "core/calendar.h"
#include "stats/combined.h"
#include "stats/interface_filter.h"
#include "stats/month_cap.h"
#include "stats/offset_text.h"
#include "stats/size_text.h"
#include "stats/utf8_scan.h"

namespace {

// A count of nine digits or more is not cut; it pushes the rest of its line to the right.
constexpr int samples_width = 8;

constexpr const char* combined_name = "(combined)";

// With --top the rows are days whatever kind says, so top is tested first. The last return covers
// a value outside the enumeration.
const char* heading(const StatsTable& table) {
    if (table.top > 0) return "DAY";
    switch (table.kind) {
        case PeriodKind::days: return "DAY";
        case PeriodKind::months: return "MONTH";
        case PeriodKind::range: return "RANGE";
        case PeriodKind::hours: return "HOUR";
        case PeriodKind::years: return "YEAR";
    }
    return "PERIOD";
}

// "7 days, 2026-12-19 to 2026-12-25"; with --top, which days they are the busiest of.
std::string rows_text(const StatsTable& table) {
    const char* unit = "range";
    switch (table.kind) {
        case PeriodKind::days: unit = "day"; break;
        case PeriodKind::months: unit = "month"; break;
        case PeriodKind::range: unit = "range"; break;
        case PeriodKind::hours: unit = "hour"; break;
        case PeriodKind::years: unit = "year"; break;
    }
    const std::string count = std::to_string(table.rows.size());
    // One row reads "1 day"; zero rows take the plural, as in "0 days".
    const char* plural = table.rows.size() == 1 ? "" : "s";
    if (table.top > 0) return "the " + count + " busiest day" + plural + " of " + table.total.first_day + " to " + table.total.last_day;
    return count + " " + unit + plural + ", " + table.total.first_day + " to " + table.total.last_day;
}

// Characters of the valid UTF-8 text, what a terminal's columns count for most scripts.
size_t columns(const std::string& text) {
    size_t count = 0;
    // Counts the bytes that do not continue a character: é is C3 A9 and counts 1. A character that
    // a terminal draws two columns wide also counts 1.
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

}  // namespace

// Through a double, as the tables have always rounded a count.
std::string bytes_text(uint64_t count, bool exact) {
    return exact ? std::to_string(count) : byte_text(static_cast<double>(count), table_byte_units);
}

// A rate in 1024-step units keeps its fraction; exact output shows the whole bytes per second.
std::string rate_text(double rate, bool exact) {
    if (!exact) return byte_text(rate, table_byte_units) + "/s";
    uint64_t whole = rate >= 18446744073709549568.0 ? UINT64_MAX : static_cast<uint64_t>(rate);
    return std::to_string(whole) + "/s";
}

// Text that fills the column or exceeds it comes back whole with no blank after it, so a caller
// that wants a gap has to include it in width.
std::string pad(const std::string& text, size_t width) {
    const size_t used = columns(text);
    return used >= width ? text : text + std::string(width - used, ' ');
}

// Measures bytes where pad measures characters, which is the same for the ASCII headings and
// figures passed here. Text that is too long comes back whole.
std::string right(const std::string& text, int width) {
    size_t w = static_cast<size_t>(width);
    return text.size() >= w ? text : std::string(w - text.size(), ' ') + text;
}

namespace {

// The billing month against the cap: the figures of month_cap, in words.
std::string cap_text(const StatsTable& table, bool exact) {
    const MonthCap cap = month_cap(table);
    char percent[32];
    std::snprintf(percent, sizeof percent, "%.1f %%", cap.percent);
    const int width = exact ? exact_width : count_width;
    std::string out = "billing month " + table.this_month.first_day + " to " + table.this_month.last_day +
                      " against a cap of " + cap_words(table) + ", counting " + cap_counts_words(table.cap_counts) +
                      " of the combined row:\n";
    out += "  used       " + right(bytes_text(cap.used, exact), width) + "   " + percent + " of the cap\n";
    out += "  left       " + right(bytes_text(cap.left, exact), width) + "   " + std::to_string(cap.days_left) +
           (cap.days_left == 1 ? " day" : " days") + " left, today included: " + bytes_text(cap.left_per_day, exact) +
           " a day\n";
    out += "  so far     " + right(bytes_text(cap.average_per_day, exact), width) + "   a day on average";
    if (cap.projected_from > table.this_month.start) out += ", since " + local_minute_text(cap.projected_from) + " (the log's first sample)";
    out += "\n  projected  " + right(bytes_text(cap.projected, exact), width) + "   by the month's end at that rate";
    if (cap.reached) out += "; the cap is reached\n";
    else if (cap.reach_in_month) out += "; the cap is reached on " + iso_date(cap.reach_day) + "\n";
    else out += "; the cap is not reached this month\n";
    if (!cap.judged) {
        out += "  (not judged yet: a rate over less than a tenth of the month says little; --alert judges it from " +
               local_minute_text(cap.judged_from) + ")\n";
    }
    return out;
}

}  // namespace

std::string table_text(const StatsTable& table, bool exact) {
    std::vector<std::string> names;
    for (const std::string& name : table.interfaces) names.push_back(terminal_text(name));
    std::string out = "wiretally-stats: " + rows_text(table) + ", from " + terminal_text(table.log_path) + "\n";
    out += "time zone " + terminal_text(table.zone) + " (UTC" + offset_text(table.utc_offset) + "), host " + terminal_text(table.host) +
           "\n";
    // A history that starts inside the period asked (a log begun later, or older segments rotated away).
    if (table.recorded_from && *table.recorded_from > table.total.start) {
        out += "history from " + local_minute_text(*table.recorded_from) + " (the first sample kept)\n";
    }
    if (!table.settings_files.empty()) {
        out += "settings from ";
        for (size_t i = 0; i < table.settings_files.size(); ++i) out += (i > 0 ? ", " : "") + terminal_text(table.settings_files[i]);
        out += "\n";
    }

    size_t label_width = std::string(heading(table)).size();
    for (const PeriodRow& row : table.rows) label_width = std::max(label_width, row.label.size());
    label_width = std::max(label_width, std::string("TOTAL").size()) + 2;
    size_t name_width = std::max(interface_column_min, columns(combined_name) + 1);
    for (const std::string& name : names) name_width = std::max(name_width, columns(name) + 1);
    int width = exact ? exact_width : count_width;

    // The combined row, and the note on what it leaves out, only where there is more than one interface.
    const bool with_combined = table.interfaces.size() > 1;
    for (size_t i = 0; i < table.interfaces.size() && with_combined; ++i) {
        if (!combines(table, i)) {
            out += std::string(combined_name) + ": the interfaces shown but " + loopback_interface + " (--interface " +
                   loopback_interface + " counts it)\n";
        }
    }
    out += pad(heading(table), label_width) + pad("INTERFACE", name_width) + right("RX", width) + " " +
           right("TX", width) + " " + right("SAMPLES", samples_width) + " " + right("RESETS", resets_width) + " " +
           right("PEAK RX", width + rate_suffix_width) + " " + right("PEAK TX", width + rate_suffix_width) + "\n";
    // With the interfaces narrowed, an empty table says nothing about the log: say what left it empty.
    if (table.interfaces.empty()) {
        out += table.narrowed ? "  (no interface of the log is left after --interface and --exclude)\n"
                              : "  (no samples in the log yet)\n";
    }
    // An interface without a sample in the period has no figures there: no line.
    auto line = [&](const std::string& label, const std::string& name, const InterfaceTotals& t) {
        if (t.samples == 0) return;
        out += pad(label, label_width) + pad(name, name_width) + right(bytes_text(t.rx_bytes, exact), width) + " " +
               right(bytes_text(t.tx_bytes, exact), width) + " " + right(std::to_string(t.samples), samples_width) + " " +
               right(std::to_string(t.resets), resets_width) + " " + right(rate_text(t.peak_rx_rate, exact), width + rate_suffix_width) + " " +
               right(rate_text(t.peak_tx_rate, exact), width + rate_suffix_width) + "\n";
    };
    auto period = [&](const std::string& label, const PeriodRow& row) {
        for (size_t i = 0; i < table.interfaces.size(); ++i) line(label, names[i], row.interfaces[i]);
        if (with_combined) line(label, combined_name, combined_totals(table, row));
    };
    for (const PeriodRow& row : table.rows) period(row.label, row);
    period("TOTAL", table.total);
    if (table.cap_bytes > 0) out += cap_text(table, exact);

    // Today's report only beside rows that hold today: for a range in the past it answers nothing asked.
    const PeriodRow& first = table.top > 0 ? table.total : table.rows.front();  // the busiest days are not in order
    const PeriodRow& last = table.top > 0 ? table.total : table.rows.back();
    const bool holds_today = first.start <= table.today.start && table.today.start < last.end;
    // A log whose last sample is older than today has no line for it: then no heading either.
    const bool sampled_today = std::any_of(table.today.interfaces.begin(), table.today.interfaces.end(),
                                           [](const InterfaceTotals& t) { return t.samples > 0; });
    if (holds_today && sampled_today) {
        out += "today (" + table.today.first_day + ") as `wiretally --today` shows it, last sample minus first:\n";
        for (const size_t i : table.today_order) {
            out += "  " + pad(names[i], name_width) + "RX " + right(bytes_text(table.report_rx[i], exact), width) +
                   "   TX " + right(bytes_text(table.report_tx[i], exact), width) + "\n";
        }
    }
    return out;
}
