#include "core/report.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/byte_text.h"
#include "core/calendar.h"
#include "core/counters.h"
#include "core/day_finder.h"
#include "core/log_index.h"
#include "core/log_reader.h"
#include "core/shared_lock.h"
#include "core/today_figure.h"
#include "core/traffic_row.h"

namespace {

constexpr int date_buffer_size = 16;  // "%Y-%m-%d" and its terminator

struct DaySlot {
    char name[interface_name_max + 1] = {};
    size_t name_length = 0;
    TodayFigure figure;
    int samples = 0;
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
    slot.figure.add(row.rx, row.tx);
    ++slot.samples;
}

// False when the time has no local date (far outside the calendar's range).
bool local_date(time_t when, char (&text)[date_buffer_size]) {
    struct tm local {};
    if (!localtime_r(&when, &local)) return false;
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return true;
}

// Today's local date: its text, each moment's answer (ExactDay), and the spans that tell which index
// blocks other days fill.
struct Today {
    char text[date_buffer_size] = {};  // empty when the clock has no local date
    ExactDay exact;
    DayFinder days;
};

Today today_at(time_t now) {
    Today t;
    if (local_date(now, t.text)) t.exact = exact_day_at(now);
    return t;
}

// Whether an index block from lowest to highest may hold a row of today.
bool may_hold_today(Today& t, long long lowest, long long highest) {
    return highest >= t.exact.low && lowest < t.exact.high && !day_absent(t.days, lowest, highest, t.exact.day);
}

// One row line. Most rows of a long log are another day's, and those are dismissed after reading their
// timestamp alone: a row is skipped whether or not the rest would convert. Where parse_stamp_fast reads a
// timestamp, parse_row reads the same one.
inline void add_line(DayTable& table, Today& today, const char* line, size_t length) {
    long long stamp = 0;
    const char* rest = nullptr;
    if (parse_stamp_fast(line, line + length, stamp, rest) && !on_exact_day(today.exact, stamp)) return;
    TrafficRow row;
    if (parse_row(line, length, row) && on_exact_day(today.exact, row.stamp)) add_row(table, row);
}

}  // namespace

RunResult today_report_at(const std::string& log_path, time_t now, int lock_wait_ms, NameControls controls) {
    RunResult result;
    LogReader reader;
    if (!open_log_reader(reader, log_path.c_str())) {
        result.out_lines.push_back(
            format_line("wiretally: no log yet at %s \u2014 run `wiretally --once` first.", log_path.c_str()));
        return result;
    }
    // A recorder appends a sample under an exclusive lock; waiting for it keeps its half-written rows out.
    lock_shared_within(reader.fd, lock_wait_ms);
    Today today = today_at(now);
    DayTable table;
    auto visit = [&](const char* line, size_t n) { add_line(table, today, line, n); };
    LogIndex index;
    if (today.exact.bounded && load_trusted_index(log_path, reader.fd, index)) {
        // Only the blocks that may hold a row of today: near it, and not filled by other days.
        for_each_run_of_blocks(
            index, [&](long long lowest, long long highest) { return may_hold_today(today, lowest, highest); },
            [&](uint64_t begin, uint64_t end, size_t) {
                LogReader range;
                open_range_reader(range, reader.fd, begin, end);
                for_each_row_line(range, visit);
                if (range.failed) {
                    reader.failed = true;
                    reader.error = range.error;
                }
                close_log_reader(range);
            },
            [](size_t) {});
    } else {
        for_each_row_line(reader, visit);
    }
    close_log_reader(reader);
    // A log that opens but cannot be read (a directory, an I/O error) is no empty log: its rows are unknown.
    if (reader.failed) {
        result.err_lines.push_back(
            format_line("wiretally: cannot read %s: %s", log_path.c_str(), std::strerror(reader.error)));
        result.rc = 1;
        return result;
    }

    result.out_lines.push_back(
        format_line("wiretally: usage today (%s), from %s", today.text, log_path.c_str()));
    result.out_lines.push_back(format_line("%-16s %12s %12s %8s", "INTERFACE", "RX TODAY", "TX TODAY", "SAMPLES"));
    if (table.used == 0) result.out_lines.push_back("  (no samples today yet)");
    for (int i = 0; i < table.used; ++i) {
        const DaySlot& slot = table.slots[i];
        std::string name = name_from_log(slot.name, slot.name_length);
        if (controls == NameControls::escaped) name = name_for_terminal(name);
        result.out_lines.push_back(format_line("%-16s %12s %12s %8d", name.c_str(), human_bytes(slot.figure.rx()).c_str(),
                                               human_bytes(slot.figure.tx()).c_str(), slot.samples));
    }
    return result;
}

RunResult today_report(const std::string& log_path, NameControls controls) {
    return today_report_at(log_path, std::time(nullptr), shared_lock_wait_ms, controls);
}

// Through a double, as the report has always rounded a count.
std::string human_bytes(uint64_t count) { return byte_text(static_cast<double>(count), report_byte_units); }
