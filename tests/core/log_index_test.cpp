// The log's index is a cache: with it, both programs give exactly what a full read gives, byte for byte
// and figure by figure, over logs changed between runs in every way (appended by the recorder and by
// others, edited in place with and without a change of size, cut, replaced, concatenated, torn), with
// rows out of order and clocks jumping, in zones with daylight saving, and with the index itself damaged
// in each of its fields. Small blocks, so that a log of a few hundred kilobytes has many.
#include <chrono>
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

// What the recorder does after an append: under the exclusive lock, the index brought up to date.
void record(const std::string& path, const std::string& rows) {
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    struct stat before {};
    ASSERT_EQ(fstat(fd, &before), 0);
    std::string bytes = before.st_size == 0 ? "timestamp,interface,rx_bytes,tx_bytes\n" + rows : rows;
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    update_log_index(path, fd, before, test_block_bytes);
    close(fd);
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
        record(path, samples(rng, t, 60, count, counters));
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
        update_log_index(path, fd, about, test_block_bytes);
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
        update_log_index(path, fd, about);
        close(fd);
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
            if (k > 0) {
                EXPECT_EQ(first_day, previous + 1) << zone.name << ", block " << k;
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
