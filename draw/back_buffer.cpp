// The back buffer: a pixmap of the window's size into which every frame is drawn before it is copied onto
// the window, and from which exposures are restored with a server-side copy instead of a redraw.
#include <algorithm>

#include "draw/render.h"

BackBuffer back_buffer;

namespace {

// Attributes of a window that can be copied from now; false when the query fails.
bool window_attributes(Display* display, Window window, XWindowAttributes& attributes) {
    return XGetWindowAttributes(display, window, &attributes) != 0;
}

GC copy_gc(Display* display) { return DefaultGC(display, DefaultScreen(display)); }

// Makes the pixmap match the window's size and depth; false when the window cannot be queried.
bool fit_pixmap(Display* display, Window window) {
    BackBuffer& b = back_buffer;
    XWindowAttributes attributes;
    if (!window_attributes(display, window, attributes)) return false;
    if (window != b.window) {
        b.valid = false;
        b.window = window;
    }
    if (b.pixmap == 0 || b.width != attributes.width || b.height != attributes.height) {
        if (b.pixmap != 0) XFreePixmap(display, b.pixmap);
        b.width = attributes.width;
        b.height = attributes.height;
        b.pixmap = XCreatePixmap(display, window, static_cast<unsigned>(b.width),
                                 static_cast<unsigned>(b.height), static_cast<unsigned>(attributes.depth));
        b.valid = false;
    }
    if (!b.fill_gc) b.fill_gc = XCreateGC(display, b.pixmap, 0, nullptr);
    return true;
}

}  // namespace

Drawable begin_frame(Display* display, Window window) {
    // Before the first exposure the window is not on screen yet; it is drawn straight, as in immediate mode.
    if (render_mode() == render_immediate || !back_buffer.exposed) return window;
    if (!fit_pixmap(display, window)) return window;
    return back_buffer.pixmap;
}

void clear_frame_area(Display* display, Window window, Drawable frame, unsigned long background, int x, int y,
                      int width, int height) {
    if (frame == window) {
        XClearArea(display, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), False);
        return;
    }
    XSetForeground(display, back_buffer.fill_gc, background);
    XFillRectangle(display, frame, back_buffer.fill_gc, x, y, static_cast<unsigned>(width),
                   static_cast<unsigned>(height));
}

void end_frame(Display* display, Window window, Drawable frame) {
    BackBuffer& b = back_buffer;
    if (frame != window && frame == b.pixmap) {
        // A whole frame: valid even while the window is unmapped, covered or partly off screen.
        XCopyArea(display, b.pixmap, window, copy_gc(display), 0, 0, static_cast<unsigned>(b.width),
                  static_cast<unsigned>(b.height), 0, 0);
        b.valid = true;
    }
    XFlush(display);
}

bool handle_expose(Display* display, Window window, int x, int y, int width, int height) {
    BackBuffer& b = back_buffer;
    b.exposed = true;
    const RenderMode mode = render_mode();
    if (mode == render_immediate || !b.valid || b.pixmap == 0 || window != b.window) return false;
    XWindowAttributes attributes;
    if (!window_attributes(display, window, attributes)) return false;
    if (attributes.width != b.width || attributes.height != b.height) {
        // The next redraw makes a pixmap of the new size.
        b.valid = false;
        return false;
    }

    GC gc = copy_gc(display);
    if (mode == render_dirty && width > 0 && height > 0) {
        const int left = std::max(x, 0);
        const int top = std::max(y, 0);
        const int right = std::min(x + width, b.width);
        const int bottom = std::min(y + height, b.height);
        if (right > left && bottom > top) {
            XCopyArea(display, b.pixmap, window, gc, left, top, static_cast<unsigned>(right - left),
                      static_cast<unsigned>(bottom - top), left, top);
        }
    } else {
        XCopyArea(display, b.pixmap, window, gc, 0, 0, static_cast<unsigned>(b.width),
                  static_cast<unsigned>(b.height), 0, 0);
    }
    XFlush(display);
    return true;
}
