// draw_rounded_shape on the test X server: the result read back must be the image composited over what
// was on the screen before, pixel for pixel.
#include <gtest/gtest.h>

#include "support/xvfb.h"
#include "x_fixture.h"

#include "draw/look.h"
#include "draw/raster.h"
#include "draw/style.h"

namespace {

constexpr int win_w = 400, win_h = 200;

// A background with a different colour every 20 x 20 pixels, so a misplaced or mis-strided composite shows.
void paint_checker(const TestWindow& w) {
    for (int y = 0; y < w.height; y += 20)
        for (int x = 0; x < w.width; x += 20) {
            const uint32_t c = static_cast<uint32_t>((x * 5) & 0xff) << 16 |
                               static_cast<uint32_t>((y * 7) & 0xff) << 8 | static_cast<uint32_t>((x + y) & 0xff);
            paint(w, c, x, y, 20, 20);
        }
}

struct RasterTest : testing::Test {
    LookGuard guard;
    TestWindow w;
    void SetUp() override {
        REQUIRE_X_SERVER();
        enable_light_look();
        w = open_test_window(0, 0, win_w, win_h);
    }
    void TearDown() override { close_test_window(w); }
};

TEST_F(RasterTest, CompositesOverReadBackScreenIncludingClippedEdges) {
    const Rgb top{230, 240, 250}, bottom{40, 60, 80}, border{200, 0, 0};
    const Rgb white{255, 255, 255};
    // The shape each box must be drawn as, worked out by hand for the light look: a border of 1, a shadow
    // 6 down with a blur of 16 at 0.18 times the strength, over a white backdrop, and the radius at most
    // half the shorter side.
    const struct {
        int left, top, right, bottom, radius;
        double strength;
        ShapeSpec shape;
    } boxes[] = {
        // fully inside the window
        {60, 50, 210, 84, 8, 1.0, {150, 34, 8, 1, 6, 16, 0.18, top, bottom, border, white}},
        // image clipped on the left (14 columns) and the top
        {10, 5, 110, 45, 12, 0.5, {100, 40, 12, 1, 6, 16, 0.09, top, bottom, border, white}},
        // clipped right and bottom; radius lowered to 24
        {300, 150, 395, 198, 30, 1.0, {95, 48, 24, 1, 6, 16, 0.18, top, bottom, border, white}},
        // the smallest box drawn
        {100, 100, 103, 103, 8, 1.0, {3, 3, 1, 1, 6, 16, 0.18, top, bottom, border, white}},
    };
    for (const auto& b : boxes) {
        SCOPED_TRACE(testing::Message() << "box at " << b.left << "," << b.top);
        paint_checker(w);
        const std::vector<uint32_t> before = read_pixels(w.display, w.window, 0, 0, win_w, win_h);
        ASSERT_TRUE(draw_rounded_shape(w.display, w.window, w.gc, b.left, b.top, b.right, b.bottom, b.radius, top,
                                       bottom, border, b.strength, std::nullopt));
        const std::vector<uint32_t> after = read_pixels(w.display, w.window, 0, 0, win_w, win_h);
        // The draw cached the shape it made: asking for the worked-out one must find it there.
        const long hits = cache_stats.shape_hits;
        cached_shape(b.shape);
        EXPECT_EQ(cache_stats.shape_hits, hits + 1) << "drawn as another shape than the one worked out";
        const ShapeImage image = render_shape_alpha(b.shape);
        const int x0 = b.left - image.margin, y0 = b.top - image.margin;
        int changed = 0;
        for (int y = 0; y < win_h; ++y) {
            for (int x = 0; x < win_w; ++x) {
                const size_t at = static_cast<size_t>(y) * win_w + x;
                uint32_t expected = before[at];
                if (x >= x0 && x < x0 + image.width && y >= y0 && y < y0 + image.height) {
                    expected = composite_pixel(
                        image.pixels[static_cast<size_t>(y - y0) * image.width + static_cast<size_t>(x - x0)],
                        before[at]);
                }
                changed += after[at] != before[at];
                ASSERT_EQ(after[at], expected) << x << "," << y;
            }
        }
        EXPECT_GT(changed, 0);
    }
}

TEST_F(RasterTest, SameShapeElsewhereRendersOnceAndCompositesTwice) {
    const Rgb unique{3, 141, 59};
    const long misses = cache_stats.shape_misses, hits = cache_stats.shape_hits;
    paint(w, 0xffffff, 0, 0, win_w, win_h);
    ASSERT_TRUE(draw_rounded_shape(w.display, w.window, w.gc, 30, 30, 130, 60, 8, unique, unique, unique, 0.5,
                                   std::nullopt));
    ASSERT_TRUE(draw_rounded_shape(w.display, w.window, w.gc, 200, 100, 300, 130, 8, unique, unique, unique, 0.5,
                                   std::nullopt));
    EXPECT_EQ(cache_stats.shape_misses, misses + 1);
    EXPECT_EQ(cache_stats.shape_hits, hits + 1);
    EXPECT_EQ(read_pixel(w.display, w.window, 80, 45), 0x038d3bu);
    EXPECT_EQ(read_pixel(w.display, w.window, 250, 115), 0x038d3bu);
}

TEST_F(RasterTest, BoxEntirelyOutsideIsDoneWithoutDrawing) {
    paint_checker(w);
    const std::vector<uint32_t> before = read_pixels(w.display, w.window, 0, 0, win_w, win_h);
    EXPECT_TRUE(draw_rounded_shape(w.display, w.window, w.gc, -200, -200, -100, -150, 8, {}, {}, {}, 1.0,
                                   std::nullopt));
    EXPECT_TRUE(draw_rounded_shape(w.display, w.window, w.gc, win_w + 30, 10, win_w + 90, 50, 8, {}, {}, {}, 1.0,
                                   std::nullopt));
    EXPECT_EQ(read_pixels(w.display, w.window, 0, 0, win_w, win_h), before);
}

TEST_F(RasterTest, VanishedDrawableDeclinesInsteadOfEndingTheProcess) {
    Window gone = XCreateSimpleWindow(w.display, DefaultRootWindow(w.display), 0, 0, 50, 50, 0, 0, 0);
    XDestroyWindow(w.display, gone);
    XSync(w.display, False);
    EXPECT_FALSE(draw_rounded_shape(w.display, gone, w.gc, 5, 5, 40, 40, 8, {}, {}, {}, 1.0, std::nullopt));
    // The connection is still usable.
    paint(w, 0x123456, 0, 0, 10, 10);
    EXPECT_EQ(read_pixel(w.display, w.window, 5, 5), 0x123456u);
}

TEST_F(RasterTest, UnviewableWindowGetsOpaqueImage) {
    XUnmapWindow(w.display, w.window);
    XSync(w.display, False);
    // The read-back of an unmapped window is refused; the opaque image is written instead.
    EXPECT_TRUE(draw_rounded_shape(w.display, w.window, w.gc, 20, 20, 120, 60, 8, {}, {}, {}, 1.0, std::nullopt));
    XMapWindow(w.display, w.window);
    paint(w, 0x654321, 0, 0, 10, 10);
    EXPECT_EQ(read_pixel(w.display, w.window, 5, 5), 0x654321u);
}

}  // namespace
