// The report against a recorder caught inside its exclusive lock: it waits for the write to finish and
// counts the whole row, and a lock that is never let go delays it by about a second, not for ever.
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "core/report.h"
#include "core/shared_lock.h"
#include "core_test_support.h"
#include "support/file_locks.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace {

const std::string header = "timestamp,interface,rx_bytes,tx_bytes\n";

void write_all_or_fail(int fd, const std::string& bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

struct ReportLockTest : ::testing::Test {
    ScopedTimeZone zone{"UTC"};
    TempDir dir;
    std::string path = dir / "traffic.csv";
    time_t now = local_noon(2025, 3, 14);
    std::string stamp = std::to_string(now);
};

// The recorder's sample "NOW,eth0,5000,1234567" is half written ("NOW,eth0,5000,12") when the report
// starts. Read at once, the half row would count as a sample with 12 bytes sent.
TEST_F(ReportLockTest, WaitsForTheRecordersWriteAndCountsTheWholeRow) {
    write_file(path, header + std::to_string(now - 60) + ",eth0,1000,1000\n");
    int recorder = open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(recorder, 0);
    ASSERT_EQ(flock(recorder, LOCK_EX), 0);
    write_all_or_fail(recorder, stamp + ",eth0,5000,12");

    std::atomic<bool> reported{false};
    RunResult result;
    // A wait far longer than the test needs, so that a slow machine cannot make the report give up on the
    // lock before the test has seen it waiting.
    constexpr int patient_ms = 600 * 1000;
    std::thread report([&] {
        result = today_report_at(path, now, patient_ms);
        reported = true;
    });
    // Finish the write only once the report is seen waiting for the lock; a report that does not wait
    // finishes first and has read the half row.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool waiting = false;
    while (!reported && std::chrono::steady_clock::now() < deadline) {
        if (shared_lock_on(inode_of(path), true)) {
            waiting = true;
            break;
        }
        std::this_thread::yield();
    }
    write_all_or_fail(recorder, "34567\n");
    close(recorder);  // lets the lock go
    report.join();

    EXPECT_TRUE(waiting) << "the report did not wait for the recorder's lock";
    ASSERT_EQ(result.out_lines.size(), 3u);
    EXPECT_EQ(result.out_lines[2], "eth0                  3.91 KB      1.18 MB        2");
}

// A recorder stopped inside its lock (kill -STOP, a hung disk) must not hang the report: after its bounded
// wait it reads without the lock. The real program, so that a hang shows as a timeout.
TEST_F(ReportLockTest, LockNeverReleasedDelaysTheReportButDoesNotHangIt) {
    // The program reports the real today: both rows are stamped with this second.
    std::string this_second = std::to_string(time(nullptr));
    write_file(path, header + this_second + ",eth0,1000,1000\n" + this_second + ",eth0,3048,3048\n");
    int recorder = open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(recorder, 0);
    ASSERT_EQ(flock(recorder, LOCK_EX), 0);

    ProcessSpec spec;
    spec.argv = {WIRETALLY_BIN, "--today", "--file", path};
    spec.env = base_env(dir.path);
    spec.env["TZ"] = "UTC";
    spec.timeout_seconds = 60;
    ProcessResult r = run_process(spec);
    close(recorder);

    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\neth0                  2.00 KB      2.00 KB        2\n"), std::string::npos) << r.out;
}

TEST(SharedLock, TakenAtOnceWhenFreeAndRefusedWhileAWriterHoldsIt) {
    TempDir dir;
    std::string path = dir / "f";
    write_file(path, "x\n");
    int writer = open(path.c_str(), O_WRONLY);
    int reader = open(path.c_str(), O_RDONLY);
    ASSERT_GE(writer, 0);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(lock_shared_within(reader, 0));
    // Held shared: a writer cannot take it exclusively.
    EXPECT_NE(flock(writer, LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(flock(reader, LOCK_UN), 0);
    ASSERT_EQ(flock(writer, LOCK_EX), 0);
    EXPECT_FALSE(lock_shared_within(reader, 50));
    close(writer);
    close(reader);
}

// After a timeout the helper may still be granted the lock once the writer lets go; it must not keep it
// past the reader's close, or the next recorder would wait for ever.
TEST(SharedLock, LateGrantAfterATimeoutEndsWithTheReadersClose) {
    TempDir dir;
    std::string path = dir / "f";
    write_file(path, "x\n");
    int writer = open(path.c_str(), O_WRONLY);
    int reader = open(path.c_str(), O_RDONLY);
    ASSERT_GE(writer, 0);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(flock(writer, LOCK_EX), 0);
    ASSERT_FALSE(lock_shared_within(reader, 20));
    close(writer);
    ASSERT_TRUE(wait_until([&] { return shared_lock_on(inode_of(path), false); }, "a late grant of the shared lock"));
    close(reader);
    int next = open(path.c_str(), O_WRONLY);
    ASSERT_GE(next, 0);
    EXPECT_TRUE(wait_until([&] { return flock(next, LOCK_EX | LOCK_NB) == 0; }, "the exclusive lock once the reader closed"));
    close(next);
}

}  // namespace
