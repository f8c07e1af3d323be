// The program's window as a person sees it: launch output, title, size and place, closing, a window
// larger than the screen, and the X server going away underneath it.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>

#include "app_driver.h"
#include "gui/actions.h"
#include "support/xvfb.h"

namespace {

struct Geometry {
    int x, y;
    unsigned int width, height, border;
};

Geometry geometry_of(Display* display, Window window) {
    Geometry g{};
    Window root;
    unsigned int depth;
    XGetGeometry(display, window, &root, &g.x, &g.y, &g.width, &g.height, &g.border, &depth);
    return g;
}

std::string title_of(Display* display, Window window) {
    char* name = nullptr;
    std::string title;
    if (XFetchName(display, window, &name) && name) title = name;
    if (name) XFree(name);
    return title;
}

}  // namespace

TEST(Window, LaunchPrintsTheExampleDataAndShowsItInTheWindow) {
    REQUIRE_X_SERVER();
    App app;
    ASSERT_TRUE(app.start());
    const ProcessResult mock = run_wiretally({"--logic", "mock"}, base_env(app.home.path));
    const std::vector<std::string> lines = split_lines(mock.out);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(app.process.out, mock.out);

    std::vector<std::string> shown;
    for (const std::string& line : lines) shown.push_back(gui_text(line));
    EXPECT_TRUE(app.wait_pixels(title_row, reference_label(title_row, "mock data (launch)")));
    EXPECT_TRUE(app.wait_pixels(output_area, reference_view(view_text(shown))));
    EXPECT_TRUE(app.wait_pixels(last_line_row, reference_label(last_line_row, shown.back())));
    EXPECT_EQ(app.close().status, 0);
}

TEST(Window, TitleSizeAndPlaceInEachSizingCase) {
    REQUIRE_X_SERVER();
    struct Case {
        std::vector<std::string> args;
        Geometry expected;
    };
    // The test server's screen is 1280 x 1024; no window manager moves anything.
    const Case cases[] = {
        {{}, {20, 20, 760, 560, 1}},
        {{"--geometry", "1024x768"}, {20, 20, 1024, 768, 1}},
        {{"--fullscreen"}, {0, 0, 1278, 1022, 1}},
        {{"--geometry=1024x768", "--fullscreen"}, {0, 0, 1278, 1022, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string("no options") : c.args[0]);
        App app;
        ASSERT_TRUE(app.start(c.args));
        EXPECT_EQ(title_of(app.display, app.window), app_title);
        const Geometry g = geometry_of(app.display, app.window);
        EXPECT_EQ(g.x, c.expected.x);
        EXPECT_EQ(g.y, c.expected.y);
        EXPECT_EQ(g.width, c.expected.width);
        EXPECT_EQ(g.height, c.expected.height);
        EXPECT_EQ(g.border, c.expected.border);
        // The layout stays where it is in a 760 x 560 window.
        EXPECT_TRUE(app.wait_pixels(title_row, reference_label(title_row, "mock data (launch)")));
        XWindowAttributes a;
        ASSERT_TRUE(XGetWindowAttributes(app.display, app.window, &a));
        EXPECT_EQ(a.all_event_masks & 0x2804D, 0x2804D);
        EXPECT_EQ(app.close().status, 0);
    }
}

TEST(Window, DeleteMessageEndsWithStatusZeroWhateverItsType) {
    REQUIRE_X_SERVER();
    {
        App app;
        ASSERT_TRUE(app.start());
        const ProcessResult r = app.close();
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 0);
    }
    {
        App app;
        ASSERT_TRUE(app.start());
        const ProcessResult r = app.close(XA_STRING);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 0);
    }
}

TEST(Window, ClosingWithAnEventLogEndsItWithAShutdownRow) {
    REQUIRE_X_SERVER();
    App app;
    const std::string log = app.home / "events.csv";
    ASSERT_TRUE(app.start({"--logging", log}));
    const ProcessResult r = app.close();
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> rows = split_lines(read_file(log));
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows.front(), "timestamp,app,event,rx_bytes,tx_bytes");
    EXPECT_NE(rows.back().find(",wiretally,shutdown,,"), std::string::npos) << rows.back();
}

TEST(Window, ThemedWindowLargerThanTheScreenRuns) {
    REQUIRE_X_SERVER();
    for (const char* mode : {"retained", "dirty", "immediate"}) {
        SCOPED_TRACE(mode);
        App app;
        ASSERT_TRUE(app.start({"--theme", "nord", "--geometry", "1600x1200", "--render-mode", mode}));
        const Geometry g = geometry_of(app.display, app.window);
        EXPECT_EQ(g.width, 1600u);
        EXPECT_EQ(g.height, 1200u);
        // Work it: an action, a press in the text view, a cover and uncover of the off-screen edge.
        app.click(645, 157);
        EXPECT_TRUE(app.wait_out("example totals", app_timeout_seconds));
        app.click(300, 400);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        Window cover = XCreateWindow(app.display, DefaultRootWindow(app.display), 1000, 800, 400, 300, 0,
                                     CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
        XMapWindow(app.display, cover);
        XSync(app.display, False);
        XDestroyWindow(app.display, cover);
        XSync(app.display, False);
        const ProcessResult r = app.close();
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

namespace {

// A server of this test's own, so that killing it leaves the shared one alone.
struct PrivateServer {
    pid_t pid = -1;
    std::string display;
    PrivateServer() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
            const std::string fd = std::to_string(fds[1]);
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
                  "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        pollfd p{fds[0], POLLIN, 0};
        std::string number;
        char c;
        while (poll(&p, 1, 15000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) display = ":" + number;
    }
    void stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    ~PrivateServer() { stop(); }
};

}  // namespace

TEST(Window, ServerGoingAwayEndsTheProgramPromptly) {
    REQUIRE_X_SERVER();
    for (bool with_log : {false, true}) {
        SCOPED_TRACE(with_log ? "with an event log" : "without an event log");
        PrivateServer server;
        ASSERT_FALSE(server.display.empty()) << "a second Xvfb could not be started";
        TempDir home;
        ProcessSpec launch;
        launch.argv = {WIRETALLY_BIN};
        if (with_log) launch.argv.insert(launch.argv.end(), {"--logging", home / "events.csv"});
        launch.env = base_env(home.path);
        launch.env["DISPLAY"] = server.display;
        RunningProcess p = start_process(launch);
        // Launch is done once the example data is out; then the loop waits in the server's socket.
        for (int i = 0; i < 1000 && split_lines(p.out).size() < 5; ++i) {
            poll_output(p);
            usleep(10000);
        }
        ASSERT_EQ(split_lines(p.out).size(), 5u) << p.err;
        server.stop();
        const ProcessResult r = wait_process(p, 10);
        EXPECT_FALSE(r.timed_out) << "the program hung after losing its display";
        EXPECT_NE(r.status, 0);
        EXPECT_FALSE(r.err.empty()) << "no message about the lost connection";
        if (with_log) {
            EXPECT_NE(read_file(home / "events.csv").find(",shutdown,"), std::string::npos);
        }
    }
}
