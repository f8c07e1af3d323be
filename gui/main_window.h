// The GUI front end: the application's window, its fixed layout of ten widgets, its event loop and the
// actions behind its buttons. Uses widgets/, draw/ and the shell's sampler. Read run_gui first.
#pragma once

// Runs the GUI until the window is closed; returns the exit status (1 without a display).
int run_gui();
