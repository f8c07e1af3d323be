// draw_rounded_shape on the test X server: the result read back must be the image composited over what
// was on the screen before, pixel for pixel.
#include <gtest/gtest.h>

#include "support/xvfb.h"
#include "x_fixture.h"

#include <random>

#include <X11/Xutil.h>

#include "draw/look.h"
#include "draw/raster.h"
#include "draw/render.h"
#include "draw/style.h"

namespace {

// Checks the drawing of rounded boxes against a second calculation made in the test itself. In the
// pixel tests the target is painted and read back, the box is drawn, and the result is compared
// with an image from render_shape_alpha blended through composite_pixel. spec_for ties the two
// sides together: it has to describe the same shape that draw_rounded_shape builds from its
// arguments and the current look. Other tests cover reuse of a shape, boxes outside the window and
// drawables that cannot be read. The last two tests need no display and check how partial_rects
// and opaque_rects divide an image between them.
constexpr int win_w = 400, win_h = 200;

// A background with a different colour every 20 x 20 pixels, so a misplaced or mis-strided composite shows.
void paint_checker(const TestWindow& w) {
    for (int y = 0; y < w.height; y += 20)
        for (int x = 0; x < w.width; x += 20) {
            // Within a 400 x 200 window no two columns of tiles share a red value and no two rows
            // share a green one, even after the wrap at 256. At x = 60, for example, red is 300 &
            // 0xff = 44.
            const uint32_t c = static_cast<uint32_t>((x * 5) & 0xff) << 16 |
                               static_cast<uint32_t>((y * 7) & 0xff) << 8 | static_cast<uint32_t>((x + y) & 0xff);
            paint(w, c, x, y, 20, 20);
        }
}

// Reads rounded_look at the time of the call, so the look must already be switched on. If
// draw_rounded_shape fills its spec differently, the pixel comparisons fail although both
// renderers may be right.
ShapeSpec spec_for(int w, int h, int radius, Rgb top, Rgb bottom, Rgb border, double strength) {
    ShapeSpec s;
    s.width = w;
    s.height = h;
    // The radius is at most half the shorter side, rounded down: a 3 x 3 box asked for 8 gets 1,
    // and a 100 x 50 box asked for 50 gets 25.
    s.radius = std::min(radius, std::min(w, h) / 2);
    s.border = rounded_look.border_width;
    s.shadow_dy = rounded_look.shadow_offset_y;
    s.shadow_blur = rounded_look.shadow_blur;
    // A strength of 0 gives a shadow alpha of 0, which means no shadow at all and so a smaller
    // margin around the box.
    s.shadow_alpha = strength * rounded_look.shadow_opacity;
    s.top = top;
    s.bottom = bottom;
    s.border_color = border;
    s.backdrop = rounded_look.backdrop;
    return s;
}

// guard is a member, so it exists before SetUp changes the look and is destroyed only after
// TearDown has run.
struct RasterTest : testing::Test {
    LookGuard guard;
    TestWindow w;
    void SetUp() override {
        REQUIRE_X_SERVER();
        enable_light_look();
        w = open_test_window(0, 0, win_w, win_h);
    }
    // gtest calls TearDown even when SetUp stops early, so w may then still be in its default
    // state.
    void TearDown() override { close_test_window(w); }
};

TEST_F(RasterTest, CompositesOverReadBackScreenIncludingClippedEdges) {
    const Rgb top{230, 240, 250}, bottom{40, 60, 80}, border{200, 0, 0};
    const struct {
        int left, top, right, bottom, radius;
        double strength;
    } boxes[] = {
        {60, 50, 210, 84, 8, 1.0},     // fully inside the window
        {10, 5, 110, 45, 12, 0.5},     // image clipped on the left (14 columns) and the top
        {300, 150, 395, 198, 30, 1.0}, // clipped right and bottom; radius lowered to 23
        {100, 100, 103, 103, 8, 1.0},  // the smallest box drawn
    };
    for (const auto& b : boxes) {
        SCOPED_TRACE(testing::Message() << "box at " << b.left << "," << b.top);
        paint_checker(w);
        // Read after the repaint, because each expected pixel is computed from these values.
        const std::vector<uint32_t> before = read_pixels(w.display, w.window, 0, 0, win_w, win_h);
        ASSERT_TRUE(draw_rounded_shape(w.display, w.window, w.gc, b.left, b.top, b.right, b.bottom, b.radius, top,
                                       bottom, border, b.strength, std::nullopt));
        const std::vector<uint32_t> after = read_pixels(w.display, w.window, 0, 0, win_w, win_h);
        const ShapeImage image = render_shape_alpha(
            spec_for(b.right - b.left, b.bottom - b.top, b.radius, top, bottom, border, b.strength));
        // The image starts a margin's width outside the box, so its origin can be negative: for
        // the box with left 10 it is -14, and window column 0 then takes image column 14.
        const int x0 = b.left - image.margin, y0 = b.top - image.margin;
        int changed = 0;
        for (int y = 0; y < win_h; ++y) {
            for (int x = 0; x < win_w; ++x) {
                const size_t at = static_cast<size_t>(y) * win_w + x;
                uint32_t expected = before[at];
                // Only window pixels are visited, so the clipped parts of the image are never
                // looked up. Outside the image the old pixel must remain.
                if (x >= x0 && x < x0 + image.width && y >= y0 && y < y0 + image.height) {
                    expected = composite_pixel(
                        image.pixels[static_cast<size_t>(y - y0) * image.width + static_cast<size_t>(x - x0)],
                        before[at]);
                }
                changed += after[at] != before[at];
                ASSERT_EQ(after[at], expected) << x << "," << y;
            }
        }
        // An image that was transparent throughout would pass the comparison above without showing
        // anything; this rules that out.
        EXPECT_GT(changed, 0);
    }
}

// Both boxes are 100 x 30 with equal colours, radius and strength, so they differ only in
// position, which ShapeSpec does not hold. The counters run on across tests, hence the comparison
// with their starting values.
TEST_F(RasterTest, SameShapeElsewhereRendersOnceAndCompositesTwice) {
    // The colour must not be used for the same shape by another test in this process, or the first
    // draw would already be a hit.
    const Rgb unique{3, 141, 59};
    const long misses = cache_stats.shape_misses, hits = cache_stats.shape_hits;
    paint(w, 0xffffff, 0, 0, win_w, win_h);
    ASSERT_TRUE(draw_rounded_shape(w.display, w.window, w.gc, 30, 30, 130, 60, 8, unique, unique, unique, 0.5,
                                   std::nullopt));
    ASSERT_TRUE(draw_rounded_shape(w.display, w.window, w.gc, 200, 100, 300, 130, 8, unique, unique, unique, 0.5,
                                   std::nullopt));
    EXPECT_EQ(cache_stats.shape_misses, misses + 1);
    EXPECT_EQ(cache_stats.shape_hits, hits + 1);
    // The centre of the first box. Top, bottom and border are all 3, 141, 59, so gradient and
    // border cannot alter the value, 0x038d3b.
    EXPECT_EQ(read_pixel(w.display, w.window, 80, 45), 0x038d3bu);
    EXPECT_EQ(read_pixel(w.display, w.window, 250, 115), 0x038d3bu);
}

// The image has to miss the window, not just the box. With a margin of 24 the first one ends at x
// = -76 and the second begins at 430 - 24 = 406, past the width of 400. The answer is true because
// nothing is left for a caller to draw.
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
    // Waits until the server has handled the destruction, so the id is dead before the draw
    // begins. Xlib's default handler ends the process on such an error, so reaching the checks
    // below is part of the test.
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
    // The window has to be viewable again before read_pixel, since XGetImage refuses an unmapped
    // window.
    XMapWindow(w.display, w.window);
    paint(w, 0x654321, 0, 0, 10, 10);
    EXPECT_EQ(read_pixel(w.display, w.window, 5, 5), 0x654321u);
}

// Shapes that reach every kind of pixel: with and without a shadow, square and round corners, the
// smallest box, and boxes whose image crosses each edge of the drawable.
struct DrawCase {
    // Edges in drawable coordinates; width and height are the differences right - left and bottom
    // - top. The rectangle tests use only those differences, not the position.
    int left, top, right, bottom, radius;
    double strength;
};
// The fifth box starts at -30, -20 and so crosses the left and top edges; the sixth ends at 460,
// 230, beyond the 400 x 200 drawable. The last is 100 x 50, so its radius of 50 drops to 25 and
// its ends become half circles.
constexpr DrawCase draw_cases[] = {
    {60, 50, 210, 84, 8, 1.0},    {10, 5, 110, 45, 12, 0.5},   {300, 150, 395, 198, 30, 1.0},
    {100, 100, 103, 103, 8, 1.0}, {-30, -20, 90, 60, 18, 1.0}, {320, 120, 460, 230, 40, 0.5},
    {20, 20, 380, 180, 0, 1.0},   {40, 60, 200, 120, 8, 0.0},  {150, 90, 250, 140, 50, 1.0},
};

// Each pixel's own colour, so that any misplaced, missed or twice-composited pixel shows.
std::vector<uint32_t> noise(int width, int height, unsigned seed) {
    // The standard fixes this generator's sequence, so a seed gives the same pixels on every run
    // and a failure can be repeated.
    std::mt19937 random(seed);
    std::vector<uint32_t> words(static_cast<size_t>(width) * static_cast<size_t>(height));
    // The top byte is cleared, leaving 8 bits each of red, green and blue.
    for (uint32_t& word : words) word = random() & 0xffffff;
    return words;
}

void put_noise(Display* display, Drawable drawable, GC gc, std::vector<uint32_t>& words, int width, int height) {
    const int screen = DefaultScreen(display);
    // XCreateImage keeps the pointer to words without copying, so the vector must outlive the
    // image. With a line length of 0 Xlib works it out from the width: 400 pixels of 32 bits make
    // 1600 bytes, the same as a row of the vector.
    XImage* image = XCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap, 0,
                                 reinterpret_cast<char*>(words.data()), static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 32, 0);
    ASSERT_NE(image, nullptr);
    // Tells XPutImage how the bytes of each pixel lie in memory: low byte first, as a
    // little-endian host stores a uint32_t.
    image->byte_order = LSBFirst;
    XPutImage(display, drawable, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    // XDestroyImage frees the data along with the structure, but this memory belongs to the
    // vector, so it is detached first.
    image->data = nullptr;
    XDestroyImage(image);
}

// The plain per-pixel rule: every pixel of the image composited over what was there, nothing else changed.
void expect_composited(const std::vector<uint32_t>& before, const std::vector<uint32_t>& after, const DrawCase& b,
                       Rgb top, Rgb bottom, Rgb border) {
    // This image is computed without the X server, so a faulty copy kept there cannot slip into
    // the expected values.
    const ShapeImage image =
        render_shape_alpha(spec_for(b.right - b.left, b.bottom - b.top, b.radius, top, bottom, border, b.strength));
    const int x0 = b.left - image.margin, y0 = b.top - image.margin;
    for (int y = 0; y < win_h; ++y) {
        for (int x = 0; x < win_w; ++x) {
            const size_t at = static_cast<size_t>(y) * win_w + static_cast<size_t>(x);
            uint32_t expected = before[at];
            if (x >= x0 && x < x0 + image.width && y >= y0 && y < y0 + image.height) {
                expected = composite_pixel(
                    image.pixels[static_cast<size_t>(y - y0) * image.width + static_cast<size_t>(x - x0)],
                    before[at]);
            }
            // A failed ASSERT leaves only this helper, so a bad draw reports its first wrong pixel
            // instead of thousands, and the caller carries on.
            ASSERT_EQ(after[at], expected) << x << "," << y;
        }
    }
}

TEST_F(RasterTest, BackBufferAndWindowMatchThePerPixelRuleOverNoise) {
    const Rgb top{230, 240, 250}, bottom{40, 60, 80}, border{200, 0, 0};
    // back_buffer is shared state outside this test; the copy lets its former values be put back
    // at the end.
    const BackBuffer saved = back_buffer;
    // The pixmap takes the default depth because X demands that a GC and its drawable agree in
    // depth, and w.gc is used on both targets.
    back_buffer.pixmap = XCreatePixmap(w.display, w.window, win_w, win_h,
                                       static_cast<unsigned>(DefaultDepth(w.display, DefaultScreen(w.display))));
    back_buffer.width = win_w;
    back_buffer.height = win_h;
    unsigned seed = 1;
    // The same cases run on a pixmap and on a window, and the seed keeps rising across both: 2
    // targets times 9 cases use seeds 1 to 18.
    for (const Drawable target : {static_cast<Drawable>(back_buffer.pixmap), static_cast<Drawable>(w.window)}) {
        for (const DrawCase& b : draw_cases) {
            SCOPED_TRACE(testing::Message() << (target == w.window ? "window" : "back buffer") << ", box at "
                                            << b.left << "," << b.top << " radius " << b.radius);
            std::vector<uint32_t> words = noise(win_w, win_h, seed++);
            put_noise(w.display, target, w.gc, words, win_w, win_h);
            const std::vector<uint32_t> before = read_pixels(w.display, target, 0, 0, win_w, win_h);
            // Drawn twice: the second time from the shape kept on the server.
            for (int pass = 0; pass < 2; ++pass) {
                // Puts back the pixels that before was read from. Without it the second pass would
                // blend over the first one's result and the comparison would not hold.
                put_noise(w.display, target, w.gc, words, win_w, win_h);
                ASSERT_TRUE(draw_rounded_shape(w.display, target, w.gc, b.left, b.top, b.right, b.bottom, b.radius,
                                               top, bottom, border, b.strength, std::nullopt));
                expect_composited(before, read_pixels(w.display, target, 0, 0, win_w, win_h), b, top, bottom,
                                  border);
            }
        }
    }
    // Freed before the restore, since the assignment overwrites the pixmap's id.
    XFreePixmap(w.display, back_buffer.pixmap);
    back_buffer = saved;
}

}  // namespace

// The rectangles read back: inside the image, disjoint, and holding every partly transparent pixel.
TEST(PartialRects, CoverEveryPartlyTransparentPixelOnce) {
    // No display is needed here, but the look must be on because spec_for reads it.
    LookGuard guard;
    enable_light_look();
    for (const DrawCase& b : draw_cases) {
        // Each case is also tried at widths 720 and 150 with its height unchanged, so long
        // straight edges meet every radius and strength in the table.
        for (int width : {b.right - b.left, 720, 150}) {
            SCOPED_TRACE(testing::Message() << width << "x" << b.bottom - b.top << " radius " << b.radius);
            const ShapeImage image = render_shape_alpha(
                spec_for(width, b.bottom - b.top, b.radius, {230, 240, 250}, {40, 60, 80}, {200, 0, 0}, b.strength));
            const std::vector<PixelRect> rects = partial_rects(image);
            // One counter per image pixel, raised by each rectangle that holds it.
            std::vector<int> cover(image.pixels.size(), 0);
            for (const PixelRect& r : rects) {
                // The bounds are asserted before counting, because a rectangle outside the image
                // would index past the end of cover.
                ASSERT_GE(r.x, 0);
                ASSERT_GE(r.y, 0);
                ASSERT_GT(r.width, 0);
                ASSERT_GT(r.height, 0);
                ASSERT_LE(r.x + r.width, image.width);
                ASSERT_LE(r.y + r.height, image.height);
                for (int y = r.y; y < r.y + r.height; ++y)
                    for (int x = r.x; x < r.x + r.width; ++x) ++cover[static_cast<size_t>(y) * image.width + x];
            }
            size_t partial = 0;
            for (size_t i = 0; i < image.pixels.size(); ++i) {
                const uint32_t a = image.pixels[i] >> 24;
                ASSERT_LE(cover[i], 1) << "pixel " << i << " read twice";
                // Only alpha 1 to 254 needs the old screen pixel: 0 leaves it as it was and 255
                // replaces it. Pixels of those two kinds may still fall inside a rectangle, but at
                // most once.
                if (a != 0 && a != 255) {
                    ++partial;
                    ASSERT_EQ(cover[i], 1) << "pixel " << i << " has alpha " << a << " but is not read back";
                }
            }
            // Straight edges fall on pixel boundaries, so without a shadow only rounded corners
            // can yield partly transparent pixels; the count is therefore demanded only where
            // there is a shadow.
            if (b.strength > 0) {
                EXPECT_GT(partial, 0u);
            }
        }
    }
}

// The opaque rectangles: inside the image, disjoint from each other and from the partial rectangles,
// holding only opaque pixels, and with them every opaque pixel.
TEST(OpaqueRects, HoldEveryOpaquePixelOutsideThePartialRectanglesAndNothingElse) {
    LookGuard guard;
    enable_light_look();
    for (const DrawCase& b : draw_cases) {
        // Width 3 is added for shapes with hardly any interior: the radius can then be 1 at most.
        for (int width : {b.right - b.left, 720, 150, 3}) {
            SCOPED_TRACE(testing::Message() << width << "x" << b.bottom - b.top << " radius " << b.radius);
            const ShapeImage image = render_shape_alpha(
                spec_for(width, b.bottom - b.top, b.radius, {230, 240, 250}, {40, 60, 80}, {200, 0, 0}, b.strength));
            const std::vector<PixelRect> partial = partial_rects(image);
            // The partial rectangles are counted first, into the same array, so an opaque
            // rectangle that overlaps one raises a counter to 2 and is caught below.
            std::vector<int> cover(image.pixels.size(), 0);
            for (const PixelRect& r : partial)
                for (int y = r.y; y < r.y + r.height; ++y)
                    for (int x = r.x; x < r.x + r.width; ++x) ++cover[static_cast<size_t>(y) * image.width + x];
            const std::vector<PixelRect> opaque = opaque_rects(image, partial);
            for (const PixelRect& r : opaque) {
                ASSERT_GE(r.x, 0);
                ASSERT_GE(r.y, 0);
                ASSERT_GT(r.width, 0);
                ASSERT_GT(r.height, 0);
                ASSERT_LE(r.x + r.width, image.width);
                ASSERT_LE(r.y + r.height, image.height);
                for (int y = r.y; y < r.y + r.height; ++y)
                    for (int x = r.x; x < r.x + r.width; ++x) {
                        const size_t i = static_cast<size_t>(y) * image.width + x;
                        // Opaque rectangles are meant to be drawn without reading the screen, so a
                        // single pixel of lower alpha inside one would lose what lies behind it.
                        ASSERT_EQ(image.pixels[i] >> 24, 255u) << "pixel " << x << "," << y << " is not opaque";
                        ++cover[i];
                    }
            }
            for (size_t i = 0; i < image.pixels.size(); ++i) {
                ASSERT_LE(cover[i], 1) << "pixel " << i << " drawn twice";
                if (image.pixels[i] >> 24 == 255) {
                    // An opaque pixel may be covered by either kind of rectangle. One enclosed by
                    // a partial rectangle already counts as 1 and must not appear in an opaque one
                    // as well.
                    ASSERT_EQ(cover[i], 1) << "opaque pixel " << i << " not drawn";
                }
            }
            // Bands of equal rows: far fewer rectangles than rows.
            EXPECT_LT(opaque.size(), static_cast<size_t>(image.height));
        }
    }
}
