// The log set: a log cut into rotated segments, plain and compressed, named as logrotate names them in
// either scheme (and in an order their names do not give), answers every question byte for byte as the
// same rows in one uncompressed log: with resets, stale samples and clock jumps at the segments' edges,
// interfaces that leave and come back, torn last lines, segments without rows and a log that is absent.
#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>
#include <zstd.h>

#include <gtest/gtest.h>

#include "core/calendar.h"
#include "core/core_test_support.h"
#include "e2e_logs.h"
#include "random_requests.h"
#include "stats/csv_format.h"
#include "stats/json_format.h"
#include "core/log_index.h"
#include "stats/lifetime_record.h"
#include "stats/log_set.h"
#include "stats/segment_stream.h"
#include "stats/prometheus.h"
#include "stats/stats_engine.h"
#include "stats/table_format.h"
#include "support/other_user.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

const std::string header = "timestamp,interface,rx_bytes,tx_bytes\n";

struct Line {
    long long stamp = 0;
    std::string text;
    bool drop = false;  // a counter lower than the interface's last: a reset or a late recorder's row
    bool junk = false;
};

// Samples every minute or so back from now: traffic, reboots, recorders that waited for the lock and
// wrote older counters a little later, a clock that jumps, an interface that leaves and returns, junk.
std::vector<Line> generated_rows(Rng& rng, long long now, long long span) {
    static const char* const names[] = {"eth0", "lo", "wlan0", "veth7"};
    const int interfaces = static_cast<int>(pick(rng, 1, 4));
    std::vector<unsigned long long> rx(4), tx(4);
    std::vector<Line> lines;
    const long long step = std::max<long long>(60, span / pick(rng, 100, 1500));
    for (long long t = now - span; t <= now; t += step + pick(rng, -20, 20)) {
        if (chance(rng, 1)) t -= pick(rng, 60, 7200);                 // the clock jumps back
        const bool reboot = chance(rng, 2);
        for (int k = 0; k < interfaces; ++k) {
            if (k == 3 && (t / 86400) % 3 == 1) continue;              // the container is down
            const unsigned long long old_rx = rx[k], old_tx = tx[k];
            if (reboot) {
                rx[k] = static_cast<unsigned long long>(pick(rng, 0, 5000));
                tx[k] = static_cast<unsigned long long>(pick(rng, 0, 5000));
            } else {
                rx[k] += static_cast<unsigned long long>(pick(rng, 0, 1 << 22));
                tx[k] += static_cast<unsigned long long>(pick(rng, 0, 1 << 18));
            }
            lines.push_back({t, std::to_string(t) + "," + names[k] + "," + std::to_string(rx[k]) + "," +
                                    std::to_string(tx[k]) + "\n", reboot, false});
            if (chance(rng, 4)) {  // a late recorder's older counters
                const long long late = t + pick(rng, 0, 70);
                lines.push_back({late, std::to_string(late) + "," + names[k] + "," + std::to_string(old_rx) + "," +
                                           std::to_string(chance(rng, 70) ? old_tx : tx[k]) + "\n", true, false});
            }
        }
        if (chance(rng, 1)) lines.push_back({t, "junk,line\n", false, true});
    }
    return lines;
}

void write_gzip(const std::string& path, const std::string& bytes, bool two_members) {
    const size_t half = two_members ? bytes.size() / 2 : bytes.size();
    for (int part = 0; part < (two_members ? 2 : 1); ++part) {
        gzFile out = gzopen(path.c_str(), part == 0 ? "wb" : "ab");
        ASSERT_NE(out, nullptr);
        const std::string piece = part == 0 ? bytes.substr(0, half) : bytes.substr(half);
        if (!piece.empty()) {
            ASSERT_EQ(gzwrite(out, piece.data(), static_cast<unsigned>(piece.size())), static_cast<int>(piece.size()));
        }
        ASSERT_EQ(gzclose(out), Z_OK);
    }
}

// zstd's own concatenation: one frame, or two.
void write_zstd(const std::string& path, const std::string& bytes, bool two_frames) {
    std::string out;
    const size_t half = two_frames ? bytes.size() / 2 : bytes.size();
    for (const std::string& piece : {bytes.substr(0, half), bytes.substr(half)}) {
        if (piece.empty() && !out.empty()) continue;
        std::string frame(ZSTD_compressBound(piece.size()), '\0');
        const size_t n = ZSTD_compress(frame.data(), frame.size(), piece.data(), piece.size(), 3);
        ASSERT_FALSE(ZSTD_isError(n));
        out += frame.substr(0, n);
    }
    write_file(path, out);
}

// The rows cut at line ends into segments whose first stamps rise (the order the set is read in), often
// right after a reset or before a late recorder's row; each segment starts with the header.
std::vector<std::string> cut_into_segments(Rng& rng, const std::vector<Line>& lines, int wanted) {
    std::vector<size_t> starts = {0};
    for (int k = 1; k < wanted; ++k) {
        size_t at = static_cast<size_t>(pick(rng, 1, std::max<long long>(1, static_cast<long long>(lines.size()) - 1)));
        if (chance(rng, 50)) {  // where an edge hurts: a drop as a segment's first row
            while (at + 1 < lines.size() && !lines[at].drop) ++at;
        }
        starts.push_back(at);
    }
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    std::vector<std::string> segments;
    size_t begin = 0;
    for (size_t k = 1; k <= starts.size(); ++k) {
        const size_t end = k < starts.size() ? starts[k] : lines.size();
        if (k < starts.size() && (end >= lines.size() || lines[end].junk || lines[end].stamp <= lines[begin].stamp))
            continue;  // a cut there would read back in another order
        std::string text = header;
        for (size_t i = begin; i < end; ++i) text += lines[i].text;
        segments.push_back(text);
        begin = end;
    }
    return segments;
}

// Writes the segments (oldest first, the last one the log itself unless it is absent) under names of one
// scheme, compressed or not; sometimes with names that say nothing of their order. The rotated segments'
// paths, oldest first.
std::vector<std::string> write_set(Rng& rng, const std::string& log, const std::vector<std::string>& segments, bool log_absent) {
    std::vector<std::string> paths;
    const size_t rotated = segments.size() - (log_absent ? 0 : 1);
    std::vector<int> numbers;
    for (size_t k = 0; k < rotated; ++k) numbers.push_back(static_cast<int>(rotated - k));
    if (chance(rng, 30)) std::shuffle(numbers.begin(), numbers.end(), rng);
    const bool dated = chance(rng, 50);
    for (size_t k = 0; k < rotated; ++k) {
        const std::string name = dated ? log + "-202601" + (numbers[k] < 10 ? "0" : "") + std::to_string(numbers[k])
                                       : log + "." + std::to_string(numbers[k]);
        std::string bytes = segments[k];
        if (chance(rng, 10)) bytes += "1700000000,torn";  // a last line without its end is no row
        if (chance(rng, 40)) {
            write_gzip(name + ".gz", bytes, chance(rng, 20));
            paths.push_back(name + ".gz");
        } else if (chance(rng, 40)) {
            write_zstd(name + ".zst", bytes, chance(rng, 20));
            paths.push_back(name + ".zst");
        } else {
            write_file(name, bytes);
            paths.push_back(name);
        }
    }
    if (!log_absent) write_file(log, segments.back());
    return paths;
}

// Indexes of small blocks for every file of the set, so that a few kilobytes make many blocks: the
// rotated segments' as wiretally-stats makes them, the log's as a recording does.
constexpr uint64_t small_blocks = 2048;

void index_set_in_small_blocks(const std::string& folder) {
    for (const std::string& name : directory_entries(folder)) {
        SegmentKind kind;
        NameOrder order;
        const std::string path = folder + "/" + name;
        const bool live = name == "t.csv";
        if (!live && !rotated_name("t.csv", name, kind, order)) continue;
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << path;
        struct stat about {};
        ASSERT_EQ(fstat(fd, &about), 0);
        if (live) {
            update_log_index(path, fd, about, small_blocks);
        } else if (kind != SegmentKind::plain) {
            CompressedStream stream;
            ASSERT_TRUE(open_compressed_stream_on(stream, kind, fd));
            const ByteSource source = compressed_source(stream);
            EXPECT_TRUE(index_finished_file(path, fd, &source, small_blocks)) << path;
            close_compressed_stream(stream);
        } else {
            EXPECT_TRUE(index_finished_file(path, fd, nullptr, small_blocks)) << path;
        }
        close(fd);
        EXPECT_TRUE(file_exists(path + ".idx")) << path;
    }
}

// Every format's text of the request, the log's name left out (the two logs live in two folders).
std::string every_format(StatsRequest request, long long now, IndexUse use) {
    StatsTable table;
    ReadFailure failure;
    if (!build_stats(request, now, table, use, &failure)) return "no table: " + failure.path + ": " + failure.reason;
    table.log_path = "t.csv";
    return table_text(table, false) + csv_text(table) + json_text(table) + prometheus_text(table);
}

TEST(LogSetNames, LogrotatesNamesAndNoOthers) {
    struct Case {
        const char* name;
        bool segment;
        SegmentKind kind;
    };
    const Case cases[] = {
        {"t.csv.1", true, SegmentKind::plain},          {"t.csv.12.gz", true, SegmentKind::gzip},
        {"t.csv-20260201", true, SegmentKind::plain},   {"t.csv-20260201.gz", true, SegmentKind::gzip},
        {"t.csv-2026020107.backup", true, SegmentKind::plain},
        {"t.csv.3.zst", true, SegmentKind::zstd},         {"t.csv-20260201.zst", true, SegmentKind::zstd},
        {"t.csv.zst", false, SegmentKind::plain},         {"t.csv.3.zst.gz", false, SegmentKind::plain},
        {"t.csv", false, SegmentKind::plain},           {"t.csv.idx", false, SegmentKind::plain},
        {"t.csv.1.idx", false, SegmentKind::plain},     {"t.csv.1.idx.blocks", false, SegmentKind::plain},
        {"t.csv.0", false, SegmentKind::plain},         {"t.csv.01", false, SegmentKind::plain},
        {"t.csv.", false, SegmentKind::plain},          {"t.csv.gz", false, SegmentKind::plain},
        {"t.csv-2026020", false, SegmentKind::plain},   {"t.csv-202602011.gz", false, SegmentKind::plain},
        {"t.csv.1.bz2", false, SegmentKind::plain},     {"t.csvx1", false, SegmentKind::plain},
        {"u.csv.1", false, SegmentKind::plain},         {"t.csv-20260201.backup", false, SegmentKind::plain},
        {"t.csv.1234567890", false, SegmentKind::plain},
    };
    for (const Case& c : cases) {
        SegmentKind kind = SegmentKind::plain;
        NameOrder order;
        EXPECT_EQ(rotated_name("t.csv", c.name, kind, order), c.segment) << c.name;
        if (c.segment) {
            EXPECT_EQ(kind, c.kind) << c.name;
        }
    }
    // Without rows to go by, older names first: the higher number, the earlier date, the log itself last.
    NameOrder two, one, early, late;
    SegmentKind kind;
    ASSERT_TRUE(rotated_name("t.csv", "t.csv.2.gz", kind, two) && rotated_name("t.csv", "t.csv.1", kind, one));
    ASSERT_TRUE(rotated_name("t.csv", "t.csv-20251231.gz", kind, early) && rotated_name("t.csv", "t.csv-20260101", kind, late));
    EXPECT_TRUE(two < one);
    EXPECT_TRUE(early < late);
    EXPECT_TRUE(late < (NameOrder{2, 0, 0}));
}

TEST(LogSetDifferential, SegmentsAnswerAsTheWholeLog) {
    Rng rng(20270103);
    int compared = 0, with_rotated = 0;
    for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York", "Asia/Kathmandu"}) {
        ScopedTimeZone tz(zone);
        for (int k = 0; k < 40; ++k) {
            TempDir whole_dir, set_dir;
            const long long now = 1767225600 + pick(rng, -400, 400) * 86400 + pick(rng, 0, 86399);
            const std::vector<Line> lines = generated_rows(rng, now, pick(rng, 2, 120) * 86400);
            std::string whole = header;
            for (const Line& line : lines) whole += line.text;
            write_file(whole_dir / "t.csv", whole);
            const std::vector<std::string> segments = cut_into_segments(rng, lines, static_cast<int>(pick(rng, 1, 7)));
            const bool absent = chance(rng, 15);
            write_set(rng, set_dir / "t.csv", segments, absent);
            with_rotated += segments.size() > 1 ? 1 : 0;
            // Else the first reading through the indexes makes the segments' own, of the usual size.
            if (chance(rng, 60)) index_set_in_small_blocks(set_dir.path);
            for (int q = 0; q < 4; ++q) {
                const StatsRequest asked = random_request(rng, whole_dir / "t.csv", now);
                StatsRequest of_set = asked;
                of_set.log_path = set_dir / "t.csv";
                const std::string expected = every_format(asked, now, IndexUse::never);
                ASSERT_EQ(every_format(of_set, now, IndexUse::never), expected) << zone << " case " << k;
                ASSERT_EQ(every_format(of_set, now, IndexUse::when_trusted), expected) << zone << " case " << k;
                ++compared;
            }
        }
    }
    EXPECT_EQ(compared, 4 * 40 * 4);
    EXPECT_GT(with_rotated, 4 * 40 / 2);
}

// The set's cache beside the log (stats/set_cache.h) lets a question skip the segments before its
// periods, and between them and the current month; every answer stays the rows' in one log: with the
// cache made, trusted, damaged, after a segment is renamed (its identity changes) and after the oldest is
// dropped (each entry's samples depend on it).
TEST(LogSetDifferential, TheSetsCacheAnswersAsTheWholeLog) {
    Rng rng(20270104);
    int compared = 0, cached = 0;
    for (const char* zone : {"UTC", "Europe/Berlin", "Asia/Kathmandu"}) {
        ScopedTimeZone tz(zone);
        for (int k = 0; k < 24; ++k) {
            SCOPED_TRACE(std::string(zone) + " case " + std::to_string(k));
            TempDir whole_dir, set_dir;
            const long long now = 1767225600 + pick(rng, -400, 400) * 86400 + pick(rng, 0, 86399);
            const std::vector<Line> lines = generated_rows(rng, now, pick(rng, 10, 120) * 86400);
            const std::vector<std::string> segments = cut_into_segments(rng, lines, static_cast<int>(pick(rng, 4, 8)));
            if (segments.size() < 4) continue;
            const std::string log = set_dir / "t.csv";
            std::vector<std::string> paths = write_set(rng, log, segments, false);
            if (chance(rng, 50)) index_set_in_small_blocks(set_dir.path);
            // The rows of the segments kept, as one log; the first question (over every interface) writes
            // the cache again where the set changed.
            auto answers_as_whole = [&](size_t first_kept, bool lifetime, const char* stage) {
                SCOPED_TRACE(stage);
                std::string whole = header;
                for (size_t s = first_kept; s < segments.size(); ++s) whole += segments[s].substr(header.size());
                write_file(whole_dir / "t.csv", whole);
                for (int q = 0; q < 5; ++q) {
                    StatsRequest asked = random_request(rng, whole_dir / "t.csv", now);
                    if (q == 0) {
                        asked.interfaces.clear();
                        asked.excluded.clear();
                    }
                    if (q == 4) {  // a few days early in the history: segments on both sides are skipped
                        asked.kind = PeriodKind::range;
                        local_day(lines[static_cast<size_t>(pick(rng, 0, static_cast<long long>(lines.size()) / 3))].stamp,
                                  asked.from_day);
                        asked.to_day = asked.from_day + pick(rng, 0, 5);
                    }
                    asked.lifetime_sums = asked.lifetime_sums && lifetime;
                    StatsRequest of_set = asked;
                    of_set.log_path = log;
                    ASSERT_EQ(every_format(of_set, now, IndexUse::when_trusted), every_format(asked, now, IndexUse::never));
                    ++compared;
                }
            };
            answers_as_whole(0, true, "the cache made");
            ASSERT_TRUE(file_exists(log + ".segments"));
            ++cached;
            answers_as_whole(0, true, "the cache trusted");
            std::string damaged = read_file(log + ".segments");
            damaged[static_cast<size_t>(pick(rng, 0, static_cast<long long>(damaged.size()) - 1))] ^= 4;
            write_file(log + ".segments", damaged);
            answers_as_whole(0, true, "the cache damaged");
            EXPECT_NE(read_file(log + ".segments"), damaged) << "made again";
            const size_t moved = static_cast<size_t>(pick(rng, 1, static_cast<long long>(paths.size()) - 1));
            const std::string suffix = paths[moved].substr(paths[moved].rfind('.'));
            const std::string renamed = log + ".99" + (suffix == ".gz" || suffix == ".zst" ? suffix : "");
            ASSERT_EQ(rename(paths[moved].c_str(), renamed.c_str()), 0);
            answers_as_whole(0, true, "a segment renamed");
            // The exporter's carry keeps what a dropped segment added to the lifetime sums: compared without.
            ASSERT_EQ(unlink(paths[0].c_str()), 0);
            answers_as_whole(1, false, "the oldest segment dropped");
            answers_as_whole(1, false, "the cache made again");
        }
    }
    EXPECT_GT(cached, 3 * 24 / 2);
    EXPECT_EQ(compared, cached * 6 * 5);
}

}  // namespace

namespace {

// A segment that cannot be read is an unreadable log: status 1, its name and reason, --output untouched.
TEST(LogSetFiles, ADamagedOrUnreadableSegmentFailsTheRunAndLeavesTheOutput) {
    TempDir dir;
    const std::string log = dir / "t.csv";
    const std::string rows = header + "1767225600,eth0,100,10\n1767225660,eth0,200,20\n";
    std::string compressed_then_cut;
    write_gzip(dir / "whole.gz", rows, false);
    compressed_then_cut = read_file(dir / "whole.gz");
    compressed_then_cut.resize(compressed_then_cut.size() - 6);
    struct Case {
        std::string name;
        std::string bytes;
        std::string reason;
    };
    const Case cases[] = {
        {"t.csv.2.gz", "not gzip at all\n", "damaged gzip data: incorrect header check"},
        {"t.csv.2.gz", compressed_then_cut, "damaged gzip data: the compressed stream ends early"},
        {"t.csv-20260101.gz", read_file(dir / "whole.gz") + "trailing", "damaged gzip data: incorrect header check"},
        {"t.csv-20260101.zst", "not zstd\n", "damaged zstd data: Unknown frame descriptor"},
        {"t.csv.3", "", "Is a directory"},
    };
    write_file(log, header + "1767312000,eth0,300,30\n");
    const std::string output = dir / "out.prom";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string segment = dir / c.name;
        if (c.reason == "Is a directory") {
            ASSERT_EQ(mkdir(segment.c_str(), 0755), 0);
        } else {
            write_file(segment, c.bytes);
        }
        write_file(output, "the last good figures\n");
        const ProcessResult run = run_stats({"--file", log, "--format", "prometheus", "--output", output}, dir.path);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "wiretally-stats: " + segment + ": " + c.reason + "\n");
        EXPECT_EQ(read_file(output), "the last good figures\n");
        if (c.reason == "Is a directory") {
            rmdir(segment.c_str());
        } else {
            unlink(segment.c_str());
        }
    }
}

// A log rotated away with no new one yet is no error, and while logrotate compresses X into X.gz (or
// X.zst) only X is read: the rows are counted once.
TEST(LogSetFiles, AnAbsentLogAndASegmentBeingCompressed) {
    TempDir dir;
    const std::string log = dir / "t.csv";
    write_file(dir / "t.csv.1", header + "1767225600,eth0,100,10\n1767225660,eth0,250,20\n");
    const ProcessResult alone = run_stats({"--file", log, "--from", "2026-01-01", "--to", "2026-01-01", "--format", "csv"}, dir.path);
    EXPECT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(alone.err, "");
    EXPECT_NE(alone.out.find(",eth0,150,10,2,0,"), std::string::npos) << alone.out;
    std::string half = read_file(dir / "t.csv.1");
    write_gzip(dir / "t.csv.1.gz", half.substr(0, half.size() / 2), false);  // gzip still at work
    write_zstd(dir / "t.csv.1.zst", half, false);
    const ProcessResult both = run_stats({"--file", log, "--from", "2026-01-01", "--to", "2026-01-01", "--format", "csv"}, dir.path);
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(both.out, alone.out);
}

// A rotated segment is taken only from the log's owner (the folder's, while there is no log), root or
// the reader: one that another user planted in a shared folder would add its figures to every answer and,
// through the exporter's record, to the lifetime counters for good. It is left out and named on standard
// error, each run.
TEST(LogSetFiles, ASegmentOfAnotherUserIsLeftOutAndNamed) {
    REQUIRE_ROOT();
    constexpr uid_t other = 65534;  // nobody
    struct Case {
        const char* name;
        bool live;
        uid_t log_owner;  // the folder's too
        uid_t segment_owner;
        bool taken;
    };
    const Case cases[] = {
        {"another user's beside ours", true, 0, other, false},
        {"ours", true, 0, 0, true},
        {"the log's owner's, read by root", true, other, other, true},
        {"another user's, no log, in our folder", false, 0, other, false},
        {"the folder owner's, no log", false, other, other, true},
    };
    const long long now = static_cast<long long>(std::time(nullptr));
    auto row = [](long long stamp, int rx, int tx) {
        return std::to_string(stamp) + ",eth0," + std::to_string(rx) + "," + std::to_string(tx) + "\n";
    };
    const std::string log_rows = header + row(now - 3600, 300, 30) + row(now - 3540, 400, 40);
    const std::string segment_rows = header + row(now - 2 * 86400, 100, 10) + row(now - 2 * 86400 + 60, 250, 20);
    const std::vector<std::string> asked = {"--days", "3", "--format", "csv"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir, alone_dir;
        ASSERT_EQ(chmod(dir.path.c_str(), 01777), 0);  // a shared, sticky folder
        ASSERT_EQ(chown(dir.path.c_str(), c.log_owner, c.log_owner), 0);
        const std::string log = dir / "t.csv", segment = dir / "t.csv-20260102";
        if (c.live) {
            write_file(log, log_rows);
            ASSERT_EQ(chown(log.c_str(), c.log_owner, c.log_owner), 0);
            write_file(alone_dir / "t.csv", log_rows);
        }
        write_gzip(segment + ".gz", segment_rows, false);
        ASSERT_EQ(chown((segment + ".gz").c_str(), c.segment_owner, c.segment_owner), 0);
        write_file(dir / "whole.csv", segment_rows + (c.live ? log_rows.substr(header.size()) : ""));
        auto with_file = [&](const std::string& path) {
            std::vector<std::string> args = {"--file", path};
            args.insert(args.end(), asked.begin(), asked.end());
            return args;
        };
        const ProcessResult run = run_stats(with_file(log), dir.path);
        EXPECT_EQ(run.status, 0) << run.err;
        if (c.taken) {
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(run.out, run_stats(with_file(dir / "whole.csv"), dir.path).out);
        } else {
            const std::string named =
                "wiretally-stats: " + segment + ".gz belongs to another user and is left out of the history\n";
            const std::string no_log =
                "wiretally-stats: no log yet at " + log + " \u2014 run `wiretally --once` first.\n";
            EXPECT_EQ(run.err, named + (c.live ? "" : no_log));
            EXPECT_EQ(run.out, run_stats(with_file(alone_dir / "t.csv"), alone_dir.path).out);
            // Nor does it reach the exporter's lifetime counters: 100 bytes received, the log's own.
            const ProcessResult exported = run_stats({"--file", log, "--format", "prometheus"}, dir.path);
            EXPECT_EQ(exported.err, named + (c.live ? "" : no_log));
            EXPECT_EQ(exported.out.find("wiretally_receive_bytes_total{device=\"eth0\"} 250"), std::string::npos)
                << exported.out;
            if (c.live) {
                EXPECT_NE(exported.out.find("wiretally_receive_bytes_total{device=\"eth0\"} 100\n"), std::string::npos)
                    << exported.out;
            }
        }
    }
}

}  // namespace

namespace {

std::string needed_libraries(const std::string& program) {
    ProcessSpec spec;
    spec.argv = {"/usr/bin/readelf", "-d", "--wide", program};
    const ProcessResult run = run_process(spec);
    EXPECT_EQ(run.status, 0) << run.err;
    std::string needed;
    for (const std::string& line : split_lines(run.out)) {
        if (line.find("(NEEDED)") != std::string::npos) needed += line.substr(line.find('[')) + "\n";
    }
    return needed;
}

// Only wiretally-stats reads compressed segments; the recorder links no compression library.
TEST(LogSetFiles, OnlyTheHistoryToolLinksTheCompressionLibraries) {
    const std::string history = needed_libraries(WIRETALLY_STATS_BIN);
    EXPECT_NE(history.find("[libz.so"), std::string::npos) << history;
    EXPECT_NE(history.find("[libzstd.so"), std::string::npos) << history;
    const std::string recorder = needed_libraries(WIRETALLY_BIN);
    EXPECT_NE(recorder.find("[libc.so"), std::string::npos) << recorder;
    EXPECT_EQ(recorder.find("[libz.so"), std::string::npos) << recorder;
    EXPECT_EQ(recorder.find("[libzstd.so"), std::string::npos) << recorder;
}

}  // namespace

namespace {

// Bytes this process has read through read(2) and pread(2) so far.
unsigned long long bytes_read_so_far() {
    const std::string io = read_file("/proc/self/io");
    const size_t at = io.find("rchar: ");
    return at == std::string::npos ? 0 : std::stoull(io.substr(at + 7));
}

// A month's compressed segment (gzip, then zstd) whose index sums its days is not decompressed to answer them: the run
// reads a small part of it (its index and its first minutes), and answers as a full read.
TEST(LogSetIndex, ACompressedSegmentIsNotDecompressedForDaysItsIndexSums) {
    ScopedTimeZone tz("UTC");
    TempDir dir;
    Rng rng(5);
    const long long month = 1764547200;  // 2025-12-01
    std::string old_rows = header, new_rows = header;
    std::vector<unsigned long long> counters(4);
    static const char* const names[] = {"eth0", "lo", "wlan0", "eth1"};
    for (long long t = month; t < month + 62 * 86400; t += 60) {
        std::string& rows = t < month + 31 * 86400 + 600 ? old_rows : new_rows;
        for (int k = 0; k < 4; ++k) {
            counters[k] += static_cast<unsigned long long>(pick(rng, 0, 1 << 20));
            rows += std::to_string(t) + "," + names[k] + "," + std::to_string(counters[k]) + "," +
                    std::to_string(counters[k] / 7) + "\n";
        }
    }
    write_file(dir / "t.csv", new_rows);
    write_file(dir / "whole.csv", old_rows + new_rows.substr(header.size()));
    const long long now = month + 61 * 86400 + 3600;
    for (const std::string suffix : {".gz", ".zst"}) {
        const std::string segment = dir / ("t.csv-20260101" + suffix);
        if (suffix == ".gz") {
            write_gzip(segment, old_rows, false);
        } else {
            unlink((dir / "t.csv-20260101.gz").c_str());
            write_zstd(segment, old_rows, false);
        }
        const unsigned long long compressed = read_file(segment).size();
        for (PeriodKind kind : {PeriodKind::days, PeriodKind::months, PeriodKind::years}) {
            for (bool lifetime : {false, true}) {
                SCOPED_TRACE(suffix + " " + std::to_string(static_cast<int>(kind)) + (lifetime ? " with lifetime sums" : ""));
                StatsRequest request;
                request.log_path = dir / "t.csv";
                request.kind = kind;
                request.count = kind == PeriodKind::days ? 40 : 2;
                request.lifetime_sums = lifetime;
                StatsRequest whole = request;
                whole.log_path = dir / "whole.csv";
                const std::string expected = every_format(whole, now, IndexUse::never);
                ASSERT_EQ(every_format(request, now, IndexUse::when_trusted), expected);  // makes the segment's index
                ASSERT_TRUE(file_exists(segment + ".idx"));
                const unsigned long long before = bytes_read_so_far();
                ASSERT_EQ(every_format(request, now, IndexUse::when_trusted), expected);
                const unsigned long long read = bytes_read_so_far() - before;
                // The log itself (a month, unindexed here) is read whole; of the segment, little.
                EXPECT_LT(read, new_rows.size() + compressed / 10) << "read " << read << " of a segment of " << compressed;
            }
        }
    }
}

// With the set's cache, a question about the last days opens none of the rotated segments before them:
// the run reads the cache and the log, not the segments' indexes or first kilobytes. A dropped segment
// makes the next run read them all once (and write the cache again), and the runs after it are lean again;
// so are the exporter's, whose lifetime sums the cache keeps as well.
TEST(LogSetIndex, WithTheCacheAQuestionOpensOnlyTheSegmentsItsPeriodsMeet) {
    ScopedTimeZone tz("UTC");
    TempDir dir;
    const std::string log = dir / "t.csv";
    const long long start = 1767225600;  // 2026-01-01
    std::vector<std::string> months;
    std::string live = header, whole = header;
    unsigned long long counter = 1000;
    Rng rng(7);
    for (int month = 0; month < 7; ++month) {
        std::string rows;
        for (long long t = start + month * 30 * 86400; t < start + (month + 1) * 30 * 86400; t += 300) {
            counter += static_cast<unsigned long long>(pick(rng, 0, 1 << 30));
            for (const char* name : {"eth0", "lo", "wlan0"})
                rows += std::to_string(t) + "," + name + "," + std::to_string(counter) + "," + std::to_string(counter / 3) + "\n";
        }
        whole += rows;
        if (month < 6) {
            months.push_back(log + "-2026" + (month < 9 ? "0" : "") + std::to_string(month + 1) + "28.gz");
            write_gzip(months.back(), header + rows, false);
        } else {
            live += rows;
        }
    }
    write_file(log, live);
    write_file(dir / "whole.csv", whole);
    const long long now = start + 7 * 30 * 86400 - 3600;
    StatsRequest request;
    request.log_path = log;
    request.count = 7;
    StatsRequest of_whole = request;
    of_whole.log_path = dir / "whole.csv";
    auto read_by_a_run = [&] {
        const std::string expected = every_format(of_whole, now, IndexUse::never);
        const unsigned long long log_bytes = read_file(log).size();
        const unsigned long long before = bytes_read_so_far();
        EXPECT_EQ(every_format(request, now, IndexUse::when_trusted), expected);
        return bytes_read_so_far() - before - log_bytes;  // less the log, which is read whole
    };
    read_by_a_run();  // makes the segments' indexes and the cache
    ASSERT_TRUE(file_exists(log + ".segments"));
    const unsigned long long cache_bytes = read_file(log + ".segments").size();
    // Besides the cache: the log's first kilobytes (its first stamp) and the time zone's file.
    const unsigned long long lean = read_by_a_run();
    EXPECT_LT(lean, cache_bytes + 16384) << "the cache is " << cache_bytes << " bytes";
    ASSERT_EQ(unlink(months[0].c_str()), 0);
    whole = header + whole.substr(whole.find(std::to_string(start + 30 * 86400) + ","));
    write_file(dir / "whole.csv", whole);
    const unsigned long long again = read_by_a_run();
    EXPECT_GT(again, lean + 5 * 2048) << "every segment is looked at once more (" << lean << " bytes with the cache)";
    EXPECT_LT(read_by_a_run(), read_file(log + ".segments").size() + 16384);
    // The exporter's lifetime sums too come from the cache, once a run that sums them has noted them there.
    request.lifetime_sums = of_whole.lifetime_sums = true;
    EXPECT_GT(read_by_a_run(), lean + 5 * 2048);
    EXPECT_LT(read_by_a_run(), read_file(log + ".segments").size() + 16384);
}

// A reboot in a segment's last row is judged by the next segment's first: the cache may not skip that
// one, though it lies far from the periods (between them and the current month), or the reset's step
// would be lost from the period's last day.
TEST(LogSetIndex, ADropAtASegmentsEndIsJudgedByTheNextEvenWithTheCache) {
    ScopedTimeZone tz("UTC");
    TempDir dir;
    const std::string log = dir / "t.csv";
    const long long day = 86400, start = 1767225600;  // 2026-01-01
    auto rows = [&](long long from, long long to, unsigned long long base, bool reboot_last) {
        std::string text;
        for (long long t = start + from * day; t < start + to * day; t += 3600) {
            const unsigned long long v = reboot_last && t + 3600 >= start + to * day ? 500 : base + static_cast<unsigned long long>(t - start);
            text += std::to_string(t) + ",eth0," + std::to_string(v) + "," + std::to_string(v / 2) + "\n";
        }
        return text;
    };
    const std::string parts[] = {rows(0, 10, 1000000, false), rows(10, 19, 1000000, true), rows(31, 59, 0, false),
                                 rows(90, 99, 0, false)};
    write_file(dir / "t.csv-20260111", header + parts[0]);
    write_gzip(dir / "t.csv-20260120.gz", header + parts[1], false);
    write_file(dir / "t.csv-20260301", header + parts[2]);
    write_file(log, header + parts[3]);
    write_file(dir / "whole.csv", header + parts[0] + parts[1] + parts[2] + parts[3]);
    const long long now = start + 99 * day - 60;
    for (bool lifetime : {false, true}) {
        StatsRequest request;
        request.log_path = log;
        request.kind = PeriodKind::range;
        local_day(start + 14 * day, request.from_day);
        request.to_day = request.from_day + 4;
        request.lifetime_sums = lifetime;
        StatsRequest whole = request;
        whole.log_path = dir / "whole.csv";
        const std::string expected = every_format(whole, now, IndexUse::never);
        for (int run = 0; run < 2; ++run)
            ASSERT_EQ(every_format(request, now, IndexUse::when_trusted), expected) << (run == 0 ? "the cache made" : "the cache used");
    }
}

}  // namespace

namespace {

std::string exporter_totals(const std::string& log, long long now) {
    StatsRequest request;
    request.log_path = log;
    request.lifetime_sums = true;
    StatsTable table;
    if (!build_stats(request, now, table)) return "no table";
    std::string out;
    for (size_t i = 0; i < table.interfaces.size(); ++i)
        out += table.interfaces[i] + " " + std::to_string(table.lifetime[i].rx_bytes) + " " +
               std::to_string(table.lifetime[i].tx_bytes) + " " + std::to_string(table.lifetime[i].resets) + "\n";
    return out;
}

// Retention drops the oldest segments: the history then starts at the first one left (the table and JSON
// say from when), while the exporter's lifetime counters keep what the dropped ones added, the first
// step of the next one from their last sample included, so that they never go down. Segments dropped one
// by one and several at once, with a reset and a late recorder's row at the edges.
TEST(LogSetRetention, DroppedSegmentsOnlyShortenTheHistory) {
    ScopedTimeZone tz("UTC");
    const long long day = 86400, start = 1767225600;  // 2026-01-01
    const long long now = start + 5 * day + 3600;
    auto rows = [&](int from_day, int to_day, unsigned long long base) {
        std::string text = header;
        for (long long t = start + from_day * day; t < start + to_day * day; t += 3600) {
            const unsigned long long v = base + static_cast<unsigned long long>(t - start) * 10;
            text += std::to_string(t) + ",eth0," + std::to_string(v) + "," + std::to_string(v / 2) + "\n";
            text += std::to_string(t) + ",lo," + std::to_string(v / 3) + "," + std::to_string(v / 3) + "\n";
        }
        return text;
    };
    for (bool at_once : {false, true}) {
        SCOPED_TRACE(at_once ? "two dropped at once" : "dropped one by one");
        TempDir dir;
        const std::string log = dir / "t.csv";
        write_gzip(dir / "t.csv-20260102.gz", rows(0, 1, 1000000), false);
        // A reboot at the edge: the next segment starts lower.
        write_gzip(dir / "t.csv-20260103.gz", rows(1, 2, 0) + std::to_string(start + 2 * day - 1) + ",eth0,1,1\n", false);
        // A late recorder's older counters as the next segment's first row.
        write_file(dir / "t.csv-20260104", header + std::to_string(start + 2 * day + 5) + ",eth0,1,1\n" +
                                               rows(2, 3, 0).substr(header.size()));
        write_file(log, rows(3, 6, 0));
        const std::string before = exporter_totals(log, now);
        ASSERT_TRUE(file_exists(log + ".lifetime"));
        const std::vector<std::string> drops = at_once ? std::vector<std::string>{"t.csv-20260102.gz", "t.csv-20260103.gz"}
                                                       : std::vector<std::string>{"t.csv-20260102.gz"};
        for (const std::string& name : drops) unlink((dir / name).c_str());
        EXPECT_EQ(exporter_totals(log, now), before);
        if (!at_once) {
            unlink((dir / "t.csv-20260103.gz").c_str());
            EXPECT_EQ(exporter_totals(log, now), before);
        }
        EXPECT_EQ(exporter_totals(log, now), before) << "a run that finds nothing gone adds nothing";
        // Weeks later the segments are far from the periods: the runs take their sums from the set's cache.
        EXPECT_EQ(exporter_totals(log, now + 60 * day), before);
        EXPECT_EQ(exporter_totals(log, now + 60 * day), before);
        // The rest of the history answers as the rows left, and says where it starts.
        StatsRequest days;
        days.log_path = log;
        days.count = 7;
        StatsTable table;
        ASSERT_TRUE(build_stats(days, now, table));
        ASSERT_TRUE(table.recorded_from.has_value());
        EXPECT_EQ(*table.recorded_from, start + 2 * day + 5);
        EXPECT_NE(table_text(table, false).find("history from 2026-01-03 00:00"), std::string::npos) << table_text(table, false);
        EXPECT_NE(json_text(table).find("\"recorded_from\":" + std::to_string(start + 2 * day + 5)), std::string::npos);
    }
}

// Numbered rotation as logrotate does it with delaycompress and `rotate N`: every cycle renames every
// segment, compresses LOG.1 as LOG.2.gz (or .zst) and drops the oldest. With the exporter run once a cycle,
// its lifetime counters stay those of every row ever recorded, read as one log: renames, compressions,
// drops, reboots and late rows at the edges change nothing, nor do interfaces away for whole segments (the
// step back from a dropped one's last sample), nor other questions run in between. A segment holds no
// sample of an interface or two or more, so that a drop is judged in the segment it falls in (the
// README's Retention says what escapes otherwise).
TEST(LogSetRetention, NumberedRotationKeepsTheCountersOfEveryRowEver) {
    ScopedTimeZone tz("UTC");
    Rng rng(20270105);
    for (int k = 0; k < 12; ++k) {
        SCOPED_TRACE("case " + std::to_string(k));
        TempDir dir;
        const std::string log = dir / "t.csv";
        const int kept = static_cast<int>(pick(rng, 2, 4));
        const bool zstd = chance(rng, 50);
        const std::string packed = zstd ? ".zst" : ".gz";
        const int interfaces = static_cast<int>(pick(rng, 1, 3));
        std::vector<unsigned long long> rx(3, 1000), tx(3, 100);
        std::vector<bool> away(3, false);
        long long t = 1767225600;
        std::string every_row = header;
        write_file(log, header);
        for (int cycle = 0; cycle < 10; ++cycle) {
            SCOPED_TRACE("cycle " + std::to_string(cycle));
            std::string rows;
            // An interface may be away for a whole segment, never two in a row: it has a sample after every
            // segment dropped, before the drop.
            for (int i = 1; i < interfaces; ++i)
                away[static_cast<size_t>(i)] = !away[static_cast<size_t>(i)] && chance(rng, 40);
            for (int step = 0, steps = static_cast<int>(pick(rng, 2, 30)); step < steps; ++step, t += 3600) {
                for (int i = 0; i < interfaces; ++i) {
                    if (away[static_cast<size_t>(i)]) continue;
                    const std::string name = i == 0 ? "eth0" : i == 1 ? "lo" : "wlan0";
                    if (chance(rng, 10)) {  // a late recorder's older counters
                        rows += std::to_string(t - 30) + "," + name + "," + std::to_string(rx[i] / 2) + "," +
                                std::to_string(tx[i] / 2) + "\n";
                    }
                    if (chance(rng, 8)) {  // a reboot
                        rx[i] = static_cast<unsigned long long>(pick(rng, 0, 500));
                        tx[i] = static_cast<unsigned long long>(pick(rng, 0, 50));
                    }
                    rx[i] += static_cast<unsigned long long>(pick(rng, 0, 1 << 20));
                    tx[i] += static_cast<unsigned long long>(pick(rng, 0, 1 << 16));
                    rows += std::to_string(t) + "," + name + "," + std::to_string(rx[i]) + "," + std::to_string(tx[i]) +
                            "\n";
                }
            }
            write_file(log, read_file(log) + rows);
            every_row += rows;
            write_file(dir / "every_row.csv", every_row);
            const long long now = t + 60;
            if (chance(rng, 40)) {  // another question first, which keeps the set's cache without lifetime sums
                StatsRequest days;
                days.log_path = log;
                days.count = 3;
                StatsTable table;
                ASSERT_TRUE(build_stats(days, now, table));
            }
            // In any order: the set's interfaces come as its rows left bring them.
            auto sorted_totals = [&](const std::string& path) {
                std::vector<std::string> lines = split_lines(exporter_totals(path, now));
                std::sort(lines.begin(), lines.end());
                return lines;
            };
            ASSERT_EQ(sorted_totals(log), sorted_totals(dir / "every_row.csv"));
            // The rotation: the oldest dropped, every other renamed, the newest compressed, the log renamed.
            const std::string numbered = log + ".";
            unlink((numbered + std::to_string(kept) + packed).c_str());
            for (int n = kept - 1; n >= 2; --n)
                rename((numbered + std::to_string(n) + packed).c_str(),
                       (numbered + std::to_string(n + 1) + packed).c_str());
            if (file_exists(numbered + "1")) {
                const std::string rotated = read_file(numbered + "1");
                if (zstd) {
                    write_zstd(numbered + "2.zst", rotated, false);
                } else {
                    write_gzip(numbered + "2.gz", rotated, false);
                }
                ASSERT_EQ(unlink((numbered + "1").c_str()), 0);
            }
            ASSERT_EQ(rename(log.c_str(), (numbered + "1").c_str()), 0);
            write_file(log, header);
        }
    }
}

// A record reads back as written, and one changed by a single byte is not taken.
TEST(LogSetRetention, ARecordOfTheWrongShapeIsNotTaken) {
    LifetimeRecord record;
    record.segments.push_back(
        SegmentLifetime{1767225600, {{"eth0", LifetimeSums{5, 6, 1}}}, {{"lo", LifetimeSums{2, 3, 0}}}});
    record.carry["lo"] = LifetimeSums{7, 8, 0};
    LifetimeRecord back;
    ASSERT_TRUE(parse_lifetime_record(lifetime_record_text(record), back));
    EXPECT_EQ(back.carry, record.carry);
    ASSERT_EQ(back.segments.size(), 1u);
    EXPECT_EQ(back.segments[0].added, record.segments[0].added);
    std::string damaged = lifetime_record_text(record);
    damaged[damaged.find("5 6 1")] = '9';
    EXPECT_FALSE(parse_lifetime_record(damaged, back));
    EXPECT_FALSE(parse_lifetime_record("", back));
}

}  // namespace
