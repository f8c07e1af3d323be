// gtest comes before Xlib, whose macros (None, Bool) would break its templates.
#include "support/xvfb.h"

#include "x_fixture.h"

#include "support/x_windows.h"

#include <cstdlib>

#include <X11/Xutil.h>

Display* shared_display() {
    // The initialiser runs once, so a failed open is remembered too: later calls return the same
    // null instead of trying again.
    static Display* display = test_display().empty() ? nullptr : XOpenDisplay(test_display().c_str());
    return display;
}

void keep_open(Display* display) {
    // Never destroyed, so the connections stay reachable to a leak check at exit.
    static auto* kept = new std::vector<Display*>;
    kept->push_back(display);
}

TestWindow open_test_window(int x, int y, int width, int height, uint32_t background) {
    TestWindow w;
    w.display = shared_display();
    w.width = width;
    w.height = height;
    Display* d = w.display;
    w.window = open_exposed_window(d, x, y, width, height, background);
    w.gc = XCreateGC(d, w.window, 0, nullptr);
    return w;
}

void close_test_window(TestWindow& w) {
    // A closed or default TestWindow has a null display, so closing it again does nothing; the
    // reset at the end is what makes that hold.
    if (!w.display) return;
    XFreeGC(w.display, w.gc);
    XDestroyWindow(w.display, w.window);
    // True also discards every event still queued on the shared connection, so nothing from this
    // window reaches the next test.
    XSync(w.display, True);
    w = TestWindow{};
}

std::vector<uint32_t> read_pixels(Display* display, Drawable drawable, int x, int y, int width, int height) {
    std::vector<uint32_t> out;
    // The mask drops whatever lies above the low 24 bits: 0xff102030 becomes 0x102030.
    for (unsigned long pixel : read_back(display, drawable, x, y, width, height))
        out.push_back(static_cast<uint32_t>(pixel) & 0xffffff);
    return out;
}

uint32_t read_pixel(Display* display, Drawable drawable, int x, int y) {
    std::vector<uint32_t> one = read_pixels(display, drawable, x, y, 1, 1);
    // 0xdeadbeef has bits above the low 24, which read_pixels clears, so it cannot be mistaken for
    // a real pixel.
    return one.empty() ? 0xdeadbeef : one[0];
}

void paint(const TestWindow& w, uint32_t color, int x, int y, int width, int height) {
    XSetForeground(w.display, w.gc, color);
    XFillRectangle(w.display, w.window, w.gc, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
}

// The look is already in saved when this body runs, because member initialisers come first. The
// switch is not saved; it is set to false on both sides.
LookGuard::LookGuard() {
    rounded_look_switched_off = false;
}

LookGuard::~LookGuard() {
    rounded_look = saved;
    rounded_look_switched_off = false;
}

void enable_light_look() {
    // Starting from a fresh RoundedLook keeps values an earlier change left behind out of the
    // fields not set here.
    rounded_look = RoundedLook{};
    rounded_look.enabled = true;
    rounded_look.shadow_opacity = 0.18;
    rounded_look.backdrop = Rgb{255, 255, 255};
}
