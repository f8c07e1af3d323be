#include "core/selftest.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "core_test_support.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace {

std::string selftest_path() { return "/tmp/wiretally-selftest-" + std::to_string(getpid()) + ".csv"; }

TEST(RunSelftest, RecordsTwiceReportsAndRemovesItsFile) {
    for (int round = 0; round < 2; ++round) {  // a second run starts from an empty day table too
        RunResult r = run_selftest(fixture("proc_net_dev_typical").c_str());
        EXPECT_EQ(r.rc, 0);
        EXPECT_TRUE(r.err_lines.empty());
        ASSERT_EQ(r.out_lines.size(), 2u + 2u + 3u + 1u);
        std::string recorded = "wiretally: recorded 3 interface(s) to " + selftest_path();
        EXPECT_EQ(r.out_lines[0], recorded);
        EXPECT_EQ(r.out_lines[1], recorded);
        EXPECT_EQ(r.out_lines[2].rfind("wiretally: usage today (", 0), 0u);
        EXPECT_NE(r.out_lines[2].find("), from " + selftest_path()), std::string::npos);
        EXPECT_EQ(r.out_lines[4], "lo                     0.00 B       0.00 B        2");
        EXPECT_EQ(r.out_lines[5].substr(0, 5), "eth0 ");
        EXPECT_EQ(r.out_lines[7], "selftest: record + daily totals \xe2\x80\x94 OK");
        EXPECT_FALSE(file_exists(selftest_path()));
    }
}

TEST(RunSelftest, WithoutCountersFailsWithOneErrorLine) {
    RunResult r = run_selftest("/nonexistent/net/dev");
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(r.out_lines.empty());
    EXPECT_EQ(r.err_lines, std::vector<std::string>{"wiretally: cannot read /proc/net/dev"});
    EXPECT_FALSE(file_exists(selftest_path()));  // a failed test removes its file too
}

TEST(RunSelftest, ANameThatCannotBeRemovedFailsTheCreation) {
    // An earlier process with this pid may have left its file (or this test its folder) under the name.
    unlink(selftest_path().c_str());
    rmdir(selftest_path().c_str());
    ASSERT_EQ(mkdir(selftest_path().c_str(), 0700), 0) << selftest_path() << ": " << std::strerror(errno);
    RunResult r = run_selftest(fixture("proc_net_dev_typical").c_str());
    rmdir(selftest_path().c_str());
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(r.out_lines.empty());
    EXPECT_EQ(r.err_lines, std::vector<std::string>{"wiretally: cannot open " + selftest_path() + ": File exists"});
}

TEST(RunSelftest, CreatesItsFileForTheOwnerOnly) {
    // Counters read from a FIFO hold the self-test inside its first recording, its file in place, until the
    // test writes them.
    TempDir dir;
    const std::string counters = dir / "net_dev";
    ASSERT_EQ(mkfifo(counters.c_str(), 0600), 0);
    RunResult r;
    std::thread selftest([&] { r = run_selftest(counters.c_str()); });
    struct stat st {};
    EXPECT_TRUE(wait_until([&] { return stat(selftest_path().c_str(), &st) == 0; }, "the self-test's file"));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string text = read_file(fixture("proc_net_dev_typical"));
    for (int recording = 0; recording < 2; ++recording) {
        // Not while the first recording still reads: its end would take the second copy too.
        if (recording == 1) {
            EXPECT_TRUE(wait_until([&] { return split_lines(read_file(selftest_path())).size() == 4; }, "first sample"));
        }
        int writer = open(counters.c_str(), O_WRONLY);  // waits for the recording to open its end
        EXPECT_GE(writer, 0);
        EXPECT_EQ(write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(writer);
    }
    selftest.join();
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out_lines.at(0), "wiretally: recorded 3 interface(s) to " + selftest_path());
    EXPECT_FALSE(file_exists(selftest_path()));
}

TEST(ExampleResult, IsFixedText) {
    RunResult r = example_result();
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(r.err_lines.empty());
    EXPECT_EQ(r.out_lines, (std::vector<std::string>{
                               "wiretally: usage today (2026-01-15), from example.csv",
                               "INTERFACE            RX TODAY     TX TODAY  SAMPLES",
                               "eth0                  1.50 GB    512.00 MB       12",
                               "lo                    2.00 MB      2.00 MB       12",
                               "example totals, eth0 1.50 GB rx / 512.00 MB tx, lo 2.00 MB each, 12 samples",
                           }));
}

}  // namespace
