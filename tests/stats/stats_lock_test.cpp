// The history against a recorder caught inside its exclusive lock: it waits for the write and counts the
// whole row instead of half of it.
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/core_test_support.h"
#include "stats/stats_engine.h"
#include "support/file_locks.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

// 2026-12-22 12:00 UTC, and the day's midnight.
constexpr long long noon = 1797940800;
constexpr long long midnight = noon - 12 * 3600;

std::string row(long long stamp, unsigned long long rx, unsigned long long tx) {
    return std::to_string(stamp) + ",eth0," + std::to_string(rx) + "," + std::to_string(tx) + "\n";
}

TEST(StatsLock, TheReadingWaitsForTheRecordersWriteAndCountsTheWholeRow) {
    ScopedTimeZone zone{"UTC"};
    TempDir dir;
    std::string path = dir / "traffic.csv";
    std::string log = "timestamp,interface,rx_bytes,tx_bytes\n";
    for (unsigned i = 0; i < 50; ++i) log += row(midnight + 60 * i, 100u * i, 10);
    write_file(path, log);

    int recorder = open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(recorder, 0);
    ASSERT_EQ(flock(recorder, LOCK_EX), 0);
    // Half of the row "...,eth0,9000,100": read now, its 1 sent would be a reset.
    std::string half = std::to_string(midnight + 3000) + ",eth0,9000,1";
    ASSERT_EQ(write(recorder, half.data(), half.size()), static_cast<ssize_t>(half.size()));

    StatsRequest request;
    request.log_path = path;
    request.kind = PeriodKind::days;
    request.count = 1;
    request.lock_wait_ms = 600 * 1000;  // far longer than the test needs: a slow machine cannot give up early
    std::atomic<bool> done{false};
    StatsTable table;
    bool built = false;
    std::thread pass([&] {
        built = build_stats(request, noon, table);
        done = true;
    });
    // Finish the write only once the pass is seen waiting; a pass that does not wait has read the half row.
    bool waiting = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done && !waiting && std::chrono::steady_clock::now() < deadline) {
        waiting = shared_lock_on(inode_of(path), true);
        std::this_thread::yield();
    }
    const std::string rest = "00\n";
    ASSERT_EQ(write(recorder, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    close(recorder);
    pass.join();

    EXPECT_TRUE(waiting) << "the pass did not wait for the recorder's lock";
    ASSERT_TRUE(built);
    ASSERT_EQ(table.rows.size(), 1u);
    ASSERT_EQ(table.interfaces.size(), 1u);
    const InterfaceTotals& eth0 = table.rows[0].interfaces[0];
    EXPECT_EQ(eth0.samples, 51u);
    EXPECT_EQ(eth0.resets, 0u);
    EXPECT_EQ(eth0.rx_bytes, 9000u);
    EXPECT_EQ(eth0.tx_bytes, 90u);
}

}  // namespace
