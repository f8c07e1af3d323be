// Shared pieces of the drawing tests that need the X server: one connection for the whole program, windows of
// the tests' own, pixel read-back, and a guard that restores the rounded look after a test changes it.
#pragma once
#include <cstdint>
#include <vector>

#include <X11/Xlib.h>

#include "draw/look.h"

// Opened on the test Xvfb once and never closed: the font and colour caches key on the connection, and a
// closed connection's address could be reused by the next one.
Display* shared_display();
// Keeps a test's own connection open and reachable until exit, for the same reason.
void keep_open(Display* display);

struct TestWindow {
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    int width = 0;
    int height = 0;
};
// A mapped top-level window with the given background, returned once its first exposure has arrived.
TestWindow open_test_window(int x, int y, int width, int height, uint32_t background = 0xffffff);
void close_test_window(TestWindow& w);

// 24-bit words red << 16 | green << 8 | blue, row by row.
std::vector<uint32_t> read_pixels(Display* display, Drawable drawable, int x, int y, int width, int height);
uint32_t read_pixel(Display* display, Drawable drawable, int x, int y);
// Fills a rectangle with one 24-bit colour.
void paint(const TestWindow& w, uint32_t color, int x, int y, int width, int height);

// Restores the rounded look and its switch when the test ends.
struct LookGuard {
    RoundedLook saved = rounded_look;
    LookGuard();
    ~LookGuard();
};
// The rounded look as a light theme configures it, without going through the theme catalogue.
void enable_light_look();
