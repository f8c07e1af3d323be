/*
 * Builds one JSON document from a finished StatsTable by appending text to a string. json_text
 * writes the head of the document, then calls row_json for every period row, the total, today and
 * the month, and month_cap_json for the projection. Log path, host, zone, labels and interface
 * names pass through json_string; dates, offsets and numbers are written in directly, so they must
 * never need escaping. The table is only read, and nothing is kept between calls.
 */
#include "stats/json_format.h"

#include <cstdio>
#include <ctime>

#include "core/calendar.h"
#include "stats/combined.h"
#include "stats/csv_format.h"
#include "stats/month_cap.h"
#include "stats/offset_text.h"
#include "stats/utf8_scan.h"

namespace {

// 2: a period holds only interfaces with a sample in it. 3: the projection's rate is over the part of the
// month the log covers, and says whether it is judged yet.
constexpr int json_schema_version = 3;

// The return after the switch catches a value that matches no case, so a kind added without a case
// here would be written as "days".
const char* kind_name(PeriodKind kind) {
    switch (kind) {
        case PeriodKind::days: return "days";
        case PeriodKind::months: return "months";
        case PeriodKind::range: return "range";
        case PeriodKind::hours: return "hours";
        case PeriodKind::years: return "years";
    }
    return "days";
}

// Yields members without the surrounding braces, so that totals_json can put a name in front of
// them and row_json can wrap them bare for the combined sum. The byte counts are plain integers: a
// reader that holds numbers as doubles loses exactness above 2^53.
std::string figures_json(const InterfaceTotals& t) {
    return "\"rx_bytes\":" + std::to_string(t.rx_bytes) + ",\"tx_bytes\":" + std::to_string(t.tx_bytes) +
           ",\"samples\":" + std::to_string(t.samples) + ",\"resets\":" + std::to_string(t.resets) +
           ",\"peak_rx_bytes_per_second\":" + rate_decimal(t.peak_rx_rate) +
           ",\"peak_tx_bytes_per_second\":" + rate_decimal(t.peak_tx_rate);
}

// The name goes out twice, as an escaped string and as hex, so a reader can get the raw bytes
// without undoing json_string's escapes.
std::string totals_json(const std::string& name, const InterfaceTotals& t) {
    return "{\"name\":" + json_string(name) + ",\"name_hex\":\"" + hex_text(name) + "\"," + figures_json(t) + "}";
}

// The billing month's projection, and where it stands against the cap (null without one).
std::string month_cap_json(const StatsTable& table) {
    const MonthCap cap = month_cap(table);
    // A cap of 0 means there is none. The fields that depend on this flag then become null instead
    // of a misleading 0, while used, average and projected bytes keep their figures.
    const bool capped = cap.cap > 0;
    char percent[32];
    std::snprintf(percent, sizeof percent, "%.3f", cap.percent);
    std::string date = "null";
    // The quotes are part of the value, because the loop below copies values as they are; without
    // a date the bare word null must stay unquoted.
    if (cap.reach_in_month) {
        date = iso_date(cap.reach_day);
        date.insert(date.begin(), '"');
        date += '"';
    }
    const std::pair<const char*, std::string> fields[] = {
        {"counts", std::string("\"") + cap_counts_name(table.cap_counts) + "\""},
        {"used_bytes", std::to_string(cap.used)},
        {"average_bytes_per_day", std::to_string(cap.average_per_day)},
        {"projected_bytes", std::to_string(cap.projected)},
        {"days_left", std::to_string(cap.days_left)},
        {"month_end", std::to_string(cap.month_end)},
        {"cap_bytes", capped ? std::to_string(cap.cap) : "null"},
        {"left_bytes", capped ? std::to_string(cap.left) : "null"},
        {"left_bytes_per_day", capped ? std::to_string(cap.left_per_day) : "null"},
        {"percent_used", capped ? percent : "null"},
        {"cap_reached", capped ? (cap.reached ? "true" : "false") : "null"},
        {"cap_reached_date", date},
        {"cap_reached_epoch", cap.reach_in_month ? std::to_string(cap.reach_moment) : "null"},
        {"projected_from", std::to_string(cap.projected_from)},
        {"projection_judged", cap.judged ? "true" : "false"},
        {"projection_judged_from", std::to_string(cap.judged_from)},
        {"cap_text", capped && !table.cap_text.empty() ? json_string(table.cap_text) : "null"},
    };
    std::string out = "{";
    for (const auto& [name, value] : fields) {
        // The text starts as a lone brace, so a size above 1 means a field has already been
        // written and a comma is due.
        if (out.size() > 1) out += ',';
        out += '"';
        out += name;
        out += "\":";
        out += value;
    }
    return out + "}";
}

// row.interfaces runs parallel to table.interfaces: the same index gives the name in one and the
// figures in the other. The combined object comes from combined_totals over the whole row, not
// from adding up the entries written here.
std::string row_json(const StatsTable& table, const PeriodRow& row) {
    std::string out = "{\"label\":" + json_string(row.label) + ",\"first_day\":\"" + row.first_day +
                      "\",\"last_day\":\"" + row.last_day + "\",\"start\":" + std::to_string(row.start) +
                      ",\"end\":" + std::to_string(row.end) + ",\"interfaces\":[";
    // A flag, not the index, decides on the comma. With sample counts 0, 5 and 7 the first entry
    // written is index 1, and a test for i > 0 would put a comma before it.
    bool first = true;
    for (size_t i = 0; i < table.interfaces.size(); ++i) {
        if (row.interfaces[i].samples == 0) continue;  // no sample in the period: no figures
        if (!first) out += ",";
        first = false;
        out += totals_json(table.interfaces[i], row.interfaces[i]);
    }
    return out + "],\"combined\":{" + figures_json(combined_totals(table, row)) + "}}";
}

}  // namespace

// Works through the bytes one character at a time. The byte FF, which is not UTF-8, is written as
// \\xFF and decodes to \xFF; a name that really holds the four characters \xFF is written as
// \\\\xFF and decodes to \\xFF, so the two stay distinct.
std::string json_string(const std::string& raw) {
    std::string out = "\"";
    for (size_t at = 0; at < raw.size();) {
        uint32_t code = 0;
        size_t length = utf8_character(raw, at, code);
        // Length 0 means no well-formed character starts here. Just this one byte is used up, so a
        // valid character right after it is still recognised.
        if (length == 0) {
            char text[8];
            std::snprintf(text, sizeof text, "\\\\x%02X", static_cast<unsigned char>(raw[at]));
            out += text;
            ++at;
            continue;
        }
        if (code == '"') out += "\\\"";
        else if (code == '\\') out += "\\\\\\\\";  // doubled: a written \xHH then always means a byte
        else if (code < 0x20 || code == 0x7f) {
            char text[8];
            std::snprintf(text, sizeof text, "\\u%04X", static_cast<unsigned>(code));
            out += text;
        } else {
            out.append(raw, at, length);
        }
        at += length;
    }
    return out + "\"";
}


std::string json_text(const StatsTable& table) {
    std::string out = "{\"schema\":" + std::to_string(json_schema_version) + ",\"program\":\"wiretally-stats\"";
    out += ",\"log\":" + json_string(table.log_path) + ",\"host\":" + json_string(table.host);
    out += ",\"zone\":" + json_string(table.zone) + ",\"utc_offset\":\"" + offset_text(table.utc_offset) +
           "\",\"utc_offset_seconds\":" + std::to_string(table.utc_offset);
    out += ",\"generated\":\"" + local_time_text(table.now, table.utc_offset) +
           "\",\"generated_epoch\":" + std::to_string(table.now);
    out += ",\"period\":\"" + std::string(kind_name(table.kind)) + "\",\"month_start\":" +
           std::to_string(table.month_start);
    out += ",\"top\":" + std::to_string(table.top);
    out += ",\"interfaces\":[";
    for (size_t i = 0; i < table.interfaces.size(); ++i) {
        if (i > 0) out += ",";
        out += json_string(table.interfaces[i]);
    }
    out += "],\"combined_interfaces\":[";
    bool first = true;
    for (size_t i = 0; i < table.interfaces.size(); ++i) {
        // Lists the names that the combined figures cover, so a reader can tell which interfaces
        // were left out of the sum.
        if (!combines(table, i)) continue;
        if (!first) out += ",";
        first = false;
        out += json_string(table.interfaces[i]);
    }
    out += "],\"rows\":[";
    for (size_t r = 0; r < table.rows.size(); ++r) {
        // The line break before each row keeps every row on a line of its own; JSON ignores it.
        out += r > 0 ? ",\n" : "\n";
        out += row_json(table, table.rows[r]);
    }
    out += "],\n\"total\":" + row_json(table, table.total);
    out += ",\n\"today\":" + row_json(table, table.today);
    out += ",\n\"this_month\":" + row_json(table, table.this_month);
    out += ",\n\"month_cap\":" + month_cap_json(table);
    out += ",\n\"today_as_reported\":[";
    first = true;
    // today_order holds indices, each used for interfaces, report_rx and report_tx alike, so those
    // three must stay parallel.
    for (const size_t i : table.today_order) {  // in `wiretally --today`'s order
        if (!first) out += ",";
        first = false;
        out += "{\"name\":" + json_string(table.interfaces[i]) +
               ",\"rx_bytes\":" + std::to_string(table.report_rx[i]) +
               ",\"tx_bytes\":" + std::to_string(table.report_tx[i]) + "}";
    }
    out += "],\n\"recorded_from\":" + (table.recorded_from ? std::to_string(*table.recorded_from) : "null");
    return out + "}\n";
}
