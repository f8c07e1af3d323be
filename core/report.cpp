#include "core/report.h"

#include <cstdio>
#include <cstring>

#include "core/counters.h"
#include "core/day_window.h"
#include "core/line_pieces.h"
#include "core/shared_lock.h"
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

// Rows of the common shape (ten digits and a comma) whose first eight digits alone put them beyond the
// day window's guard, so that is_today would answer false: most rows of a long log, dismissed without
// converting the digits. The bytes are compared as a big-endian number, which orders like the digits.
struct FarRows {
    bool active = false;
    uint64_t below = 0;  // first eight digits less than this: the stamp lies before the guard
    uint64_t above = 0;  // first eight digits greater than this: the stamp lies after it
    // Bytes 0-7 and 8-9 of the last row found far. The zeros they start with stand for NUL bytes, with which
    // no row that counts begins.
    uint64_t last_eight = 0;
    uint16_t last_two = 0;
};

// The eight decimal digits of value (below 10^8) as the bytes of a row would hold them, read big-endian.
uint64_t eight_digit_key(long long value) {
    uint64_t key = 0;
    for (long long scale = 10000000; scale > 0; scale /= 10) {
        key = key << 8 | static_cast<uint64_t>('0' + value / scale % 10);
    }
    return key;
}

FarRows far_rows(const DayWindow& window) {
    FarRows far;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    constexpr long long ten_digits_low = 1000000000LL;
    constexpr long long ten_digits_high = 9999999999LL;
    long long low = static_cast<long long>(window.first) - day_guard_seconds;  // below it: not today
    long long high = static_cast<long long>(window.end) + day_guard_seconds;   // from it on: not today
    if (!window.have_interval || low < ten_digits_low || high > ten_digits_high) return far;
    // A prefix below low / 100 means a stamp below low; one above high / 100 a stamp above high.
    far.active = true;
    far.below = eight_digit_key(low / 100);
    far.above = eight_digit_key(high / 100);
#else
    (void)window;
#endif
    return far;
}

// Rows of one sample share their timestamp, so most rows repeat the last far row's first 11 bytes.
inline bool is_far_row(FarRows& far, const char* piece, size_t length) {
    constexpr size_t stamp_shape = 11;  // ten digits and the comma
    if (!far.active || length < stamp_shape || piece[10] != ',') return false;
    uint64_t v;
    uint16_t last_digits;
    std::memcpy(&v, piece, sizeof v);
    std::memcpy(&last_digits, piece + 8, sizeof last_digits);
    if (v == far.last_eight && last_digits == far.last_two) return true;
    constexpr uint64_t high_nibbles = 0xF0F0F0F0F0F0F0F0ULL;
    constexpr uint64_t zeros = 0x3030303030303030ULL;
    if ((v & high_nibbles) != zeros || ((v + 0x0606060606060606ULL) & high_nibbles) != zeros) return false;
    auto is_digit = [](char c) { return static_cast<unsigned char>(c - '0') <= 9; };
    if (!is_digit(piece[8]) || !is_digit(piece[9])) return false;
    uint64_t key = __builtin_bswap64(v);
    if (key >= far.below && key <= far.above) return false;
    far.last_eight = v;
    far.last_two = last_digits;
    return true;
}

// One piece as fgets would have returned it. Most rows of a long log are another day's, and those are
// dismissed after reading their timestamp: a row is skipped whether or not the rest would convert.
inline void add_piece(DayTable& table, DayWindow& window, FarRows& far, const char* piece, size_t length) {
    if (is_far_row(far, piece, length)) return;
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

RunResult today_report_at(const std::string& log_path, time_t now, int lock_wait_ms) {
    RunResult result;
    PieceReader reader;
    if (!open_piece_reader(reader, log_path.c_str())) {
        result.out_lines.push_back(
            format_line("wiretally: no log yet at %s \u2014 run `wiretally --once` first.", log_path.c_str()));
        return result;
    }
    // A recorder appends a sample under an exclusive lock; waiting for it keeps its half-written rows out.
    lock_shared_within(reader.fd, lock_wait_ms);
    DayWindow window = make_day_window(now);
    FarRows far = far_rows(window);
    DayTable table;
    const char* piece = nullptr;
    size_t length = 0;
    // The first piece is the header, whatever it holds.
    if (next_piece(reader, piece, length)) {
        for_each_piece(reader, [&](const char* p, size_t n) { add_piece(table, window, far, p, n); });
    }
    close_piece_reader(reader);
    // A log that opens but cannot be read (a directory, an I/O error) is no empty log: its rows are unknown.
    if (reader.failed) {
        result.err_lines.push_back(
            format_line("wiretally: cannot read %s: %s", log_path.c_str(), std::strerror(reader.error)));
        result.rc = 1;
        return result;
    }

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

std::string human_bytes(uint64_t count) { return human_amount(static_cast<double>(count)); }

std::string human_amount(double value) {
    static const char* const units[unit_steps + 1] = {"B", "KB", "MB", "GB", "TB"};
    int unit = 0;
    while (value >= 1024.0 && unit < unit_steps) {
        value *= 1.0 / 1024.0;
        ++unit;
    }
    char text[human_buffer_size];
    std::snprintf(text, sizeof text, "%.2f %s", value, units[unit]);
    return text;
}
