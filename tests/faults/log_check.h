// Reading a traffic log back the strict way: every line either the header or a row of the recorded format.
#pragma once
#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/process.h"

struct LogRow {
    long long timestamp = 0;
    std::string name;
    unsigned long long rx = 0, tx = 0;
};

inline bool parse_strict_row(const std::string& line, LogRow& row) {
    static const std::regex format(R"(^(-?[0-9]+),([^,\n]{1,31}),([0-9]+),([0-9]+)$)");
    std::smatch m;
    if (!std::regex_match(line, m, format)) return false;
    row.timestamp = std::stoll(m[1]);
    row.name = m[2];
    row.rx = std::stoull(m[3]);
    row.tx = std::stoull(m[4]);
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
