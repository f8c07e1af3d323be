// The X server going away under a running GUI, and a window far larger than the screen: the process ends
// promptly with a message instead of hanging, and a refused capture is an error, not a crash.
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "faults/gui_faults.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

namespace {

// Long enough for a loaded machine, far short of a hang.
constexpr double prompt_exit_seconds = wait_seconds;

#define REQUIRE_PRIVATE_X(server)                                                                 \
    do {                                                                                          \
        if ((server).display.empty()) {                                                           \
            if (running_in_ci()) FAIL() << "no private X server under CI: " << (server).problem;   \
            GTEST_SKIP() << "no private X server: " << (server).problem;                        \
        }                                                                                         \
    } while (0)

}  // namespace

TEST(XServerLoss, GuiEndsPromptlyWithAMessage) {
    struct Case {
        const char* name;
        bool logging;
    };
    for (const Case& c : {Case{"idle window", false}, Case{"sampling window", true}}) {
        SCOPED_TRACE(c.name);
        PrivateXServer server;
        REQUIRE_PRIVATE_X(server);
        TempDir home;
        const std::string log = home / "events.csv";
        std::vector<std::string> args;
        if (c.logging) args = {"--logging", log, "--interval", "0.05"};
        RunningProcess gui = start_process(gui_process(args, server.display, home.path));
        ASSERT_TRUE(wait_for([&] { return gui_window_shown(server.display); })) << "the window never appeared";

        server.stop(SIGKILL);  // gone at once, without closing its clients
        double killed_at = monotonic_seconds();
        ProcessResult r = wait_process(gui, prompt_exit_seconds);
        EXPECT_FALSE(r.timed_out) << "still running " << prompt_exit_seconds << " s after the server died";
        EXPECT_LT(monotonic_seconds() - killed_at, prompt_exit_seconds)
            << "ended " << monotonic_seconds() - killed_at << " s after the server died";
        EXPECT_EQ(r.signal, 0) << r.err;
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err, "") << "ended without saying why";
        if (c.logging) {
            std::vector<std::string> lines = split_lines(read_file(log));
            EXPECT_EQ(malformed_event_line(lines), "");
            EXPECT_LE(count_lines_with(lines, ",wiretally,shutdown,"), 1u);
        }
    }
}

TEST(HugeWindow, ThemedWindowLargerThanTheScreen) {
    PrivateXServer server("640x480x24");
    REQUIRE_PRIVATE_X(server);
    TempDir home;
    const std::string shot = home / "shot.png";
    const std::string log = home / "events.csv";
    ProcessSpec spec = gui_process({"--theme", "dracula", "--geometry", "1600x1200", "--logging", log,
                                    "--screenshot", shot},
                                   server.display, home.path);
    ProcessResult r = run_process(spec);
    // The part beyond the screen has no pixels to read back, so the server refuses the capture.
    EXPECT_FALSE(r.timed_out) << "killed after " << r.waited_seconds << " s";
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "error: XGetImage failed\n");
    EXPECT_FALSE(file_exists(shot));
    std::vector<std::string> lines = split_lines(read_file(log));
    EXPECT_EQ(malformed_event_line(lines), "");
    EXPECT_EQ(count_lines_with(lines, ",wiretally,shutdown,"), 1u);
    EXPECT_NE(lines.back().find(",wiretally,shutdown,,"), std::string::npos);
}
