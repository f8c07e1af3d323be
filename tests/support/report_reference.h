// The daily report written plainly, line by line: fgets into a 512-byte buffer (a last piece without a line
// end at the file's end left out), sscanf, localtime_r per row. The fast report must give the same lines as
// this on every input; the differential test and the benchmark compare against it.
#pragma once
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "core/report.h"
#include "core/run_result.h"
#include "plain_rows.h"

namespace reference {

// Computes each interface's traffic for the local day of now in one pass over the log. A row dated
// today finds or creates the Slot for its name; the slot's first row sets the base counters, and
// each row overwrites the day's totals with its distance from that base. Slots stay in order of
// first appearance, which is also the order of the printed lines.
struct Slot {
    char name[32] = {};
    uint64_t rx_today = 0;
    uint64_t tx_today = 0;
    int samples = 0;
    bool base_set = false;
    uint64_t base_rx = 0;
    uint64_t base_tx = 0;
};

// A log's ':' is the interface's comma; a C0 control or DEL shows as \xHH.
inline std::string shown_name(const char* name) {
    std::string shown;
    for (const char* c = name; *c; ++c) {
        const unsigned char byte = static_cast<unsigned char>(*c);
        char escape[5];
        std::snprintf(escape, sizeof escape, "\\x%02X", byte);
        if (byte < 0x20 || byte == 0x7F) shown += escape;
        else shown += byte == ':' ? ',' : *c;
    }
    return shown;
}

// The reference to an array keeps sizeof text at 16, enough for a date such as 2024-05-01 and its
// end mark. When localtime_r cannot convert the time, the result is false and text is left
// untouched.
inline bool local_date(time_t when, char (&text)[16]) {
    struct tm local {};
    if (!localtime_r(&when, &local)) return false;
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return true;
}

inline RunResult today_report_at(const std::string& log_path, time_t now) {
    RunResult result;
    FILE* file = std::fopen(log_path.c_str(), "r");
    if (!file) {
        result.out_lines.push_back(
            format_line("wiretally: no log yet at %s \u2014 run `wiretally --once` first.", log_path.c_str()));
        return result;
    }
    char today[16] = {};
    local_date(now, today);
    Slot slots[64];
    int used = 0;
    for_each_plain_row(file, [&](long long stamp, const char* name, unsigned long long rx, unsigned long long tx) {
        char day[16];
        if (!local_date(static_cast<time_t>(stamp), day) || std::strcmp(day, today) != 0) return;
        int i = 0;
        while (i < used && std::strcmp(slots[i].name, name) != 0) ++i;
        if (i == used) {
            if (used == 64) return;
            slots[used] = Slot{};
            std::snprintf(slots[used].name, sizeof slots[used].name, "%s", name);
            ++used;
        }
        Slot& slot = slots[i];
        if (!slot.base_set) {
            slot.base_set = true;
            slot.base_rx = rx;
            slot.base_tx = tx;
        }
        slot.rx_today = rx >= slot.base_rx ? rx - slot.base_rx : 0;
        slot.tx_today = tx >= slot.base_tx ? tx - slot.base_tx : 0;
        ++slot.samples;
    });
    const int read_error = std::ferror(file) ? errno : 0;
    std::fclose(file);
    if (read_error != 0) {
        result.err_lines.push_back(
            format_line("wiretally: cannot read %s: %s", log_path.c_str(), std::strerror(read_error)));
        result.rc = 1;
        return result;
    }
    result.out_lines.push_back(format_line("wiretally: usage today (%s), from %s", today, log_path.c_str()));
    result.out_lines.push_back(format_line("%-16s %12s %12s %8s", "INTERFACE", "RX TODAY", "TX TODAY", "SAMPLES"));
    if (used == 0) result.out_lines.push_back("  (no samples today yet)");
    for (int i = 0; i < used; ++i) {
        result.out_lines.push_back(format_line("%-16s %12s %12s %8d", shown_name(slots[i].name).c_str(),
                                               human_bytes(slots[i].rx_today).c_str(),
                                               human_bytes(slots[i].tx_today).c_str(), slots[i].samples));
    }
    return result;
}

}  // namespace reference
