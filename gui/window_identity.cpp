/*
 * Publishes a window's class, title, process id and host name as X properties. Each helper sets
 * its own property on the display and window it is handed, and none relies on another having run.
 */
#include "gui/window_identity.h"

#include <climits>
#include <cstring>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace {

// A host name is at most HOST_NAME_MAX bytes; gethostname need not end a cut one with a zero.
constexpr size_t host_name_size = HOST_NAME_MAX + 1;

void set_class(Display* display, Window window) {
    XClassHint hint{};
    hint.res_name = const_cast<char*>(window_instance_name);
    hint.res_class = const_cast<char*>(window_class_name);
    XSetClassHint(display, window, &hint);
}

void set_utf8_name(Display* display, Window window, const char* title) {
    const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    XChangeProperty(display, window, name, utf8, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(title),
                    static_cast<int>(std::strlen(title)));
}

void set_pid(Display* display, Window window) {
    // Format 32 makes Xlib read the data as C longs, even where a long is 64 bits, so an int here
    // would be read past its end.
    const long pid = static_cast<long>(getpid());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
}

void set_client_machine(Display* display, Window window) {
    // One zeroed byte more than gethostname is told about, so even a name that fills the buffer
    // stays terminated.
    char host[host_name_size + 1] = {};
    if (gethostname(host, host_name_size) != 0 || host[0] == '\0') return;
    char* list[] = {host};
    XTextProperty property{};
    if (!XStringListToTextProperty(list, 1, &property)) return;
    XSetWMClientMachine(display, window, &property);
    // Xlib allocated the value; the property struct itself is on the stack.
    XFree(property.value);
}

}  // namespace

void set_window_identity(Display* display, Window window, const char* title) {
    set_class(display, window);
    set_utf8_name(display, window, title);
    set_pid(display, window);
    set_client_machine(display, window);
}
