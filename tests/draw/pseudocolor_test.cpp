// An 8-bit PseudoColor server of the test's own: the rasteriser declines there, so the primitives draw the
// plain look, and a full colormap makes colour allocation fail without ending the process.
#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

#include "support/xvfb.h"

#include <X11/Xutil.h>

#include "draw/look.h"
#include "draw/primitives.h"
#include "draw/raster.h"
#include "draw/style.h"
#include "support/x_windows.h"
#include "x_fixture.h"

namespace {

TEST(EightBitDisplay, RasteriserDeclinesAndFullColormapYieldsBlack) {
    REQUIRE_X_SERVER();  // the same conditions as every other X test here
    XvfbProcess server("320x240x8");
    ASSERT_FALSE(server.display.empty()) << "an 8-bit Xvfb could not be started";
    Display* d = XOpenDisplay(server.display.c_str());
    ASSERT_NE(d, nullptr);
    const int screen = DefaultScreen(d);
    ASSERT_EQ(DefaultDepth(d, screen), 8);
    ASSERT_NE(DefaultVisual(d, screen)->c_class, TrueColor);

    Window w = open_exposed_window(d, 0, 0, 200, 100, WhitePixel(d, screen));
    GC gc = DefaultGC(d, screen);

    LookGuard guard;
    enable_light_look();
    EXPECT_FALSE(draw_rounded_shape(d, w, gc, 10, 10, 100, 50, 8, {}, {}, {}, 1.0, std::nullopt));
    Style s;
    s.has_rgb = true;
    s.bg_pixel = BlackPixel(d, screen);
    fill_box(d, w, gc, s, 10, 10, 100, 50);
    EXPECT_FALSE(last_raster_fill.drawn);
    XImage* image = XGetImage(d, w, 50, 30, 1, 1, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(XGetPixel(image, 0, 0), BlackPixel(d, screen));
    XDestroyImage(image);

    // Distinct colours until the 256 cells run out; the refusal is answered with black.
    const unsigned long black = BlackPixel(d, screen);
    int refused_r = -1;
    for (int i = 1; i < 2 * 256 && refused_r < 0; ++i) {
        const int r = i % 256, g = i / 256 + 1;
        if (alloc_color(d, screen, r, g, 7) == black) refused_r = r;
    }
    ASSERT_GE(refused_r, 0) << "the colormap never filled";
    const long allocs = cache_stats.color_allocs;
    EXPECT_EQ(alloc_color(d, screen, refused_r, 1, 7), black);
    EXPECT_EQ(cache_stats.color_allocs, allocs + 1) << "a refused colour is asked for again";
    // The connection survived the refusals.
    XSync(d, False);
    EXPECT_EQ(XPending(d), 0);
    // Not closed: the caches key on this connection's address, which must not be reused; the server goes
    // away when the test ends.
    keep_open(d);
}

}  // namespace
