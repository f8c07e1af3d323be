// The screenshot: the capture with its retries and trapped X errors on windows of the test's own, the
// direct pixel conversion against XGetPixel, and the real program's window saved as a PNG.
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "sampler_support.h"
#include "shell/event_log.h"
#include "shell/screenshot.h"
#include "support/other_user.h"
#include "support/x_windows.h"
#include "theme/theme.h"

using namespace sampler_support;

namespace {

// A window of the test's own on the test server, mapped and exposed, in a solid colour.
struct TestWindow {
    Display* display = nullptr;
    Window window = 0;
    TestWindow(int x, int y, int width, int height, unsigned long background, bool map = true) {
        display = XOpenDisplay(test_display().c_str());
        if (!display) return;
        if (map) {
            window = open_exposed_window(display, x, y, width, height, background);
        } else {
            window = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                                         static_cast<unsigned>(height), 0, 0, background);
        }
    }
    ~TestWindow() {
        if (!display) return;
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
    // Paints a rectangle through a connection of its own, as another client would.
    static void paint(const std::string& name, Window w, unsigned long pixel, int x, int y, int width, int height) {
        Display* other = XOpenDisplay(name.c_str());
        GC gc = XCreateGC(other, w, 0, nullptr);
        XSetForeground(other, gc, pixel);
        XFillRectangle(other, w, gc, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XFreeGC(other, gc);
        XSync(other, False);
        XCloseDisplay(other);
    }
};

std::string capture(const TestWindow& w, const std::string& path) {
    std::string error;
    XLockDisplay(w.display);
    const bool ok = take_screenshot(w.display, w.window, path, error);
    XUnlockDisplay(w.display);
    return ok ? "ok" : error;
}

// A 32-bit image over caller-owned data, without a server: XInitImage fills in the pixel functions.
XImage make_image(int width, int height, int depth, int bits_per_pixel, int byte_order, int pad, char* data) {
    XImage image{};
    image.width = width;
    image.height = height;
    image.format = ZPixmap;
    image.data = data;
    image.byte_order = byte_order;
    image.bitmap_unit = 32;
    image.bitmap_bit_order = byte_order;
    image.bitmap_pad = 32;
    image.depth = depth;
    image.bits_per_pixel = bits_per_pixel;
    image.bytes_per_line = (width * bits_per_pixel + 7) / 8 + pad;
    image.red_mask = 0xFF0000;
    image.green_mask = 0xFF00;
    image.blue_mask = 0xFF;
    XInitImage(&image);
    return image;
}

}  // namespace

// The direct read of 32-bit pixels must give exactly XGetPixel's bits in every layout it takes on; other
// layouts go through XGetPixel itself.
TEST(ScreenshotPixels, DirectConversionEqualsXGetPixel) {
    struct Case {
        int depth, bits_per_pixel, byte_order, pad;
    };
    const Case cases[] = {
        {24, 32, LSBFirst, 0}, {24, 32, MSBFirst, 0}, {32, 32, LSBFirst, 8},
        {32, 32, MSBFirst, 4}, {24, 32, LSBFirst, 12}, {16, 16, LSBFirst, 2},
    };
    std::mt19937 rng(5);
    for (const Case& c : cases) {
        SCOPED_TRACE("depth " + std::to_string(c.depth) + " order " + std::to_string(c.byte_order));
        const int width = 37, height = 11;
        std::vector<char> data(static_cast<size_t>(((width * c.bits_per_pixel + 7) / 8 + c.pad) * height));
        for (char& b : data) b = static_cast<char>(rng());
        XImage image = make_image(width, height, c.depth, c.bits_per_pixel, c.byte_order, c.pad, data.data());
        std::vector<uint8_t> direct(width * height * 3), reference(width * height * 3);
        image_to_rgb(&image, direct.data());
        image_to_rgb_by_pixel(&image, reference.data());
        EXPECT_EQ(direct, reference);
        // The reference itself: bits 16-23, 8-15, 0-7 of the pixel.
        const unsigned long pixel = XGetPixel(&image, 3, 2);
        const size_t i = (2 * width + 3) * 3;
        EXPECT_EQ(reference[i], uint8_t(pixel >> 16));
        EXPECT_EQ(reference[i + 2], uint8_t(pixel));
    }
}

TEST(ScreenshotCapture, SavesTheWindowPixelForPixel) {
    REQUIRE_X_SERVER();
    TestWindow w(10, 10, 64, 48, 0x336699);
    ASSERT_NE(w.display, nullptr);
    TestWindow::paint(test_display(), w.window, 0xFF8000, 8, 4, 10, 6);
    TempDir dir;
    const std::string png = dir / "sub/dir/own.png";
    EXPECT_EQ(capture(w, png), "ok");
    const Image image = read_png(png);
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(image.width, 64);
    EXPECT_EQ(image.height, 48);
    EXPECT_EQ(image.at(0, 0), (std::vector<int>{0x33, 0x66, 0x99}));
    EXPECT_EQ(image.at(8, 4), (std::vector<int>{0xFF, 0x80, 0x00}));
    EXPECT_EQ(image.at(17, 9), (std::vector<int>{0xFF, 0x80, 0x00}));
    EXPECT_EQ(image.at(18, 9), (std::vector<int>{0x33, 0x66, 0x99}));
    EXPECT_EQ(image.at(63, 47), (std::vector<int>{0x33, 0x66, 0x99}));
}

TEST(ScreenshotCapture, SolidBlackIsRefusedAfterThreeTries) {
    REQUIRE_X_SERVER();
    TestWindow w(10, 10, 40, 30, 0x000000);
    ASSERT_NE(w.display, nullptr);
    TempDir dir;
    const double start = monotonic_seconds();
    EXPECT_EQ(capture(w, dir / "black.png"), "screenshot is solid black after retries");
    EXPECT_GE(monotonic_seconds() - start, 0.9);  // three settles of 0.3 seconds
    EXPECT_FALSE(file_exists(dir / "black.png"));
}

// Reads follow settles of 0.3 s each, so they come no sooner than 0.3, 0.6 and 0.9 s after the start; the
// paint is due at 0.45 s. A loaded machine may shift either, and then the run has not tried the case: the
// paint done after the earliest last read with nothing saved, or a first read so late that it came after the
// paint.
// Such a run is repeated; the timings of every run are in the failure message.
TEST(ScreenshotCapture, WindowDrawnDuringTheRetriesIsSaved) {
    REQUIRE_X_SERVER();
    constexpr double settle = capture_settle_microseconds / 1e6;
    constexpr double paint_at = 1.5 * settle;
    std::string runs;
    for (int attempt = 1; attempt <= 5; ++attempt) {
        TestWindow w(10, 10, 40, 30, 0x000000);
        ASSERT_NE(w.display, nullptr);
        TempDir dir;
        const Window target = w.window;
        const std::string name = test_display();
        const double start = monotonic_seconds();
        double painted = 0;
        std::thread painter([&] {
            std::this_thread::sleep_for(std::chrono::duration<double>(start + paint_at - monotonic_seconds()));
            TestWindow::paint(name, target, 0x00FF00, 0, 0, 5, 5);
            painted = monotonic_seconds() - start;
        });
        const std::string result = capture(w, dir / "late.png");
        const double took = monotonic_seconds() - start;
        painter.join();
        runs += "run " + std::to_string(attempt) + ": " + result + ", painted after " + std::to_string(painted) +
                " s, capture took " + std::to_string(took) + " s\n";
        const bool painted_too_late = result != "ok" && painted > capture_tries * settle;
        const bool first_read_too_late = result == "ok" && took < 2 * settle && painted <= took;
        if (painted_too_late || first_read_too_late) continue;
        EXPECT_EQ(result, "ok") << runs;
        EXPECT_GE(took, 2 * settle) << "saved only after a retry\n" << runs;
        const Image image = read_png(dir / "late.png");
        ASSERT_FALSE(image.empty()) << runs;
        EXPECT_EQ(image.at(2, 2), (std::vector<int>{0, 255, 0}));
        EXPECT_EQ(image.at(20, 20), (std::vector<int>{0, 0, 0}));
        return;
    }
    FAIL() << "no run painted between the first and the last read-back:\n" << runs;
}

// Xlib's default handler would end the process on these X errors; the capture reports them instead.
TEST(ScreenshotCapture, XErrorsAreReportedNotFatal) {
    REQUIRE_X_SERVER();
    TempDir dir;
    {
        TestWindow unmapped(10, 10, 40, 30, 0xFFFFFF, false);
        ASSERT_NE(unmapped.display, nullptr);
        EXPECT_EQ(capture(unmapped, dir / "unmapped.png"), "XGetImage failed");
    }
    {
        TestWindow past_edge(1250, 1000, 100, 100, 0xFFFFFF);  // the screen is 1280 x 1024
        ASSERT_NE(past_edge.display, nullptr);
        EXPECT_EQ(capture(past_edge, dir / "edge.png"), "XGetImage failed");
        // The connection is still usable afterwards.
        XWindowAttributes attributes;
        EXPECT_TRUE(XGetWindowAttributes(past_edge.display, past_edge.window, &attributes));
    }
    EXPECT_FALSE(file_exists(dir / "unmapped.png"));
    EXPECT_FALSE(file_exists(dir / "edge.png"));
}

// The real program: its window in a theme (or none) at its size, the background where no widget is.
TEST(ScreenshotProgram, SavesTheWindowAtItsSizeInItsTheme) {
    REQUIRE_X_SERVER();
    struct Case {
        std::vector<std::string> args;
        int width, height;
        std::vector<int> background;
    };
    auto slot0 = [](const char* id) {
        const PaletteColor c = find_theme(id)->palette[slot_background];
        return std::vector<int>{c.r, c.g, c.b};
    };
    const Case cases[] = {
        {{}, 760, 560, {255, 255, 255}},
        {{"--theme", "nord"}, 760, 560, slot0("nord")},
        {{"--theme=dracula", "--geometry", "1024x768"}, 1024, 768, slot0("dracula")},
        {{"--geometry=300x200", "--theme", "solarized-light"}, 300, 200, slot0("solarized-light")},
    };
    for (const Case& c : cases) {
        TempDir home;
        const std::string png = home / "shots/a/b.png";
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--screenshot", png});
        SCOPED_TRACE(testing::PrintToString(args));
        ProcessResult r = run_gui(args, home);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("screenshot written to " + png + "\n"), std::string::npos) << r.err;
        const Image image = read_png(png);
        ASSERT_FALSE(image.empty());
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        // Left of every widget, between the help line and the buttons, and below the layout.
        EXPECT_EQ(image.at(5, 100), c.background);
        EXPECT_EQ(image.at(10, 545 * c.height / 560), c.background);
        EXPECT_EQ(image.at(c.width - 5, c.height - 5), c.background);
        // A button face differs from the background.
        EXPECT_NE(image.at(30, 145), c.background);
        EXPECT_EQ(read_file(png).size(), 63 + static_cast<size_t>(c.height) * (1 + 3 * c.width) +
                                             5 * ((static_cast<size_t>(c.height) * (1 + 3 * c.width) + 65534) / 65535));
    }
}

TEST(ScreenshotProgram, QuietSuppressesOnlyTheSuccessMessage) {
    REQUIRE_X_SERVER();
    TempDir home;
    ProcessResult r = run_gui({"--quiet", "--screenshot", home / "q.png"}, home);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.find("screenshot written"), std::string::npos) << r.err;
    EXPECT_FALSE(read_png(home / "q.png").empty());
}

// A file that cannot be created, or whose bytes do not all reach the disk, is a failure with status 1,
// and the event log still gets its shutdown row.
TEST(ScreenshotProgram, UnwritableTargetsFailWithStatusOne) {
    REQUIRE_X_SERVER();
    TempDir home;
    write_file(home / "plain", "x");
    for (const std::string& png : {home / "plain/shot.png", std::string("/dev/full")}) {
        SCOPED_TRACE(png);
        const std::string log = home / "events.csv";
        ProcessResult r = run_gui({"--logging", log, "--screenshot", png}, home);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("error: cannot write screenshot " + png + "\n"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("screenshot written"), std::string::npos) << r.err;
        const std::vector<std::string> lines = log_lines(log);
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find(",wiretally,shutdown,,"), std::string::npos) << read_file(log);
        EXPECT_EQ(count_events(lines, "shutdown"), 1u);
        std::remove(log.c_str());
    }
}

// The picture replaces the name whole: fopen("wb") wrote it through a link another user planted (over
// root's private file) and into a file another user made first, who then held the picture. Now neither
// gets a byte, and the name holds a new file of root's.
TEST(ScreenshotProgram, ALinkOrFilePlantedByAnotherUserIsNeverWritten) {
    REQUIRE_X_SERVER();
    REQUIRE_ROOT();
    TempDir home;
    chmod(home.path.c_str(), 0755);
    const std::string shared = home / "shared";
    mkdir(shared.c_str(), 0777);
    chmod(shared.c_str(), 01777);
    write_file(home / "victim", "root's secret\n");
    chmod((home / "victim").c_str(), 0600);
    for (bool link : {true, false}) {
        SCOPED_TRACE(link ? "link" : "file");
        const std::string png = shared + "/shot.png";
        unlink(png.c_str());
        ASSERT_EQ(plant_as_other_user(png, link ? home / "victim" : ""), "made");
        const int planted = open(png.c_str(), O_RDONLY | O_NOFOLLOW);
        const ProcessResult r = run_gui({"--screenshot", png}, home);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(read_png(png).empty());
        struct stat after {};
        ASSERT_EQ(lstat(png.c_str(), &after), 0);
        EXPECT_TRUE(S_ISREG(after.st_mode));
        EXPECT_EQ(after.st_uid, 0u);
        EXPECT_EQ(after.st_mode & 0022, 0u) << "not the planted file's 0666";
        EXPECT_EQ(read_file(home / "victim"), "root's secret\n");
        if (planted >= 0) {
            char bytes[16] = {};
            EXPECT_EQ(pread(planted, bytes, sizeof bytes - 1, 0), 8);
            EXPECT_STREQ(bytes, "planted\n") << "the planted file's own bytes";
            close(planted);
        }
    }
}

// Devices stay devices (a rename over /dev/null as root would leave a regular file there), and a picture
// kept private stays private when it is taken again.
TEST(ScreenshotProgram, DevicesAreWrittenThroughAndAReplacedFileKeepsItsMode) {
    REQUIRE_X_SERVER();
    TempDir home;
    struct stat null_before {}, null_after {};
    ASSERT_EQ(stat("/dev/null", &null_before), 0);
    ProcessResult r = run_gui({"--screenshot", "/dev/null"}, home);
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(lstat("/dev/null", &null_after), 0);
    EXPECT_TRUE(S_ISCHR(null_after.st_mode));
    EXPECT_EQ(null_after.st_rdev, null_before.st_rdev);

    const std::string png = home / "private.png";
    write_file(png, "old");
    chmod(png.c_str(), 0600);
    r = run_gui({"--screenshot", png}, home);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(read_png(png).empty());
    struct stat after {};
    ASSERT_EQ(stat(png.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0600u);
}

// In a directory another account owns, that account's link into a device and its FIFO (which no one reads)
// are replaced by the picture, never written through: root writes through only what root or it owns.
TEST(ScreenshotProgram, AnotherAccountsLinkOrFifoInItsOwnDirectoryIsReplaced) {
    REQUIRE_X_SERVER();
    REQUIRE_ROOT();
    TempDir home;
    chmod(home.path.c_str(), 0755);
    const std::string theirs = home / "theirs";
    mkdir(theirs.c_str(), 0755);
    ASSERT_EQ(chown(theirs.c_str(), other_uid, other_gid), 0);
    const std::string png = theirs + "/shot.png";
    for (const char* plant : {"link", "fifo"}) {
        SCOPED_TRACE(plant);
        unlink(png.c_str());
        ASSERT_EQ(std::string(plant) == "link" ? plant_as_other_user(png, "/dev/null") : plant_fifo_as_other_user(png),
                  "made");
        const ProcessResult r = run_gui({"--screenshot", png}, home);
        EXPECT_FALSE(r.timed_out) << "still waiting after " << r.waited_seconds << " s";
        EXPECT_EQ(r.status, 0) << r.err;
        struct stat after {};
        ASSERT_EQ(lstat(png.c_str(), &after), 0);
        ASSERT_TRUE(S_ISREG(after.st_mode));
        EXPECT_EQ(after.st_uid, 0u);
        EXPECT_FALSE(read_png(png).empty());
    }
}

// A FIFO of the program's own still waits for its reader, and a stop signal ends that wait at once with
// the screenshot's failure message; once a reader comes, it gets the whole picture.
TEST(ScreenshotProgram, AWaitForTheReaderOfItsOwnFifoEndsWithAStopSignal) {
    REQUIRE_X_SERVER();
    TempDir home;
    const std::string fifo = home / "shot.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    RunningProcess p = start_process(gui_spec({"--screenshot", fifo}, home.path));
    // The picture is due two seconds after the window shows; the program then waits for a reader.
    Display* display = XOpenDisplay(test_display().c_str());
    ASSERT_NE(display, nullptr);
    EXPECT_TRUE(wait_until([&] { return find_window_by_title(display) != 0; }, "program window"));
    XCloseDisplay(display);
    usleep(4000000);
    kill(p.pid, SIGTERM);
    ProcessResult r = wait_process(p, 5);
    EXPECT_FALSE(r.timed_out) << "still waiting after " << r.waited_seconds << " s";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: cannot write screenshot " + fifo + "\n");
    struct stat kept {};
    ASSERT_EQ(lstat(fifo.c_str(), &kept), 0);
    EXPECT_TRUE(S_ISFIFO(kept.st_mode));

    RunningProcess again = start_process(gui_spec({"--screenshot", fifo}, home.path));
    const std::string bytes = read_file(fifo);
    r = wait_process(again, wait_seconds);
    EXPECT_EQ(r.status, 0) << r.err;
    write_file(home / "copy.png", bytes);
    EXPECT_FALSE(read_png(home / "copy.png").empty());
}
