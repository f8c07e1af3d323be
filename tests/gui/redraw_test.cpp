// The window's full redraw: it paints over whatever the window held, and its clears raise no exposure that
// would bring the loop back for another round.
#include <gtest/gtest.h>

#include "support/app_driver.h"
#include "gui/gui_state.h"
#include "support/in_process.h"

namespace {

class RedrawTest : public InProcessGui {};

}  // namespace

TEST_F(RedrawTest, PaintsOverForeignContentAndRaisesNoExposure) {
    widgets.title_label->set_text("title after redraw");
    widgets.last_line_label->set_text("last line after redraw");
    widgets.output_view->set_text("one line\n");
    // Earlier tests may have clicked the view; the reference is drawn without focus.
    widgets.output_view->has_focus = false;
    GC gc = XCreateGC(gui.display, gui.main_window, 0, nullptr);
    XSetForeground(gui.display, gc, 0xff0000);
    XFillRectangle(gui.display, gui.main_window, gc, 0, 0, full_layout.width, full_layout.height);
    XFreeGC(gui.display, gc);
    XSync(gui.display, False);
    XEvent stale;
    while (XCheckTypedWindowEvent(gui.display, gui.main_window, Expose, &stale)) {
    }

    redraw_all();
    XSync(gui.display, False);
    XEvent exposure;
    EXPECT_FALSE(XCheckTypedWindowEvent(gui.display, gui.main_window, Expose, &exposure))
        << "a clear asked for exposures at " << exposure.xexpose.x << "," << exposure.xexpose.y;
    EXPECT_EQ(pixel_difference(drawable_pixels(gui.main_window, title_row),
                               reference_label(title_row, "title after redraw")),
              0u);
    EXPECT_EQ(pixel_difference(drawable_pixels(gui.main_window, last_line_row),
                               reference_label(last_line_row, "last line after redraw")),
              0u);
    EXPECT_EQ(pixel_difference(drawable_pixels(gui.main_window, output_area), reference_view("one line\n")), 0u);
}
