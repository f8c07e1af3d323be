// The back buffer: a pixmap snapshot of the window taken after each redraw, from which exposures are
// restored with a server-side copy instead of drawing every widget again.
#include <algorithm>

#include "draw/render.h"

BackBuffer back_buffer;

namespace {

// Attributes of a window that can be copied from now; false when the query fails.
bool window_attributes(Display* display, Window window, XWindowAttributes& attributes) {
    return XGetWindowAttributes(display, window, &attributes) != 0;
}

GC copy_gc(Display* display) { return DefaultGC(display, DefaultScreen(display)); }

}  // namespace

void refresh_back_buffer(Display* display, Window window) {
    BackBuffer& b = back_buffer;
    // Before the first exposure the window may not be on screen yet, so a snapshot would hold nothing.
    if (render_mode() == render_immediate || !b.exposed) return;
    XWindowAttributes attributes;
    if (!window_attributes(display, window, attributes)) return;
    // Copying from a window that is not viewable yields undefined contents; keep the last good snapshot.
    if (attributes.map_state != IsViewable) return;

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
    XCopyArea(display, window, b.pixmap, copy_gc(display), 0, 0, static_cast<unsigned>(b.width),
              static_cast<unsigned>(b.height), 0, 0);
    b.valid = true;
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
