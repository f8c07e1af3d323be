// The back buffer: a pixmap of the window's size into which every frame is drawn before it is copied onto
// the window, and from which exposures are restored with a server-side copy instead of a redraw.
#include <algorithm>

#include "draw/frame_record.h"
#include "draw/render.h"

BackBuffer back_buffer;

namespace {

// Attributes of a window that can be copied from now; false when the query fails.
bool window_attributes(Display* display, Window window, XWindowAttributes& attributes) {
    return XGetWindowAttributes(display, window, &attributes) != 0;
}

// A GC of the buffer's own for one operation, so that clearing it leaves the widgets' GC alone; a copy
// from the buffer never meets an obscured source, so it asks for no exposure events.
GC own_gc(Display* display, Drawable drawable) {
    XGCValues values{};
    values.graphics_exposures = False;
    return XCreateGC(display, drawable, GCGraphicsExposures, &values);
}

void copy_to_window(Display* display, Window window, int x, int y, int width, int height) {
    GC gc = own_gc(display, window);
    XCopyArea(display, back_buffer.pixmap, window, gc, x, y, static_cast<unsigned>(width),
              static_cast<unsigned>(height), x, y);
    XFreeGC(display, gc);
}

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
    return true;
}

}  // namespace

Drawable begin_frame(Display* display, Window window) {
    frame_record_end();
    // Before the first exposure the window is not on screen yet; it is drawn straight, as in immediate mode.
    if (render_mode() == render_immediate || !back_buffer.exposed) return window;
    if (!fit_pixmap(display, window)) return window;
    // The pixmap still holds the last frame, which the client does not keep: nothing is known yet.
    frame_record_begin(display, back_buffer.pixmap, back_buffer.width, back_buffer.height);
    return back_buffer.pixmap;
}

void clear_frame_area(Display* display, Window window, Drawable frame, unsigned long background, int x, int y,
                      int width, int height) {
    if (frame == window) {
        XClearArea(display, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), False);
        return;
    }
    GC gc = own_gc(display, frame);
    XSetForeground(display, gc, background);
    XFillRectangle(display, frame, gc, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    note_fill(display, frame, gc, background, x, y, width, height);
    XFreeGC(display, gc);
}

void end_frame(Display* display, Window window, Drawable frame) {
    BackBuffer& b = back_buffer;
    frame_record_end();
    if (frame != window && frame == b.pixmap) {
        // A whole frame: valid even while the window is unmapped, covered or partly off screen.
        copy_to_window(display, window, 0, 0, b.width, b.height);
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

    if (mode == render_dirty && width > 0 && height > 0) {
        const int left = std::max(x, 0);
        const int top = std::max(y, 0);
        const int right = std::min(x + width, b.width);
        const int bottom = std::min(y + height, b.height);
        if (right > left && bottom > top) {
            copy_to_window(display, window, left, top, right - left, bottom - top);
        }
    } else {
        copy_to_window(display, window, 0, 0, b.width, b.height);
    }
    XFlush(display);
    return true;
}
