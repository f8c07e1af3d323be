// The GUI's sampler thread: event-log sample rows at every interval, the screenshot after the window has
// settled, and a clean end on SIGINT or SIGTERM through a wake-up pipe.
#pragma once
#include <X11/Xlib.h>

// Wake-up pipe, event log (exits 2 when it cannot be used), exit handler, signal handlers, detached thread.
void start_sampler(Display* display, Window window);
