// Using the window as a person does: clicking the buttons, typing a path into the entry and pressing
// Return, dragging a selection, and uncovering the window in each render mode.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "support/app_driver.h"
#include "gui/actions.h"
#include "support/xvfb.h"

namespace {

// Centres of the buttons and of the entry, in window coordinates.
const Point today = centre_of(layout_rect(&MainWidgets::today_button));
const Point record = centre_of(layout_rect(&MainWidgets::record_button));
const Point selftest = centre_of(layout_rect(&MainWidgets::selftest_button));
const Point example = centre_of(layout_rect(&MainWidgets::example_button));
const Rect entry_rect = layout_rect(&MainWidgets::path_entry);
const Point entry = centre_of(entry_rect);

std::string default_log(const App& app) { return app.home / ".cache/wiretally/traffic.csv"; }

// What arrived on a stream since an earlier length.
std::vector<std::string> lines_since(const std::string& stream, size_t from) {
    return split_lines(stream.substr(from));
}

// The text view, the title row and the last-line row as the actions fill them from a result.
void expect_shown(App& app, const std::string& title, const std::vector<std::string>& out,
                  const std::vector<std::string>& err) {
    std::vector<std::string> lines;
    for (const std::string& l : out) lines.push_back(gui_text(l));
    for (const std::string& l : err) lines.push_back(gui_text(l));
    std::string last = !err.empty() ? err.back() : !out.empty() ? out.back() : "";
    if (last.size() > last_line_max_bytes) last.resize(last_line_max_bytes);
    EXPECT_TRUE(app.wait_pixels(title_row, reference_label(title_row, title))) << title;
    EXPECT_TRUE(app.wait_pixels(output_area, reference_view(view_text(lines)))) << view_text(lines);
    EXPECT_TRUE(app.wait_pixels(last_line_row, reference_label(last_line_row, gui_text(last)))) << last;
}

}  // namespace

TEST(Actions, ShowTodayWithAnEmptyEntryReportsOnTheDefaultLog) {
    REQUIRE_X_SERVER();
    App app;
    ASSERT_TRUE(app.start());
    const size_t mark = app.out_mark();
    app.click(today.x, today.y);
    const std::string line = "wiretally: no log yet at " + default_log(app) + " \u2014 run `wiretally --once` first.";
    ASSERT_TRUE(app.wait_out(line + "\n", mark));
    EXPECT_EQ(lines_since(app.process.out, mark), std::vector<std::string>{line});
    // The em dash is a character the window shows.
    EXPECT_NE(gui_text(line).find(" \u2014 run"), std::string::npos);
    expect_shown(app, "today: rc 0", {line}, {});
    EXPECT_FALSE(file_exists(default_log(app)));
    EXPECT_EQ(app.close().status, 0);
}

TEST(Actions, RecordOnceWithAnEmptyEntryWritesNothing) {
    REQUIRE_X_SERVER();
    App app;
    ASSERT_TRUE(app.start());
    const std::string error = "wiretally: enter a log file path to record (GUI never writes the default log)";
    const size_t err_mark = app.err_mark();
    // Blanks only count as empty.
    app.click(entry.x, entry.y);
    app.type("   ");
    app.click(record.x, record.y);
    ASSERT_TRUE(app.wait_err(error + "\n", err_mark));
    expect_shown(app, "record: rc 2 (no file given)", {}, {error});
    EXPECT_FALSE(file_exists(app.home / ".cache"));
    EXPECT_EQ(app.close().status, 0);
}

TEST(Actions, RecordThenReturnInTheEntryUseTheTrimmedPath) {
    REQUIRE_X_SERVER();
    App app;
    ASSERT_TRUE(app.start({}, {}, app.home.path));
    app.click(entry.x, entry.y);
    app.type("  traffic.csv  ");
    size_t mark = app.out_mark();
    app.click(record.x, record.y);
    ASSERT_TRUE(app.wait_out(" to traffic.csv\n", mark)) << app.process.err;
    const std::vector<std::string> recorded = lines_since(app.process.out, mark);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].rfind("wiretally: recorded ", 0), 0u) << recorded[0];
    expect_shown(app, "record: rc 0", recorded, {});
    EXPECT_EQ(split_lines(read_file(app.home / "traffic.csv")).at(0), "timestamp,interface,rx_bytes,tx_bytes");
    EXPECT_FALSE(file_exists(default_log(app)));

    // Return in the entry (keys reach it: it was clicked) does what "Show today" does.
    mark = app.out_mark();
    app.move(entry.x, entry.y);
    app.key(XK_Return);
    ASSERT_TRUE(app.wait_out(", from traffic.csv\n", mark));
    const ProcessResult report = run_wiretally({"--file", "traffic.csv", "--today"}, base_env(app.home.path),
                                               app.home.path);
    EXPECT_TRUE(app.wait_out(report.out, mark));
    EXPECT_EQ(lines_since(app.process.out, mark), split_lines(report.out));
    expect_shown(app, "today: rc 0", split_lines(report.out), {});
    EXPECT_EQ(app.close().status, 0);
}

TEST(Actions, SelftestAndExampleButtons) {
    REQUIRE_X_SERVER();
    App app;
    ASSERT_TRUE(app.start());
    size_t out_mark = app.out_mark(), err_mark = app.err_mark();
    app.click(selftest.x, selftest.y);
    const ProcessResult selftest = run_wiretally({"--logic", "selftest"}, base_env(app.home.path));
    const std::string title = "selftest: rc " + std::to_string(selftest.status);
    // The title changes after the lines are printed, so once it shows they are all out.
    ASSERT_TRUE(app.wait_pixels(title_row, reference_label(title_row, title)));
    poll_output(app.process);
    const auto out = lines_since(app.process.out, out_mark), err = lines_since(app.process.err, err_mark);
    EXPECT_EQ(out.size(), split_lines(selftest.out).size());
    EXPECT_EQ(err.size(), split_lines(selftest.err).size());
    expect_shown(app, title, out, err);

    out_mark = app.out_mark();
    app.click(example.x, example.y);
    const ProcessResult mock = run_wiretally({"--logic", "mock"}, base_env(app.home.path));
    ASSERT_TRUE(app.wait_out(mock.out, out_mark));
    EXPECT_EQ(app.process.out.substr(out_mark), mock.out);
    expect_shown(app, "mock data", split_lines(mock.out), {});
    EXPECT_EQ(app.close().status, 0);
}

TEST(Actions, PressAndReleaseOnDifferentSpotsFireNothing) {
    REQUIRE_X_SERVER();
    App app;
    ASSERT_TRUE(app.start());
    const size_t out_mark = app.out_mark();
    // Inside "Record once", released over the text view.
    app.move(record.x, record.y);
    app.button(true);
    const Point view = centre_of(layout_rect(&MainWidgets::output_view));
    app.move(view.x, view.y);
    app.button(false);
    // Pressed on the help label, released inside "Show today".
    const Point help = centre_of(layout_rect(&MainWidgets::help_label));
    app.move(help.x, help.y);
    app.button(true);
    app.move(today.x, today.y);
    app.button(false);
    // A click that does fire, as a marker that the two above were handled before it.
    app.click(example.x, example.y);
    const ProcessResult mock = run_wiretally({"--logic", "mock"}, base_env(app.home.path));
    ASSERT_TRUE(app.wait_out(mock.out, out_mark));
    EXPECT_EQ(app.process.out.substr(out_mark), mock.out);
    EXPECT_EQ(app.process.err, "");
    EXPECT_EQ(app.close().status, 0);
}

TEST(Actions, KeysReachTheEntryOnlyAfterItWasClicked) {
    REQUIRE_X_SERVER();
    App app;
    ASSERT_TRUE(app.start());
    const size_t out_mark = app.out_mark();
    app.move(entry.x, entry.y);
    app.type("early.csv");
    app.key(XK_Return);
    // On the entry's right edge: the entry takes the press, but the focus test stops one pixel short.
    app.click(entry_rect.right, entry.y);
    app.type("edge.csv");
    app.key(XK_Return);
    app.click(entry.x, entry.y);
    app.key(XK_Return);
    const std::string no_log = "wiretally: no log yet at " + default_log(app);
    ASSERT_TRUE(app.wait_out(no_log, out_mark));
    const size_t late_mark = app.out_mark();
    app.type("late.csv");
    app.key(XK_Return);
    ASSERT_TRUE(app.wait_out("no log yet at late.csv \u2014 run `wiretally --once` first.\n", late_mark));
    const std::vector<std::string> lines = lines_since(app.process.out, out_mark);
    ASSERT_EQ(lines.size(), 2u) << app.process.out;
    EXPECT_EQ(lines[0].rfind(no_log, 0), 0u);
    EXPECT_EQ(app.close().status, 0);
}

TEST(Actions, DragInTheEntrySelectsWhatTypingReplaces) {
    REQUIRE_X_SERVER();
    App app;
    ASSERT_TRUE(app.start());
    const size_t out_mark = app.out_mark();
    app.click(entry.x, entry.y);
    app.type("first.csv");
    // From the right end of the text back to the left of the window: everything selected.
    app.move(700, entry.y);
    app.button(true);
    for (int x = 680; x >= 0; x -= 40) app.move(x, 90);
    app.move(0, 90);
    app.button(false);
    app.move(entry.x, entry.y);
    app.type("second.csv");
    app.key(XK_Return);
    ASSERT_TRUE(app.wait_out("\n", out_mark));
    EXPECT_EQ(lines_since(app.process.out, out_mark),
              std::vector<std::string>{"wiretally: no log yet at second.csv \u2014 run `wiretally --once` first."});
    EXPECT_EQ(app.close().status, 0);
}

TEST(Exposure, UncoveredWindowIsRestoredInEveryMode) {
    REQUIRE_X_SERVER();
    const Area covered{100, 250, 300, 200};
    const Area mark{600, 300, 40, 40};
    for (const char* mode : {"retained", "dirty", "immediate"}) {
        SCOPED_TRACE(mode);
        App app;
        ASSERT_TRUE(app.start({"--render-mode", mode}));
        // A handled click proves the launch exposure was served before the window is marked.
        app.click(example.x, example.y);
        ASSERT_TRUE(app.wait_pixels(title_row, reference_label(title_row, "mock data")));
        // The loop redraws once more after the click's own redraw; read only once that is done.
        const Pixels before = app.settled_pixels(full_layout);

        // Paint on the program's window behind its back, away from where the cover will go.
        GC gc = XCreateGC(app.display, app.window, 0, nullptr);
        XSetForeground(app.display, gc, 0xff0000);
        XFillRectangle(app.display, app.window, gc, mark.x, mark.y, mark.width, mark.height);
        XFreeGC(app.display, gc);
        XSync(app.display, False);
        const Pixels marked = app.pixels(full_layout);

        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = 0x000000;
        int rx, ry;
        Window child;
        XTranslateCoordinates(app.display, app.window, DefaultRootWindow(app.display), covered.x, covered.y, &rx,
                              &ry, &child);
        Window cover = XCreateWindow(app.display, DefaultRootWindow(app.display), rx, ry, covered.width,
                                     covered.height, 0, CopyFromParent, InputOutput, CopyFromParent,
                                     CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(app.display, cover);
        XSync(app.display, False);
        EXPECT_NE(pixel_difference(app.pixels(covered), Pixels(before.size(), 0)), 0u);
        XUnmapWindow(app.display, cover);
        XDestroyWindow(app.display, cover);
        XSync(app.display, False);

        // Only dirty mode copies back just the exposed rectangle and so keeps the foreign mark.
        const bool keeps_mark = std::string(mode) == "dirty";
        EXPECT_TRUE(app.wait_pixels(full_layout, keeps_mark ? marked : before))
            << pixel_difference(app.pixels(full_layout), keeps_mark ? marked : before) << " pixels differ";
        EXPECT_EQ(app.close().status, 0);
    }
}
