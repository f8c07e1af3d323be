// The window's full redraw: every widget straight onto the window, in a fixed order, then the snapshot
// that later exposures are restored from.
#include "draw/render.h"
#include "gui/gui_state.h"
#include "gui/main_window.h"

long redraw_count = 0;

namespace {

// The result rows are cleared on their own because the labels paint no background.
void clear_strip(WidgetSlot<Label> label) {
    const Rect s = layout_rect(label);
    XClearArea(gui.display, gui.main_window, s.left, s.top, static_cast<unsigned>(s.width()),
               static_cast<unsigned>(s.height()), False);
}

}  // namespace

void redraw_all() {
    ++redraw_count;
    XClearWindow(gui.display, gui.main_window);
    widgets.path_label->draw();
    widgets.help_label->draw();
    widgets.path_entry->draw();
    widgets.today_button->draw();
    widgets.record_button->draw();
    widgets.selftest_button->draw();
    widgets.example_button->draw();
    clear_strip(&MainWidgets::title_label);
    widgets.title_label->draw();
    widgets.output_view->draw();
    clear_strip(&MainWidgets::last_line_label);
    widgets.last_line_label->draw();
    XFlush(gui.display);
    refresh_back_buffer(gui.display, gui.main_window);
}
