// Cost of the rounded shapes alone: rendering an image (once per distinct ShapeSpec), compositing it over a
// read-back in the direct 32-bit path and in the XGetPixel path, and, when DISPLAY is set, a whole cached
// draw_rounded_shape (size query, read-back, composite, write) against one that misses the cache.
//   bench_draw_bench [REPEATS]     (default 200)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "draw/look.h"
#include "draw/raster.h"
#include "draw/style.h"
#include "tests/support/x_windows.h"

namespace {

constexpr int default_repeats = 200;

struct Box {
    const char* name;
    int width, height, radius;
};
// A button, and the text view of the main window with its large radius.
constexpr Box boxes[] = {{"button 150x34", 150, 34, 8}, {"text view 720x298", 720, 298, 18}};

ShapeSpec spec_of(const Box& b, int variant) {
    ShapeSpec s;
    s.width = b.width;
    s.height = b.height;
    s.radius = b.radius;
    s.border = 1;
    s.shadow_dy = 6;
    s.shadow_blur = 16;
    s.shadow_alpha = 0.18;
    s.top = Rgb{227, 227, 227};
    s.bottom = Rgb{214, 214, 214};
    s.border_color = Rgb{60, 60, 60};
    s.backdrop = Rgb{255, 255, 255};
    s.top.r -= variant % 200;  // distinct shapes for the uncached runs
    return s;
}

template <typename F>
double microseconds_per_call(int repeats, F f) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i) f(i);
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    return took.count() / repeats;
}

// A read-back of the image's size in the given layout, filled with a plain grey.
XImage* local_screen(int width, int height, int byte_order, std::vector<char>& data) {
    auto* im = new XImage{};
    im->width = width;
    im->height = height;
    im->format = ZPixmap;
    im->byte_order = byte_order;
    im->bitmap_unit = 32;
    im->bitmap_bit_order = byte_order;
    im->bitmap_pad = 32;
    im->depth = 24;
    im->bits_per_pixel = 32;
    im->bytes_per_line = width * 4;
    im->red_mask = 0xff0000;
    im->green_mask = 0xff00;
    im->blue_mask = 0xff;
    data.assign(static_cast<size_t>(width) * height * 4, '\x80');
    im->data = data.data();
    XInitImage(im);
    return im;
}

void pure_part(int repeats) {
    for (const Box& b : boxes) {
        const double render = microseconds_per_call(repeats, [&](int i) { render_shape_alpha(spec_of(b, i)); });
        const ShapeImage image = render_shape_alpha(spec_of(b, 0));
        std::vector<uint32_t> out(image.pixels.size());
        std::vector<char> lsb_data, msb_data;
        XImage* lsb = local_screen(image.width, image.height, LSBFirst, lsb_data);
        XImage* msb = local_screen(image.width, image.height, MSBFirst, msb_data);
        const double direct =
            microseconds_per_call(repeats, [&](int) { composite_region(image, 0, 0, lsb, out.data()); });
        const double by_pixel =
            microseconds_per_call(repeats, [&](int) { composite_region(image, 0, 0, msb, out.data()); });
        std::printf("%-18s render %9.1f us   composite direct %8.1f us   composite XGetPixel %8.1f us\n", b.name,
                    render, direct, by_pixel);
        delete lsb;
        delete msb;
    }
}

void x_part(int repeats) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::printf("no X display: set DISPLAY (e.g. an Xvfb) for the draw_rounded_shape figures\n");
        return;
    }
    const int screen = DefaultScreen(d);
    Window w = open_exposed_window(d, 0, 0, 800, 400, WhitePixel(d, screen));
    GC gc = DefaultGC(d, screen);
    rounded_look.enabled = true;
    rounded_look.shadow_opacity = 0.18;
    for (const Box& b : boxes) {
        const long misses = cache_stats.shape_misses;
        const double cached = microseconds_per_call(repeats, [&](int) {
            draw_rounded_shape(d, w, gc, 40, 40, 40 + b.width, 40 + b.height, b.radius, {227, 227, 227},
                               {214, 214, 214}, {60, 60, 60}, 1.0, std::nullopt);
        });
        const double fresh = microseconds_per_call(repeats, [&](int i) {
            draw_rounded_shape(d, w, gc, 40, 40, 40 + b.width, 40 + b.height, b.radius, {200 - i % 200, 227, 227},
                               {214, 214, 214}, {60, 60, 60}, 1.0, std::nullopt);
        });
        XSync(d, False);
        std::printf("%-18s draw_rounded_shape cached %8.1f us   uncached %8.1f us   (renders: %ld)\n", b.name,
                    cached, fresh, cache_stats.shape_misses - misses);
    }
    XCloseDisplay(d);
}

}  // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : default_repeats;
    std::printf("%d repeats per figure\n", repeats);
    pure_part(repeats);
    x_part(repeats);
    return 0;
}
