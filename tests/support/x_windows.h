// Looking at windows on a test X server from the test's own connection: the program's window found by its
// title, and pixels read back. Header-only and free of the test framework, so the benchmarks use it too.
#pragma once
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "gui/main_window.h"

inline constexpr const char* program_window_title = main_window_title;

inline std::string window_title(Display* display, Window window) {
    char* name = nullptr;
    std::string title;
    if (XFetchName(display, window, &name) && name) title = name;
    if (name) XFree(name);
    return title;
}

namespace x_windows_detail {
// Another client's window may vanish while it is looked at; that is not the looker's fault.
inline int ignore_x_error(Display*, XErrorEvent*) { return 0; }
}  // namespace x_windows_detail

// The topmost viewable top-level window with the title, other than skip; 0 when there is none.
inline Window find_window_by_title(Display* display, const std::string& title = program_window_title,
                                   Window skip = 0) {
    XSync(display, False);
    XErrorHandler previous = XSetErrorHandler(x_windows_detail::ignore_x_error);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        // Bottom to top, so the last match is the window mapped or raised most recently.
        for (unsigned int i = 0; i < count; ++i) {
            if (children[i] == skip || window_title(display, children[i]) != title) continue;
            XWindowAttributes a;
            if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable) found = children[i];
        }
    }
    if (children) XFree(children);
    XSync(display, False);
    XSetErrorHandler(previous);
    return found;
}

// A top-level window in a solid background, mapped and exposed once. No window manager runs on a test
// server, so the first exposure follows the map directly.
inline Window open_exposed_window(Display* display, int x, int y, int width, int height, unsigned long background) {
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                                              static_cast<unsigned>(height), 0, 0, background);
    XSelectInput(display, window, ExposureMask);
    XMapWindow(display, window);
    XEvent event;
    XWindowEvent(display, window, ExposureMask, &event);
    return window;
}

// Another client's window over a part of the screen (root coordinates), in a solid colour, mapped on top and
// synced: what it covers is exposed again when it is unmapped or destroyed.
inline Window map_cover(Display* display, int x, int y, int width, int height, unsigned long pixel) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = pixel;
    const Window window = XCreateWindow(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                                        static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                                        CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, window);
    XSync(display, False);
    return window;
}

// What a window manager sends when the user closes the window; message_type 0 is WM_PROTOCOLS, the one a
// window manager uses.
inline void send_delete_window(Display* display, Window window, Atom message_type = 0) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = message_type ? message_type : XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
}

// The pixels of a rectangle of the drawable, row by row; empty when the server cannot give them.
inline std::vector<unsigned long> read_back(Display* display, Drawable drawable, int x, int y, int width,
                                            int height) {
    XSync(display, False);
    std::vector<unsigned long> out;
    XImage* image = XGetImage(display, drawable, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (!image) return out;
    out.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) out.push_back(XGetPixel(image, col, row));
    XDestroyImage(image);
    return out;
}
