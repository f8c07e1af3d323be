// The log's index is a cache: with it, both programs give exactly what a full read gives, byte for byte
// and figure by figure, over logs changed between runs in every way (appended by the recorder and by
// others, edited in place with and without a change of size, cut, replaced, concatenated, torn), with
// rows out of order and clocks jumping, in zones with daylight saving, and with the index itself damaged
// in each of its fields. Small blocks, so that a log of a few hundred kilobytes has many.
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <functional>
#include <random>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <ctime>
#include <vector>

#include <gtest/gtest.h>

#include "core/calendar.h"
#include "core/core_test_support.h"
#include "core/log_index.h"
#include "core/log_index_text.h"
#include "core/report.h"
#include "stats/table_compare.h"
#include "stats/stats_engine.h"
#include "support/other_user.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using Rng = std::mt19937_64;
constexpr uint64_t test_block_bytes = 4096;

long long pick(Rng& rng, long long low, long long high) {
    return std::uniform_int_distribution<long long>(low, high)(rng);
}

// Rows of a recorder's samples from start on, one every step seconds, with resets, stale samples, a clock
// that jumps back and forward, a junk line now and then, and an interface that turns up late.
std::string samples(Rng& rng, long long start, long long step, int count, std::vector<unsigned long long>& counters) {
    static const char* const names[] = {"lo", "eth0", "wlan0", "docker0", "late0"};
    std::string rows;
    long long t = start;
    for (int i = 0; i < count; ++i) {
        switch (pick(rng, 0, 60)) {
            case 0: t -= pick(rng, 1, 7200); break;           // the clock jumps back
            case 1: t += pick(rng, 3600, 3 * 86400); break;  // and forward
            default: t += step;
        }
        int interfaces = i > count / 2 ? 5 : 4;
        for (int k = 0; k < interfaces; ++k) {
            unsigned long long& c = counters[static_cast<size_t>(k)];
            unsigned long long before = c;
            c = pick(rng, 0, 200) == 0 ? static_cast<unsigned long long>(pick(rng, 0, 999)) : c + static_cast<unsigned long long>(pick(rng, 0, 90000));
            rows += std::to_string(t) + "," + names[k] + "," + std::to_string(c) + "," + std::to_string(c / 3) + "\n";
            if (pick(rng, 0, 5) == 0)  // a recorder that waited for the lock: often, so block edges meet them
                rows += std::to_string(t + pick(rng, 0, 30)) + "," + names[k] + "," + std::to_string(before) + "," +
                        std::to_string(before / 3) + "\n";
        }
        if (pick(rng, 0, 150) == 0) rows += std::string(static_cast<size_t>(pick(rng, 1, 700)), 'j') + "\n";
    }
    return rows;
}

// What a recording's cutting after its lock does, until the index reaches the log's end.
void complete_index(const std::string& path, uint64_t block_bytes = test_block_bytes) {
    bool whole = false;
    for (int slice = 0; slice < 100 && !whole; ++slice) whole = continue_log_index(path, 60000, 5000, block_bytes);
    ASSERT_TRUE(whole) << path;
}

// The in-lock part of a recording: the append, and the index brought up to date under the exclusive lock
// (cut_now: whatever the rows since the cut hold); true when cutting is left for after the lock.
bool append_under_lock(const std::string& path, const std::string& rows, bool cut_now = false) {
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(flock(fd, LOCK_EX), 0);
    struct stat before {};
    EXPECT_EQ(fstat(fd, &before), 0);
    std::string bytes = before.st_size == 0 ? "timestamp,interface,rx_bytes,tx_bytes\n" + rows : rows;
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    const bool after = update_log_index(path, fd, before, test_block_bytes, cut_now);
    close(fd);
    return after;
}

// What the recorder does after an append: the index brought up to date under the exclusive lock, and
// what is too long for that after it.
void record(const std::string& path, const std::string& rows) {
    if (append_under_lock(path, rows)) complete_index(path);
}

// Bytes added at the end as `cat >>` adds them, with no index kept.
void append_file(const std::string& path, const std::string& bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

// A write by something else, late enough that the log's change time moves on from the last recording's
// (the kernel's file-time clock ticks every 1 to 10 ms; a slower machine only waits longer).
void foreign(const std::function<void()>& change) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    change();
}

bool index_trusted(const std::string& path, size_t* blocks = nullptr) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    LogIndex index;
    bool trusted = load_trusted_index(path, fd, index);
    close(fd);
    if (blocks) *blocks = index.blocks.size();
    return trusted;
}

// Both programs with the index as it is and with it set aside: the same output.
void expect_same_as_full_read(const std::string& path, long long now, const std::string& what) {
    const std::string index = index_path_of(path);
    const std::string aside = index + ".aside";
    std::vector<StatsRequest> requests(11);
    for (StatsRequest& r : requests) r.log_path = path;
    requests[1].kind = PeriodKind::months;
    requests[1].count = 2;
    requests[2].kind = PeriodKind::range;
    long long today = 0;
    local_day(now, today);
    requests[2].from_day = today - 40;
    requests[2].to_day = today - 33;
    requests[3].count = 1;
    requests[3].interfaces = {"late0", "eth0"};
    // The exporter's lifetime sums: unread blocks add the sums the index keeps.
    requests[4].lifetime_sums = true;
    requests[5].lifetime_sums = true;
    requests[5].interfaces = {"late0", "eth0"};
    // Blocks wholly inside one row or in the month add the figures the index keeps of them.
    requests[6].kind = PeriodKind::months;  // billing months, with a cap on what is received
    requests[6].count = 3;
    requests[6].month_start = 15;
    requests[6].cap_bytes = 40000000;
    requests[6].cap_counts = CapCounts::rx;
    requests[7].kind = PeriodKind::hours;
    requests[7].count = 60;
    requests[8].count = 50;  // the busiest days
    requests[8].top = 6;
    requests[9].kind = PeriodKind::years;
    requests[9].count = 2;
    requests[9].cap_bytes = 900000000;
    requests[10].count = 30;
    requests[10].month_start = 20;

    RunResult report = today_report_at(path, static_cast<time_t>(now));
    std::vector<StatsTable> tables(requests.size());
    for (size_t k = 0; k < requests.size(); ++k) build_stats(requests[k], now, tables[k]);
    bool moved = rename(index.c_str(), aside.c_str()) == 0;
    RunResult full = today_report_at(path, static_cast<time_t>(now));
    EXPECT_EQ(report.out_lines, full.out_lines) << what;
    EXPECT_EQ(report.rc, full.rc) << what;
    for (size_t k = 0; k < requests.size(); ++k) {
        StatsTable whole;
        build_stats(requests[k], now, whole, IndexUse::never);
        EXPECT_EQ(reference::tables_difference(tables[k], whole), "") << what << ", request " << k;
    }
    if (moved) {
        ASSERT_EQ(rename(aside.c_str(), index.c_str()), 0);
    }
}

struct Zone {
    const char* name;
    long long now;
};

TEST(LogIndex, IndexedReadsGiveTheFullReadsOutputWhateverHappensToTheLog) {
    const Zone zones[] = {{"UTC", 1700000000},
                          {"Europe/Berlin", 1711846800 + 7200},       // the day Berlin springs forward
                          {"America/Sao_Paulo", 1541300400 + 3600},  // clocks jumped over midnight
                          {"Australia/Lord_Howe", 1712415600}};
    TempDir dir;
    const std::string path = dir / "traffic.csv";
    Rng rng(20261225);
    int trusted_runs = 0;
    for (const Zone& zone : zones) {
        ScopedTimeZone tz(zone.name);
        unlink(path.c_str());
        unlink(index_path_of(path).c_str());
        std::vector<unsigned long long> counters(5, 1000);
        const long long start = zone.now - 45 * 86400;
        long long t = start;
        auto next_rows = [&](int count) {
            std::string rows = samples(rng, t, 300, count, counters);
            t += 300LL * count;
            return rows;
        };
        record(path, next_rows(3000));
        const std::string base = std::string(zone.name) + ": ";
        size_t blocks = 0;
        ASSERT_TRUE(index_trusted(path, &blocks)) << base;
        ASSERT_GT(blocks, 50u) << base;
        expect_same_as_full_read(path, zone.now, base + "recorded");
        for (int k = 0; k < 6; ++k) record(path, next_rows(60));
        trusted_runs += index_trusted(path);
        expect_same_as_full_read(path, zone.now, base + "recorded again");

        struct Change {
            const char* what;
            std::function<void()> apply;
        } changes[] = {
            {"appended by cat", [&] { append_file(path, next_rows(40)); }},
            {"edited in place, same size", [&] {
                 int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
                 std::string digit = std::to_string(pick(rng, 0, 9));
                 ASSERT_EQ(pwrite(fd, digit.data(), 1, pick(rng, 40, 200000)), 1);
                 close(fd);
             }},
            {"edited in place, shorter", [&] {
                 std::string text = read_file(path);
                 text.erase(static_cast<size_t>(pick(rng, 40, 100000)), 9);
                 int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
                 ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
                 close(fd);
             }},
            {"cut at a line end", [&] {
                 std::string text = read_file(path);
                 ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(text.rfind('\n', text.size() / 2) + 1)), 0);
             }},
            {"cut inside a line", [&] { ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(read_file(path).size() * 2 / 3 + 5)), 0); }},
            {"replaced by rename", [&] {
                 std::string other = dir / "other.csv";
                 write_file(other, read_file(path) + next_rows(5));
                 ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);
             }},
            {"two logs concatenated", [&] { append_file(path, read_file(path)); }},
            {"a torn tail", [&] { append_file(path, std::to_string(t) + ",eth0,12"); }},
        };
        for (const Change& change : changes) {
            foreign(change.apply);
            EXPECT_FALSE(index_trusted(path)) << base << change.what;
            expect_same_as_full_read(path, zone.now, base + change.what);
            record(path, next_rows(30));  // the next recording rebuilds it
            EXPECT_TRUE(index_trusted(path)) << base << change.what << ", rebuilt";
            expect_same_as_full_read(path, zone.now, base + change.what + ", rebuilt");
        }
    }
    EXPECT_EQ(trusted_runs, 4);
}

// An index extended by one recording after another is the one built from the whole log at once: the
// cutting, the saved states and the blocks' sums, with drops still open and samples held at a tail.
TEST(LogIndex, AnIndexExtendedRecordingByRecordingIsTheOneBuiltAtOnce) {
    TempDir dir;
    const std::string path = dir / "traffic.csv";
    const std::string index_path = index_path_of(path);
    Rng rng(4242);
    std::vector<unsigned long long> counters(5, 1000);
    long long t = 1700000000;
    int tails_holding = 0;
    for (int k = 0; k < 400; ++k) {
        int count = static_cast<int>(pick(rng, 1, 3));
        // Every eighth recording cuts all the rows since the last cut, so that it can be compared; the
        // others cut only once those rows hold a share of a block.
        ASSERT_FALSE(append_under_lock(path, samples(rng, t, 60, count, counters), k % 8 == 7));
        t += 60LL * count;
        if (k % 8 != 7) continue;
        const std::string extended = read_file(index_path);
        const std::string extended_blocks = read_file(blocks_path_of(path));
        LogIndex parsed;
        ASSERT_TRUE(parse_index_text(extended, parsed)) << k;
        for (const IndexTail::Interface& it : parsed.tail.interfaces) tails_holding += it.held.empty() ? 0 : 1;
        ASSERT_EQ(unlink(index_path.c_str()), 0);
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        struct stat about {};
        ASSERT_EQ(fstat(fd, &about), 0);
        ASSERT_FALSE(update_log_index(path, fd, about, test_block_bytes));
        close(fd);
        // The same blocks, and the same index but for the blocks file's identity (a new file).
        ASSERT_EQ(read_file(blocks_path_of(path)), extended_blocks) << "after recording " << k;
        auto from_tail = [](const std::string& text) {
            const size_t tail = text.find("\ntail ");
            return text.substr(tail, text.rfind("check ") - tail);
        };
        ASSERT_EQ(from_tail(read_file(index_path)), from_tail(extended)) << "after recording " << k;
    }
    EXPECT_GT(tails_holding, 0);
}

// Each field of either file changed (a digit, a byte of a name, a check), either cut short, emptied, or
// another log's: never trusted, and the outputs those of a full read.
TEST(LogIndex, ADamagedOrForeignIndexIsNotTrusted) {
    ScopedTimeZone tz("Europe/Berlin");
    TempDir dir;
    const std::string path = dir / "traffic.csv";
    const long long now = 1729990800;
    Rng rng(77);
    std::vector<unsigned long long> counters(5, 1000);
    record(path, samples(rng, now - 20 * 86400, 300, 2500, counters));
    size_t blocks = 0;
    ASSERT_TRUE(index_trusted(path, &blocks));
    ASSERT_GT(blocks, 10u);
    const std::string index_path = index_path_of(path);
    const std::string blocks_path = blocks_path_of(path);
    const std::string good = read_file(index_path);
    const std::string good_blocks = read_file(blocks_path);

    // Each case: the index's text and the blocks file's.
    struct Damage {
        std::string what, index, blocks;
    };
    std::vector<Damage> damaged;
    // Every digit and hex digit of the index (the blocks file's identity and check, the tail, the log's
    // identity, the check) and of the blocks file's table (its first line, every block's line, its check),
    // one at a time.
    auto changed = [](std::string text, size_t at) {
        text[at] = text[at] == '1' ? '2' : '1';
        return text;
    };
    for (size_t at = 0; at < good.size(); ++at) {
        if (good[at] != '\n' && good[at] != ' ') damaged.push_back({"index byte " + std::to_string(at), changed(good, at), good_blocks});
    }
    const size_t table_end = good_blocks.find('\n', good_blocks.find("\ncheck ") + 1) + 1;
    for (size_t at = 0; at < table_end; ++at) {
        if (good_blocks[at] != '\n' && good_blocks[at] != ' ')
            damaged.push_back({"blocks byte " + std::to_string(at), good, changed(good_blocks, at)});
    }
    for (const auto& [what, cut] : std::vector<std::pair<std::string, size_t>>{
             {"cut short", good.size() / 2}, {"empty", 0}, {"no check line", good.rfind("check")}}) {
        damaged.push_back({"index " + what, good.substr(0, cut), good_blocks});
    }
    for (const auto& [what, cut] : std::vector<std::pair<std::string, size_t>>{
             {"cut short", good_blocks.size() / 2}, {"empty", 0}, {"no check line", good_blocks.rfind("check")}}) {
        damaged.push_back({"blocks " + what, good, good_blocks.substr(0, cut)});
    }
    // Another log's index: right in form, wrong in what it describes; and its blocks file with ours.
    const std::string other = dir / "other.csv";
    record(other, samples(rng, now - 9 * 86400, 300, 900, counters));
    damaged.push_back({"another log's", read_file(index_path_of(other)), read_file(blocks_path_of(other))});
    damaged.push_back({"another log's blocks", good, read_file(blocks_path_of(other))});
    int compared = 0;
    for (const Damage& d : damaged) {
        write_file(index_path, d.index);
        write_file(blocks_path, d.blocks);
        ASSERT_FALSE(index_trusted(path)) << d.what;
        if (compared++ % 100 == 0 || d.what.find("byte") == std::string::npos) expect_same_as_full_read(path, now, d.what);
    }

    // A block's figures are read only when a reader uses them, and checked then: changed in any byte, the
    // index is taken, those figures refused, and the readers read the whole log.
    write_file(index_path, good);
    const size_t middle = table_end + (good_blocks.size() - table_end) / 2;
    for (size_t at = middle; at < middle + 300 && at < good_blocks.size(); ++at) {
        if (good_blocks[at] == '\n' || good_blocks[at] == ' ') continue;
        write_file(blocks_path, changed(good_blocks, at));
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        LogIndex index;
        ASSERT_TRUE(load_trusted_index(path, fd, index)) << "figures byte " << at;
        close(fd);
        std::vector<size_t> every(index.blocks.size());
        for (size_t b = 0; b < every.size(); ++b) every[b] = b;
        EXPECT_FALSE(fill_block_figures(index, every)) << "figures byte " << at;
        if (at % 50 == 0) expect_same_as_full_read(path, now, "figures byte " + std::to_string(at));
    }

    // Figures wrong in form under checks that hold: refused when read, so the readers read the whole log.
    write_file(blocks_path, good_blocks);
    write_file(index_path, good);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    LogIndex odd;
    ASSERT_TRUE(load_trusted_index(path, fd, odd));
    close(fd);
    std::vector<size_t> every(odd.blocks.size());
    for (size_t b = 0; b < every.size(); ++b) every[b] = b;
    ASSERT_TRUE(fill_block_figures(odd, every));
    for (IndexBlock& block : odd.blocks) block.sums.front().peak_rx_seconds = 0;
    const std::string odd_blocks = blocks_text(odd.blocks);
    write_file(blocks_path, odd_blocks);
    struct stat about {};
    ASSERT_EQ(stat(blocks_path.c_str(), &about), 0);
    ASSERT_TRUE(describe_blocks_text(odd_blocks, odd.blocks_file));
    odd.blocks_file.file = identity_of(about);
    // The log's times are those of the last recording: the index must still hold for it.
    write_file(index_path, index_text(odd));
    ASSERT_TRUE(index_trusted(path));
    expect_same_as_full_read(path, now, "figures that do not read under good checks");

    write_file(blocks_path, good_blocks);
    write_file(index_path, good);
    EXPECT_TRUE(index_trusted(path));
}

// The index is only written where it can be placed safely: a link or a directory at its name is left
// alone, and the log's readers then read the whole log.
TEST(LogIndex, NothingIsWrittenThroughALinkAtTheIndexName) {
    for (auto name_of : {index_path_of, blocks_path_of}) {
        TempDir dir;
        const std::string path = dir / "traffic.csv";
        const std::string target = dir / "victim";
        write_file(target, "keep\n");
        ASSERT_EQ(symlink(target.c_str(), name_of(path).c_str()), 0);
        Rng rng(5);
        std::vector<unsigned long long> counters(5, 1000);
        record(path, samples(rng, 1700000000 - 86400, 300, 300, counters));
        EXPECT_EQ(read_file(target), "keep\n");
        struct stat about {};
        ASSERT_EQ(lstat(name_of(path).c_str(), &about), 0);
        EXPECT_TRUE(S_ISLNK(about.st_mode));
        EXPECT_FALSE(index_trusted(path));
    }
}

// An index that neither the log's owner, nor root, nor the reader wrote is never taken, by readers or by
// the recorder, which leaves it alone rather than describe the log in someone else's file.
TEST(LogIndex, AnIndexOfSomeoneElseIsNeitherTrustedNorExtended) {
    REQUIRE_ROOT();
    for (auto name_of : {index_path_of, blocks_path_of}) {
        TempDir dir;
        const std::string path = dir / "traffic.csv";
        Rng rng(11);
        std::vector<unsigned long long> counters(5, 1000);
        record(path, samples(rng, 1700000000 - 5 * 86400, 300, 600, counters));
        const std::string file = name_of(path);
        ASSERT_TRUE(index_trusted(path));
        ASSERT_EQ(chown(file.c_str(), other_uid, other_gid), 0);
        EXPECT_FALSE(index_trusted(path)) << file;
        expect_same_as_full_read(path, 1700000000, "someone else's " + file);
        const std::string index_before = read_file(index_path_of(path));
        const std::string blocks_before = read_file(blocks_path_of(path));
        record(path, samples(rng, 1700000000, 300, 10, counters));
        EXPECT_EQ(read_file(index_path_of(path)), index_before) << file;
        EXPECT_EQ(read_file(blocks_path_of(path)), blocks_before) << file;
        EXPECT_FALSE(index_trusted(path)) << file;
        expect_same_as_full_read(path, 1700000000, "someone else's " + file + ", after a recording");
    }
}

// With blocks of the real size, a log of minute samples is cut where the recorder's local date changes:
// each block holds one date, the next date's block follows it, and a reader in that zone finds its days
// and months whole in blocks. Zones where midnight is skipped or repeated included; readers in other
// zones get the figures of a full read too.
TEST(LogIndex, BlocksEndWhereTheRecordersDateChanges) {
    const Zone zones[] = {{"UTC", 1700000000},
                          {"Europe/Berlin", 1711846800 + 7200},
                          {"America/Sao_Paulo", 1541300400 + 3600},
                          {"Asia/Kathmandu", 1700000000}};
    for (const Zone& zone : zones) {
        ScopedTimeZone tz(zone.name);
        TempDir dir;
        const std::string path = dir / "traffic.csv";
        std::string rows;
        long long today = 0;
        ASSERT_TRUE(local_day(zone.now, today));
        const long long start = day_start(today - 10);  // a whole first day, large enough for a block
        for (long long t = start; t <= zone.now; t += 60) {
            for (const char* name : {"lo", "eth0", "wlan0", "docker0"}) {
                const unsigned long long n = static_cast<unsigned long long>(t - start);
                rows += std::to_string(t) + "," + name + "," + std::to_string(1000000000 + n * 977) + "," +
                        std::to_string(5000000 + n * 31) + "\n";
            }
        }
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const std::string bytes = "timestamp,interface,rx_bytes,tx_bytes\n" + rows;
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        struct stat about {};
        ASSERT_EQ(fstat(fd, &about), 0);
        // Too long to cut under the lock: cut after it.
        ASSERT_TRUE(update_log_index(path, fd, about));
        close(fd);
        complete_index(path, index_block_bytes_min);
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        LogIndex index;
        ASSERT_TRUE(load_trusted_index(path, fd, index)) << zone.name;
        close(fd);
        ASSERT_GE(index.blocks.size(), 9u) << zone.name;
        long long previous = 0;
        for (size_t k = 0; k < index.blocks.size(); ++k) {
            const IndexBlock& block = index.blocks[k];
            long long first_day = 0, last_day = 0;
            ASSERT_TRUE(local_day(block.lowest, first_day) && local_day(block.highest, last_day));
            EXPECT_EQ(first_day, last_day) << zone.name << ", block " << k;
            // The first block holds the log's first minutes only; the second the rest of that day.
            if (k == 0) {
                EXPECT_LT(block.highest - block.lowest, 600) << zone.name;
            } else {
                EXPECT_EQ(first_day, previous + (k == 1 ? 0 : 1)) << zone.name << ", block " << k;
            }
            previous = first_day;
        }
        expect_same_as_full_read(path, zone.now, zone.name);
        // A reader in another zone finds day edges inside blocks: it reads those, with the same figures.
        for (const char* other : {"Asia/Kathmandu", "America/Sao_Paulo"}) {
            ScopedTimeZone reader_zone(other);
            expect_same_as_full_read(path, zone.now, std::string(zone.name) + " read in " + other);
        }
    }
}

// The built programs: `wiretally --once` leaves a trusted index beside the log, and with it `--today` and
// wiretally-stats print what they print with it deleted.
TEST(LogIndex, TheRecorderKeepsItAndBothProgramsGiveTheSameOutputWithIt) {
    TempDir dir;
    const std::string path = dir / "traffic.csv";
    Rng rng(9);
    std::vector<unsigned long long> counters(5, 1000);
    const long long now = static_cast<long long>(std::time(nullptr));
    write_file(path, "timestamp,interface,rx_bytes,tx_bytes\n" + samples(rng, now - 30 * 86400, 120, 20000, counters));
    auto env = base_env(dir.path);
    env["TZ"] = "Europe/Berlin";
    ASSERT_EQ(run_wiretally({"--once", "--file", path}, env).status, 0);
    size_t blocks = 0;
    ASSERT_TRUE(index_trusted(path, &blocks));
    EXPECT_GT(blocks, 1u);
    auto output = [&](const std::vector<std::string>& args) {
        if (args.empty()) return run_wiretally({"--today", "--file", path}, env).out;
        ProcessSpec spec;
        spec.argv = {WIRETALLY_STATS_BIN, "--file", path};
        spec.argv.insert(spec.argv.end(), args.begin(), args.end());
        spec.env = env;
        return run_process(spec).out;
    };
    // Both programs print the moment they ran, so each command's two outputs are compared only when both
    // were taken within one second of the clock; across a second's edge they are taken again.
    const std::string index = index_path_of(path);
    const std::string set_aside = index + ".aside";
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--days", "7"},
                                                 {"--months", "2", "--format", "csv"}, {"--days", "3", "--format", "json"}}) {
        std::string with_index, without_index;
        bool within_a_second = false;
        for (int attempt = 0; attempt < 10 && !within_a_second; ++attempt) {
            const time_t started = std::time(nullptr);
            with_index = output(args);
            ASSERT_EQ(rename(index.c_str(), set_aside.c_str()), 0);
            without_index = output(args);
            ASSERT_EQ(rename(set_aside.c_str(), index.c_str()), 0);
            within_a_second = std::time(nullptr) == started;
        }
        ASSERT_TRUE(within_a_second) << "no two runs within one second";
        EXPECT_EQ(without_index, with_index) << (args.empty() ? "--today" : args[0]);
    }
}

}  // namespace

namespace {

// A log of rows from start on, with its header, and no index.
void write_log(const std::string& path, const std::string& rows) {
    write_file(path, "timestamp,interface,rx_bytes,tx_bytes\n" + rows);
    unlink(index_path_of(path).c_str());
    unlink(blocks_path_of(path).c_str());
}

LogIndex loaded(const std::string& path) {
    LogIndex index;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_TRUE(fd >= 0 && load_trusted_index(path, fd, index)) << path;
    if (fd >= 0) close(fd);
    return index;
}

// One digit of the log changed in place at about at, keeping its size.
void edit_digit(const std::string& path, uint64_t at) {
    const std::string text = read_file(path);
    size_t digit = text.find_first_of("123456789", static_cast<size_t>(at));
    ASSERT_NE(digit, std::string::npos);
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const char changed = text[digit] == '9' ? '8' : static_cast<char>(text[digit] + 1);
    ASSERT_EQ(pwrite(fd, &changed, 1, static_cast<off_t>(digit)), 1);
    close(fd);
}

}  // namespace

// A rebuild (a long log without its index) is never read under the recorder's lock: the recording leaves
// a trusted index without blocks, so that readers read the whole log, and the log is cut after the lock a
// slice at a time, with recordings in between that only note their appends. A slice is kept only while
// nothing but recorders wrote to the log since the index was last kept: an edit of rows already cut, then
// another slice, and the index is not trusted until a recording starts it again.
TEST(LogIndex, ARebuildIsCutAfterTheLockAndKeptOnlyWhileOnlyRecordersWrote) {
    ScopedTimeZone tz("Europe/Berlin");
    TempDir dir;
    const std::string path = dir / "traffic.csv";
    const long long now = 1729990800;
    Rng rng(31);
    std::vector<unsigned long long> counters(5, 1000);
    long long t = now - 120 * 86400;
    auto next_rows = [&](int count) {
        std::string rows = samples(rng, t, 60, count, counters);
        t += 60LL * count;
        return rows;
    };
    write_log(path, next_rows(30000));
    ASSERT_GT(read_file(path).size(), 4 * in_lock_bytes_most);

    ASSERT_TRUE(append_under_lock(path, next_rows(1)));
    LogIndex started = loaded(path);
    EXPECT_TRUE(started.blocks.empty());
    EXPECT_EQ(started.tail.scanned_end, 0u);  // not a row read under the lock
    expect_same_as_full_read(path, now, "started from nothing");
    {
        // One cutter at a time: while another holds the index file's lock, nothing is cut.
        const int other = open(index_path_of(path).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(flock(other, LOCK_EX), 0);
        EXPECT_FALSE(continue_log_index(path, 2, 1000, test_block_bytes));
        EXPECT_EQ(loaded(path).tail.scanned_end, 0u);
        close(other);
    }

    int slices = 0;
    bool whole = false;
    while (!whole && slices < 100000) {
        whole = continue_log_index(path, 2, 1000, test_block_bytes);
        ++slices;
        if (!whole) {
            EXPECT_TRUE(index_trusted(path)) << "after slice " << slices;
        }
        if (!whole && slices % 3 == 0) {
            append_under_lock(path, next_rows(1));  // a recording between slices
            if (slices % 9 == 0) expect_same_as_full_read(path, now, "between slices " + std::to_string(slices));
        }
    }
    ASSERT_TRUE(whole);
    EXPECT_GT(slices, 1);
    const LogIndex cut = loaded(path);
    EXPECT_EQ(cut.generation, started.generation);
    EXPECT_GT(cut.blocks.size(), 100u);
    expect_same_as_full_read(path, now, "cut in slices");

    // Started again, one slice kept, then an edit of rows that slice cut: no later slice is kept.
    unlink(index_path_of(path).c_str());
    ASSERT_TRUE(append_under_lock(path, next_rows(1)));
    ASSERT_FALSE(continue_log_index(path, 2, 1000, test_block_bytes));
    const LogIndex one_slice = loaded(path);
    ASSERT_GT(one_slice.blocks.size(), 2u);
    foreign([&] { edit_digit(path, one_slice.blocks[1].begin); });
    for (int k = 0; k < 5; ++k) {
        continue_log_index(path, 2, 1000, test_block_bytes);
        EXPECT_FALSE(index_trusted(path)) << "slice " << k << " after the edit";
    }
    expect_same_as_full_read(path, now, "sliced after an edit");
    record(path, next_rows(1));  // starts it again
    EXPECT_NE(loaded(path).generation, one_slice.generation);
    expect_same_as_full_read(path, now, "started again after an edit");
}

// The index files are never more readable than the log: made so, and narrowed when the log is.
TEST(LogIndex, TheIndexIsNeverMoreReadableThanItsLog) {
    auto mode_of = [](const std::string& file) {
        struct stat about {};
        EXPECT_EQ(stat(file.c_str(), &about), 0) << file;
        return about.st_mode & 07777;
    };
    for (mode_t log_mode : {0600, 0640, 0644, 0604, 0666}) {
        TempDir dir;
        const std::string path = dir / "traffic.csv";
        Rng rng(3);
        std::vector<unsigned long long> counters(5, 1000);
        write_log(path, samples(rng, 1700000000 - 86400, 300, 200, counters));
        ASSERT_EQ(chmod(path.c_str(), log_mode), 0);
        record(path, samples(rng, 1700000000, 300, 2, counters));
        for (const std::string& file : {index_path_of(path), blocks_path_of(path)})
            EXPECT_EQ(mode_of(file) & ~(log_mode & 0644), 0u) << file << " beside a log of " << std::oct << log_mode;
        // The log made private later: the next recording, which writes no block, narrows both.
        ASSERT_EQ(chmod(path.c_str(), 0600), 0);
        record(path, samples(rng, 1700000600, 300, 1, counters));
        for (const std::string& file : {index_path_of(path), blocks_path_of(path)})
            EXPECT_EQ(mode_of(file) & 077, 0u) << file << " after the log became 0600";
        EXPECT_TRUE(index_trusted(path));
    }
}

// An index planted beside the log by another user is left alone by the recorder, which says nothing new,
// while wiretally-stats says once on standard error that it is ignored.
TEST(LogIndex, AnIndexPlantedByAnotherUserIsNamedByTheHistoryOnly) {
    REQUIRE_ROOT();
    for (auto name_of : {index_path_of, blocks_path_of}) {
        TempDir dir;
        ASSERT_EQ(chmod(dir.path.c_str(), 01777), 0);  // a shared, sticky directory
        const std::string path = dir / "traffic.csv";
        Rng rng(8);
        std::vector<unsigned long long> counters(5, 1000);
        const long long now = static_cast<long long>(std::time(nullptr));
        write_log(path, samples(rng, now - 3 * 86400, 300, 300, counters));
        ASSERT_EQ(plant_as_other_user(name_of(path), ""), "made");
        auto env = base_env(dir.path);
        const ProcessResult recorded = run_wiretally({"--once", "--file", path}, env);
        EXPECT_EQ(recorded.status, 0);
        EXPECT_EQ(recorded.err, "");
        EXPECT_EQ(recorded.out.find('\n'), recorded.out.size() - 1) << recorded.out;  // the one "recorded" line
        EXPECT_EQ(read_file(name_of(path)), "planted\n");
        ProcessSpec spec;
        spec.argv = {WIRETALLY_STATS_BIN, "--file", path, "--days", "3"};
        spec.env = env;
        const ProcessResult stats = run_process(spec);
        EXPECT_EQ(stats.status, 0) << stats.err;
        const std::string said = "belongs to another user and is ignored";
        const size_t first = stats.err.find(said);
        EXPECT_NE(first, std::string::npos) << "err: " << stats.err << " out: " << stats.out;
        EXPECT_EQ(stats.err.find(said, first + 1), std::string::npos) << "said twice: " << stats.err;
        // The owner's own index says nothing.
        ASSERT_EQ(unlink(name_of(path).c_str()), 0);
        ASSERT_EQ(run_wiretally({"--once", "--file", path}, env).status, 0);
        ASSERT_TRUE(index_trusted(path));
        EXPECT_EQ(run_process(spec).err, "");
    }
}

// On a file system whose times have whole seconds (ext2, 128-byte inodes), a same-size edit within the
// second of a recording is still seen: the index is not trusted after it, and the next recording starts
// it again rather than extending a lie. Runs in a child in a mount namespace of its own (a process with
// threads, as under ThreadSanitizer, cannot unshare one), on a loop-mounted image.
TEST(LogIndex, AnEditWithinTheSecondOfARecordingIsSeenOnOneSecondTimes) {
    REQUIRE_ROOT();
    TempDir dir;
    const std::string image = dir / "ext2.img", mount_point = dir / "mnt";
    ASSERT_EQ(mkdir(mount_point.c_str(), 0755), 0);
    ProcessSpec spec;
    spec.env = base_env(dir.path);
    spec.argv = {"/bin/sh", "-c", "truncate -s 16M \"$0\" && mkfs.ext2 -q -F -I 128 \"$0\"", image};
    const ProcessResult made = run_process(spec);
    ASSERT_EQ(made.status, 0) << made.err;
    char self[PATH_MAX] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    spec.env["WIRETALLY_TEST_MOUNT"] = mount_point;
    spec.argv = {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                 "mount -o loop \"$0\" \"$1\" || exit 3; \"$2\" --gtest_also_run_disabled_tests "
                 "--gtest_filter=LogIndexOnOneSecondTimes.DISABLED_EditsWithinTheSecondAreSeen; rc=$?; umount \"$1\"; exit $rc",
                 image, mount_point, self};
    const ProcessResult child = run_process(spec);
    EXPECT_EQ(child.status, 0) << child.out << child.err;
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
}

TEST(LogIndexOnOneSecondTimes, DISABLED_EditsWithinTheSecondAreSeen) {
    const char* mounted = std::getenv("WIRETALLY_TEST_MOUNT");
    ASSERT_NE(mounted, nullptr) << "run by AnEditWithinTheSecondOfARecordingIsSeenOnOneSecondTimes";
    const std::string path = std::string(mounted) + "/traffic.csv";
    Rng rng(12);
    std::vector<unsigned long long> counters(5, 1000);
    const long long now = 1729990800;
    long long t = now - 20 * 86400;
    write_log(path, samples(rng, t, 300, 3000, counters));
    struct stat about {};
    ASSERT_EQ(stat(path.c_str(), &about), 0);
    ASSERT_EQ(about.st_mtim.tv_nsec, 0) << "the image's times are not whole seconds";
    t += 300 * 3000;
    record(path, samples(rng, t, 300, 2, counters));
    int seen = 0;
    for (int attempt = 0; attempt < 20 && seen < 3; ++attempt) {
        t += 600;
        record(path, samples(rng, t, 300, 2, counters));
        const time_t recorded = std::time(nullptr);
        ASSERT_TRUE(index_trusted(path));
        edit_digit(path, static_cast<uint64_t>(pick(rng, 100, 200000)));
        if (std::time(nullptr) != recorded) continue;  // not within the second: try again
        ++seen;
        EXPECT_FALSE(index_trusted(path)) << "an edit within the second of a recording";
        expect_same_as_full_read(path, now, "edited within the second");
        t += 600;
        record(path, samples(rng, t, 300, 2, counters));
        EXPECT_TRUE(index_trusted(path));
        expect_same_as_full_read(path, now, "recorded after an edit within the second");
    }
    EXPECT_EQ(seen, 3);
}
