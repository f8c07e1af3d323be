#include "core/selftest.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "core_test_support.h"
#include "support/process.h"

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
    EXPECT_EQ(read_file(selftest_path()), "");  // the empty file stays behind
    unlink(selftest_path().c_str());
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
    // A failing recording leaves the file in place, so its mode can be read.
    run_selftest("/nonexistent/net/dev");
    struct stat st {};
    ASSERT_EQ(stat(selftest_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    unlink(selftest_path().c_str());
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
