// The frame record against read-backs: the same random sequence of rounded shapes, texts, fills, lines and
// arcs drawn into a pixmap over the pixels the record knows (twice: the second time the server already
// keeps the shapes composited over their plain backdrops) and reading every partly transparent rectangle
// back from the server must leave the same pixels.
#include <gtest/gtest.h>

#include "support/xvfb.h"
#include "x_fixture.h"

#include <random>
#include <string>

#include <X11/Xutil.h>

#include "draw/frame_record.h"
#include "draw/look.h"
#include "draw/raster.h"

namespace {

constexpr int pix_w = 180, pix_h = 130;
constexpr int steps = 40;
constexpr int seeds = 300;

// Fonts of different sizes and bearings; those the server lacks are left out.
const char* const font_names[] = {
    "fixed",
    "-misc-fixed-medium-o-normal--13-*",
    "-misc-fixed-bold-r-normal--18-*",
    "12x24",
};

enum class Step {
    shape, shape_clipped_gc, text, fill, wrapped_fill, xor_fill, clipped_fill, line, outline, arc, filled_arc,
    end_and_draw
};

struct Draw {
    Step step;
    int x, y, w, h, radius, width;
    uint32_t color, top, bottom, border;
    double strength;
    size_t font;
    std::string text;
};

std::vector<Draw> random_draws(unsigned seed, size_t fonts) {
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto colour = [&] { return static_cast<uint32_t>(rng()) & 0xffffff; };
    std::vector<Draw> draws;
    for (int i = 0; i < steps; ++i) {
        Draw d{};
        const int kind = pick(0, 99);
        // Shapes and texts most often, so that they overlap each other in every order.
        d.step = kind < 32   ? Step::shape
                 : kind < 35 ? Step::shape_clipped_gc
                 : kind < 70 ? Step::text
                 : kind < 77 ? Step::fill
                 : kind < 78 ? Step::wrapped_fill
                 : kind < 81 ? Step::xor_fill
                 : kind < 84 ? Step::clipped_fill
                 : kind < 88 ? Step::line
                 : kind < 92 ? Step::outline
                 : kind < 95 ? Step::arc
                 : kind < 98 ? Step::filled_arc
                             : Step::end_and_draw;
        d.x = pick(-30, pix_w);
        d.y = pick(-30, pix_h);
        d.w = pick(3, 110);
        d.h = pick(3, 70);
        d.radius = pick(0, 20);
        d.width = pick(0, 4);
        d.color = colour();
        d.top = colour();
        d.bottom = colour();
        d.border = colour();
        d.strength = pick(0, 4) * 0.25;
        d.font = static_cast<size_t>(pick(0, static_cast<int>(fonts) - 1));
        const int length = pick(1, 14);
        for (int c = 0; c < length; ++c) d.text.push_back(static_cast<char>(pick(1, 255)));
        draws.push_back(d);
    }
    return draws;
}

// The pixmap's 24-bit words; read straight from a 32-bit image, since XGetPixel per pixel is most of the
// test's time under the sanitizers.
std::vector<uint32_t> pixmap_words(Display* d, Pixmap pixmap) {
    XImage* image = XGetImage(d, pixmap, 0, 0, pix_w, pix_h, AllPlanes, ZPixmap);
    if (!image) return {};
    if (image->bits_per_pixel != 32) {
        XDestroyImage(image);
        return read_pixels(d, pixmap, 0, 0, pix_w, pix_h);
    }
    std::vector<uint32_t> words(static_cast<size_t>(pix_w) * pix_h);
    for (int y = 0; y < pix_h; ++y) {
        const auto* row = reinterpret_cast<const unsigned char*>(image->data) +
                          static_cast<size_t>(y) * static_cast<size_t>(image->bytes_per_line);
        for (int x = 0; x < pix_w; ++x) {
            const unsigned char* p = row + 4 * x;
            words[static_cast<size_t>(y) * pix_w + x] =
                image->byte_order == LSBFirst ? uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16
                                              : uint32_t{p[3]} | uint32_t{p[2]} << 8 | uint32_t{p[1]} << 16;
        }
    }
    XDestroyImage(image);
    return words;
}

Rgb rgb_of(uint32_t c) {
    return Rgb{static_cast<int>(c >> 16 & 0xff), static_cast<int>(c >> 8 & 0xff), static_cast<int>(c & 0xff)};
}

struct FrameRecordTest : testing::Test {
    LookGuard guard;
    Display* d = nullptr;
    Pixmap pixmap = 0;
    GC gc = nullptr;
    std::vector<XFontStruct*> fonts;

    void SetUp() override {
        REQUIRE_X_SERVER();
        enable_light_look();
        d = shared_display();
        const int screen = DefaultScreen(d);
        pixmap = XCreatePixmap(d, DefaultRootWindow(d), pix_w, pix_h, static_cast<unsigned>(DefaultDepth(d, screen)));
        gc = XCreateGC(d, pixmap, 0, nullptr);
        for (const char* name : font_names)
            if (XFontStruct* f = XLoadQueryFont(d, name)) fonts.push_back(f);
        ASSERT_FALSE(fonts.empty()) << "no core font on the test server";
    }
    void TearDown() override {
        frame_record_disabled = false;
        frame_record_end();
        if (!d) return;
        for (XFontStruct* f : fonts) XFreeFont(d, f);
        XFreeGC(d, gc);
        XFreePixmap(d, pixmap);
    }

    // The pixmap's old content, which the record never knows: a pattern of coloured blocks.
    void paint_old_frame(unsigned seed) {
        std::mt19937 rng(seed);
        for (int y = 0; y < pix_h; y += 10)
            for (int x = 0; x < pix_w; x += 10) {
                XSetForeground(d, gc, rng() & 0xffffff);
                XFillRectangle(d, pixmap, gc, x, y, 10, 10);
            }
    }

    void run(const Draw& s) {
        XSetForeground(d, gc, s.color);
        switch (s.step) {
        case Step::shape:
            draw_rounded_shape(d, pixmap, gc, s.x, s.y, s.x + s.w, s.y + s.h, s.radius, rgb_of(s.top),
                               rgb_of(s.bottom), rgb_of(s.border), s.strength, std::nullopt);
            break;
        case Step::shape_clipped_gc: {
            // The caller's GC and its clip do not reach the shape's pixels.
            XRectangle clip{static_cast<short>(s.x), static_cast<short>(s.y), 6, 6};
            XSetClipRectangles(d, gc, 0, 0, &clip, 1, Unsorted);
            draw_rounded_shape(d, pixmap, gc, s.x, s.y, s.x + s.w, s.y + s.h, s.radius, rgb_of(s.top),
                               rgb_of(s.bottom), rgb_of(s.border), s.strength, std::nullopt);
            XSetClipMask(d, gc, None);
            break;
        }
        case Step::text:
            frame_draw_string(d, pixmap, gc, fonts[s.font], s.x, s.y, s.text.data(),
                              static_cast<int>(s.text.size()));
            break;
        case Step::fill:
            frame_fill_rectangle(d, pixmap, gc, s.x, s.y, static_cast<unsigned>(s.w), static_cast<unsigned>(s.h));
            break;
        case Step::wrapped_fill:
            // Xlib sends 16-bit coordinates: this lands inside the pixmap, not far to its right.
            frame_fill_rectangle(d, pixmap, gc, s.x + 65536, s.y, static_cast<unsigned>(s.w),
                                 static_cast<unsigned>(s.h));
            break;
        case Step::xor_fill:
            // Not a plain fill: its result depends on what was there.
            XSetFunction(d, gc, GXxor);
            frame_fill_rectangle(d, pixmap, gc, s.x, s.y, static_cast<unsigned>(s.w), static_cast<unsigned>(s.h));
            XSetFunction(d, gc, GXcopy);
            break;
        case Step::clipped_fill: {
            XRectangle clip{static_cast<short>(s.x + s.w / 3), static_cast<short>(s.y), 4, 4};
            XSetClipRectangles(d, gc, 0, 0, &clip, 1, Unsorted);
            frame_fill_rectangle(d, pixmap, gc, s.x, s.y, static_cast<unsigned>(s.w), static_cast<unsigned>(s.h));
            XSetClipMask(d, gc, None);
            break;
        }
        case Step::line:
            XSetLineAttributes(d, gc, static_cast<unsigned>(s.width), LineSolid, CapProjecting, JoinMiter);
            frame_draw_line(d, pixmap, gc, s.x, s.y, s.x + s.w, s.y + s.h / 2);
            break;
        case Step::outline:
            XSetLineAttributes(d, gc, static_cast<unsigned>(s.width), LineSolid, CapButt, JoinMiter);
            frame_draw_rectangle(d, pixmap, gc, s.x, s.y, static_cast<unsigned>(s.w), static_cast<unsigned>(s.h));
            break;
        case Step::arc:
            XSetLineAttributes(d, gc, static_cast<unsigned>(s.width), LineSolid, CapRound, JoinRound);
            frame_draw_arc(d, pixmap, gc, s.x, s.y, static_cast<unsigned>(s.w), static_cast<unsigned>(s.h), 0,
                           300 * 64);
            break;
        case Step::filled_arc:
            frame_fill_arc(d, pixmap, gc, s.x, s.y, static_cast<unsigned>(s.w), static_cast<unsigned>(s.h), 45 * 64,
                           200 * 64);
            break;
        case Step::end_and_draw:
            // Drawing after the frame has ended is not recorded; a new frame knows nothing again.
            frame_record_end();
            XFillRectangle(d, pixmap, gc, s.x, s.y, static_cast<unsigned>(s.w), static_cast<unsigned>(s.h));
            frame_record_begin(d, pixmap, pix_w, pix_h);
            break;
        }
        XSetLineAttributes(d, gc, 0, LineSolid, CapButt, JoinMiter);
    }

    // Draws one sequence from the old content and returns the pixels; `known` says whether the record may
    // answer for the backdrop.
    std::vector<uint32_t> draw_sequence(unsigned seed, const std::vector<Draw>& draws, bool known) {
        paint_old_frame(seed);
        frame_record_disabled = !known;
        frame_record_begin(d, pixmap, pix_w, pix_h);
        // Most frames start from a clear of the whole pixmap; some leave part of the old content unknown.
        XSetForeground(d, gc, draws.front().color);
        if (seed % 4 == 0) {
            frame_fill_rectangle(d, pixmap, gc, 0, 0, pix_w / 2, pix_h);
        } else {
            frame_fill_rectangle(d, pixmap, gc, 0, 0, pix_w, pix_h);
        }
        for (const Draw& s : draws) run(s);
        frame_record_end();
        frame_record_disabled = false;
        return pixmap_words(d, pixmap);
    }
};

TEST_F(FrameRecordTest, KnownBackdropsGiveTheSamePixelsAsReadBacks) {
    long known_total = 0, fast_read_backs = 0, forced_read_backs = 0;
    for (unsigned seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const std::vector<Draw> draws = random_draws(seed, fonts.size());
        const RasterStats start = raster_stats;
        const std::vector<uint32_t> fast = draw_sequence(seed, draws, true);
        const RasterStats middle = raster_stats;
        const std::vector<uint32_t> forced = draw_sequence(seed, draws, false);
        // Again, now from the shapes the server keeps composited over the plain colours of the first time.
        const RasterStats forced_end = raster_stats;
        EXPECT_EQ(draw_sequence(seed, draws, true), forced) << "second drawing over known pixels";
        raster_stats = forced_end;
        known_total += middle.known_backdrops - start.known_backdrops;
        fast_read_backs += middle.read_backs - start.read_backs;
        forced_read_backs += raster_stats.read_backs - middle.read_backs;
        EXPECT_EQ(raster_stats.known_backdrops, middle.known_backdrops) << "forced run used the record";
        ASSERT_EQ(fast.size(), forced.size());
        int differing = 0, first = -1;
        for (size_t i = 0; i < fast.size(); ++i) {
            if (fast[i] == forced[i]) continue;
            if (first < 0) first = static_cast<int>(i);
            ++differing;
        }
        ASSERT_EQ(differing, 0) << "first at " << first % pix_w << "," << first / pix_w << ": "
                                << std::hex << fast[static_cast<size_t>(first)] << " against "
                                << forced[static_cast<size_t>(first)];
    }
    // Both paths ran: most rectangles came from the record, and some still needed the server.
    EXPECT_GT(known_total, 0);
    EXPECT_GT(fast_read_backs, 0);
    EXPECT_LT(fast_read_backs, forced_read_backs);
}

// A shape over a clear is composited with no round trip; text, a fill that is not plain or a line under
// its partly transparent pixels sends it back to the server, and text beside them does not.
TEST_F(FrameRecordTest, OnlyRectanglesTouchingUnknownPixelsAreReadBack) {
    struct Case {
        const char* what;
        Step under;
        int x, y;
        bool read_back;
    };
    // The box below spans x 40-120, y 30-90; its shadow and rim reach about 8 pixels left of it.
    const Case cases[] = {
        {"clear only", Step::fill, 36, 40, false},
        {"text under the rim", Step::text, 36, 40, true},
        {"text beside the shadow", Step::text, 140, 20, false},
        {"xor fill under the rim", Step::xor_fill, 36, 40, true},
        {"clipped fill under the rim", Step::clipped_fill, 36, 40, true},
        {"line under the rim", Step::line, 36, 40, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        frame_record_begin(d, pixmap, pix_w, pix_h);
        XSetForeground(d, gc, 0x203040);
        frame_fill_rectangle(d, pixmap, gc, 0, 0, pix_w, pix_h);
        Draw under{};
        under.step = c.under;
        under.x = c.x;
        under.y = c.y;
        under.w = 12;
        under.h = 4;
        under.color = 0xffee00;
        under.font = 0;
        under.text = "Wg";
        run(under);
        const RasterStats before = raster_stats;
        ASSERT_TRUE(draw_rounded_shape(d, pixmap, gc, 40, 30, 120, 90, 10, {200, 210, 220}, {90, 100, 110},
                                       {10, 10, 10}, 1.0, std::nullopt));
        const long read_backs = raster_stats.read_backs - before.read_backs;
        const long known = raster_stats.known_backdrops - before.known_backdrops;
        EXPECT_GT(read_backs + known, 0) << "the shape has partly transparent pixels";
        if (c.read_back) {
            EXPECT_GT(read_backs, 0);
        } else {
            EXPECT_EQ(read_backs, 0);
        }
        frame_record_end();
    }
}

}  // namespace
