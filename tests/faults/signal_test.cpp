// SIGTERM and SIGINT at random moments of a sampling GUI run: the event log always ends with exactly one
// shutdown row and the process exits 0. The moments are drawn afresh each run; a failure names its seed.
#include <csignal>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "faults/gui_faults.h"
#include "shell/sampler.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/xvfb.h"

namespace {

constexpr int rounds = 8;
constexpr int max_delay_ms = 900;  // a few sample intervals, so signals land in waits and in writes alike

struct Scene {
    const char* name;
    std::vector<std::string> extra_args;
};

// How one round went: when the signal left, counted from the program's start, and what to print on failure.
struct Round {
    double signalled_after = 0;
    std::string context;
};

Round stop_at_random_moment(const Scene& scene, int signal_number, std::mt19937& random, unsigned seed) {
    Round round;
    TempDir home;
    const std::string log = home / "events.csv";
    std::vector<std::string> args = {"--logging", log, "--interval", "0.05"};
    args.insert(args.end(), scene.extra_args.begin(), scene.extra_args.end());
    const double started = monotonic_seconds();
    RunningProcess gui = start_process(gui_process(args, test_display(), home.path));
    EXPECT_GT(gui.pid, 0);
    if (gui.pid <= 0) return round;

    // Handlers are installed before the sampler writes its first row.
    const testing::AssertionResult sampling =
        wait_until([&] { return read_file(log).find(",sample,") != std::string::npos; }, "first sample row");
    const double first_row = monotonic_seconds() - started;
    // The moment itself is what the round tries, drawn at random: this sleep is the experiment, not a wait.
    int delay = std::uniform_int_distribution<int>(0, max_delay_ms)(random);
    if (sampling) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    round.signalled_after = monotonic_seconds() - started;
    kill(gui.pid, signal_number);
    ProcessResult r = wait_process(gui, wait_seconds);
    const double ended = monotonic_seconds() - started;

    std::string& context = round.context;
    context = std::string(scene.name) + ", signal " + std::to_string(signal_number) + " " + std::to_string(delay) +
              " ms after the first row, seed " + std::to_string(seed) + "; first row at " +
              std::to_string(first_row) + " s, signal at " + std::to_string(round.signalled_after) +
              " s, exit at " + std::to_string(ended) + " s after the start\n" + r.err;
    EXPECT_TRUE(sampling) << context;
    if (!sampling) return round;
    EXPECT_FALSE(r.timed_out) << context;
    EXPECT_EQ(r.signal, 0) << context;
    EXPECT_EQ(r.status, 0) << context;
    std::vector<std::string> lines = split_lines(read_file(log));
    EXPECT_GE(lines.size(), 3u) << context;
    if (lines.size() < 3) return round;
    EXPECT_EQ(lines[0], "timestamp,app,event,rx_bytes,tx_bytes") << context;
    EXPECT_EQ(malformed_event_line(lines), "") << context;
    EXPECT_EQ(count_lines_with(lines, ",wiretally,shutdown,"), 1u) << context;
    EXPECT_NE(lines.back().find(",wiretally,shutdown,,"), std::string::npos) << context;
    EXPECT_EQ(count_lines_with(lines, "timestamp,"), 1u) << context;
    return round;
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
        // The screenshot is due two seconds after the sampler starts, which is after the program starts. A
        // machine too loaded to signal before then has not tried the case; the round is drawn again.
        std::string late_rounds;
        for (int attempt = 0; attempt < 5; ++attempt) {
            TempDir shots;
            const std::string shot = shots / "shot.png";
            const Round round =
                stop_at_random_moment({"screenshot pending", {"--screenshot", shot}}, signal_number, random, seed);
            if (round.signalled_after >= screenshot_settle_seconds) {
                late_rounds += round.context;
                continue;
            }
            EXPECT_FALSE(file_exists(shot)) << round.context;
            late_rounds.clear();
            break;
        }
        EXPECT_EQ(late_rounds, "") << "every round signalled after the screenshot was due";
    }
}
