#include "core/report.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/byte_text.h"
#include "core/calendar.h"
#include "core/counters.h"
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

// What is known of one second of today.
enum class SecondAnswer : uint8_t { unknown, today, not_today };

// Today's local date, and the stretch outside which no moment is today. The zone rules are opaque: a
// clock may step back over midnight for a few seconds anywhere in them, so no sampling of the day proves
// it whole. Each second of today is asked once instead (for a log of minute samples, one conversion per
// sample), and moments near today but outside it are converted each time.
struct Today {
    char text[date_buffer_size] = {};  // empty when the clock has no local date
    bool known = false;
    long long day = 0;
    bool have_interval = false;  // false: every timestamp is converted
    long long first = 0;         // today's first second, as the calendar's search finds it
    long long end = 0;           // the first second after today
    std::vector<SecondAnswer> answers;  // one per second of [first, end)
    long long last_stamp = 0;           // the last timestamp converted outside it, and its answer
    bool last_today = false;
    bool have_last = false;
};

bool on_day(long long stamp, long long day) {
    long long local = 0;
    return local_day(stamp, local) && local == day;
}

Today today_at(time_t now) {
    Today t;
    if (!local_date(now, t.text) || !local_day(now, t.day)) return t;
    t.known = true;
    t.first = day_start(t.day);
    t.end = day_start(t.day + 1);
    t.have_interval = t.first < t.end && t.first <= now && now < t.end && on_day(t.first, t.day) &&
                      on_day(t.end - 1, t.day) && !on_day(t.first - 1, t.day) && !on_day(t.end, t.day);
    if (t.have_interval) t.answers.assign(static_cast<size_t>(t.end - t.first), SecondAnswer::unknown);
    return t;
}

[[gnu::noinline]] bool is_today_converted(Today& t, long long stamp) {
    if (t.have_interval && stamp >= t.first && stamp < t.end) {
        bool today = on_day(stamp, t.day);
        t.answers[static_cast<size_t>(stamp - t.first)] = today ? SecondAnswer::today : SecondAnswer::not_today;
        return today;
    }
    if (!t.have_last || t.last_stamp != stamp) {
        t.have_last = true;
        t.last_stamp = stamp;
        t.last_today = on_day(stamp, t.day);
    }
    return t.last_today;
}

// Exactly "the local date of stamp is today's", failing conversions included.
inline bool is_today(Today& t, long long stamp) {
    if (!t.known) return false;
    if (t.have_interval) {
        if (stamp >= t.first && stamp < t.end) {
            SecondAnswer known = t.answers[static_cast<size_t>(stamp - t.first)];
            if (known != SecondAnswer::unknown) return known == SecondAnswer::today;
        } else if (stamp < t.first - day_guard_span || stamp >= t.end + day_guard_span) {
            return false;
        }
    }
    return is_today_converted(t, stamp);
}

// Rows of the common shape (ten digits and a comma) whose first eight digits alone put them beyond the
// guard around today, so that is_today would answer false: most rows of a long log, dismissed without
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

FarRows far_rows(const Today& window) {
    FarRows far;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    constexpr long long ten_digits_low = 1000000000LL;
    constexpr long long ten_digits_high = 9999999999LL;
    long long low = window.first - day_guard_span;  // below it: not today
    long long high = window.end + day_guard_span;   // from it on: not today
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

// One row line. Most rows of a long log are another day's, and those are dismissed after reading their
// timestamp: a row is skipped whether or not the rest would convert.
inline void add_line(DayTable& table, Today& today, FarRows& far, const char* line, size_t length) {
    if (is_far_row(far, line, length)) return;
    TrafficRow row;
    if (parse_row(line, length, row) && is_today(today, row.stamp)) add_row(table, row);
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
    FarRows far = far_rows(today);
    DayTable table;
    auto visit = [&](const char* line, size_t n) { add_line(table, today, far, line, n); };
    LogIndex index;
    if (today.have_interval && load_trusted_index(log_path, reader.fd, index)) {
        // Only blocks with rows near today: no other row can be today.
        const long long low = today.first - day_guard_span, high = today.end + day_guard_span;
        for_each_run_of_blocks(
            index, [&](long long lowest, long long highest) { return highest >= low && lowest < high; },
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
