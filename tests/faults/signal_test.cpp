// SIGTERM and SIGINT at random moments of a sampling GUI run: the event log always ends with exactly one
// shutdown row and the process exits 0. The moments are drawn afresh each run; a failure names its seed.
#include <csignal>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "faults/gui_faults.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

namespace {

constexpr int rounds = 8;
constexpr int max_delay_ms = 900;  // a few sample intervals, so signals land in waits and in writes alike

struct Scene {
    const char* name;
    std::vector<std::string> extra_args;
};

void stop_at_random_moment(const Scene& scene, int signal_number, std::mt19937& random, unsigned seed) {
    TempDir home;
    const std::string log = home / "events.csv";
    std::vector<std::string> args = {"--logging", log, "--interval", "0.05"};
    args.insert(args.end(), scene.extra_args.begin(), scene.extra_args.end());
    RunningProcess gui = start_process(gui_process(args, test_display(), home.path));
    ASSERT_GT(gui.pid, 0);

    // Handlers are installed before the sampler writes its first row.
    bool sampling = wait_for([&] { return read_file(log).find(",sample,") != std::string::npos; });
    int delay = std::uniform_int_distribution<int>(0, max_delay_ms)(random);
    if (sampling) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    kill(gui.pid, signal_number);
    ProcessResult r = wait_process(gui, gui_wait_seconds);

    std::string context = std::string(scene.name) + ", signal " + std::to_string(signal_number) + " after " +
                          std::to_string(delay) + " ms, seed " + std::to_string(seed) + "\n" + r.err;
    ASSERT_TRUE(sampling) << context;
    EXPECT_FALSE(r.timed_out) << context;
    EXPECT_EQ(r.signal, 0) << context;
    EXPECT_EQ(r.status, 0) << context;
    std::vector<std::string> lines = split_lines(read_file(log));
    ASSERT_GE(lines.size(), 3u) << context;
    EXPECT_EQ(lines[0], "timestamp,app,event,rx_bytes,tx_bytes") << context;
    EXPECT_EQ(malformed_event_line(lines), "") << context;
    EXPECT_EQ(count_lines_with(lines, ",wiretally,shutdown,"), 1u) << context;
    EXPECT_NE(lines.back().find(",wiretally,shutdown,,"), std::string::npos) << context;
    EXPECT_EQ(count_lines_with(lines, "timestamp,"), 1u) << context;
}

}  // namespace

TEST(StopSignals, RandomMomentsOfASamplingRun) {
    REQUIRE_X_SERVER();
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    for (int round = 0; round < rounds; ++round)
        stop_at_random_moment({"sampling", {}}, round % 2 ? SIGINT : SIGTERM, random, seed);
}

TEST(StopSignals, BeforeADueScreenshot) {
    REQUIRE_X_SERVER();
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    for (int signal_number : {SIGTERM, SIGINT}) {
        TempDir shots;
        const std::string shot = shots / "shot.png";
        stop_at_random_moment({"screenshot pending", {"--screenshot", shot}}, signal_number, random, seed);
        EXPECT_FALSE(file_exists(shot));
    }
}
