// The four primitives on the test X server, in both looks, with the pixels read back.
#include <gtest/gtest.h>

#include <string>

#include "support/xvfb.h"
#include "x_fixture.h"

#include "draw/look.h"
#include "draw/primitives.h"
#include "draw/raster.h"
#include "draw/style.h"

namespace {

constexpr uint32_t white = 0xffffff, blue = 0x0000ff, red = 0xff0000, black = 0x000000;

Style plain_style(int corner_radius, int line_width = 1) {
    Style s;
    s.bg_pixel = blue;
    s.frame_pixel = red;
    s.text_pixel = black;
    s.bg_rgb = Rgb{0, 0, 255};
    s.frame_rgb = Rgb{255, 0, 0};
    s.text_rgb = Rgb{0, 0, 0};
    s.has_rgb = true;
    s.corner_radius = corner_radius;
    s.line_width = line_width;
    s.font = load_font(shared_display(), "fixed");
    s.name = "test";
    return s;
}

struct PrimitivesTest : testing::Test {
    LookGuard guard;
    TestWindow w;
    void SetUp() override {
        REQUIRE_X_SERVER();
        rounded_look.enabled = false;
        w = open_test_window(0, 0, 420, 260, white);
    }
    void TearDown() override { close_test_window(w); }
    uint32_t at(int x, int y) { return read_pixel(w.display, w.window, x, y); }
    std::vector<uint32_t> region(int x, int y, int width, int height) {
        return read_pixels(w.display, w.window, x, y, width, height);
    }
};

TEST_F(PrimitivesTest, SquareBoxIsOneRectangleAndOneOutline) {
    const Style s = plain_style(0);
    fill_box(w.display, w.window, w.gc, s, 20, 30, 80, 70);
    EXPECT_FALSE(last_raster_fill.drawn);
    EXPECT_EQ(last_raster_fill.left, 20);
    EXPECT_EQ(last_raster_fill.bottom, 70);
    const std::vector<uint32_t> px = region(19, 29, 62, 42);
    for (int y = 29; y < 71; ++y)
        for (int x = 19; x < 81; ++x) {
            const bool inside = x >= 20 && x < 80 && y >= 30 && y < 70;
            ASSERT_EQ(px[static_cast<size_t>(y - 29) * 62 + (x - 19)], inside ? blue : white) << x << "," << y;
        }
    frame_box(w.display, w.window, w.gc, s, 20, 30, 80, 70);
    // XDrawRectangle covers both end columns and rows: the outline is w + 1 by h + 1.
    for (int x = 20; x <= 80; ++x) {
        EXPECT_EQ(at(x, 30), red) << x;
        EXPECT_EQ(at(x, 70), red) << x;
    }
    for (int y = 30; y <= 70; ++y) {
        EXPECT_EQ(at(20, y), red) << y;
        EXPECT_EQ(at(80, y), red) << y;
    }
    EXPECT_EQ(at(21, 31), blue);
    EXPECT_EQ(at(79, 69), blue);
    EXPECT_EQ(at(81, 50), white);
}

TEST_F(PrimitivesTest, RoundedBoxHasArcCornersInFillAndOutline) {
    const Style s = plain_style(6);
    fill_box(w.display, w.window, w.gc, s, 20, 30, 80, 70);
    EXPECT_EQ(at(50, 50), blue);
    EXPECT_EQ(at(26, 30), blue);  // straight parts reach the edges
    EXPECT_EQ(at(20, 36), blue);
    EXPECT_EQ(at(73, 69), blue);
    for (auto [x, y] : {std::pair{20, 30}, {79, 30}, {20, 69}, {79, 69}}) EXPECT_EQ(at(x, y), white) << x << "," << y;
    // Three pixels in from each corner lies inside that corner's quarter circle, which only an arc with the
    // right start angle fills: the rectangles leave every corner square open.
    for (auto [x, y] : {std::pair{23, 33}, {76, 33}, {23, 66}, {76, 66}}) EXPECT_EQ(at(x, y), blue) << x << "," << y;

    frame_box(w.display, w.window, w.gc, s, 20, 30, 80, 70);
    for (auto [x, y] : {std::pair{26, 30}, {74, 30}, {80, 36}, {80, 64}, {20, 36}, {20, 64}, {26, 70}, {74, 70}})
        EXPECT_EQ(at(x, y), red) << x << "," << y;
    EXPECT_NE(at(20, 30), red);
    // Each corner square holds part of an arc.
    for (auto [cx, cy] : {std::pair{20, 30}, {75, 30}, {20, 65}, {75, 65}}) {
        const std::vector<uint32_t> corner = region(cx, cy, 6, 6);
        EXPECT_GT(std::count(corner.begin(), corner.end(), red), 0) << cx << "," << cy;
    }
}

TEST_F(PrimitivesTest, TwelvePixelBoxFillsSquareButFramesRound) {
    const Style s = plain_style(6);
    fill_box(w.display, w.window, w.gc, s, 20, 100, 80, 112);  // 2r = 12 does not fit inside 12
    for (auto [x, y] : {std::pair{20, 100}, {79, 100}, {20, 111}, {79, 111}}) {
        EXPECT_EQ(at(x, y), blue) << x << "," << y;
    }
    frame_box(w.display, w.window, w.gc, s, 20, 100, 80, 112);
    EXPECT_EQ(at(20, 100), blue);  // the arc passes inside the corner
    EXPECT_EQ(at(26, 100), red);
    EXPECT_EQ(at(74, 112), red);
    const std::vector<uint32_t> corner = region(20, 100, 6, 6);
    EXPECT_GT(std::count(corner.begin(), corner.end(), red), 0);
}

TEST_F(PrimitivesTest, RasterisedFillMakesFrameSkipOnlyAThinOutlineOnce) {
    enable_light_look();
    for (int line_width : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "line width " << line_width);
        paint(w, white, 0, 0, w.width, w.height);
        const Style s = plain_style(6, line_width);
        fill_box(w.display, w.window, w.gc, s, 40, 40, 190, 74);
        ASSERT_TRUE(last_raster_fill.drawn);
        const std::vector<uint32_t> filled = region(0, 0, w.width, w.height);
        EXPECT_NE(at(115, 40), red);  // the rasterised border band is a mix, not the frame pixel
        frame_box(w.display, w.window, w.gc, s, 40, 40, 190, 74);
        EXPECT_FALSE(last_raster_fill.drawn);
        if (line_width == 1) {
            EXPECT_EQ(region(0, 0, w.width, w.height), filled);
        } else {
            EXPECT_EQ(at(115, 40), red);
        }
        // The flag is spent: a second outline is drawn either way.
        paint(w, white, 100, 30, 30, 20);
        frame_box(w.display, w.window, w.gc, s, 40, 40, 190, 74);
        EXPECT_EQ(at(115, 40), red);
    }
    // A different rectangle is outlined even right after a rasterised fill.
    paint(w, white, 0, 0, w.width, w.height);
    const Style s = plain_style(0, 1);
    fill_box(w.display, w.window, w.gc, s, 40, 40, 190, 74);
    frame_box(w.display, w.window, w.gc, s, 40, 40, 190, 75);
    EXPECT_EQ(at(115, 75), red);
}

TEST_F(PrimitivesTest, RoundedLookShadowsMatchTheWorkedNumbers) {
    enable_light_look();
    Style s = plain_style(6);
    s.bg_rgb = Rgb{225, 225, 225};
    s.frame_rgb = Rgb{120, 120, 120};
    // A 150 x 34 box with the 13-pixel font: radius 8 both ways; the fill's shadow is half the panel's.
    fill_box(w.display, w.window, w.gc, s, 20, 40, 170, 74);
    draw_panel(w.display, w.window, w.gc, s, 230, 40, 380, 74);
    EXPECT_EQ(at(20 + 75, 74), 0xeaeaeau);
    EXPECT_EQ(at(230 + 75, 74), 0xd4d4d4u);
    // The gradient runs from 227 at the top (225 lightened by 7 %) to 214 at the bottom (darkened by 5 %).
    EXPECT_EQ(gradient_top(s.bg_rgb), (Rgb{227, 227, 227}));
    EXPECT_EQ(gradient_bottom(s.bg_rgb), (Rgb{214, 214, 214}));
    EXPECT_EQ(at(95, 41), 0xe3e3e3u);
    EXPECT_EQ(at(95, 72), 0xd6d6d6u);

    // Without RGB values, or with the look switched off, the plain look draws.
    s.has_rgb = false;
    fill_box(w.display, w.window, w.gc, s, 20, 120, 170, 154);
    EXPECT_FALSE(last_raster_fill.drawn);
    EXPECT_EQ(at(95, 154 - 1), blue);
    s.has_rgb = true;
    rounded_look_switched_off = true;
    fill_box(w.display, w.window, w.gc, s, 20, 180, 170, 214);
    EXPECT_FALSE(last_raster_fill.drawn);
    EXPECT_EQ(at(20, 180), white);  // plain corner arc
}

// The pixels a rounded fill or panel leaves on a white window must be the shape of the given radius and
// shadow strength composited over white: large boxes get the large radius in a fill, never in a panel.
TEST_F(PrimitivesTest, RoundedFillAndPanelPickRadiusAndShadowBySize) {
    enable_light_look();
    Style s = plain_style(6);
    s.bg_rgb = Rgb{90, 140, 190};
    s.frame_rgb = Rgb{20, 30, 40};
    ASSERT_EQ(font_extent(s.font), 13);
    const struct {
        bool panel;
        int width, height;
        int radius;
        double strength;
    } cases[] = {
        {false, 320, 40, 18, 0.5},  // 16 x 1.1 = 17.6: wide enough for the large factor
        {false, 100, 90, 18, 0.5},  // tall enough
        {false, 299, 89, 8, 0.5},   // just short of both
        {false, 20, 12, 6, 0.5},    // 8 lowered to half the smaller side
        {true, 320, 40, 8, 1.0},    // a panel never takes the large factor
        {true, 100, 90, 8, 1.0},
        {true, 20, 12, 6, 1.0},
    };
    const int left = 40, top = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.panel ? "panel " : "fill ") << c.width << "x" << c.height);
        paint(w, white, 0, 0, w.width, w.height);
        if (c.panel) {
            draw_panel(w.display, w.window, w.gc, s, left, top, left + c.width, top + c.height);
        } else {
            fill_box(w.display, w.window, w.gc, s, left, top, left + c.width, top + c.height);
            EXPECT_TRUE(last_raster_fill.drawn);
        }
        ShapeSpec spec;
        spec.width = c.width;
        spec.height = c.height;
        spec.radius = c.radius;
        spec.border = 1;
        spec.shadow_dy = 6;
        spec.shadow_blur = 16;
        spec.shadow_alpha = c.strength * 0.18;
        spec.top = gradient_top(s.bg_rgb);
        spec.bottom = gradient_bottom(s.bg_rgb);
        spec.border_color = s.frame_rgb;
        spec.backdrop = rounded_look.backdrop;
        const ShapeImage image = render_shape_alpha(spec);
        const int x0 = left - image.margin, y0 = top - image.margin;
        ASSERT_GE(x0, 0);
        ASSERT_LE(x0 + image.width, w.width);
        ASSERT_LE(y0 + image.height, w.height);
        const std::vector<uint32_t> px = region(x0, y0, image.width, image.height);
        for (size_t i = 0; i < px.size(); ++i)
            ASSERT_EQ(px[i], composite_pixel(image.pixels[i], white)) << "image pixel " << i;
    }
}

TEST_F(PrimitivesTest, PanelFallsBackToFillAndFrameInPlainLook) {
    const Style s = plain_style(0);
    draw_panel(w.display, w.window, w.gc, s, 20, 30, 80, 70);
    EXPECT_EQ(at(50, 50), blue);
    EXPECT_EQ(at(20, 30), red);
    EXPECT_EQ(at(80, 70), red);
}

// A window of its own that reaches past the right edge of the 1280-pixel screen.
TEST(PrimitivesOffScreen, FillCrossingTheScreenEdgeIsDrawnOverTheBackdrop) {
    REQUIRE_X_SERVER();
    LookGuard guard;
    enable_light_look();
    rounded_look.backdrop = Rgb{250, 240, 230};
    TestWindow w = open_test_window(1000, 0, 760, 200, 0xfaf0e6);
    Style s = plain_style(6);
    s.font = nullptr;  // extent 0: radius from the minimum extent, 8
    s.bg_rgb = Rgb{90, 140, 190};
    s.frame_rgb = Rgb{20, 30, 40};
    // The box's image spans window columns 176..424, screen columns 1176..1424.
    fill_box(w.display, w.window, w.gc, s, 200, 50, 400, 100);
    EXPECT_TRUE(last_raster_fill.drawn);

    ShapeSpec spec;
    spec.width = 200;
    spec.height = 50;
    spec.radius = 8;
    spec.border = 1;
    spec.shadow_dy = 6;
    spec.shadow_blur = 16;
    spec.shadow_alpha = 0.5 * 0.18;
    spec.top = gradient_top(s.bg_rgb);
    spec.bottom = gradient_bottom(s.bg_rgb);
    spec.border_color = s.frame_rgb;
    spec.backdrop = rounded_look.backdrop;
    const ShapeImage opaque = render_shape_opaque(spec);
    ASSERT_EQ(opaque.margin, 24);
    const int on_screen = 1280 - 1000 - 176;  // image columns still on the screen
    const std::vector<uint32_t> px = read_pixels(w.display, w.window, 176, 26, on_screen, opaque.height);
    ASSERT_EQ(px.size(), static_cast<size_t>(on_screen) * opaque.height);
    for (int j = 0; j < opaque.height; ++j)
        for (int i = 0; i < on_screen; ++i)
            ASSERT_EQ(px[static_cast<size_t>(j) * on_screen + i],
                      opaque.pixels[static_cast<size_t>(j) * opaque.width + i])
                << i << "," << j;
    close_test_window(w);
}

struct TextCase {
    bool rounded;
    int box_width;
    std::string text;
    std::string shown;
    int dx;  // where the shown text starts, from the box's left edge
    int box_height = 30;
    int dy = 19;  // the baseline, from the box's top edge: (30 + 11 - 2) / 2 rounded down
};

TEST_F(PrimitivesTest, CentredTextStartsWhereTheRuleSays) {
    const Style s = plain_style(0);
    ASSERT_NE(s.font, nullptr);
    ASSERT_EQ(text_width(s.font, "M"), 6) << "the cases assume the 6-pixel \"fixed\" font";
    ASSERT_EQ(s.font->ascent, 11);
    ASSERT_EQ(s.font->descent, 2);
    const std::string m20(20, 'M'), m25(25, 'M'), m29(29, 'M'), m30(30, 'M'), m40(40, 'M');
    const TextCase cases[] = {
        {false, 200, m20, m20, 40},              // 120 in 200: (200 - 120) / 2
        {false, 200, m30, m30, 10},
        {true, 200, m30, m25 + "...", 16},       // padding 14: at most 172
        {false, 200, m40, m29 + "...", 4},       // at most 196
        {false, 20, "abcdef", "ab", 4},          // narrower than "..." + 4: cut without dots
        {true, 40, "abcdef", "ab", 14},          // centred at 14, which is also the padding
        {false, 13, "abcdef", "a", 3},           // 9 pixels: only "a" fits
        {false, 201, m20, m20, 40},              // 81 / 2 rounds down
        {false, 200, m20, m20, 40, 31, 20},      // (31 + 9) / 2
        {false, 200, m20, m20, 40, -20, -6},     // -11 / 2 rounds toward minus infinity, not toward 0
        {false, 200, m20, m20, 40, -9, 0},
    };
    const int left = 100, top = 40;
    for (const TextCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.box_width << "x" << c.box_height << " '" << c.text << "' rounded "
                                        << c.rounded);
        rounded_look.enabled = c.rounded;
        paint(w, white, 0, 0, w.width, w.height);
        draw_centered_text(w.display, w.window, w.gc, s, left, top, left + c.box_width, top + c.box_height,
                           c.text);
        const std::vector<uint32_t> drawn = region(0, top - 30, w.width, 70);
        // The same text drawn directly where the rule puts it, one band lower.
        XSetFont(w.display, w.gc, s.font->fid);
        XSetForeground(w.display, w.gc, black);
        XDrawString(w.display, w.window, w.gc, left + c.dx, top + c.dy + 100, c.shown.data(),
                    static_cast<int>(c.shown.size()));
        const std::vector<uint32_t> reference = region(0, top + 70, w.width, 70);
        EXPECT_EQ(drawn, reference);
        EXPECT_GT(std::count(drawn.begin(), drawn.end(), black), 0);
    }
}

TEST_F(PrimitivesTest, CentredTextDrawsNothingWithoutFontOrText) {
    Style s = plain_style(0);
    const std::vector<uint32_t> before = region(0, 0, w.width, w.height);
    draw_centered_text(w.display, w.window, w.gc, s, 10, 10, 200, 40, "");
    draw_centered_text(w.display, w.window, w.gc, s, 10, 10, 14, 40, "abc");  // no width left: elided to ""
    s.font = nullptr;
    draw_centered_text(w.display, w.window, w.gc, s, 10, 10, 200, 40, "abc");
    EXPECT_EQ(region(0, 0, w.width, w.height), before);
}

}  // namespace
