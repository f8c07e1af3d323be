// The program's own window opened inside the test process (on the test server), so tests can feed it
// events, call its actions and look at the widgets and the back buffer directly. Opened once and kept:
// the drawing kit's caches are keyed by connection and must not outlive one.
#pragma once
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "support/app_driver.h"

// Maps the window (opening it on first use) and serves its events; unmaps it afterwards, so that it never
// covers a window of the real program that a later test starts.
class InProcessGui : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
};

// Every event the server has sent so far, handled as the event loop would.
void pump_events();
Pixels drawable_pixels(Drawable drawable, const Area& area);
// A synthetic event for the main window, as the server would deliver it.
XEvent button_event(int type, int x, int y, unsigned int button = 1);
XEvent key_event(unsigned long keysym);
