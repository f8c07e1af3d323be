// Render modes and the back buffer from which exposures are restored. The window's own redraw lives with
// the main window, which calls refresh_back_buffer after drawing its widgets.
#pragma once
#include <X11/Xlib.h>

enum RenderMode : int { render_immediate = 0, render_dirty = 1, render_retained = 2 };

// The process-wide mode; initialised from TARNKIT_RENDER_MODE on first use.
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

// The back-buffer refresh that ends a window redraw (no-op in immediate mode or before the first exposure).
void refresh_back_buffer(Display* display, Window window);
// True when the exposed area was restored from the back buffer; false: redraw the window.
bool handle_expose(Display* display, Window window, int x, int y, int width, int height);
