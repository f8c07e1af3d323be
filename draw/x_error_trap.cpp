#include "draw/x_error_trap.h"

namespace {

// Xlib calls error handlers without a user pointer, so the trap's flag is process-wide. Each trap holds the
// display lock for its whole life, so a trap on the sampler thread (the screenshot) and one on the GUI
// thread (the rasteriser) cannot swap the handler under each other; the lock nests, so a caller that
// already holds it may set a trap.
bool error_seen = false;

int record_error(Display*, XErrorEvent*) {
    error_seen = true;
    return 0;
}

}  // namespace

XErrorTrap::XErrorTrap(Display* d) : display(d) {
    XLockDisplay(display);
    // Errors of earlier requests still belong to the previous handler.
    XSync(display, False);
    error_seen = false;
    previous = XSetErrorHandler(record_error);
}

XErrorTrap::~XErrorTrap() {
    XSync(display, False);
    XSetErrorHandler(previous);
    XUnlockDisplay(display);
}

bool XErrorTrap::failed() {
    XSync(display, False);
    return error_seen;
}
