// The table for people: units, rates with their fractions, and the columns lining up.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "stats/stats_table.h"
#include "stats/table_format.h"

namespace {

StatsTable one_day_table() {
    StatsTable table;
    table.kind = PeriodKind::days;
    table.log_path = "log.csv";
    table.zone = "UTC";
    table.interfaces = {"eth0", "a-rather-long-interface-name"};
    PeriodRow row;
    row.label = row.first_day = row.last_day = "2026-12-22";
    InterfaceTotals eth0;
    eth0.rx_bytes = 1536;  // 1.50 KB
    eth0.tx_bytes = 3;
    eth0.samples = 4;
    eth0.resets = 1;
    eth0.peak_rx_rate = 5.0 / 3.0;
    eth0.peak_tx_rate = 2048.5;
    InterfaceTotals other;
    other.rx_bytes = 18446744073709551615ULL;
    other.samples = 1;
    row.interfaces = {eth0, other};
    table.rows = {row};
    table.total = row;
    table.today = row;
    table.this_month = row;
    table.report_rx = {1536, 0};
    table.report_tx = {3, 0};
    return table;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string line_starting(const std::string& text, const std::string& start) {
    for (const std::string& line : lines_of(text)) {
        if (line.rfind(start, 0) == 0) return line;
    }
    return {};
}

TEST(StatsTable, RatesKeepTheirFractionInUnitsAndWholeBytesWhenExact) {
    StatsTable table = one_day_table();
    std::string human = line_starting(table_text(table, false), "2026-12-22  eth0");
    EXPECT_NE(human.find("1.67 B/s"), std::string::npos) << human;
    EXPECT_NE(human.find("2.00 KB/s"), std::string::npos) << human;
    EXPECT_NE(human.find("1.50 KB"), std::string::npos) << human;
    std::string exact = line_starting(table_text(table, true), "2026-12-22  eth0");
    EXPECT_NE(exact.find(" 1/s"), std::string::npos) << exact;
    EXPECT_NE(exact.find(" 2048/s"), std::string::npos) << exact;
    EXPECT_NE(exact.find(" 1536 "), std::string::npos) << exact;
}

TEST(StatsTable, ColumnsLineUpWithALongNameAndTheLargestCount) {
    for (bool exact : {false, true}) {
        std::vector<std::string> lines = lines_of(table_text(one_day_table(), exact));
        std::vector<size_t> widths;
        for (const std::string& line : lines) {
            if (line.rfind("DAY", 0) == 0 || line.rfind("2026-12-22", 0) == 0 || line.rfind("TOTAL", 0) == 0) {
                widths.push_back(line.size());
            }
        }
        ASSERT_EQ(widths.size(), 7u) << "heading, two rows and the combined one, the same for the total; exact=" << exact;
        for (size_t w : widths) EXPECT_EQ(w, widths.front()) << "exact=" << exact;
        if (exact) {
            EXPECT_NE(line_starting(table_text(one_day_table(), true), "2026-12-22  a-rather").find("18446744073709551615"),
                      std::string::npos);
        }
    }
}

}  // namespace
