// The window's full redraw: every widget onto the frame (the back buffer outside immediate mode, else the
// window), in a fixed order, then the finished frame onto the window.
#include "draw/render.h"
#include "gui/gui_state.h"

long redraw_count = 0;

namespace {

// The result rows are cleared on their own because the labels paint no background.
struct ClearedStrip {
    int left, top, width, height;
};
constexpr ClearedStrip title_strip{20, 186, 720, 22};
constexpr ClearedStrip last_line_strip{20, 520, 720, 22};

void clear_strip(Drawable frame, const ClearedStrip& s) {
    clear_frame_area(gui.display, gui.main_window, frame, gui.background, s.left, s.top, s.width, s.height);
}

void clear_frame(Drawable frame) {
    if (frame == gui.main_window) {
        XClearWindow(gui.display, gui.main_window);
        return;
    }
    clear_frame_area(gui.display, gui.main_window, frame, gui.background, 0, 0, back_buffer.width,
                     back_buffer.height);
}

}  // namespace

void redraw_all() {
    ++redraw_count;
    const Drawable frame = begin_frame(gui.display, gui.main_window);
    clear_frame(frame);
    widgets.path_label->draw(frame);
    widgets.help_label->draw(frame);
    widgets.path_entry->draw(frame);
    widgets.today_button->draw(frame);
    widgets.record_button->draw(frame);
    widgets.selftest_button->draw(frame);
    widgets.example_button->draw(frame);
    clear_strip(frame, title_strip);
    widgets.title_label->draw(frame);
    widgets.output_view->draw(frame);
    clear_strip(frame, last_line_strip);
    widgets.last_line_label->draw(frame);
    end_frame(gui.display, gui.main_window, frame);
}
