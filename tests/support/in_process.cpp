/*
 * Runs the program's own window inside the test process through the shared gui state. SetUp opens
 * it on first use and maps it, pump_events hands over what the server sent, and TearDown hides it
 * but keeps the connection for the next test. The event builders only fill in structures; the test
 * passes them on itself.
 */
#include "support/in_process.h"

#include <cstdlib>

#include <X11/Xutil.h>

#include "gui/gui_state.h"
#include "gui/main_window.h"
#include "support/xvfb.h"

void pump_events() {
    // XSync makes the server finish earlier requests first, so the events they caused are already
    // queued when XPending counts them.
    XSync(gui.display, False);
    while (XPending(gui.display) > 0) {
        XEvent event;
        XNextEvent(gui.display, &event);
        handle_event(event);
    }
}

void InProcessGui::SetUp() {
    REQUIRE_X_SERVER();
    if (!gui.display) {
        setenv("DISPLAY", test_display().c_str(), 1);
        ASSERT_TRUE(open_main_window());
    }
    XStoreName(gui.display, gui.main_window, program_window_title);
    XMapRaised(gui.display, gui.main_window);
    pump_events();
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(gui.display, gui.main_window, &a));
    ASSERT_EQ(a.map_state, IsViewable);
}

void InProcessGui::TearDown() {
    if (!gui.display) return;
    XUnmapWindow(gui.display, gui.main_window);
    // Other tests find the real program's window by its title; between tests this one must not answer.
    XStoreName(gui.display, gui.main_window, "wiretally in-process test window (idle)");
    pump_events();
}

Pixels drawable_pixels(Drawable drawable, const Area& area) {
    return read_back(gui.display, drawable, area.x, area.y, area.width, area.height);
}

XEvent button_event(int type, int x, int y, unsigned int button) {
    XEvent event{};
    event.xbutton.type = type;
    event.xbutton.display = gui.display;
    event.xbutton.window = gui.main_window;
    event.xbutton.x = x;
    event.xbutton.y = y;
    event.xbutton.button = button;
    return event;
}

XEvent key_event(unsigned long keysym) {
    // The zeroed state field means that no modifier is held, so a keysym that needs Shift arrives
    // as its key's unshifted symbol.
    XEvent event{};
    event.xkey.type = KeyPress;
    event.xkey.display = gui.display;
    event.xkey.window = gui.main_window;
    event.xkey.keycode = XKeysymToKeycode(gui.display, keysym);
    return event;
}
