#include "core/report.h"

#include <cstdio>
#include <cstring>

#include "core/counters.h"
#include "core/day_window.h"
#include "core/line_pieces.h"
#include "core/traffic_row.h"

namespace {

constexpr int human_buffer_size = 32;
constexpr int unit_steps = 4;  // B -> KB -> MB -> GB -> TB

struct DaySlot {
    char name[interface_name_max + 1] = {};
    size_t name_length = 0;
    uint64_t rx_today = 0;
    uint64_t tx_today = 0;
    int samples = 0;
    bool base_set = false;
    uint64_t base_rx = 0;
    uint64_t base_tx = 0;
};

struct DayTable {
    DaySlot slots[max_interfaces];
    int used = 0;
};

void add_row(DayTable& table, const TrafficRow& row) {
    int i = 0;
    while (i < table.used && (table.slots[i].name_length != row.name_length ||
                              std::memcmp(table.slots[i].name, row.name, row.name_length) != 0)) {
        ++i;
    }
    if (i == table.used) {
        if (table.used == max_interfaces) return;
        DaySlot& fresh = table.slots[table.used++];
        fresh = DaySlot{};
        std::memcpy(fresh.name, row.name, row.name_length + 1);
        fresh.name_length = row.name_length;
    }
    DaySlot& slot = table.slots[i];
    if (!slot.base_set) {
        slot.base_set = true;
        slot.base_rx = row.rx;
        slot.base_tx = row.tx;
    }
    slot.rx_today = row.rx >= slot.base_rx ? row.rx - slot.base_rx : 0;
    slot.tx_today = row.tx >= slot.base_tx ? row.tx - slot.base_tx : 0;
    ++slot.samples;
}

// One piece as fgets would have returned it. Most rows of a long log are another day's, and those are
// dismissed after reading their timestamp: a row is skipped whether or not the rest would convert.
inline void add_piece(DayTable& table, DayWindow& window, const char* piece, size_t length) {
    const char* end = piece + length;
    long long stamp = 0;
    const char* rest = nullptr;
    if (parse_stamp_fast(piece, end, stamp, rest)) {
        if (!is_today(window, stamp)) return;
        TrafficRow row;
        row.stamp = stamp;
        if (!parse_rest_fast(rest, end, row) && !parse_row_general(piece, length, row)) return;
        add_row(table, row);
        return;
    }
    TrafficRow row;
    if (parse_row_general(piece, length, row) && is_today(window, row.stamp)) add_row(table, row);
}

}  // namespace

RunResult today_report_at(const std::string& log_path, time_t now) {
    RunResult result;
    PieceReader reader;
    if (!open_piece_reader(reader, log_path.c_str())) {
        result.out_lines.push_back(
            format_line("wiretally: no log yet at %s \u2014 run `wiretally --once` first.", log_path.c_str()));
        return result;
    }
    DayWindow window = make_day_window(now);
    DayTable table;
    const char* piece = nullptr;
    size_t length = 0;
    // The first piece is the header, whatever it holds.
    if (next_piece(reader, piece, length)) {
        for_each_piece(reader, [&](const char* p, size_t n) { add_piece(table, window, p, n); });
    }
    close_piece_reader(reader);

    result.out_lines.push_back(
        format_line("wiretally: usage today (%s), from %s", window.today, log_path.c_str()));
    result.out_lines.push_back(format_line("%-16s %12s %12s %8s", "INTERFACE", "RX TODAY", "TX TODAY", "SAMPLES"));
    if (table.used == 0) result.out_lines.push_back("  (no samples today yet)");
    for (int i = 0; i < table.used; ++i) {
        const DaySlot& slot = table.slots[i];
        result.out_lines.push_back(format_line("%-16s %12s %12s %8d", slot.name, human_bytes(slot.rx_today).c_str(),
                                               human_bytes(slot.tx_today).c_str(), slot.samples));
    }
    return result;
}

RunResult today_report(const std::string& log_path) { return today_report_at(log_path, std::time(nullptr)); }

std::string human_bytes(uint64_t count) {
    static const char* const units[unit_steps + 1] = {"B", "KB", "MB", "GB", "TB"};
    double value = static_cast<double>(count);
    int unit = 0;
    while (value >= 1024.0 && unit < unit_steps) {
        value *= 1.0 / 1024.0;
        ++unit;
    }
    char text[human_buffer_size];
    std::snprintf(text, sizeof text, "%.2f %s", value, units[unit]);
    return text;
}
