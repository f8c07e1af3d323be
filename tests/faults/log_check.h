// Reading a traffic log back the strict way: every line either the header or a row of the recorded format.
#pragma once
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support/process.h"

struct LogRow {
    long long timestamp = 0;
    std::string name;
    unsigned long long rx = 0, tx = 0;
};

inline bool all_digits(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

inline std::vector<std::string> split_commas(const std::string& line) {
    std::vector<std::string> fields(1);
    for (char c : line) {
        if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

inline bool parse_strict_row(const std::string& line, LogRow& row) {
    std::vector<std::string> f = split_commas(line);
    if (f.size() != 4) return false;
    const std::string stamp = !f[0].empty() && f[0][0] == '-' ? f[0].substr(1) : f[0];
    if (!all_digits(stamp) || f[1].empty() || f[1].size() > 31 || f[1].find('\n') != std::string::npos ||
        !all_digits(f[2]) || !all_digits(f[3]))
        return false;
    row.timestamp = std::stoll(f[0]);
    row.name = f[1];
    row.rx = std::stoull(f[2]);
    row.tx = std::stoull(f[3]);
    return true;
}

// The report's table line for one interface, built from the rows in file order (last minus first).
inline std::string expected_report_line(const std::vector<LogRow>& rows, const std::string& name,
                                        std::string (*human)(uint64_t)) {
    const LogRow* first = nullptr;
    const LogRow* last = nullptr;
    int samples = 0;
    for (const LogRow& row : rows) {
        if (row.name != name) continue;
        if (!first) first = &row;
        last = &row;
        ++samples;
    }
    if (!first) return "";
    unsigned long long rx = last->rx >= first->rx ? last->rx - first->rx : 0;
    unsigned long long tx = last->tx >= first->tx ? last->tx - first->tx : 0;
    char line[256];
    std::snprintf(line, sizeof line, "%-16s %12s %12s %8d", name.c_str(), human(rx).c_str(), human(tx).c_str(),
                  samples);
    return line;
}

// An event-log row: a UTC time of the shape 2026-01-15T08:30:00Z, the application id, "sample" or
// "shutdown", then one field per value column, each empty or decimal digits.
inline bool is_event_log_row(const std::string& line, size_t value_columns) {
    const std::string shape = "dddd-dd-ddTdd:dd:ddZ";
    if (line.size() < shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        const bool digit = line[i] >= '0' && line[i] <= '9';
        if (shape[i] == 'd' ? !digit : line[i] != shape[i]) return false;
    }
    std::vector<std::string> f = split_commas(line);
    if (f.size() != 3 + value_columns || f[1] != "wiretally" || (f[2] != "sample" && f[2] != "shutdown")) return false;
    for (size_t i = 3; i < f.size(); ++i)
        if (!f[i].empty() && !all_digits(f[i])) return false;
    return true;
}
