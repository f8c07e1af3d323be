// The program's window as a person sees it: launch output, title, size and place, closing, a window
// larger than the screen, and the X server going away underneath it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "support/app_driver.h"
#include "gui/actions.h"
#include "gui/gui_state.h"
#include "gui/main_window.h"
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
        EXPECT_EQ(window_title(app.display, app.window), program_window_title);
        const Geometry g = geometry_of(app.display, app.window);
        EXPECT_EQ(g.x, c.expected.x);
        EXPECT_EQ(g.y, c.expected.y);
        EXPECT_EQ(g.width, c.expected.width);
        EXPECT_EQ(g.height, c.expected.height);
        EXPECT_EQ(g.border, c.expected.border);
        // The border's left column, read from the screen: black all along, unlike the root's weave around it.
        XImage* border = XGetImage(app.display, DefaultRootWindow(app.display), g.x, g.y, 1, 40, AllPlanes, ZPixmap);
        ASSERT_NE(border, nullptr);
        int black = 0;
        for (int y = 0; y < 40; ++y) black += XGetPixel(border, 0, y) == BlackPixel(app.display, 0);
        XDestroyImage(border);
        EXPECT_EQ(black, 40);
        // The layout stays where it is in a 760 x 560 window.
        EXPECT_TRUE(app.wait_pixels(title_row, reference_label(title_row, "mock data (launch)")));
        XWindowAttributes a;
        ASSERT_TRUE(XGetWindowAttributes(app.display, app.window, &a));
        EXPECT_EQ(a.all_event_masks & 0x2804D, 0x2804D);
        EXPECT_EQ(app.close().status, 0);
    }
}

namespace {

struct Property {
    std::string type;  // the type atom's name; empty when the window has no such property
    int format = 0;
    std::string bytes;
};

Property read_property(Display* display, Window window, const char* name) {
    Property p;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False, AnyPropertyType,
                           &type, &format, &items, &left, &data) != Success || type == 0) {
        if (data) XFree(data);
        return p;
    }
    char* type_name = XGetAtomName(display, type);
    p.type = type_name;
    XFree(type_name);
    p.format = format;
    // Format 32 items are longs on the client side, whatever their size on the wire.
    const size_t item_size = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
    p.bytes.assign(reinterpret_cast<const char*>(data), items * item_size);
    XFree(data);
    return p;
}

}  // namespace

// Window managers and task bars tell the window by its class, its UTF-8 title, its process and machine.
TEST(Window, TellsWindowManagersItsClassUtf8TitleProcessAndMachine) {
    REQUIRE_X_SERVER();
    App app;
    ASSERT_TRUE(app.start());
    const Property wm_class = read_property(app.display, app.window, "WM_CLASS");
    EXPECT_EQ(wm_class.type, "STRING");
    EXPECT_EQ(wm_class.bytes, std::string("wiretally\0Wiretally\0", 20));
    const Property name = read_property(app.display, app.window, "_NET_WM_NAME");
    EXPECT_EQ(name.type, "UTF8_STRING");
    EXPECT_EQ(name.format, 8);
    EXPECT_EQ(name.bytes, program_window_title);
    const Property pid = read_property(app.display, app.window, "_NET_WM_PID");
    EXPECT_EQ(pid.type, "CARDINAL");
    EXPECT_EQ(pid.format, 32);
    ASSERT_EQ(pid.bytes.size(), sizeof(long));
    long pid_value = 0;
    std::memcpy(&pid_value, pid.bytes.data(), sizeof pid_value);
    EXPECT_EQ(pid_value, static_cast<long>(app.process.pid));
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    const Property machine = read_property(app.display, app.window, "WM_CLIENT_MACHINE");
    EXPECT_EQ(machine.type, "STRING");
    EXPECT_EQ(machine.bytes, host);
    EXPECT_EQ(window_title(app.display, app.window), program_window_title) << "WM_NAME as before";
    EXPECT_EQ(app.close().status, 0);
}

TEST(Window, DeleteMessageEndsWithStatusZeroWhateverItsType) {
    REQUIRE_X_SERVER();
    {
        App app;
        ASSERT_TRUE(app.start());
        const ProcessResult r = app.close();
        EXPECT_FALSE(r.timed_out) << "killed after " << r.waited_seconds << " s";
        EXPECT_EQ(r.status, 0);
    }
    {
        App app;
        ASSERT_TRUE(app.start());
        const ProcessResult r = app.close(XA_STRING);
        EXPECT_FALSE(r.timed_out) << "killed after " << r.waited_seconds << " s";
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

TEST(Window, ClosingBeforeTheScreenshotEndsWithStatusZeroAndAShutdownRow) {
    REQUIRE_X_SERVER();
    App app;
    const std::string log = app.home / "events.csv";
    ASSERT_TRUE(app.start({"--logging", log, "--screenshot", app.home / "shot.png"}));
    // Usually well before the screenshot is due; a slow start may let it be taken first, which also ends in 0.
    const ProcessResult r = app.close();
    EXPECT_FALSE(r.timed_out) << "killed after " << r.waited_seconds << " s";
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> rows = split_lines(read_file(log));
    ASSERT_GE(rows.size(), 2u);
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
        const size_t mark = app.out_mark();
        const Point example = centre_of(layout_rect(&MainWidgets::example_button));
        app.click(example.x, example.y);
        EXPECT_TRUE(app.wait_out("example totals", mark));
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
        EXPECT_FALSE(r.timed_out) << "killed after " << r.waited_seconds << " s";
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

// A theme colours the window from its palette: the window background from slot 0, the entry's and the text
// view's bodies and the "default" style's buttons from slot 2, a pressed button from slot 5. The plain look,
// so that each body is one flat colour. The test server is TrueColor 24 bits: a pixel is 0xRRGGBB.
TEST(Window, ThemedStartUpTakesItsColoursFromThePalette) {
    REQUIRE_X_SERVER();
    constexpr unsigned long nord_background = 0x2e3440, nord_surface = 0x3b4252, nord_border = 0x4c566a;
    App app;
    ASSERT_TRUE(app.start({"--theme", "nord"}, {{"TARNKIT_ROUNDED", "0"}}));
    struct Spot {
        const char* what;
        int x, y;
        unsigned long pixel;
    };
    const Spot spots[] = {
        {"window left of the layout", 5, 100, nord_background},
        {"window right of the layout", 750, 300, nord_background},
        {"entry body", 730, 38, nord_surface},
        {"text view body below the lines", 730, 505, nord_surface},
        {"button body", 24, 170, nord_surface},
    };
    for (const Spot& s : spots) {
        const Area spot{s.x, s.y, 1, 1};
        EXPECT_TRUE(app.wait_pixels(spot, {s.pixel})) << s.what << ": " << std::hex << app.pixels(spot).at(0);
    }
    // Held down over "Show example data", released away from it so that nothing runs.
    app.move(560, 170);
    app.button(true);
    const Area pressed_spot{555, 170, 1, 1};
    EXPECT_TRUE(app.wait_pixels(pressed_spot, {nord_border})) << std::hex << app.pixels(pressed_spot).at(0);
    app.move(400, 100);
    app.button(false);
    EXPECT_TRUE(app.wait_pixels(pressed_spot, {nord_surface}));
    EXPECT_EQ(app.close().status, 0);
}


TEST(Window, ServerGoingAwayEndsTheProgramPromptly) {
    REQUIRE_X_SERVER();
    for (bool with_log : {false, true}) {
        SCOPED_TRACE(with_log ? "with an event log" : "without an event log");
        XvfbProcess server;  // its own, so that stopping it leaves the shared one alone
        ASSERT_FALSE(server.display.empty()) << "a second Xvfb could not be started";
        TempDir home;
        ProcessSpec launch;
        launch.argv = {WIRETALLY_BIN};
        if (with_log) launch.argv.insert(launch.argv.end(), {"--logging", home / "events.csv"});
        launch.env = base_env(home.path);
        launch.env["DISPLAY"] = server.display;
        RunningProcess p = start_process(launch);
        // Launch is done once the example data is out; then the loop waits in the server's socket.
        ASSERT_TRUE(wait_until(
            [&] {
                poll_output(p);
                return split_lines(p.out).size() >= 5;
            },
            "five launch lines"))
            << p.out << p.err;
        ASSERT_EQ(split_lines(p.out).size(), 5u) << p.err;
        server.stop();
        const double stopped = monotonic_seconds();
        const ProcessResult r = wait_process(p, wait_seconds);
        EXPECT_FALSE(r.timed_out) << "the program hung after losing its display: still running "
                                  << monotonic_seconds() - stopped << " s later";
        EXPECT_NE(r.status, 0);
        EXPECT_FALSE(r.err.empty()) << "no message about the lost connection";
        if (with_log) {
            EXPECT_NE(read_file(home / "events.csv").find(",shutdown,"), std::string::npos);
        }
    }
}

namespace {

// Exit codes of the closing child below.
enum CloseOutcome : int {
    close_ok = 0,
    close_no_display = 10,
    close_registry_kept = 11,
    close_lock_taken = 12,
    close_connection_gone = 13,
};

bool has_top_level(Display* display, Window window) {
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    bool found = false;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return false;
    for (unsigned int i = 0; i < count; ++i) found = found || children[i] == window;
    if (children) XFree(children);
    return found;
}

// Closes a window the way the loop does while the sampler still has a screenshot to take, then lets a
// second thread lock the display as the sampler does before its screenshot. Returns a CloseOutcome.
int close_before_screenshot() {
    XInitThreads();
    Display* display = XOpenDisplay(test_display().c_str());
    if (!display) return close_no_display;
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    XSync(display, False);
    gui.display = display;
    gui.main_window = window;
    gui.screenshot_pending = true;
    gui.registry = std::make_unique<StyleRegistry>();
    close_main_window();
    if (gui.registry) return close_registry_kept;

    static std::atomic<int> stage{0};
    std::thread([display] {
        stage.store(1);
        XLockDisplay(display);
        stage.store(2);
        XUnlockDisplay(display);
    }).detach();
    while (stage.load() == 0) usleep(1000);
    // Enough for the lock to be had if nothing held it; it must still be waiting. A slow machine can only
    // let a wrong lock go unseen here, never fail a right one.
    usleep(200000);
    if (stage.load() != 1) return close_lock_taken;
    Display* other = XOpenDisplay(test_display().c_str());
    const bool alive = other && has_top_level(other, window);
    if (other) XCloseDisplay(other);
    return alive ? close_ok : close_connection_gone;
}

}  // namespace

// The sampler may be about to lock the display for its screenshot when the window is closed: it must meet
// a live, locked connection (and wait until the process exits), never a freed one. In a child process, so
// that the connection held open ends with it.
TEST(Window, ClosingBeforeTheScreenshotKeepsTheConnectionLockedNotFreed) {
    REQUIRE_X_SERVER();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(close_before_screenshot());
    int status = 0;
    const testing::AssertionResult ended =
        wait_until([&] { return waitpid(child, &status, WNOHANG) == child; }, "end of the closing child");
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the closing child hung: " << ended.message();
    }
    ASSERT_TRUE(WIFEXITED(status)) << "the closing child died of signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), close_ok);
}
