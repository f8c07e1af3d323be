#include "draw/x_error_trap.h"

namespace {

// Xlib calls error handlers without a user pointer, so the trap's flag is process-wide; traps are only
// set on the GUI thread or under the display lock, and never nested.
bool error_seen = false;

int record_error(Display*, XErrorEvent*) {
    error_seen = true;
    return 0;
}

}  // namespace

XErrorTrap::XErrorTrap(Display* d) : display(d) {
    XSync(display, False);
    error_seen = false;
    previous = XSetErrorHandler(record_error);
}

XErrorTrap::~XErrorTrap() {
    XSync(display, False);
    XSetErrorHandler(previous);
}

bool XErrorTrap::failed() {
    XSync(display, False);
    return error_seen;
}
