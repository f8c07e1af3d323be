// The history against a recorder caught inside its exclusive lock: the pass waits for the write and counts
// the whole row instead of half of it.
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/core_test_support.h"
#include "stats/stats_engine.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

// 2026-12-22 12:00 UTC.
constexpr long long noon = 1797940800;

// True when the kernel lists a shared flock being waited for on the file with this inode.
bool shared_lock_waited_for(ino_t inode) {
    std::ifstream locks("/proc/locks");
    const std::string suffix = ":" + std::to_string(inode) + " ";
    for (std::string line; std::getline(locks, line);) {
        if (line.find("-> FLOCK") != std::string::npos && line.find("READ") != std::string::npos &&
            line.find(suffix) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(StatsLock, WaitsForTheRecordersWriteAndCountsTheWholeRow) {
    ScopedTimeZone zone{"UTC"};
    TempDir dir;
    std::string path = dir / "traffic.csv";
    write_file(path, "timestamp,interface,rx_bytes,tx_bytes\n" + std::to_string(noon - 60) + ",eth0,1000,1000\n");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);

    int recorder = open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(recorder, 0);
    ASSERT_EQ(flock(recorder, LOCK_EX), 0);
    // Half of "NOON,eth0,5000,1234567": read now, it would be a step of 12 - 1000, a reset sending 12 bytes.
    std::string half = std::to_string(noon) + ",eth0,5000,12";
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
    bool waiting = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done && std::chrono::steady_clock::now() < deadline) {
        if (shared_lock_waited_for(info.st_ino)) {
            waiting = true;
            break;
        }
        std::this_thread::yield();
    }
    const std::string rest = "34567\n";
    ASSERT_EQ(write(recorder, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    close(recorder);
    pass.join();

    EXPECT_TRUE(waiting) << "the pass did not wait for the recorder's lock";
    ASSERT_TRUE(built);
    ASSERT_EQ(table.rows.size(), 1u);
    ASSERT_EQ(table.interfaces.size(), 1u);
    const InterfaceTotals& eth0 = table.rows[0].interfaces[0];
    EXPECT_EQ(eth0.rx_bytes, 4000u);
    EXPECT_EQ(eth0.tx_bytes, 1234567u - 1000u);
    EXPECT_EQ(eth0.resets, 0u);
    EXPECT_EQ(eth0.samples, 2u);
}

}  // namespace
