// One event of the loop: key and mouse events are offered to the widgets in a fixed order until one
// consumes it, and a consumed event costs one full redraw; exposures are answered from the back buffer.
// Between events the loop also shows the results of actions that finished on their threads.
#include <cerrno>
#include <poll.h>

#include <X11/Xutil.h>

#include "draw/render.h"
#include "gui/action_queue.h"
#include "gui/gui_state.h"
#include "gui/main_window.h"

namespace {

// XLookupString gets room for this many bytes less one, so the text always ends with a zero.
constexpr int key_text_size = 32;

// A click here focuses the entry: a plain rectangle test over the entry's rectangle less its far edges,
// so one pixel short of the right edge that the entry itself still takes.
bool in_focus_rectangle(int x, int y) {
    const Rect r = layout_rect(&MainWidgets::path_entry);
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

bool offer_key(XKeyEvent& event) {
    char text[key_text_size] = {};
    KeySym keysym = 0;
    const int n = XLookupString(&event, text, key_text_size - 1, &keysym, nullptr);
    text[n > 0 ? n : 0] = '\0';
    if (gui.focused_entry && gui.focused_entry->key(keysym, text)) return true;
    for (WidgetSlot<Button> b : layout_buttons()) {
        if ((widgets.*b)->key(keysym)) return true;
    }
    return widgets.output_view->key(keysym, text);
}

bool offer_press(const XButtonEvent& event) {
    const int x = event.x, y = event.y;
    if (in_focus_rectangle(x, y)) gui.focused_entry = widgets.path_entry.get();
    if (widgets.path_entry->press(x, y, event.button)) return true;
    for (WidgetSlot<Button> b : layout_buttons()) {
        if ((widgets.*b)->press(x, y, event.button)) return true;
    }
    return widgets.output_view->press(x, y, event.button);
}

bool offer_release(const XButtonEvent& event) {
    for (WidgetSlot<Button> b : layout_buttons()) {
        if ((widgets.*b)->release(event.x, event.y, event.button)) return true;
    }
    return widgets.path_entry->end_drag(event.button);
}

// Motion that has piled up behind this event is taken along, so a fast drag ends in one redraw instead of
// a backlog of them. Each position still reaches the entry in order: where the caret lands depends on how
// far the text had scrolled, so skipping positions could end elsewhere. Only directly following motion
// is taken, never motion behind a button release.
bool offer_motion(const XMotionEvent& event) {
    bool consumed = widgets.path_entry->drag_to(event.x);
    XEvent next;
    while (XEventsQueued(gui.display, QueuedAfterReading) > 0) {
        XPeekEvent(gui.display, &next);
        // Every copy with graphics exposures leaves a NoExpose behind; the loop ignores those, so they may go too.
        if (next.type != MotionNotify && next.type != NoExpose) break;
        XNextEvent(gui.display, &next);
        if (next.type == MotionNotify) consumed = widgets.path_entry->drag_to(next.xmotion.x) || consumed;
    }
    return consumed;
}

}  // namespace

void next_event(XEvent& event) {
    for (;;) {
        // XPending flushes what was drawn and reads what the server sent; events already read are taken
        // first, and the pipe is only looked at in passing then, so a stream of events cannot starve it.
        const bool queued = XPending(gui.display) > 0;
        pollfd fds[2] = {{ConnectionNumber(gui.display), POLLIN, 0}, {action_wake_fd(), POLLIN, 0}};
        const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
        if (poll(fds, count, queued ? 0 : -1) < 0 && errno != EINTR) {
            // Nothing to wait on: block in Xlib, which sees a lost connection for itself.
            XNextEvent(gui.display, &event);
            return;
        }
        if (count == 2 && fds[1].revents != 0 && show_finished_actions()) redraw_all();
        // A readable or broken connection is read by XPending, which also ends the program on a lost one.
        if (queued || (fds[0].revents != 0 && XPending(gui.display) > 0)) {
            XNextEvent(gui.display, &event);
            return;
        }
    }
}

bool handle_event(XEvent& event) {
    bool consumed = false;
    switch (event.type) {
        case KeyPress: consumed = offer_key(event.xkey); break;
        case ButtonPress: consumed = offer_press(event.xbutton); break;
        case ButtonRelease: consumed = offer_release(event.xbutton); break;
        case MotionNotify: consumed = offer_motion(event.xmotion); break;
        case Expose: {
            const XExposeEvent& e = event.xexpose;
            if (!handle_expose(gui.display, gui.main_window, e.x, e.y, e.width, e.height)) redraw_all();
            break;
        }
        case ClientMessage:
            // Only the first data word counts; the message type is not compared.
            if (static_cast<Atom>(event.xclient.data.l[0]) == gui.wm_delete_atom) return true;
            break;
        default: break;
    }
    if (consumed) redraw_all();
    return false;
}
