// The GUI front end: the application's window, its fixed layout of ten widgets, its event loop and the
// actions behind its buttons. Uses widgets/, draw/ and the shell's sampler; core/ for the actions.
// Read run_gui first, then handle_event (event_loop.cpp) and the actions (actions.h).
#pragma once
#include <memory>
#include <vector>

#include <X11/Xlib.h>

#include "gui/gui_state.h"
#include "gui/no_display.h"

inline constexpr const char* main_window_title = "wiretally - util_fernpane";

// A widget's rectangle in the fixed layout, in window coordinates; right and bottom are the far edges.
struct Rect {
    int left, top, right, bottom;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

template <class W> using WidgetSlot = std::unique_ptr<W> MainWidgets::*;

// Where the layout table puts the widget in the slot (all zero for a slot it does not have).
Rect layout_rect(WidgetSlot<Label> slot);
Rect layout_rect(WidgetSlot<Entry> slot);
Rect layout_rect(WidgetSlot<Button> slot);
Rect layout_rect(WidgetSlot<TextView> slot);
// The buttons in table order, which is the order the event loop offers them events.
const std::vector<WidgetSlot<Button>>& layout_buttons();

// Runs the GUI until the window is closed; returns the exit status (1 without a display).
int run_gui();

// Start-up up to the event loop: display, window, sampler, styles, widgets, the launch data.
// False (message printed) when the display cannot be opened.
bool open_main_window();

// Waits for the next event of the window; meanwhile shows the results of actions finished on their
// threads, each followed by a redraw.
void next_event(XEvent& event);

// Handles one event as the loop does; true when the window was asked to close.
bool handle_event(XEvent& event);

// Closes the display and releases the style registry. Actions still running or waiting are finished first
// (the window withdrawn meanwhile), so a record is never cut short and every click is answered on the
// terminal. While the sampler still has a screenshot to take,
// the connection is only locked for good, so the sampler can never use it freed; process exit closes it.
void close_main_window();
