// The rasteriser's formulas and renderers, without an X server.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

#include "draw/look.h"
#include "draw/raster.h"
#include "draw/style.h"

namespace {

// The values of the rounded look for a box of the given size and shadow alpha.
ShapeSpec look_spec(int w, int h, int radius, double shadow_alpha) {
    ShapeSpec s;
    s.width = w;
    s.height = h;
    s.radius = radius;
    s.border = 1;
    s.shadow_dy = 6;
    s.shadow_blur = 16;
    s.shadow_alpha = shadow_alpha;
    s.top = Rgb{240, 240, 240};
    s.bottom = Rgb{214, 214, 214};
    s.border_color = Rgb{60, 60, 60};
    s.backdrop = Rgb{255, 255, 255};
    return s;
}

// A flat, shadowless box whose border band is easy to tell from its fill.
ShapeSpec flat_spec(int w, int h, int radius) {
    ShapeSpec s = look_spec(w, h, radius, 0);
    s.top = s.bottom = Rgb{100, 150, 200};
    s.border_color = Rgb{0, 0, 0};
    return s;
}

// The image word at shape coordinate (x, y).
uint32_t word_at(const ShapeImage& image, int x, int y) {
    return image.pixels[static_cast<size_t>(y + image.margin) * static_cast<size_t>(image.width) +
                        static_cast<size_t>(x + image.margin)];
}

uint32_t argb(uint32_t a, int r, int g, int b) {
    return a << 24 | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}

TEST(ShapeFormulas, DistanceIsMeasuredFromPixelCentres) {
    // Below the middle of the bottom edge of a 150 x 34 box of radius 8, and the same point 6 rows up.
    EXPECT_DOUBLE_EQ(rounded_box_distance(75, 34, 150, 34, 8), 0.5);
    EXPECT_DOUBLE_EQ(rounded_box_distance(75, 28, 150, 34, 8), -5.5);
    // Outermost pixel row inside, deepest point, and a corner pixel outside the arc.
    EXPECT_DOUBLE_EQ(rounded_box_distance(75, 33, 150, 34, 8), -0.5);
    EXPECT_DOUBLE_EQ(rounded_box_distance(74, 16, 150, 34, 8), -16.5);
    EXPECT_NEAR(rounded_box_distance(0, 0, 150, 34, 8), std::sqrt(2 * 7.5 * 7.5) - 8, 1e-12);
    // Square corners: the corner pixel's centre lies half a pixel inside both edges.
    EXPECT_DOUBLE_EQ(rounded_box_distance(0, 0, 10, 10, 0), -0.5);
}

TEST(ShapeFormulas, SmoothstepIsClampedCubic) {
    const struct {
        double s, expected;
    } cases[] = {{-1, 0}, {0, 0}, {0.5, 0.5}, {0.84375, 0.84375 * 0.84375 * (3 - 2 * 0.84375)}, {1, 1}, {3, 1}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(smoothstep01(c.s), c.expected) << c.s;
    EXPECT_NEAR(smoothstep01(0.84375), 0.9344, 1e-4);
}

TEST(ShapeFormulas, MarginCoversShadowOrEdge) {
    EXPECT_EQ(shape_margin(look_spec(150, 34, 8, 0.18)), 24);
    EXPECT_EQ(shape_margin(look_spec(150, 34, 8, 0)), 2);
    ShapeSpec up = look_spec(150, 34, 8, 0.18);
    up.shadow_dy = -6;
    EXPECT_EQ(shape_margin(up), 24);
    const ShapeImage image = render_shape_alpha(look_spec(150, 34, 8, 0.18));
    EXPECT_EQ(image.margin, 24);
    EXPECT_EQ(image.width, 150 + 48);
    EXPECT_EQ(image.height, 34 + 48);
    EXPECT_EQ(image.pixels.size(), size_t{198} * 82);
}

TEST(ShapeFormulas, GradientRowsRoundHalfAwayFromZero) {
    const Rgb top{0, 10, 200}, bottom{10, 0, 100};
    EXPECT_EQ(gradient_row_color(top, bottom, 0, 11), top);
    EXPECT_EQ(gradient_row_color(top, bottom, 10, 11), bottom);
    // t = 0.5: 5, 5 and 150 exactly; t = 0.05: 0.5 up to 1, 9.5 to 10, 195.
    EXPECT_EQ(gradient_row_color(top, bottom, 5, 11), (Rgb{5, 5, 150}));
    EXPECT_EQ(gradient_row_color(top, bottom, 1, 21), (Rgb{1, 10, 195}));
    // Margin rows are limited to the ends; a box one row high uses the top colour throughout.
    EXPECT_EQ(gradient_row_color(top, bottom, -3, 11), top);
    EXPECT_EQ(gradient_row_color(top, bottom, 40, 11), bottom);
    EXPECT_EQ(gradient_row_color(top, bottom, 0, 1), top);
}

TEST(ShapeRender, ShadowUnderBottomEdgeMatchesWorkedNumbers) {
    const struct {
        double alpha;
        uint32_t expected_alpha;
        uint32_t over_white;
    } cases[] = {{0.18, 43, 0xd4d4d4}, {0.09, 21, 0xeaeaea}};
    for (const auto& c : cases) {
        const ShapeSpec spec = look_spec(150, 34, 8, c.alpha);
        EXPECT_EQ(box_coverage(spec, 75, 34), 0.0);
        EXPECT_NEAR(shadow_level(spec, 75, 34), c.alpha * 0.934387, 1e-6);
        const ShapeImage image = render_shape_alpha(spec);
        const uint32_t word = word_at(image, 75, 34);
        EXPECT_EQ(word, argb(c.expected_alpha, 0, 0, 0)) << c.alpha;
        EXPECT_EQ(composite_pixel(word, 0xffffff), c.over_white) << c.alpha;
        // The opaque renderer over a white backdrop reaches the same grey.
        EXPECT_EQ(word_at(render_shape_opaque(spec), 75, 34), c.over_white) << c.alpha;
    }
}

TEST(ShapeRender, StraightEdgeCarriesHalfBorderBand) {
    const ShapeSpec spec = flat_spec(40, 20, 4);
    const ShapeImage image = render_shape_alpha(spec);
    const uint32_t band = argb(255, 50, 75, 100);  // half row colour, half border
    const uint32_t fill = argb(255, 100, 150, 200);
    // Top, bottom, left and right edges, away from the corners.
    const struct {
        int outside_x, outside_y, edge_x, edge_y, inward_x, inward_y;
    } edges[] = {{20, -1, 20, 0, 20, 1}, {20, 20, 20, 19, 20, 18}, {-1, 10, 0, 10, 1, 10}, {40, 10, 39, 10, 38, 10}};
    for (const auto& e : edges) {
        EXPECT_EQ(box_coverage(spec, e.edge_x, e.edge_y), 1.0);
        EXPECT_EQ(word_at(image, e.edge_x, e.edge_y), band) << e.edge_x << "," << e.edge_y;
        EXPECT_EQ(word_at(image, e.inward_x, e.inward_y), fill) << e.inward_x << "," << e.inward_y;
        EXPECT_EQ(box_coverage(spec, e.outside_x, e.outside_y), 0.0);
        EXPECT_EQ(word_at(image, e.outside_x, e.outside_y), 0u) << e.outside_x << "," << e.outside_y;
    }
}

TEST(ShapeRender, NoShadowLeavesEverythingOutsideTransparent) {
    const ShapeSpec spec = flat_spec(30, 12, 5);
    const ShapeImage image = render_shape_alpha(spec);
    ASSERT_EQ(image.margin, 2);
    for (int y = -2; y < 14; ++y)
        for (int x = -2; x < 32; ++x)
            if (x < 0 || y < 0 || x >= 30 || y >= 12) {
                EXPECT_EQ(word_at(image, x, y), 0u) << x << "," << y;
            }
    // The rounded corner pixel is outside the arc too.
    EXPECT_EQ(word_at(image, 0, 0), 0u);
}

TEST(ShapeRender, EqualGradientEndsGiveFlatFill) {
    const ShapeSpec spec = flat_spec(60, 30, 6);
    const ShapeImage image = render_shape_alpha(spec);
    for (int y = 2; y < 28; ++y)
        for (int x = 2; x < 58; ++x) EXPECT_EQ(word_at(image, x, y), argb(255, 100, 150, 200)) << x << "," << y;
}

TEST(ShapeRender, RadiusZeroKeepsSquareCornersWithBandAndShadow) {
    ShapeSpec spec = look_spec(20, 10, 0, 0.18);
    spec.top = spec.bottom = Rgb{100, 150, 200};
    spec.border_color = Rgb{0, 0, 0};
    const ShapeImage image = render_shape_alpha(spec);
    for (auto [x, y] : {std::pair{0, 0}, {19, 0}, {0, 9}, {19, 9}}) {
        EXPECT_EQ(box_coverage(spec, x, y), 1.0);
        // Both bands meet at the corner: d = -0.5 again, so the mix is still half and half.
        EXPECT_EQ(word_at(image, x, y), argb(255, 50, 75, 100)) << x << "," << y;
    }
    // The shadow shows below the box.
    const uint32_t below = word_at(image, 10, 10);
    EXPECT_EQ(below & 0xffffff, 0u);
    EXPECT_GT(below >> 24, 0u);
}

TEST(ShapeRender, PartlyCoveredPixelsAreUnpremultiplied) {
    const ShapeSpec spec = look_spec(150, 34, 8, 0.18);
    const ShapeImage image = render_shape_alpha(spec);
    // A corner pixel on the arc: recompute its word from the formulas.
    for (auto [x, y] : {std::pair{2, 2}, {3, 1}, {147, 31}, {1, 3}}) {
        const double u = box_coverage(spec, x, y);
        ASSERT_GT(u, 0) << x << "," << y;
        ASSERT_LT(u, 1) << x << "," << y;
        const double l = shadow_level(spec, x, y);
        const double a = l * (1 - u) + u;
        const double d = rounded_box_distance(x, y, 150, 34, 8);
        const Rgb row = gradient_row_color(spec.top, spec.bottom, y, 34);
        const Rgb c = mix_toward(row, spec.border_color, std::clamp(d + 1, 0.0, 1.0));
        auto channel = [&](int v) { return static_cast<int>(std::lround(v * u / a)); };
        const uint32_t expected =
            argb(static_cast<uint32_t>(std::lround(255 * a)), channel(c.r), channel(c.g), channel(c.b));
        EXPECT_EQ(word_at(image, x, y), expected) << x << "," << y;
    }
}

TEST(ShapeRender, OpaqueImageAgreesWithAlphaImageOverBackdrop) {
    // Both renderers describe the same picture; they differ only in where they round.
    for (double alpha : {0.0, 0.09, 0.45}) {
        ShapeSpec spec = look_spec(70, 40, 8, alpha);
        spec.backdrop = Rgb{30, 90, 160};
        const ShapeImage a = render_shape_alpha(spec), o = render_shape_opaque(spec);
        ASSERT_EQ(a.pixels.size(), o.pixels.size());
        const uint32_t backdrop = 30 << 16 | 90 << 8 | 160;
        for (size_t i = 0; i < a.pixels.size(); ++i) {
            const uint32_t via_alpha = composite_pixel(a.pixels[i], backdrop);
            EXPECT_EQ(o.pixels[i] >> 24, 0u);
            for (int shift = 0; shift <= 16; shift += 8) {
                const int diff = static_cast<int>((via_alpha >> shift) & 0xff) -
                                 static_cast<int>((o.pixels[i] >> shift) & 0xff);
                ASSERT_LE(std::abs(diff), 2) << "alpha " << alpha << " pixel " << i;
            }
        }
        // Inner pixels are exactly the row colour; far outside without a shadow, exactly the backdrop.
        EXPECT_EQ(word_at(a, 35, 20) >> 24, 255u);
        EXPECT_EQ(word_at(o, 35, 20), word_at(a, 35, 20) & 0xffffff);
        if (alpha == 0) {
            EXPECT_EQ(word_at(o, -2, -2), backdrop);
        }
    }
}

// Both renderers against a plain transcription of the per-pixel rules, written without the renderers'
// helpers, over every pixel of shapes that reach each branch: square and fully round corners, no border,
// a wide border, no shadow, no blur, a shadow cast upward, and boxes one and two rows high.
struct Reference {
    const ShapeSpec& s;
    static int round_away(double v) { return static_cast<int>(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }
    double dist(double px, double py) const {
        const double w = s.width, h = s.height, r = s.radius;
        const double qx = std::fabs(px + 0.5 - w / 2) - (w / 2 - r), qy = std::fabs(py + 0.5 - h / 2) - (h / 2 - r);
        const double ox = qx > 0 ? qx : 0, oy = qy > 0 ? qy : 0;
        const double inner = (qx > qy ? qx : qy) < 0 ? (qx > qy ? qx : qy) : 0;
        return std::sqrt(ox * ox + oy * oy) + inner - r;
    }
    int row_channel(int top, int bottom, int y) const {
        double t = 0;
        if (s.height >= 2) t = std::min(1.0, std::max(0.0, static_cast<double>(y) / (s.height - 1)));
        return round_away(top + (bottom - top) * t);
    }
    bool inner(int x, int y) const {
        return s.radius < x && x < s.width - s.radius - 1 && s.border < y && y < s.height - s.border - 1 &&
               s.border < x && x < s.width - s.border - 1;
    }
    double shadow(int x, int y) const {
        if (!(s.shadow_alpha > 0)) return 0;
        const double b = s.shadow_blur > 0 ? s.shadow_blur : 1;
        const double v = 0.5 - dist(x, y - s.shadow_dy) / b;
        const double step = v <= 0 ? 0 : v >= 1 ? 1 : v * v * (3 - 2 * v);
        return s.shadow_alpha * step;
    }
    // The row colour, mixed toward the border colour inside the band.
    int colour(int row, int border, double d) const {
        if (s.border > 0 && d > -s.border) {
            const double k = std::min(1.0, std::max(0.0, (d + s.border) / s.border));
            return round_away(row + (border - row) * k);
        }
        return row;
    }
    uint32_t alpha_word(int x, int y) const {
        const int row[3] = {row_channel(s.top.r, s.bottom.r, y), row_channel(s.top.g, s.bottom.g, y),
                            row_channel(s.top.b, s.bottom.b, y)};
        if (inner(x, y)) return argb(255, row[0], row[1], row[2]);
        const double l = shadow(x, y), d = dist(x, y);
        const double u = std::min(1.0, std::max(0.0, 0.5 - d));
        if (u == 0) return l == 0 ? 0 : argb(static_cast<uint32_t>(round_away(l * 255)), 0, 0, 0);
        const double a = l * (1 - u) + u;
        if (a <= 0) return 0;
        const int border[3] = {s.border_color.r, s.border_color.g, s.border_color.b};
        int out[3];
        for (int c = 0; c < 3; ++c) out[c] = round_away(colour(row[c], border[c], d) * u / a);
        return argb(static_cast<uint32_t>(round_away(255 * a)), out[0], out[1], out[2]);
    }
    uint32_t opaque_word(int x, int y) const {
        const int row[3] = {row_channel(s.top.r, s.bottom.r, y), row_channel(s.top.g, s.bottom.g, y),
                            row_channel(s.top.b, s.bottom.b, y)};
        if (inner(x, y)) return argb(0, row[0], row[1], row[2]);
        const double l = shadow(x, y), d = dist(x, y);
        const double u = std::min(1.0, std::max(0.0, 0.5 - d));
        const int backdrop[3] = {s.backdrop.r, s.backdrop.g, s.backdrop.b};
        const int border[3] = {s.border_color.r, s.border_color.g, s.border_color.b};
        int out[3];
        for (int c = 0; c < 3; ++c) {
            const int behind = round_away(backdrop[c] - backdrop[c] * l);
            out[c] = u == 0 ? behind : round_away(behind + (colour(row[c], border[c], d) - behind) * u);
        }
        return argb(0, out[0], out[1], out[2]);
    }
};

TEST(ShapeRender, BothRenderersMatchAPlainReferenceOnEveryPixel) {
    ShapeSpec specs[9];
    specs[0] = look_spec(150, 34, 8, 0.18);
    specs[1] = look_spec(21, 17, 0, 0.45);
    specs[2] = look_spec(30, 30, 15, 0.09);   // a circle
    specs[3] = look_spec(40, 12, 6, 0);       // no shadow: margin 2
    specs[4] = look_spec(25, 20, 5, 0.3);
    specs[4].border = 0;
    specs[5] = look_spec(33, 26, 7, 0.2);
    specs[5].border = 3;
    specs[5].shadow_blur = 0;
    specs[6] = look_spec(28, 19, 4, 0.5);
    specs[6].shadow_dy = -4;
    specs[7] = look_spec(9, 1, 0, 0.45);      // one row: the top colour throughout
    specs[8] = look_spec(9, 2, 1, 0.45);
    for (ShapeSpec& s : specs) {
        s.top = Rgb{201, 37, 140};
        s.bottom = Rgb{12, 230, 77};
        s.border_color = Rgb{250, 5, 128};
        s.backdrop = Rgb{17, 99, 243};
    }
    for (const ShapeSpec& spec : specs) {
        SCOPED_TRACE(testing::Message() << spec.width << "x" << spec.height << " r" << spec.radius << " b"
                                        << spec.border << " a" << spec.shadow_alpha);
        const Reference ref{spec};
        const ShapeImage alpha = render_shape_alpha(spec), opaque = render_shape_opaque(spec);
        ASSERT_EQ(alpha.margin, opaque.margin);
        ASSERT_EQ(alpha.pixels.size(), static_cast<size_t>(alpha.width) * alpha.height);
        ASSERT_EQ(opaque.pixels.size(), alpha.pixels.size());
        int partial = 0;
        for (int y = -alpha.margin; y < spec.height + alpha.margin; ++y) {
            for (int x = -alpha.margin; x < spec.width + alpha.margin; ++x) {
                const uint32_t expected = ref.alpha_word(x, y);
                const uint32_t a = expected >> 24;
                partial += a > 0 && a < 255;
                ASSERT_EQ(word_at(alpha, x, y), expected) << std::hex << "alpha image at " << std::dec << x << "," << y;
                ASSERT_EQ(word_at(opaque, x, y), ref.opaque_word(x, y)) << "opaque image at " << x << "," << y;
            }
        }
        EXPECT_GT(partial, 0);
    }
}

TEST(ShapeComposite, PerChannelIntegerMix) {
    const struct {
        uint32_t src, dst, expected;
    } cases[] = {
        {argb(255, 1, 2, 3), 0xffffff, 0x010203},         // opaque source wins
        {argb(0, 1, 2, 3), 0xab102030, 0x102030},         // transparent source shows the screen, top byte dropped
        {argb(43, 0, 0, 0), 0xffffff, 0xd4d4d4},          // the worked shadow
        {argb(128, 255, 0, 0), 0x0000ff, 0x80007f},       // 255*128/255 = 128; 255*127/255 = 127
        {argb(1, 255, 255, 255), 0x000000, 0x010101},
        {argb(254, 0, 0, 0), 0xffffff, 0x010101},
    };
    for (const auto& c : cases) EXPECT_EQ(composite_pixel(c.src, c.dst), c.expected) << std::hex << c.src;
}

TEST(ShapeCache, SameSpecRendersOnceAndBoundEmptiesCache) {
    ShapeSpec spec = flat_spec(5, 5, 1);
    spec.backdrop = Rgb{1, 2, 3};  // used by no other test
    const long misses = cache_stats.shape_misses, hits = cache_stats.shape_hits;
    cached_shape(spec);
    cached_shape(spec);
    EXPECT_EQ(cache_stats.shape_misses, misses + 1);
    EXPECT_EQ(cache_stats.shape_hits, hits + 1);
    EXPECT_EQ(cached_shape(spec).pixels, render_shape_alpha(spec).pixels);

    // Fill with distinct shapes until the map holds bound + 1 entries; the next new shape empties it first.
    ShapeSpec s = flat_spec(3, 3, 0);
    s.border_color = Rgb{7, 77, 177};  // keeps these shapes apart from every other test's
    for (int n = 0; shape_cache_size() <= static_cast<size_t>(shape_cache_bound); ++n) {
        s.top.r = n % 256;
        s.top.g = n / 256;
        const size_t before = shape_cache_size();
        cached_shape(s);
        ASSERT_EQ(shape_cache_size(), before + 1) << "emptied early at " << before;
    }
    EXPECT_EQ(shape_cache_size(), static_cast<size_t>(shape_cache_bound) + 1);
    s.top.b = 1;
    cached_shape(s);
    EXPECT_EQ(shape_cache_size(), 1u);
}

TEST(ShapeCache, EveryFieldTakesPartInLookup) {
    const ShapeSpec base = look_spec(40, 20, 4, 0.09);
    cached_shape(base);
    ShapeSpec variants[11];
    for (auto& v : variants) v = base;
    variants[0].width = 41;
    variants[1].height = 21;
    variants[2].radius = 5;
    variants[3].border = 2;
    variants[4].shadow_dy = 5;
    variants[5].shadow_blur = 15;
    variants[6].shadow_alpha = 0.0900001;
    variants[7].top.g = 1;
    variants[8].bottom.b = 1;
    variants[9].border_color.r = 61;
    variants[10].backdrop.g = 254;
    for (const ShapeSpec& v : variants) {
        const long misses = cache_stats.shape_misses;
        cached_shape(v);
        EXPECT_EQ(cache_stats.shape_misses, misses + 1);
    }
    const long hits = cache_stats.shape_hits;
    cached_shape(base);
    cached_shape(variants[6]);
    EXPECT_EQ(cache_stats.shape_hits, hits + 2);
}

TEST(ShapeDecline, TooSmallBoxesNeedNoDisplay) {
    // The size check comes before any use of the display.
    EXPECT_FALSE(draw_rounded_shape(nullptr, 0, nullptr, 0, 0, 2, 50, 0, {}, {}, {}, 1.0, std::nullopt));
    EXPECT_FALSE(draw_rounded_shape(nullptr, 0, nullptr, 10, 10, 60, 12, 0, {}, {}, {}, 1.0, std::nullopt));
    EXPECT_FALSE(draw_rounded_shape(nullptr, 0, nullptr, 10, 10, 5, 60, 0, {}, {}, {}, 1.0, std::nullopt));
}

}  // namespace
