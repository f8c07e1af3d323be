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

// Starts "Show today" on the FIFO by Return in the entry and waits until the report reads it.
void start_slow_report(App& app, SlowLog& log) {
    app.click(entry.x, entry.y);
    app.type(log.path);
    app.key(XK_Return);
    ASSERT_TRUE(log.wait_for_reader());
}

}  // namespace

TEST(Responsive, AreaUncoveredDuringAReportIsRepaintedAndTheReportShowsWhenItEnds) {
    REQUIRE_X_SERVER();
    for (const char* mode : {"retained", "dirty", "immediate"}) {
        SCOPED_TRACE(mode);
        App app;
        ASSERT_TRUE(app.start({"--render-mode", mode}));
        SlowLog log(app.home / "slow.csv");
        const size_t mark = app.out_mark();
        start_slow_report(app, log);
        const Pixels before = app.settled_pixels(full_layout);
        log.write_text(log_text().substr(0, 60));

        cover_and_uncover(app, covered);
        EXPECT_TRUE(app.wait_pixels(full_layout, before)) << "the uncovered area was not repainted";
        poll_output(app.process);
        EXPECT_EQ(app.process.out.substr(mark), "") << "the report ended before its log did";

        const std::string text = log_text();
        log.write_text(text.substr(60));
        log.end();
        const std::vector<std::string> report = console_report(app.home, text, log.path);
        ASSERT_EQ(report.size(), 3u);
        ASSERT_TRUE(app.wait_out(report.back() + "\n", mark));
        EXPECT_EQ(split_lines(app.process.out.substr(mark)), report);
        EXPECT_TRUE(app.wait_pixels(title_row, reference_label(title_row, "today: rc 0")));
        EXPECT_TRUE(app.wait_pixels(output_area, reference_view(view_text(shown_lines(report)))));
        EXPECT_TRUE(app.wait_pixels(last_line_row, reference_label(last_line_row, gui_text(report.back()))));
        EXPECT_EQ(app.close().status, 0);
    }
}

// A click during the run is answered after it, in order; the entry takes keys meanwhile.
TEST(Responsive, ClickDuringAReportRunsItsActionAfterTheReport) {
    REQUIRE_X_SERVER();
    App app;
    ASSERT_TRUE(app.start());
    SlowLog log(app.home / "slow.csv");
    const size_t mark = app.out_mark();
    start_slow_report(app, log);
    const Pixels launch_title = app.settled_pixels(title_row);
    const Pixels entry_before = app.settled_pixels(entry_area);

    app.click(example.x, example.y);
    // Events are handled in order: once the typed key shows, the click before it has been handled.
    app.key(XK_End);
    app.type("x");
    ASSERT_TRUE(wait_until([&] { return app.pixels(entry_area) != entry_before; }, "the typed key in the entry"));
    EXPECT_EQ(app.pixels(title_row), launch_title) << "the example was shown before the report ended";
    poll_output(app.process);
    EXPECT_EQ(app.process.out.substr(mark), "");

    const std::string text = log_text();
    log.write_text(text);
    log.end();
    std::vector<std::string> expected = console_report(app.home, text, log.path);
    const std::vector<std::string> example_lines = example_result().out_lines;
    expected.insert(expected.end(), example_lines.begin(), example_lines.end());
    ASSERT_TRUE(app.wait_out(example_lines.back() + "\n", mark));
    EXPECT_EQ(split_lines(app.process.out.substr(mark)), expected) << "the report, then the example";
    EXPECT_TRUE(app.wait_pixels(title_row, reference_label(title_row, "mock data")));
    EXPECT_TRUE(app.wait_pixels(output_area, reference_view(view_text(shown_lines(example_lines)))));
    EXPECT_EQ(app.close().status, 0);
}

// Closing the window while a report runs ends the program only once the report is done and printed.
TEST(Responsive, ClosingDuringAReportFinishesItFirst) {
    REQUIRE_X_SERVER();
    App app;
    ASSERT_TRUE(app.start());
    SlowLog log(app.home / "slow.csv");
    const size_t mark = app.out_mark();
    start_slow_report(app, log);
    send_delete_window(app.display, app.window);
    // The window goes at once; the program waits for its report.
    ASSERT_TRUE(wait_until([&] { return find_window_by_title(app.display) == 0; }, "the window withdrawn"));
    poll_output(app.process);
    EXPECT_EQ(app.process.out.substr(mark), "");
    const std::string text = log_text();
    log.write_text(text);
    log.end();
    const ProcessResult r = wait_process(app.process, wait_seconds);
    app.running = false;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(split_lines(app.process.out.substr(mark)), console_report(app.home, text, log.path));
}
