// draw_rounded_shape: the rasteriser's one entry point and its only X requests. A shape's opaque pixels
// are the same whatever lies behind them, so each cached shape keeps them on the server and puts them with
// a few plain copies; only the rectangles holding partly transparent pixels depend on the backdrop. Those
// are copied from the shape kept composited over a plain colour, composited over pixels the frame's record
// knows, or read back.
#include <algorithm>
#include <bit>
#include <unordered_map>

#include <X11/Xutil.h>

#include "draw/frame_record.h"
#include "draw/look.h"
#include "draw/raster.h"
#include "draw/render.h"
#include "draw/x_error_trap.h"

// For the hook that runs when a connection closes; the header's min and max macros would hide std's.
#include <X11/Xlibint.h>
#undef min
#undef max

RasterStats raster_stats;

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

// A shape's partly transparent rectangles composited over one backdrop colour, stacked one under the
// other from the left edge of a pixmap as wide as the widest (see partial_row).
struct ShapeOver {
    uint32_t backdrop = 0;
    Pixmap pixmap = 0;
};

// Backdrop colours kept per shape: a window has one background, and a shape rarely sits on more.
constexpr size_t shape_over_bound = 4;

// The server's copy of a cached shape's opaque pixels on one connection, and of the shape composited over
// the plain backdrops it was drawn on.
struct ServerShape {
    Pixmap colors = 0;  // every opaque pixel's colour
    std::vector<ShapeOver> over;
    std::vector<int> partial_row;  // per partial rectangle, its first row in a ShapeOver pixmap
};

// What the rasteriser keeps on one connection: a GC for its copies and puts, and the shapes by serial. The
// GC is its own so that every pixel lands as computed whatever clip or function the caller's GC holds,
// which the frame's record counts on.
struct ServerKit {
    GC copy_gc = nullptr;
    std::unordered_map<uint64_t, ServerShape> shapes;
};

void free_shape(Display* display, const ServerShape& shape) {
    XFreePixmap(display, shape.colors);
    for (const ShapeOver& o : shape.over) XFreePixmap(display, o.pixmap);
}

std::unordered_map<Display*, ServerKit>& server_kits() {
    static auto* kits = new std::unordered_map<Display*, ServerKit>;
    return *kits;
}

// The server frees a connection's pixmaps when it closes; the GC's client side is freed here.
int forget_connection(Display* display, XExtCodes*) {
    auto found = server_kits().find(display);
    if (found == server_kits().end()) return 0;
    XFreeGC(display, found->second.copy_gc);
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
    kit.copy_gc = XCreateGC(display, DefaultRootWindow(display), GCGraphicsExposures, &values);
    return kit;
}

ServerShape& server_shape(Display* display, const ShapeImage& image) {
    ServerKit& kit = server_kit(display);
    auto found = kit.shapes.find(image.serial);
    if (found != kit.shapes.end()) return found->second;
    // The client cache empties itself at its bound; the server copies follow at the same bound.
    if (kit.shapes.size() > static_cast<size_t>(shape_cache_bound)) {
        for (auto& [serial, shape] : kit.shapes) free_shape(display, shape);
        kit.shapes.clear();
    }
    const Window root = DefaultRootWindow(display);
    const auto w = static_cast<unsigned>(image.width), h = static_cast<unsigned>(image.height);
    ServerShape shape;
    const auto depth = static_cast<unsigned>(DefaultDepth(display, DefaultScreen(display)));
    shape.colors = XCreatePixmap(display, root, w, h, depth);
    std::vector<uint32_t> words(image.pixels.size());
    for (size_t i = 0; i < words.size(); ++i) words[i] = image.pixels[i] & 0xffffff;
    put_words(display, shape.colors, kit.copy_gc, words, image.width, image.height, 0, 0);
    return kit.shapes.emplace(image.serial, shape).first->second;
}

// The shape's partly transparent rectangles composited over one backdrop colour, made on first use; 0
// once the shape keeps its bound of backdrops.
Pixmap shape_over(Display* display, GC copy_gc, const ShapeImage& image, ServerShape& shape, uint32_t backdrop) {
    for (const ShapeOver& o : shape.over)
        if (o.backdrop == backdrop) return o.pixmap;
    if (shape.over.size() >= shape_over_bound) return 0;
    int width = 0, height = 0;
    shape.partial_row.clear();
    for (const PixelRect& r : image.partial) {
        shape.partial_row.push_back(height);
        width = std::max(width, r.width);
        height += r.height;
    }
    const auto depth = static_cast<unsigned>(DefaultDepth(display, DefaultScreen(display)));
    const Pixmap pixmap = XCreatePixmap(display, DefaultRootWindow(display), static_cast<unsigned>(width),
                                        static_cast<unsigned>(height), depth);
    std::vector<uint32_t> behind, words;
    for (size_t k = 0; k < image.partial.size(); ++k) {
        const PixelRect& r = image.partial[k];
        behind.assign(static_cast<size_t>(r.width) * static_cast<size_t>(r.height), backdrop);
        words.resize(behind.size());
        composite_words(image, r.x, r.y, r.width, r.height, behind.data(), words.data());
        put_words(display, pixmap, copy_gc, words, r.width, r.height, 0, shape.partial_row[k]);
    }
    shape.over.push_back(ShapeOver{backdrop, pixmap});
    return pixmap;
}

struct Clip {
    int x0, y0, x1, y1;  // drawable coordinates, x1 and y1 past the end
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

Clip intersect(const Clip& a, const Clip& b) {
    return Clip{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// The image at (x0, y0) put into the visible part `visible` of the drawable: its opaque pixels outside
// the partly transparent rectangles copied from the server, then each partly transparent rectangle
// composited over what lies behind it. What lies behind comes from the frame's record when it knows every
// pixel there (the record does not hold this shape until the end): over one plain colour the rectangle is
// copied from the shape kept composited over it, over other known pixels it is composited here; else it is
// read back. False when a read-back fails.
bool put_shape(Display* display, Drawable drawable, const std::shared_ptr<const ShapeImage>& shared,
               int x0, int y0, const Clip& visible) {
    const ShapeImage& image = *shared;
    ServerShape& shape = server_shape(display, image);
    const ServerKit& kit = server_kits().at(display);
    for (const PixelRect& r : image.opaque) {
        const Clip c = intersect(visible, Clip{x0 + r.x, y0 + r.y, x0 + r.x + r.width, y0 + r.y + r.height});
        if (c.empty()) continue;
        XCopyArea(display, shape.colors, drawable, kit.copy_gc, c.x0 - x0, c.y0 - y0,
                  static_cast<unsigned>(c.x1 - c.x0), static_cast<unsigned>(c.y1 - c.y0), c.x0, c.y0);
    }
    std::vector<uint32_t> words, behind;
    bool ok = true;
    for (size_t k = 0; k < image.partial.size(); ++k) {
        const PixelRect& r = image.partial[k];
        Clip c = intersect(visible, Clip{x0 + r.x, y0 + r.y, x0 + r.x + r.width, y0 + r.y + r.height});
        if (c.empty()) continue;
        uint32_t plain = 0;
        FrameArea drawn_on;
        if (plain_backdrop(drawable, c.x0, c.y0, c.x1 - c.x0, c.y1 - c.y0, plain, drawn_on)) {
            if (const Pixmap over = shape_over(display, kit.copy_gc, image, shape, plain)) {
                // Around the part drawn on since the plain fill, the shape over that colour is copied.
                // (Nothing drawn on: an empty part at the corner leaves c as the first piece.)
                const Clip inner = drawn_on.empty() ? Clip{c.x0, c.y1, c.x0, c.y1}
                                                    : Clip{drawn_on.x0, drawn_on.y0, drawn_on.x1, drawn_on.y1};
                const Clip around[] = {
                    {c.x0, c.y0, c.x1, inner.y0},
                    {c.x0, inner.y1, c.x1, c.y1},
                    {c.x0, inner.y0, inner.x0, inner.y1},
                    {inner.x1, inner.y0, c.x1, inner.y1},
                };
                for (const Clip& a : around) {
                    if (a.empty()) continue;
                    XCopyArea(display, over, drawable, kit.copy_gc, a.x0 - (x0 + r.x),
                              shape.partial_row[k] + a.y0 - (y0 + r.y), static_cast<unsigned>(a.x1 - a.x0),
                              static_cast<unsigned>(a.y1 - a.y0), a.x0, a.y0);
                }
                if (drawn_on.empty()) {
                    ++raster_stats.known_backdrops;
                    continue;
                }
                c = inner;
            }
        }
        const int cw = c.x1 - c.x0, ch = c.y1 - c.y0;
        words.resize(static_cast<size_t>(cw) * static_cast<size_t>(ch));
        behind.resize(words.size());
        if (known_backdrop(drawable, c.x0, c.y0, cw, ch, behind.data())) {
            ++raster_stats.known_backdrops;
            composite_words(image, c.x0 - x0, c.y0 - y0, cw, ch, behind.data(), words.data());
        } else {
            ++raster_stats.read_backs;
            XImage* backdrop = XGetImage(display, drawable, c.x0, c.y0, static_cast<unsigned>(cw),
                                         static_cast<unsigned>(ch), AllPlanes, ZPixmap);
            if (!backdrop) {
                ok = false;
                break;
            }
            composite_region(image, c.x0 - x0, c.y0 - y0, backdrop, words.data());
            XDestroyImage(backdrop);
        }
        if (!put_words(display, drawable, kit.copy_gc, words, cw, ch, c.x0, c.y0)) {
            ok = false;
            break;
        }
    }
    const int vw = visible.x1 - visible.x0, vh = visible.y1 - visible.y0;
    if (ok) {
        note_shape(drawable, shared, x0, y0, visible.x0, visible.y0, vw, vh);
    } else {
        note_unknown(drawable, visible.x0, visible.y0, vw, vh);
    }
    return ok;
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
    const std::shared_ptr<const ShapeImage> shared = shared_shape(spec);
    const ShapeImage& image = *shared;
    const int x0 = left - image.margin, y0 = top - image.margin;

    const Clip image_area{x0, y0, x0 + image.width, y0 + image.height};

    // The back buffer's size is known and its read-back cannot fail: no query, no trap.
    const BackBuffer& b = back_buffer;
    if (drawable == b.pixmap && b.pixmap != 0) {
        const Clip visible = intersect(image_area, Clip{0, 0, b.width, b.height});
        if (visible.empty()) return true;
        if (put_shape(display, drawable, shared, x0, y0, visible)) return true;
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
        if (put_shape(display, drawable, shared, x0, y0, visible) && !trap.failed()) return true;
    }
    // Nothing to composite over: assume the theme's background behind the box, and draw the whole image.
    ShapeImage opaque = render_shape_opaque(spec);
    note_unknown(drawable, x0, y0, opaque.width, opaque.height);
    return put_words(display, drawable, gc, opaque.pixels, opaque.width, opaque.height, x0, y0);
}
