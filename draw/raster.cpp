// draw_rounded_shape: the rasteriser's one entry point and its only X requests. A shape's opaque pixels
// are the same whatever lies behind them, so each cached shape keeps them on the server (a pixmap and a
// mask of where they are) and puts them with one copy; only the rectangles holding partly transparent
// pixels are read back, composited and written.
#include <algorithm>
#include <bit>
#include <unordered_map>

#include <X11/Xutil.h>

#include "draw/look.h"
#include "draw/raster.h"
#include "draw/render.h"
#include "draw/x_error_trap.h"

// For the hook that runs when a connection closes; the header's min and max macros would hide std's.
#include <X11/Xlibint.h>
#undef min
#undef max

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

// The server's copy of a cached shape's opaque pixels on one connection.
struct ServerShape {
    Pixmap colors = 0;  // every opaque pixel's colour
    Pixmap mask = 0;    // 1 where the pixel is opaque
};

// What the rasteriser keeps on one connection: a GC for the masked copies and the shapes by serial.
struct ServerKit {
    GC mask_gc = nullptr;
    std::unordered_map<uint64_t, ServerShape> shapes;
};

std::unordered_map<Display*, ServerKit>& server_kits() {
    static auto* kits = new std::unordered_map<Display*, ServerKit>;
    return *kits;
}

// The server frees a connection's pixmaps when it closes; the GC's client side is freed here.
int forget_connection(Display* display, XExtCodes*) {
    auto found = server_kits().find(display);
    if (found == server_kits().end()) return 0;
    XFreeGC(display, found->second.mask_gc);
    server_kits().erase(found);
    return 0;
}

ServerKit& server_kit(Display* display) {
    auto& kits = server_kits();
    auto found = kits.find(display);
    if (found != kits.end()) return found->second;
    XExtCodes* codes = XAddExtension(display);
    if (codes) XESetCloseDisplay(display, codes->extension, forget_connection);
    ServerKit& kit = kits[display];
    XGCValues values{};
    values.graphics_exposures = False;
    kit.mask_gc = XCreateGC(display, DefaultRootWindow(display), GCGraphicsExposures, &values);
    return kit;
}

const ServerShape& server_shape(Display* display, GC gc, const ShapeImage& image) {
    ServerKit& kit = server_kit(display);
    auto found = kit.shapes.find(image.serial);
    if (found != kit.shapes.end()) return found->second;
    // The client cache empties itself at its bound; the server copies follow at the same bound.
    if (kit.shapes.size() > static_cast<size_t>(shape_cache_bound)) {
        for (auto& [serial, shape] : kit.shapes) {
            XFreePixmap(display, shape.colors);
            XFreePixmap(display, shape.mask);
        }
        kit.shapes.clear();
    }
    const Window root = DefaultRootWindow(display);
    const auto w = static_cast<unsigned>(image.width), h = static_cast<unsigned>(image.height);
    ServerShape shape;
    const auto depth = static_cast<unsigned>(DefaultDepth(display, DefaultScreen(display)));
    shape.colors = XCreatePixmap(display, root, w, h, depth);
    shape.mask = XCreatePixmap(display, root, w, h, 1);
    std::vector<uint32_t> words(image.pixels.size());
    for (size_t i = 0; i < words.size(); ++i) words[i] = image.pixels[i] & 0xffffff;
    put_words(display, shape.colors, gc, words, image.width, image.height, 0, 0);
    GC bit_gc = XCreateGC(display, shape.mask, 0, nullptr);
    XSetForeground(display, bit_gc, 0);
    XFillRectangle(display, shape.mask, bit_gc, 0, 0, w, h);
    XSetForeground(display, bit_gc, 1);
    std::vector<XRectangle> runs;
    for (int j = 0; j < image.height; ++j) {
        const uint32_t* row = &image.pixels[static_cast<size_t>(j) * static_cast<size_t>(image.width)];
        for (int i = 0; i < image.width;) {
            if (row[i] >> 24 != 255) {
                ++i;
                continue;
            }
            const int begin = i;
            while (i < image.width && row[i] >> 24 == 255) ++i;
            runs.push_back(XRectangle{static_cast<short>(begin), static_cast<short>(j),
                                      static_cast<unsigned short>(i - begin), 1});
        }
    }
    if (!runs.empty()) XFillRectangles(display, shape.mask, bit_gc, runs.data(), static_cast<int>(runs.size()));
    XFreeGC(display, bit_gc);
    return kit.shapes.emplace(image.serial, shape).first->second;
}

struct Clip {
    int x0, y0, x1, y1;  // drawable coordinates, x1 and y1 past the end
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

Clip intersect(const Clip& a, const Clip& b) {
    return Clip{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// The image at (x0, y0) put into the visible part `visible` of the drawable: its opaque pixels with one
// masked copy, then each partly transparent rectangle read back, composited and written. False when a
// read-back fails.
bool put_shape(Display* display, Drawable drawable, GC gc, const ShapeImage& image, int x0, int y0,
               const Clip& visible) {
    const ServerShape& shape = server_shape(display, gc, image);
    const ServerKit& kit = server_kits().at(display);
    XSetClipMask(display, kit.mask_gc, shape.mask);
    XSetClipOrigin(display, kit.mask_gc, x0, y0);
    XCopyArea(display, shape.colors, drawable, kit.mask_gc, visible.x0 - x0, visible.y0 - y0,
              static_cast<unsigned>(visible.x1 - visible.x0), static_cast<unsigned>(visible.y1 - visible.y0),
              visible.x0, visible.y0);
    std::vector<uint32_t> words;
    for (const PixelRect& r : image.partial) {
        const Clip c = intersect(visible, Clip{x0 + r.x, y0 + r.y, x0 + r.x + r.width, y0 + r.y + r.height});
        if (c.empty()) continue;
        const int cw = c.x1 - c.x0, ch = c.y1 - c.y0;
        XImage* backdrop = XGetImage(display, drawable, c.x0, c.y0, static_cast<unsigned>(cw),
                                     static_cast<unsigned>(ch), AllPlanes, ZPixmap);
        if (!backdrop) return false;
        words.resize(static_cast<size_t>(cw) * static_cast<size_t>(ch));
        composite_region(image, c.x0 - x0, c.y0 - y0, backdrop, words.data());
        XDestroyImage(backdrop);
        if (!put_words(display, drawable, gc, words, cw, ch, c.x0, c.y0)) return false;
    }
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

    const Clip image_area{x0, y0, x0 + image.width, y0 + image.height};

    // The back buffer's size is known and its read-back cannot fail: no query, no trap.
    const BackBuffer& b = back_buffer;
    if (drawable == b.pixmap && b.pixmap != 0) {
        const Clip visible = intersect(image_area, Clip{0, 0, b.width, b.height});
        if (visible.empty()) return true;
        if (put_shape(display, drawable, gc, image, x0, y0, visible)) return true;
    } else {
        // The queries can fail with an X error (a destroyed drawable; a window that is unmapped or reaches
        // past the screen), which Xlib's default handler would turn into the end of the process.
        XErrorTrap trap(display);
        Window root;
        int gx, gy;
        unsigned gw, gh, border_w, depth;
        if (!XGetGeometry(display, drawable, &root, &gx, &gy, &gw, &gh, &border_w, &depth)) return false;
        const Clip visible = intersect(image_area, Clip{0, 0, static_cast<int>(gw), static_cast<int>(gh)});
        if (visible.empty()) return true;
        if (put_shape(display, drawable, gc, image, x0, y0, visible) && !trap.failed()) return true;
    }
    // Nothing to composite over: assume the theme's background behind the box, and draw the whole image.
    ShapeImage opaque = render_shape_opaque(spec);
    return put_words(display, drawable, gc, opaque.pixels, opaque.width, opaque.height, x0, y0);
}
