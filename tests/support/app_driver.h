// Drives the real program end to end: starts wiretally on the test X server, finds its window, moves the
// pointer and types through XTest, and reads the window's pixels back on the test's own connection.
#pragma once
// gtest first: Xlib's macros (None, Bool) break its headers.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <X11/Xlib.h>

#include "gui/main_window.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/x_windows.h"

struct Area {
    int x, y, width, height;
};
inline Area area_of(const Rect& r) { return {r.left, r.top, r.width(), r.height()}; }
// Rows and panels of the fixed layout, in window coordinates, from the program's layout table.
inline const Area title_row = area_of(layout_rect(&MainWidgets::title_label));
inline const Area last_line_row = area_of(layout_rect(&MainWidgets::last_line_label));
inline const Area output_area = area_of(layout_rect(&MainWidgets::output_view));
inline const Area full_layout{0, 0, default_window_width, default_window_height};

struct Point {
    int x, y;
};
inline Point centre_of(const Rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

using Pixels = std::vector<unsigned long>;

struct App {
    TempDir home;
    RunningProcess process;
    Display* display = nullptr;  // the test's own connection
    Window window = 0;
    bool running = false;
    std::string server;  // the X display to run on; empty: the shared test server

    App() = default;
    App(const App&) = delete;
    App& operator=(const App&) = delete;
    ~App();

    // Starts the program with the arguments (and extra environment) and waits for its mapped window and
    // its launch output. False with a failure recorded when either does not come.
    bool start(const std::vector<std::string>& args = {},
               const std::map<std::string, std::optional<std::string>>& env = {}, const std::string& cwd = "");

    void move(int x, int y);  // window coordinates
    void button(bool down, unsigned int number = 1);
    void click(int x, int y);
    void key(unsigned long keysym);
    void type(const std::string& text);

    // Where standard output (error) ends now, everything the program wrote so far read in. Take a mark
    // before an action and wait from it: the launch output repeats what some actions print.
    size_t out_mark();
    size_t err_mark();
    // Waits until standard output (error) holds the text at or after the offset from.
    testing::AssertionResult wait_out(const std::string& text, size_t from, double timeout = wait_seconds);
    testing::AssertionResult wait_err(const std::string& text, size_t from, double timeout = wait_seconds);
    Pixels pixels(const Area& area);
    // Reads until the area stays the same over a few polls, so a frame is not caught half drawn.
    Pixels settled_pixels(const Area& area);
    // Polls until the area shows exactly the expected pixels; a failure says how many still differ.
    testing::AssertionResult wait_pixels(const Area& area, const Pixels& expected, double timeout = wait_seconds);

    // Sends WM_DELETE_WINDOW (with the given message type) and collects the exit.
    ProcessResult close(Atom message_type = 0);
};

// Pixels of the area when the kit's own widget shows the text on a plain window (no theme): the label
// rows, or the text view panel.
Pixels reference_label(const Area& row, const std::string& text);
Pixels reference_view(const std::string& text);

// How many pixels differ (a size mismatch counts every pixel).
size_t pixel_difference(const Pixels& a, const Pixels& b);

// The lines joined as the text view shows them, each with its line feed.
std::string view_text(const std::vector<std::string>& lines);
