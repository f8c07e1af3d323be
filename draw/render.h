// Render modes and the back buffer. Outside immediate mode a frame is drawn into the back buffer and then
// copied whole onto the window, so the buffer always holds every pixel of the last frame whatever part of
// the window was covered or off screen; exposures are restored from it. Read begin_frame first.
#pragma once
#include <X11/Xlib.h>

enum RenderMode : int { render_immediate = 0, render_dirty = 1, render_retained = 2 };

// The process-wide mode: retained until the window applies the options (TARNKIT_RENDER_MODE, the
// command line's choice).
RenderMode& render_mode();

struct BackBuffer {
    Pixmap pixmap = 0;
    int width = 0;
    int height = 0;
    bool valid = false;
    bool exposed = false;
    Window window = 0;
};
extern BackBuffer back_buffer;

// Where the next frame of the window is drawn: the back buffer (made to the window's size) outside
// immediate mode once the window has been exposed, else the window itself.
Drawable begin_frame(Display* display, Window window);
// Clears an area of the frame to the window's background pixel, as XClearArea does on the window.
void clear_frame_area(Display* display, Window window, Drawable frame, unsigned long background, int x, int y,
                      int width, int height);
// Ends the frame: a frame drawn into the back buffer is copied onto the window.
void end_frame(Display* display, Window window, Drawable frame);
// True when the exposed area was restored from the back buffer; false: redraw the window.
bool handle_expose(Display* display, Window window, int x, int y, int width, int height);
