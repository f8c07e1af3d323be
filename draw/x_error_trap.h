// Catches X protocol errors around one request, so that a read-back of a window that is not viewable or
// reaches past the screen is a failed call instead of the end of the process.
#pragma once
#include <X11/Xlib.h>

struct XErrorTrap {
    explicit XErrorTrap(Display* display);  // locks the display, syncs, then installs the trapping handler
    ~XErrorTrap();                          // syncs, restores the previous handler, unlocks
    // Syncs and reports whether an X error arrived since the trap was set.
    bool failed();
    Display* display;
    int (*previous)(Display*, XErrorEvent*) = nullptr;
};
