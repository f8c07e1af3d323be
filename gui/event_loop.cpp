// One event of the loop: key and mouse events are offered to the widgets in a fixed order until one
// consumes it, and a consumed event costs one full redraw; exposures are answered from the back buffer.
#include <X11/Xutil.h>

#include "draw/render.h"
#include "gui/gui_state.h"
#include "gui/main_window.h"

namespace {

// XLookupString gets room for this many bytes less one, so the text always ends with a zero.
constexpr int key_text_size = 32;

// A click here focuses the entry: a plain rectangle test, one pixel short of the entry's right edge.
constexpr int focus_left = 145, focus_right = 739, focus_top = 12, focus_bottom = 43;

bool offer_key(XKeyEvent& event) {
    char text[key_text_size] = {};
    KeySym keysym = 0;
    const int n = XLookupString(&event, text, key_text_size - 1, &keysym, nullptr);
    text[n > 0 ? n : 0] = '\0';
    if (gui.focused_entry && gui.focused_entry->key(keysym, text)) return true;
    for (Button* b : {widgets.today_button.get(), widgets.record_button.get(), widgets.selftest_button.get(),
                      widgets.example_button.get()}) {
        if (b->key(keysym)) return true;
    }
    return widgets.output_view->key(keysym, text);
}

bool offer_press(const XButtonEvent& event) {
    const int x = event.x, y = event.y;
    if (x >= focus_left && x <= focus_right && y >= focus_top && y <= focus_bottom) {
        gui.focused_entry = widgets.path_entry.get();
    }
    if (widgets.path_entry->press(x, y, event.button)) return true;
    for (Button* b : {widgets.today_button.get(), widgets.record_button.get(), widgets.selftest_button.get(),
                      widgets.example_button.get()}) {
        if (b->press(x, y, event.button)) return true;
    }
    return widgets.output_view->press(x, y, event.button);
}

bool offer_release(const XButtonEvent& event) {
    for (Button* b : {widgets.today_button.get(), widgets.record_button.get(), widgets.selftest_button.get(),
                      widgets.example_button.get()}) {
        if (b->release(event.x, event.y, event.button)) return true;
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
