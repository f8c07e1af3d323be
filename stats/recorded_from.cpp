#include "stats/recorded_from.h"

#include <string>

#include "core/log_reader.h"
#include "core/traffic_row.h"

std::optional<long long> first_sample_stamp(const std::string& log_path) {
    if (!is_regular_log(log_path.c_str())) return std::nullopt;
    LogReader reader;
    if (!open_log_reader(reader, log_path.c_str())) return std::nullopt;
    // The rows' own cutting (header, whole lines, the longest row) with a visit that notes the first one;
    // the reading stops at the end of the read that holds it.
    std::optional<long long> first;
    std::string pending;
    bool skipping = true;
    auto visit = [&](const char* line, size_t length) {
        TrafficRow row;
        if (!first && parse_row(line, length, row)) first = row.stamp;
    };
    char chunk[4096];
    while (!first) {
        const size_t got = read_more(reader, chunk, sizeof chunk);
        if (got == 0) break;
        pending.append(chunk, got);
        const char* rest = visit_row_lines(pending.data(), pending.data() + pending.size(), skipping, visit);
        pending.erase(0, static_cast<size_t>(rest - pending.data()));
        // A line already this long without its end is no row: the rest of it is skipped as it comes.
        if (skipping || pending.size() >= row_line_max) {
            skipping = true;
            pending.clear();
        }
    }
    close_log_reader(reader);
    return first;
}
