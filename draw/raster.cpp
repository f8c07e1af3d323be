// draw_rounded_shape: the rasteriser's one entry point and its only X requests (the size query, the
// read-back and the write of the composited result).
#include <algorithm>
#include <bit>

#include <X11/Xutil.h>

#include "draw/look.h"
#include "draw/raster.h"
#include "draw/x_error_trap.h"

namespace {

constexpr int min_rgb_depth = 24;

bool display_can_show(Display* display) {
    const int screen = DefaultScreen(display);
    return DefaultVisual(display, screen)->c_class == TrueColor && DefaultDepth(display, screen) >= min_rgb_depth;
}

// Writes 24-bit words (top byte 0) to the drawable at (x, y). The words are put in LSBFirst order in place,
// which costs nothing on a little-endian host.
bool put_words(Display* display, Drawable drawable, GC gc, std::vector<uint32_t>& words, int width, int height,
               int x, int y) {
    const int screen = DefaultScreen(display);
    XImage* image = XCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                                 0, reinterpret_cast<char*>(words.data()), static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 32, 0);
    if (!image) return false;
    std::vector<char> packed;
    if (image->bits_per_pixel == 32) {
        if constexpr (std::endian::native == std::endian::big) {
            for (uint32_t& w : words) w = __builtin_bswap32(w);
        }
        image->byte_order = LSBFirst;
    } else {
        // A server whose 24-bit pixmaps are not 32 bits per pixel: the gapless words do not match the
        // image's rows, so they are stored one by one in the server's own layout.
        packed.resize(static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(height));
        image->data = packed.data();
        for (int j = 0; j < height; ++j)
            for (int i = 0; i < width; ++i)
                XPutPixel(image, i, j, words[static_cast<size_t>(j) * static_cast<size_t>(width) +
                                             static_cast<size_t>(i)]);
    }
    XPutImage(display, drawable, gc, image, 0, 0, x, y, static_cast<unsigned>(width),
              static_cast<unsigned>(height));
    image->data = nullptr;  // the buffer is ours, not Xlib's
    XDestroyImage(image);
    return true;
}

}  // namespace

bool draw_rounded_shape(Display* display, Drawable drawable, GC gc, int left, int top, int right, int bottom,
                        int radius, Rgb top_color, Rgb bottom_color, Rgb border_color, double strength,
                        std::optional<Rgb> backdrop) {
    const int w = right - left, h = bottom - top;
    if (w <= 2 || h <= 2) return false;
    if (!display_can_show(display)) return false;

    ShapeSpec spec;
    spec.width = w;
    spec.height = h;
    spec.radius = std::min(radius, std::min(w, h) / 2);
    spec.border = rounded_look.border_width;
    spec.shadow_dy = rounded_look.shadow_offset_y;
    spec.shadow_blur = rounded_look.shadow_blur;
    spec.shadow_alpha = strength * rounded_look.shadow_opacity;
    spec.top = top_color;
    spec.bottom = bottom_color;
    spec.border_color = border_color;
    spec.backdrop = backdrop.value_or(rounded_look.backdrop);
    const ShapeImage& image = cached_shape(spec);
    const int x0 = left - image.margin, y0 = top - image.margin;

    // Both queries can fail with an X error (a destroyed drawable; a window that is unmapped or reaches past
    // the screen), which Xlib's default handler would turn into the end of the process.
    XImage* screen_pixels = nullptr;
    int cx0 = 0, cy0 = 0, cw = 0, ch = 0;
    {
        XErrorTrap trap(display);
        Window root;
        int gx, gy;
        unsigned gw, gh, border_w, depth;
        if (!XGetGeometry(display, drawable, &root, &gx, &gy, &gw, &gh, &border_w, &depth)) return false;
        cx0 = std::max(x0, 0);
        cy0 = std::max(y0, 0);
        const int cx1 = std::min(x0 + image.width, static_cast<int>(gw));
        const int cy1 = std::min(y0 + image.height, static_cast<int>(gh));
        if (cx1 <= cx0 || cy1 <= cy0) return true;
        cw = cx1 - cx0;
        ch = cy1 - cy0;
        screen_pixels = XGetImage(display, drawable, cx0, cy0, static_cast<unsigned>(cw),
                                  static_cast<unsigned>(ch), AllPlanes, ZPixmap);
    }

    if (screen_pixels) {
        std::vector<uint32_t> words(static_cast<size_t>(cw) * static_cast<size_t>(ch));
        composite_region(image, cx0 - x0, cy0 - y0, screen_pixels, words.data());
        XDestroyImage(screen_pixels);
        return put_words(display, drawable, gc, words, cw, ch, cx0, cy0);
    }
    // Nothing to composite over: assume the theme's background behind the box, and draw the whole image.
    ShapeImage opaque = render_shape_opaque(spec);
    return put_words(display, drawable, gc, opaque.pixels, opaque.width, opaque.height, x0, y0);
}
