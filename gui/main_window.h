// The GUI front end: the application's window, its fixed layout of ten widgets, its event loop and the
// actions behind its buttons. Uses widgets/, draw/ and the shell's sampler; core/ for the actions.
// Read run_gui first, then handle_event (event_loop.cpp) and the actions (actions.h).
#pragma once
#include <X11/Xlib.h>

// Runs the GUI until the window is closed; returns the exit status (1 without a display).
int run_gui();

// Start-up up to the event loop: display, window, sampler, styles, widgets, the launch data.
// False (message printed) when the display cannot be opened.
bool open_main_window();

// Handles one event as the loop does; true when the window was asked to close.
bool handle_event(XEvent& event);

// Closes the display and releases the style registry. While the sampler still has a screenshot to take,
// the connection is only locked for good, so the sampler can never use it freed; process exit closes it.
void close_main_window();
