// What the GUI fault tests share: the program started on an X server, the window looked up by its title,
// event-log rows checked strictly, and an X server of our own that a test may kill.
#pragma once
// gtest first: Xlib's macros (None, Bool) break its headers.
#include "support/wait.h"

#include <functional>
#include <string>
#include <vector>

#include <X11/Xlib.h>

#include "support/process.h"
#include "support/xvfb_process.h"

inline constexpr double gui_wait_seconds = wait_seconds;

// The shared wait under the name these tests use; the failure says how long it waited.
inline testing::AssertionResult wait_for(const std::function<bool()>& condition,
                                         double timeout_seconds = gui_wait_seconds) {
    return wait_until(condition, "awaited condition", timeout_seconds);
}

// The GUI with args on display, HOME and the working directory in home.
ProcessSpec gui_process(const std::vector<std::string>& args, const std::string& display, const std::string& home);

// True once a top-level window with the program's title exists on display.
bool gui_window_shown(const std::string& display);

// Every line is the header, a sample row with two counts or a shutdown row; "" when so, else the culprit.
std::string malformed_event_line(const std::vector<std::string>& lines);
size_t count_lines_with(const std::vector<std::string>& lines, const std::string& part);

// An Xvfb started for one test, killed by its pid at the end or earlier.
using PrivateXServer = XvfbProcess;
