// The window while a report runs: its log is a FIFO that the test feeds, so the report lasts exactly until
// the test closes its end. Meanwhile an uncovered area is repainted and clicks wait their turn; once the
// report ends, the window shows exactly what it reported.
#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <X11/keysym.h>

#include "core/selftest.h"
#include "gui/actions.h"
#include "support/app_driver.h"
#include "support/xvfb.h"

namespace {

const Point entry = centre_of(layout_rect(&MainWidgets::path_entry));
const Point example = centre_of(layout_rect(&MainWidgets::example_button));
const Area entry_area = area_of(layout_rect(&MainWidgets::path_entry));
// Part of the text view and the last-line row below it, which another window covers for a moment.
const Area covered{60, 300, 500, 240};
constexpr int border = 1;  // the window's border: its inside starts one pixel in

// The writing end of the FIFO the report reads, opened once the report has opened its end. The report
// cannot end while this is open.
struct SlowLog {
    std::string path;
    int fd = -1;
    explicit SlowLog(std::string fifo_path) : path(std::move(fifo_path)) { mkfifo(path.c_str(), 0600); }
    // Without a reader a non-blocking open fails with ENXIO: the report has not opened the log yet.
    testing::AssertionResult wait_for_reader() {
        return wait_until(
            [&] {
                fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                return fd >= 0;
            },
            "the report opening its log");
    }
    void write_text(const std::string& text) const { ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size())); }
    void end() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    ~SlowLog() { end(); }
};

// A header and two samples of one interface, both of this minute.
std::string log_text() {
    const std::string now = std::to_string(std::time(nullptr));
    return "timestamp,interface,rx_bytes,tx_bytes\n" + now + ",eth0,1000,2000\n" + now + ",eth0,5096,3024\n";
}

// What the console reports on a plain file holding the text, told as if it were read from `shown_path`.
std::vector<std::string> console_report(const TempDir& home, const std::string& text, const std::string& shown_path) {
    const std::string plain = home / "plain.csv";
    write_file(plain, text);
    std::vector<std::string> lines = split_lines(run_wiretally({"--file", plain, "--today"}, base_env(home.path)).out);
    if (!lines.empty()) lines[0].replace(lines[0].find(plain), plain.size(), shown_path);
    return lines;
}

std::vector<std::string> shown_lines(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines) out.push_back(gui_text(line));
    return out;
}

// Covers part of the program's window with another window and takes it away again.
void cover_and_uncover(App& app, const Area& area) {
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(app.display, app.window, DefaultRootWindow(app.display), area.x, area.y, &x, &y, &child);
    const Window cover = map_cover(app.display, x, y, area.width, area.height, 0x00ff00);
    XDestroyWindow(app.display, cover);
    XSync(app.display, False);
}

// The program running "Show today" (Return in the entry) on a FIFO that the test holds open.
struct SlowReport {
    App app;
    SlowLog log{app.home / "slow.csv"};
    size_t mark = 0;  // where the output stood before the report

    testing::AssertionResult start(const std::vector<std::string>& args = {}) {
        if (!app.start(args)) return testing::AssertionFailure() << "the program did not start";
        mark = app.out_mark();
        app.click(entry.x, entry.y);
        app.type(log.path);
        app.key(XK_Return);
        return log.wait_for_reader();
    }
    // What the program printed since the report began.
    std::string printed() {
        poll_output(app.process);
        return app.process.out.substr(mark);
    }
    // Feeds the rest of the log and ends it; returns what the console reports on the whole text.
    std::vector<std::string> end(const std::string& text, size_t written = 0) {
        log.write_text(text.substr(written));
        log.end();
        return console_report(app.home, text, log.path);
    }
};

}  // namespace

TEST(Responsive, AreaUncoveredDuringAReportIsRepaintedAndTheReportShowsWhenItEnds) {
    REQUIRE_X_SERVER();
    for (const char* mode : {"retained", "dirty", "immediate"}) {
        SCOPED_TRACE(mode);
        SlowReport run;
        ASSERT_TRUE(run.start({"--render-mode", mode}));
        App& app = run.app;
        const Pixels before = app.settled_pixels(full_layout);
        const std::string text = log_text();
        const size_t first_part = 60;
        run.log.write_text(text.substr(0, first_part));

        cover_and_uncover(app, covered);
        EXPECT_TRUE(app.wait_pixels(full_layout, before)) << "the uncovered area was not repainted";
        EXPECT_EQ(run.printed(), "") << "the report ended before its log did";

        const std::vector<std::string> report = run.end(text, first_part);
        ASSERT_EQ(report.size(), 3u);
        ASSERT_TRUE(app.wait_out(report.back() + "\n", run.mark));
        EXPECT_EQ(split_lines(run.printed()), report);
        EXPECT_TRUE(app.wait_pixels(title_row, reference_label(title_row, "today: rc 0")));
        EXPECT_TRUE(app.wait_pixels(output_area, reference_view(view_text(shown_lines(report)))));
        EXPECT_TRUE(app.wait_pixels(last_line_row, reference_label(last_line_row, gui_text(report.back()))));
        EXPECT_EQ(app.close().status, 0);
    }
}

// A click during the run is answered after it, in order; the entry takes keys meanwhile.
TEST(Responsive, ClickDuringAReportRunsItsActionAfterTheReport) {
    REQUIRE_X_SERVER();
    SlowReport run;
    ASSERT_TRUE(run.start());
    App& app = run.app;
    const Pixels launch_title = app.settled_pixels(title_row);
    const Pixels entry_before = app.settled_pixels(entry_area);

    app.click(example.x, example.y);
    // Events are handled in order: once the typed key shows, the click before it has been handled.
    app.key(XK_End);
    app.type("x");
    ASSERT_TRUE(wait_until([&] { return app.pixels(entry_area) != entry_before; }, "the typed key in the entry"));
    EXPECT_EQ(app.pixels(title_row), launch_title) << "the example was shown before the report ended";
    EXPECT_EQ(run.printed(), "");

    std::vector<std::string> expected = run.end(log_text());
    const std::vector<std::string> example_lines = example_result().out_lines;
    expected.insert(expected.end(), example_lines.begin(), example_lines.end());
    ASSERT_TRUE(app.wait_out(example_lines.back() + "\n", run.mark));
    EXPECT_EQ(split_lines(run.printed()), expected) << "the report, then the example";
    EXPECT_TRUE(app.wait_pixels(title_row, reference_label(title_row, "mock data")));
    EXPECT_TRUE(app.wait_pixels(output_area, reference_view(view_text(shown_lines(example_lines)))));
    EXPECT_EQ(app.close().status, 0);
}

// Closing the window while a report runs ends the program only once the report is done and printed.
TEST(Responsive, ClosingDuringAReportFinishesItFirst) {
    REQUIRE_X_SERVER();
    SlowReport run;
    ASSERT_TRUE(run.start());
    App& app = run.app;
    send_delete_window(app.display, app.window);
    // The window goes at once; the program waits for its report.
    ASSERT_TRUE(wait_until([&] { return find_window_by_title(app.display) == 0; }, "the window withdrawn"));
    EXPECT_EQ(run.printed(), "");
    const std::vector<std::string> report = run.end(log_text());
    const ProcessResult r = wait_process(app.process, wait_seconds);
    app.running = false;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(split_lines(run.printed()), report);
}
