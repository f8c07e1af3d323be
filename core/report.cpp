#include "core/report.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/counters.h"

namespace {

constexpr int date_buffer_size = 16;
constexpr int human_buffer_size = 32;
constexpr int unit_steps = 4;  // B -> KB -> MB -> GB -> TB

struct DaySlot {
    char name[interface_name_max + 1] = {};
    uint64_t rx_today = 0;
    uint64_t tx_today = 0;
    int samples = 0;
    bool base_set = false;
    uint64_t base_rx = 0;
    uint64_t base_tx = 0;
};

// False when the time has no local date (far outside the calendar's range).
bool local_date(time_t when, char (&text)[date_buffer_size]) {
    struct tm local {};
    if (!localtime_r(&when, &local)) return false;
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return true;
}

}  // namespace

RunResult today_report_at(const std::string& log_path, time_t now) {
    RunResult result;
    FILE* file = std::fopen(log_path.c_str(), "r");
    if (!file) {
        result.out_lines.push_back(
            format_line("wiretally: no log yet at %s \u2014 run `wiretally --once` first.", log_path.c_str()));
        return result;
    }
    char today[date_buffer_size] = {};
    local_date(now, today);

    DaySlot slots[max_interfaces];
    int used = 0;
    char line[line_buffer_size];
    if (std::fgets(line, sizeof line, file)) {
        while (std::fgets(line, sizeof line, file)) {
            long long stamp = 0;
            char name[interface_name_max + 1];
            unsigned long long rx = 0, tx = 0;
            if (std::sscanf(line, "%lld,%31[^,],%llu,%llu", &stamp, name, &rx, &tx) != 4) continue;
            char day[date_buffer_size];
            if (!local_date(static_cast<time_t>(stamp), day) || std::strcmp(day, today) != 0) continue;
            int i = 0;
            while (i < used && std::strcmp(slots[i].name, name) != 0) ++i;
            if (i == used) {
                if (used == max_interfaces) continue;
                slots[used] = DaySlot{};
                std::snprintf(slots[used].name, sizeof slots[used].name, "%s", name);
                ++used;
            }
            DaySlot& slot = slots[i];
            if (!slot.base_set) {
                slot.base_set = true;
                slot.base_rx = rx;
                slot.base_tx = tx;
            }
            slot.rx_today = rx >= slot.base_rx ? rx - slot.base_rx : 0;
            slot.tx_today = tx >= slot.base_tx ? tx - slot.base_tx : 0;
            ++slot.samples;
        }
    }
    std::fclose(file);

    result.out_lines.push_back(format_line("wiretally: usage today (%s), from %s", today, log_path.c_str()));
    result.out_lines.push_back(format_line("%-16s %12s %12s %8s", "INTERFACE", "RX TODAY", "TX TODAY", "SAMPLES"));
    if (used == 0) result.out_lines.push_back("  (no samples today yet)");
    for (int i = 0; i < used; ++i) {
        result.out_lines.push_back(format_line("%-16s %12s %12s %8d", slots[i].name,
                                               human_bytes(slots[i].rx_today).c_str(),
                                               human_bytes(slots[i].tx_today).c_str(), slots[i].samples));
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
