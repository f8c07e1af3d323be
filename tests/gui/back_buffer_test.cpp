// The back buffer behind the main window: when a snapshot is made, what an exposure copies back in each
// render mode, and when the window must be redrawn instead.
#include <gtest/gtest.h>

#include "draw/render.h"
#include "draw/x_error_trap.h"
#include "gui/gui_state.h"
#include "in_process.h"
#include "support/xvfb.h"

namespace {

constexpr unsigned long red = 0xff0000;

class BackBufferTest : public InProcessGui {
  protected:
    void TearDown() override {
        render_mode() = render_retained;
        InProcessGui::TearDown();
    }

    // A fresh snapshot of a freshly drawn window in the given mode.
    Pixels drawn(RenderMode mode) {
        render_mode() = mode;
        back_buffer.exposed = true;
        redraw_all();
        return drawable_pixels(gui.main_window, full_layout);
    }

    // Paints the window behind the kit's back, so that whatever a copy restores shows.
    void paint_window(unsigned long pixel) {
        XSetForeground(gui.display, gui.gc, pixel);
        XFillRectangle(gui.display, gui.main_window, gui.gc, 0, 0, full_layout.width, full_layout.height);
        XSync(gui.display, False);
    }
};

// Pixels of the layout that are inside the rectangle come from one image, the rest from the other.
Pixels composed(const Pixels& inside, const Pixels& outside, const Area& r) {
    Pixels out = outside;
    for (int y = r.y; y < r.y + r.height; ++y) {
        for (int x = r.x; x < r.x + r.width; ++x) {
            const size_t i = static_cast<size_t>(y) * full_layout.width + static_cast<size_t>(x);
            out[i] = inside[i];
        }
    }
    return out;
}

}  // namespace

TEST_F(BackBufferTest, ExposureBeforeAnySnapshotAsksForARedraw) {
    render_mode() = render_retained;
    back_buffer = BackBuffer{};
    redraw_all();
    EXPECT_EQ(back_buffer.pixmap, 0u) << "no snapshot before the first exposure";
    EXPECT_FALSE(handle_expose(gui.display, gui.main_window, 0, 0, 10, 10));
    EXPECT_TRUE(back_buffer.exposed);
    redraw_all();
    EXPECT_NE(back_buffer.pixmap, 0u);
    EXPECT_TRUE(back_buffer.valid);
    EXPECT_EQ(back_buffer.window, gui.main_window);
    EXPECT_EQ(back_buffer.width, 760);
    EXPECT_EQ(back_buffer.height, 560);
}

TEST_F(BackBufferTest, ImmediateModeNeverSnapshotsAndAlwaysRedraws) {
    back_buffer = BackBuffer{};
    drawn(render_immediate);
    EXPECT_EQ(back_buffer.pixmap, 0u);
    EXPECT_FALSE(handle_expose(gui.display, gui.main_window, 0, 0, 760, 560));
    EXPECT_FALSE(handle_expose(gui.display, gui.main_window, 10, 10, 0, 0));
    EXPECT_EQ(back_buffer.pixmap, 0u);
}

TEST_F(BackBufferTest, DirtyModeCopiesTheClippedRectangleOnly) {
    const Pixels frame = drawn(render_dirty);
    ASSERT_TRUE(back_buffer.valid);
    struct Case {
        Area exposed;
        Area copied;  // what the window shows from the snapshot afterwards
    };
    const Case cases[] = {
        {{700, 500, 100, 100}, {700, 500, 60, 60}},  // clipped at the right and bottom
        {{-5, -5, 15, 25}, {0, 0, 10, 20}},          // clipped at the left and top
        {{800, 0, 10, 10}, {0, 0, 0, 0}},            // wholly outside: nothing, still served
        {{100, 100, 0, 50}, full_layout},            // empty rectangle: the whole snapshot
        {{100, 100, 50, -1}, full_layout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.exposed.x << "," << c.exposed.y << " " << c.exposed.width << "x"
                                        << c.exposed.height);
        paint_window(red);
        const Pixels painted = drawable_pixels(gui.main_window, full_layout);
        EXPECT_TRUE(handle_expose(gui.display, gui.main_window, c.exposed.x, c.exposed.y, c.exposed.width,
                                  c.exposed.height));
        EXPECT_EQ(pixel_difference(drawable_pixels(gui.main_window, full_layout), composed(frame, painted, c.copied)),
                  0u);
    }
    redraw_all();
}

TEST_F(BackBufferTest, RetainedModeCopiesTheWholeSnapshot) {
    const Pixels frame = drawn(render_retained);
    paint_window(red);
    EXPECT_TRUE(handle_expose(gui.display, gui.main_window, 10, 10, 5, 5));
    EXPECT_EQ(pixel_difference(drawable_pixels(gui.main_window, full_layout), frame), 0u);
}

TEST_F(BackBufferTest, ExposureOfAnotherWindowIsNotServed) {
    drawn(render_retained);
    EXPECT_FALSE(handle_expose(gui.display, gui.main_window + 1, 0, 0, 10, 10));
}

TEST_F(BackBufferTest, SizeChangeReplacesTheSnapshot) {
    drawn(render_retained);
    const Pixmap old = back_buffer.pixmap;
    XResizeWindow(gui.display, gui.main_window, 800, 600);
    XSync(gui.display, False);
    // The first exposure after the change is refused and invalidates; the redraw makes a new snapshot.
    EXPECT_FALSE(handle_expose(gui.display, gui.main_window, 0, 0, 800, 600));
    EXPECT_FALSE(back_buffer.valid);
    redraw_all();
    EXPECT_TRUE(back_buffer.valid);
    EXPECT_EQ(back_buffer.width, 800);
    EXPECT_EQ(back_buffer.height, 600);
    EXPECT_NE(back_buffer.pixmap, old);
    {
        // The old snapshot was freed, not left behind on the server with every resize.
        XErrorTrap trap(gui.display);
        Window root;
        int x, y;
        unsigned width, height, border, depth;
        EXPECT_EQ(XGetGeometry(gui.display, old, &root, &x, &y, &width, &height, &border, &depth), 0);
        EXPECT_TRUE(trap.failed());
    }
    pump_events();

    XResizeWindow(gui.display, gui.main_window, 760, 560);
    pump_events();
    redraw_all();
    EXPECT_EQ(back_buffer.width, 760);
    EXPECT_EQ(back_buffer.height, 560);
    EXPECT_TRUE(back_buffer.valid);
}

TEST_F(BackBufferTest, RedrawWhileUnmappedKeepsTheSnapshotCurrent) {
    const Pixels before = drawn(render_retained);
    const Pixmap pixmap = back_buffer.pixmap;
    XUnmapWindow(gui.display, gui.main_window);
    XSync(gui.display, False);
    const std::string title = widgets.title_label->text;
    widgets.title_label->set_text("changed while unmapped");
    redraw_all();
    // The frame is drawn into the buffer whatever the window's state, so the buffer holds the new frame.
    EXPECT_EQ(back_buffer.pixmap, pixmap);
    EXPECT_TRUE(back_buffer.valid);
    const Pixels frame = drawable_pixels(pixmap, full_layout);
    EXPECT_GT(pixel_difference(frame, before), 0u);
    EXPECT_EQ(pixel_difference(drawable_pixels(pixmap, title_row), reference_label(title_row, "changed while unmapped")),
              0u);
    // Mapped again, the window shows that frame, restored by a copy rather than a redraw.
    const long redraws = redraw_count;
    XMapWindow(gui.display, gui.main_window);
    pump_events();
    EXPECT_EQ(redraw_count, redraws);
    EXPECT_EQ(pixel_difference(drawable_pixels(gui.main_window, full_layout), frame), 0u);
    widgets.title_label->set_text(title);
    redraw_all();
}

TEST_F(BackBufferTest, UncoveringCostsACopyOutsideImmediateMode) {
    Display* other = XOpenDisplay(test_display().c_str());
    ASSERT_NE(other, nullptr);
    for (RenderMode mode : {render_immediate, render_dirty, render_retained}) {
        SCOPED_TRACE(mode);
        const Pixels frame = drawn(mode);
        const long redraws = redraw_count;
        // Another client's window over part of ours, then gone again.
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        Window cover = XCreateWindow(other, DefaultRootWindow(other), 150, 150, 400, 300, 0, CopyFromParent,
                                     InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
        XMapRaised(other, cover);
        XSync(other, False);
        XDestroyWindow(other, cover);
        XSync(other, False);
        pump_events();
        if (mode == render_immediate) EXPECT_GT(redraw_count, redraws);
        else EXPECT_EQ(redraw_count, redraws) << "served by a copy, not a redraw";
        EXPECT_EQ(pixel_difference(drawable_pixels(gui.main_window, full_layout), frame), 0u);
    }
    XCloseDisplay(other);
}
