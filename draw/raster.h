// The rounded-shape rasteriser: anti-aliased rounded rectangles with a vertical gradient, a border band and
// a soft drop shadow, computed in software, cached per ShapeSpec and composited over what lies behind them:
// pixels the frame's record knows (frame_record.h), else the read-back screen. The per-pixel formulas and
// both renderers are pure (shape_render.cpp), the cache holds finished images (shape_cache.cpp), and
// draw_rounded_shape (raster.cpp) is the only part that talks to the X server.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <X11/Xlib.h>

#include "draw/rgb.h"

inline constexpr int shape_cache_bound = 1024;

struct ShapeSpec {
    int width = 0;
    int height = 0;
    int radius = 0;
    int border = 0;
    int shadow_dy = 0;
    int shadow_blur = 0;
    double shadow_alpha = 0;
    Rgb top;
    Rgb bottom;
    Rgb border_color;
    Rgb backdrop;
    bool operator==(const ShapeSpec&) const = default;
};

// A rectangle of image pixels.
struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PixelRect&) const = default;
};

struct ShapeImage {
    int width = 0;   // box width + 2 margin
    int height = 0;
    int margin = 0;
    std::vector<uint32_t> pixels;  // row by row; alpha<<24 | r<<16 | g<<8 | b (opaque: top byte 0)
    // Filled by the cache: disjoint rectangles holding every pixel whose alpha lies strictly between 0
    // and 255, the only ones that depend on the backdrop, rectangles of the other opaque pixels, and a
    // number no other cached image shares.
    std::vector<PixelRect> partial;
    std::vector<PixelRect> opaque;  // opaque_rects of the image and `partial`
    uint64_t serial = 0;
};

// The per-pixel formulas, each exact as the renderers use it.
int shape_margin(const ShapeSpec& spec);
double rounded_box_distance(double px, double py, double w, double h, double r);
double smoothstep01(double s);
// Gradient colour of the row at shape coordinate y of a box h pixels high.
Rgb gradient_row_color(Rgb top, Rgb bottom, int y, int h);
// c moved toward `to` by the fraction k, per channel, rounded half away from zero.
Rgb mix_toward(Rgb c, Rgb to, double k);
// The shadow's alpha at shape coordinate (x, y): 0 without a shadow.
double shadow_level(const ShapeSpec& spec, int x, int y);
// Coverage of the box at shape coordinate (x, y), 0..1.
double box_coverage(const ShapeSpec& spec, int x, int y);

ShapeImage render_shape_alpha(const ShapeSpec& spec);
// Disjoint rectangles that together hold every partly transparent pixel of an alpha image, chosen so that
// reading them back costs few round trips and few pixels.
std::vector<PixelRect> partial_rects(const ShapeImage& image);
// Disjoint rectangles that together hold every opaque pixel of an alpha image outside `partial`, and no
// other pixel: with the partial rectangles they draw the whole shape without a mask.
std::vector<PixelRect> opaque_rects(const ShapeImage& image, const std::vector<PixelRect>& partial);
ShapeImage render_shape_opaque(const ShapeSpec& spec);

// Source word over a 24-bit destination pixel.
uint32_t composite_pixel(uint32_t src, uint32_t dst);

// Composites the part of `image` that starts at image pixel (image_x, image_y) and has the size of `screen`
// (a read-back of the covered area) into `out`, row by row without gaps.
void composite_region(const ShapeImage& image, int image_x, int image_y, const XImage* screen, uint32_t* out);

// The same over 24-bit backdrop words of a width x height area, row by row without gaps.
void composite_words(const ShapeImage& image, int image_x, int image_y, int width, int height,
                     const uint32_t* backdrop, uint32_t* out);

// The cached alpha image of a ShapeSpec, rendered on the first request; valid until the next cached_shape call.
const ShapeImage& cached_shape(const ShapeSpec& spec);
// The same image, shared: it stays alive for its holder after the cache has let it go.
std::shared_ptr<const ShapeImage> shared_shape(const ShapeSpec& spec);
// Number of cached shapes (for tests and benchmarks).
size_t shape_cache_size();

// Counters for benchmarks and tests: rectangles of partly transparent pixels read back from the server,
// and those composited over pixels the frame's record knew.
struct RasterStats {
    long read_backs = 0;
    long known_backdrops = 0;
};
extern RasterStats raster_stats;

// True: drawn, or entirely outside the drawable. False: the caller draws the plain look.
bool draw_rounded_shape(Display* display, Drawable drawable, GC gc, int left, int top, int right, int bottom,
                        int radius, Rgb top_color, Rgb bottom_color, Rgb border_color, double strength,
                        std::optional<Rgb> backdrop);
