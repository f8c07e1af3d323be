// The fast report against the plain line-by-line reference, over generated and mutated logs: every output
// line must be the same byte for byte.
#include <cstdint>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/log_index.h"
#include "core/log_reader.h"
#include "core/report.h"
#include "core_test_support.h"
#include "support/report_reference.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using Rng = std::mt19937_64;

long long pick(Rng& rng, long long low, long long high) {
    return std::uniform_int_distribution<long long>(low, high)(rng);
}
bool chance(Rng& rng, int percent) { return pick(rng, 0, 99) < percent; }

// Instants worth standing on: daylight-saving changes, midnights beside them, skipped and repeated days.
std::vector<time_t> anchors() {
    return {
        1711846800,  // 2024-03-31 01:00 UTC: Berlin springs forward (a 23-hour day)
        1729990800,  // 2024-10-27 01:00 UTC: Berlin falls back (a 25-hour day)
        1711839600,  // 2024-03-30 23:00 UTC: Berlin's midnight of the short day
        1729980000,  // 2024-10-26 22:00 UTC: Berlin's midnight of the long day
        1541300400,  // 2018-11-04 03:00 UTC: Sao Paulo's clocks jumped over midnight
        1325239200,  // 2011-12-30 10:00 UTC: Apia skipped this whole day
        1710054000,  // 2024-03-10 07:00 UTC: New York springs forward
        1712415600,  // 2024-04-06 15:00 UTC: Lord Howe's half-hour change
        -3225223727, // 1867-10-19 00:31 UTC: Sitka moved back a whole day (October 18 came twice)
        -3225180000, // half a day into Sitka's second October 18
        1721345400,  // 2024-07-19 00:30 local in the folding zone below: the clock falls back over midnight
        1721386800,  // later that day
        0,
        1700000000,
        4102444800,  // 2100-01-01
        -2208988800, // 1900-01-01
    };
}

const char* const zones[] = {"UTC",          "Europe/Berlin",       "America/New_York", "America/Sao_Paulo",
                             "Pacific/Apia", "Australia/Lord_Howe", "Asia/Kathmandu",   "America/Sitka",
                             "CET-1CEST,M3.5.0,M10.5.0/3", "XXX3YYY,J60/0,J60/0:30",
                             "AAA0BBB,J100/2,J200/0:30"};  // the day folds back over midnight

std::string number_text(Rng& rng, unsigned long long typical) {
    switch (pick(rng, 0, 19)) {
        case 0: return "18446744073709551615";
        case 1: return "18446744073709551616";      // one past: scanf saturates, no row
        case 2: return "99999999999999999999999";  // far past
        case 3: return "-" + std::to_string(pick(rng, 0, 5000));  // %llu wraps a minus sign: no row
        case 4: return "+" + std::to_string(typical);
        case 5: return " \t" + std::to_string(typical);
        case 6: return "0000000000000000000000" + std::to_string(typical);
        case 7: return "x";
        case 8: return "";
        default: return std::to_string(typical);
    }
}

std::string stamp_text(Rng& rng, long long stamp) {
    switch (pick(rng, 0, 29)) {
        case 0: return "9223372036854775807";
        case 1: return "9223372036854775808";  // saturates to the one above
        case 2: return "-9223372036854775809";
        case 3: return "+" + std::to_string(stamp);
        case 4: return "  " + std::to_string(stamp);
        case 5: return "-" + std::to_string(stamp);
        case 6: return "000" + std::to_string(stamp);
        case 7: return std::to_string(stamp) + "5";
        default: return std::to_string(stamp);
    }
}

std::string name_text(Rng& rng) {
    static const char* const common[] = {"eth0", "lo", "wlan0", "enp3s0", "docker0", "br-1", "tun0"};
    switch (pick(rng, 0, 14)) {
        case 0: return std::string(31, 'n');
        case 1: return std::string(32, 'n');
        case 2: return std::string(static_cast<size_t>(pick(rng, 1, 40)), 'a' + static_cast<char>(pick(rng, 0, 5)));
        case 3: return "";
        case 4: return " sp ace ";
        case 5: return "if" + std::to_string(pick(rng, 0, 80));  // more than the 64 slots
        default: return common[pick(rng, 0, 6)];
    }
}

std::string row_text(Rng& rng, long long stamp) {
    std::string row = stamp_text(rng, stamp) + "," + name_text(rng) + "," +
                      number_text(rng, static_cast<unsigned long long>(pick(rng, 0, 1LL << 40))) + "," +
                      number_text(rng, static_cast<unsigned long long>(pick(rng, 0, 1LL << 40)));
    if (chance(rng, 5)) row += ",extra";
    if (chance(rng, 3)) row += "\r";
    return row + "\n";
}

// Local midnights near t, and the seconds beside them.
void add_edge_stamps(time_t t, std::vector<long long>& stamps) {
    for (int d = -2; d <= 2; ++d) {
        time_t day = t + d * 86400;
        struct tm local {};
        if (!localtime_r(&day, &local)) continue;
        local.tm_hour = 0;
        local.tm_min = 0;
        local.tm_sec = 0;
        local.tm_isdst = -1;
        time_t midnight = mktime(&local);
        for (long long delta : {-3601, -3600, -1, 0, 1, 3599, 3600, 7200}) stamps.push_back(midnight + delta);
    }
}

std::string mutate(Rng& rng, std::string text) {
    static const char specials[] = {'\0', '\n', ',', ' ', '-', '+', '0', '9', '\t', '\xff', 'x'};
    int edits = static_cast<int>(pick(rng, 1, 12));
    for (int i = 0; i < edits && !text.empty(); ++i) {
        size_t at = static_cast<size_t>(pick(rng, 0, static_cast<long long>(text.size()) - 1));
        char c = chance(rng, 70) ? specials[pick(rng, 0, sizeof specials - 1)] : static_cast<char>(pick(rng, 0, 255));
        switch (pick(rng, 0, 2)) {
            case 0: text[at] = c; break;
            case 1: text.insert(text.begin() + static_cast<long>(at), c); break;
            default: text.erase(at, 1); break;
        }
    }
    return text;
}

std::string generated_log(Rng& rng, time_t now) {
    std::vector<long long> stamps;
    add_edge_stamps(now, stamps);
    int rows = static_cast<int>(pick(rng, 0, 300));
    for (int i = 0; i < rows; ++i) stamps.push_back(now + pick(rng, -4 * 86400, 4 * 86400));
    if (chance(rng, 50)) std::sort(stamps.begin(), stamps.end());
    else std::shuffle(stamps.begin(), stamps.end(), rng);

    std::string log;
    switch (pick(rng, 0, 5)) {
        case 0: break;                                        // no header: the first row is lost
        case 1: log += std::string(700, 'h') + "\n"; break;  // a long header: all of it is the header
        default: log += "timestamp,interface,rx_bytes,tx_bytes\n"; break;
    }
    for (long long stamp : stamps) {
        std::string row = row_text(rng, stamp);
        int shape = static_cast<int>(pick(rng, 0, 39));
        if (shape == 0) {
            // The second piece of a long line starts at byte 511 and holds a whole row: no row, being a tail.
            row = std::string(511, 'p') + row;
        } else if (shape == 1) {
            row = std::string(static_cast<size_t>(pick(rng, 490, 1100)), 'q') + row;
        } else if (shape == 2) {
            row.insert(static_cast<size_t>(pick(rng, 0, static_cast<long long>(row.size()) - 1)), 1, '\0');
        }
        log += row;
    }
    if (chance(rng, 30)) log = mutate(rng, log);
    if (chance(rng, 20) && !log.empty() && log.back() == '\n') log.pop_back();  // no final line end
    return log;
}

std::string random_bytes(Rng& rng) {
    std::string bytes(static_cast<size_t>(pick(rng, 0, 3000)), '\0');
    for (char& c : bytes) c = static_cast<char>(pick(rng, 0, 255));
    return bytes;
}

void expect_same(const std::string& path, time_t now, const std::string& what) {
    RunResult fast = today_report_at(path, now);
    RunResult plain = reference::today_report_at(path, now);
    ASSERT_EQ(fast.out_lines, plain.out_lines) << what;
    ASSERT_EQ(fast.err_lines, plain.err_lines) << what;
    ASSERT_EQ(fast.rc, plain.rc) << what;
}

TEST(ReportDifferential, GeneratedAndMutatedLogsAcrossZonesAndDayEdges) {
    TempDir dir;
    std::string path = dir / "t.csv";
    Rng rng(20240331);
    int compared = 0;
    int with_rows_today = 0;
    for (const char* zone : zones) {
        ScopedTimeZone tz(zone);
        std::vector<time_t> nows = anchors();
        for (int i = 0; i < 6; ++i) nows.push_back(static_cast<time_t>(pick(rng, 0, 4102444800)));
        for (time_t anchor : nows) {
            std::vector<long long> edges;
            add_edge_stamps(anchor, edges);
            std::vector<time_t> candidates = {anchor};
            for (long long e : edges) candidates.push_back(static_cast<time_t>(e));
            for (int k = 0; k < 6; ++k) {
                time_t now = candidates[static_cast<size_t>(pick(rng, 0, static_cast<long long>(candidates.size()) - 1))];
                std::string log = k == 5 ? random_bytes(rng) : generated_log(rng, now);
                write_file(path, log);
                expect_same(path, now, std::string(zone) + " now=" + std::to_string(now) + " case " +
                                           std::to_string(k));
                if (reference::today_report_at(path, now).out_lines.size() > 3) ++with_rows_today;
                ++compared;
            }
        }
    }
    // The generator must actually reach the table, not only the empty report.
    EXPECT_GT(with_rows_today, compared / 3);
}

// TZ unset, as most people run it: the zone comes from the system's /etc/localtime.
TEST(ReportDifferential, ZoneFromTheSystemWhenTZIsUnset) {
    struct Reload {
        ~Reload() { tzset(); }
    } reload;  // runs after tz has put the old value back
    ScopedEnv tz("TZ", std::nullopt);
    tzset();
    TempDir dir;
    std::string path = dir / "t.csv";
    Rng rng(1970);
    for (time_t anchor : anchors()) {
        for (int k = 0; k < 3; ++k) {
            write_file(path, generated_log(rng, anchor));
            expect_same(path, anchor, "TZ unset, now=" + std::to_string(anchor) + " case " + std::to_string(k));
        }
    }
}

TEST(ReportDifferential, PiecesStraddlingReadBlocks) {
    TempDir dir;
    std::string path = dir / "big.csv";
    ScopedTimeZone tz("Europe/Berlin");
    time_t now = 1729990800;
    Rng rng(7);
    for (int variant = 0; variant < 4; ++variant) {
        std::string log = "timestamp,interface,rx_bytes,tx_bytes\n";
        // Land a row, a long line and a bare 511-byte piece right across each block edge.
        while (log.size() < 2 * read_chunk_size + 4096) {
            size_t edge = (log.size() / read_chunk_size + 1) * read_chunk_size;
            long long stamp = now + pick(rng, -86400, 86400);
            std::string row = std::to_string(stamp) + ",eth" + std::to_string(pick(rng, 0, 3)) + "," +
                              std::to_string(pick(rng, 0, 1LL << 40)) + "," + std::to_string(pick(rng, 0, 1LL << 40)) +
                              "\n";
            if (edge - log.size() < 600) {
                size_t pad = static_cast<size_t>(variant) * 7 % 40;
                if (variant == 3) log += std::string(edge - log.size() - 1 - pad, 'z') + "\n";
                else log += std::string(511 * static_cast<size_t>(variant), 'w');
            }
            log += row;
        }
        write_file(path, log);
        expect_same(path, now, "variant " + std::to_string(variant));
    }
}

// Logs of today's rows that end exactly on, or a few bytes beside, a page, a listed stretch or a read, with
// and without a final line end, and with today's rows straddling the edge.
TEST(ReportDifferential, LogsEndingOnAndBesideReadEdges) {
    TempDir dir;
    std::string path = dir / "edge.csv";
    ScopedTimeZone tz("Europe/Berlin");
    const time_t now = 1729990800;
    Rng rng(4096);
    for (size_t edge : {size_t(4096), size_t(8192), read_chunk_size, 2 * read_chunk_size}) {
        for (long delta : {-40L, -11L, -1L, 0L, 1L, 11L, 40L}) {
            size_t size = edge + static_cast<size_t>(delta);
            std::string log = "timestamp,interface,rx_bytes,tx_bytes\n";
            while (log.size() < size) {
                long long stamp = now + pick(rng, -2 * 86400, 2 * 86400);
                log += std::to_string(stamp) + ",eth" + std::to_string(pick(rng, 0, 2)) + "," +
                       std::to_string(pick(rng, 0, 1LL << 40)) + "," + std::to_string(pick(rng, 0, 1LL << 40)) + "\n";
            }
            log.resize(size);
            for (bool final_line_end : {false, true}) {
                std::string content = log;
                if (final_line_end) content.back() = '\n';
                write_file(path, content);
                expect_same(path, now, std::to_string(size) + (final_line_end ? " ending in a line end" : ""));
            }
        }
    }
}

// Odd rows one at a time, first and last of the day, so each decides a baseline or a final counter.
TEST(ReportDifferential, OddRowsAsFirstAndLastOfTheDay) {
    TempDir dir;
    std::string path = dir / "t.csv";
    ScopedTimeZone tz("UTC");
    const time_t now = 1700000000;
    const std::string t = std::to_string(now);
    const std::string odd_rows[] = {
        t + ",eth0,18446744073709551615,1",     t + ",eth0,18446744073709551616,1",
        t + ",eth0,99999999999999999999999,1",  t + ",eth0,1,18446744073709551616",
        t + ",eth0,-1,-18446744073709551615",   t + ",eth0,+5,-0",
        t + ",eth0, 5,\t6",                     t + ",eth0,9999999999999999999,10000000000000000000",
        " " + t + ",eth0,1,1",                  "+" + t + ",eth0,1,1",
        "00000000000000000000" + t + ",eth0,1,1", t + "0,eth0,1,1",
        "9223372036854775807,eth0,1,1",         "9223372036854775808,eth0,1,1",
        "-9223372036854775809,eth0,1,1",        t + ",eth0,5,6\r",
        t + ",eth0,5,6,7",                      t + ",eth0,5,6abc",
        t + ",eth0,5",                          t + ",eth0,,6",
        t + ",,5,6",                            t + ", eth0 ,5,6",
        t + "," + std::string(31, 'n') + ",5,6", t + "," + std::string(32, 'n') + ",5,6",
        t + ",et" + std::string(1, '\0') + "h0,5,6", t + ",eth0,5" + std::string(1, '\0') + "9,6",
        t + ",eth0,5,6" + std::string(1, '\0') + "9", std::string(1, '\0') + t + ",eth0,5,6",
        t + ",eth\xff\xfe,5,6",                 t + "\t,eth0,5,6",
        "18446744075409551616,eth0,5,6",  // 2^64 + now: wraps onto today unless it saturates
    };
    const std::string normal = t + ",eth0,1000,2000\n";
    for (const std::string& odd : odd_rows) {
        for (const std::string& log : {"h\n" + odd + "\n" + normal, "h\n" + normal + odd + "\n", "h\n" + odd}) {
            write_file(path, log);
            expect_same(path, now, odd);
        }
    }
}

// A zone whose clock steps back for a few seconds just after midnight: between two seconds of today lie
// seconds of yesterday, too short for any sampling of the day to see. One row for every second around it.
// Zones whose clocks step over midnight for seconds, and the day of the step.
struct ClockStep {
    const char* zone;
    int year, month, day;
};
const ClockStep clock_steps[] = {
    {"AAA-0:00:30BBB0,J100/0:00:10,J200/0", 2025, 4, 10},         // 30 s back at 00:00:10: 20 s of yesterday
    {"AAA0BBB-0:00:40,J100/0,J100/0:00:20", 2025, 4, 10},         // a 20-second summer time at midnight
    {"AAA0BBB-0:00:40,J100/23:59:30,J101/0:00:30", 2025, 4, 11},  // 20 s of tomorrow before midnight
    {"AAA-0:00:30BBB0,J100/0:00:10,J200/0", 2025, 7, 19},         // the first zone on an ordinary day
};

TEST(ReportDifferential, ClockSteppingBackOverMidnightForSeconds) {
    TempDir dir;
    std::string path = dir / "t.csv";
    for (const ClockStep& c : clock_steps) {
        ScopedTimeZone tz(c.zone);
        time_t noon = local_noon(c.year, c.month, c.day);
        time_t midnight = noon - 12 * 3600;
        std::string log = "timestamp,interface,rx_bytes,tx_bytes\n";
        for (long long s = midnight - 120; s < midnight + 120; ++s) {
            log += std::to_string(s) + ",eth0," + std::to_string(s - midnight + 1000) + ",1\n";
            log += std::to_string(s) + ",s" + std::to_string(s - midnight + 120) + ",1,1\n";
        }
        write_file(path, log);
        // Today before the step's midnight, today after it, and later that day.
        for (time_t now : {midnight - 300, midnight + 300, noon}) {
            expect_same(path, now, std::string(c.zone) + " now=" + std::to_string(now));
        }
    }
}

// The log written as one recording, and its index cut as the recorder cuts it, in small blocks.
void record_with_index(const std::string& path, const std::string& rows) {
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    struct stat before {};
    ASSERT_EQ(fstat(fd, &before), 0);
    const std::string bytes = "timestamp,interface,rx_bytes,tx_bytes\n" + rows;
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    constexpr uint64_t small_blocks = 4096;
    const bool after = update_log_index(path, fd, before, small_blocks);
    close(fd);
    bool whole = !after;
    for (int slice = 0; slice < 100 && !whole; ++slice) whole = continue_log_index(path, 60000, 5000, small_blocks);
    ASSERT_TRUE(whole);
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    LogIndex index;
    ASSERT_TRUE(load_trusted_index(path, fd, index));
    close(fd);
    ASSERT_GE(index.blocks.size(), 10u);
}

// With the index the report reads only the blocks that may hold today's rows: in zones whose clocks step
// over midnight for seconds, and on the days beside such a step, the same lines as the plain reference.
TEST(ReportDifferential, IndexedReadsBesideClocksSteppingOverMidnight) {
    TempDir dir;
    const std::string path = dir / "t.csv";
    for (const ClockStep& c : clock_steps) {
        ScopedTimeZone tz(c.zone);
        const time_t noon = local_noon(c.year, c.month, c.day);
        const time_t midnight = noon - 12 * 3600;
        // Minute samples over five days; every second near the step's midnight.
        std::string rows;
        unsigned long long counter = 1000;
        for (long long s = midnight - 2 * 86400; s < midnight + 3 * 86400; s += std::abs(s - midnight) < 300 ? 1 : 60) {
            counter += 17;
            rows += std::to_string(s) + ",eth0," + std::to_string(counter) + ",1\n";
            if (std::abs(s - midnight) < 300)
                rows += std::to_string(s) + ",s" + std::to_string(s - midnight + 300) + ",1,1\n";
        }
        record_with_index(path, rows);
        for (time_t now : {midnight - 86400, midnight - 300, midnight + 300, noon, midnight + 86400 + 300}) {
            expect_same(path, now, std::string(c.zone) + " now=" + std::to_string(now));
        }
    }
}

TEST(ReportDifferential, MissingLogAndDirectory) {
    TempDir dir;
    expect_same(dir / "absent.csv", 1700000000, "missing");
    expect_same(dir.path, 1700000000, "directory");
}

}  // namespace
