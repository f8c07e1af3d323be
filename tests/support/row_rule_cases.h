// Lines at the edges of what a row is, for both readers' tests: a row is a whole line of at most 511
// bytes (its line end counted) whose counters are plain decimal numbers of at most 2^64 - 1. Each line
// carries a sample (eth0, rx 5002000, tx 30) that changes the figures when it counts.
#pragma once
#include <string>
#include <vector>

struct RowRuleCase {
    const char* what;
    std::string line;
    bool is_row;
};

inline std::vector<RowRuleCase> row_rule_cases(long long stamp) {
    const std::string head = std::to_string(stamp) + ",eth0,";
    const std::string row = head + "5002000,30\n";
    auto padded = [&](size_t length) {  // the row with a fifth field, length bytes with its line end
        std::string line = head + "5002000,30,";
        line.resize(length - 1, 'p');
        return line + "\n";
    };
    return {
        {"a plain row", row, true},
        {"a line of 511 bytes", padded(511), true},
        {"a line of 512 bytes: its first 511 bytes are no row", padded(512), false},
        {"the tail of a long junk line", std::string(511, 'j') + row, false},
        {"the third piece of a long junk line", std::string(1022, 'j') + row, false},
        {"a counter with a minus sign", head + "-5,30\n", false},
        {"a counter with a plus sign", head + "5002000,+30\n", false},
        {"a counter of 2^64", head + "18446744073709551616,30\n", false},
        {"a counter far above 2^64", head + "5002000,99999999999999999999999\n", false},
        {"a counter of 2^64 - 1", head + "5002000,18446744073709551615\n", true},
        {"a counter after blanks", head + " \t5002000,30\n", true},
        {"a counter with 25 leading zeros", head + std::string(25, '0') + "5002000,30\n", true},
    };
}
