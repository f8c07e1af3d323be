// The two renderers of the rounded shape and the formulas they share. No X request is made here.
#include <algorithm>
#include <cmath>

#include "draw/look.h"
#include "draw/raster.h"

namespace {

// Beyond the box and its shadow, this much room keeps the anti-aliased edge inside the image.
constexpr int edge_margin = 2;
constexpr uint32_t opaque_alpha = 255;

uint32_t pack(Rgb c, uint32_t alpha) {
    return alpha << 24 | static_cast<uint32_t>(c.r & 0xff) << 16 | static_cast<uint32_t>(c.g & 0xff) << 8 |
           static_cast<uint32_t>(c.b & 0xff);
}

// Pixels well inside the box: full coverage, no border band, no shadow showing through.
bool in_inner_area(const ShapeSpec& s, int x, int y) {
    return s.radius < x && x < s.width - s.radius - 1 && s.border < y && y < s.height - s.border - 1 &&
           s.border < x && x < s.width - s.border - 1;
}

double distance_at(const ShapeSpec& s, int x, int y) {
    return rounded_box_distance(x, y, s.width, s.height, s.radius);
}

// Row colour mixed into the border colour across the band just inside the edge.
Rgb banded_color(const ShapeSpec& s, Rgb row, double d) {
    if (s.border <= 0 || d <= -s.border) return row;
    const double k = std::clamp((d + s.border) / s.border, 0.0, 1.0);
    return mix_toward(row, s.border_color, k);
}

// Renders every pixel of the image with `pixel(x, y, row)` in shape coordinates.
template <typename PixelFn>
ShapeImage render_with(const ShapeSpec& spec, PixelFn pixel) {
    ShapeImage image;
    image.margin = shape_margin(spec);
    image.width = spec.width + 2 * image.margin;
    image.height = spec.height + 2 * image.margin;
    image.pixels.assign(static_cast<size_t>(image.width) * static_cast<size_t>(image.height), 0);
    for (int j = 0; j < image.height; ++j) {
        const int y = j - image.margin;
        const Rgb row = gradient_row_color(spec.top, spec.bottom, y, spec.height);
        uint32_t* out = &image.pixels[static_cast<size_t>(j) * static_cast<size_t>(image.width)];
        for (int i = 0; i < image.width; ++i) out[i] = pixel(i - image.margin, y, row);
    }
    return image;
}

}  // namespace

int shape_margin(const ShapeSpec& spec) {
    if (spec.shadow_alpha > 0) return std::abs(spec.shadow_dy) + spec.shadow_blur + edge_margin;
    return edge_margin;
}

double rounded_box_distance(double px, double py, double w, double h, double r) {
    const double qx = std::fabs(px + 0.5 - w / 2) - (w / 2 - r);
    const double qy = std::fabs(py + 0.5 - h / 2) - (h / 2 - r);
    const double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0) - r;
}

double smoothstep01(double s) {
    if (s <= 0) return 0;
    if (s >= 1) return 1;
    return s * s * (3 - 2 * s);
}

Rgb gradient_row_color(Rgb top, Rgb bottom, int y, int h) {
    const double t = h < 2 ? 0.0 : std::clamp(static_cast<double>(y) / (h - 1), 0.0, 1.0);
    return mix_toward(top, bottom, t);
}

Rgb mix_toward(Rgb c, Rgb to, double k) {
    return Rgb{round_half_away(c.r + (to.r - c.r) * k), round_half_away(c.g + (to.g - c.g) * k),
               round_half_away(c.b + (to.b - c.b) * k)};
}

double shadow_level(const ShapeSpec& spec, int x, int y) {
    if (spec.shadow_alpha <= 0) return 0;
    const double blur = spec.shadow_blur > 0 ? spec.shadow_blur : 1;
    const double ds = distance_at(spec, x, y - spec.shadow_dy);
    return spec.shadow_alpha * smoothstep01(0.5 - ds / blur);
}

double box_coverage(const ShapeSpec& spec, int x, int y) {
    return std::clamp(0.5 - distance_at(spec, x, y), 0.0, 1.0);
}

ShapeImage render_shape_alpha(const ShapeSpec& spec) {
    return render_with(spec, [&spec](int x, int y, Rgb row) -> uint32_t {
        if (in_inner_area(spec, x, y)) return pack(row, opaque_alpha);
        const double shadow = shadow_level(spec, x, y);
        const double d = distance_at(spec, x, y);
        const double u = std::clamp(0.5 - d, 0.0, 1.0);
        if (u == 0) {
            if (shadow == 0) return 0;
            return pack(Rgb{}, static_cast<uint32_t>(round_half_away(shadow * 255)));
        }
        const double a = shadow * (1 - u) + u;
        if (a <= 0) return 0;
        const Rgb c = banded_color(spec, row, d);
        // Un-premultiplied by the total alpha, so that compositing gives the box over its shadow.
        const Rgb straight{round_half_away(c.r * u / a), round_half_away(c.g * u / a),
                           round_half_away(c.b * u / a)};
        return pack(straight, static_cast<uint32_t>(round_half_away(255 * a)));
    });
}

ShapeImage render_shape_opaque(const ShapeSpec& spec) {
    return render_with(spec, [&spec](int x, int y, Rgb row) -> uint32_t {
        if (in_inner_area(spec, x, y)) return pack(row, 0);
        const double shadow = shadow_level(spec, x, y);
        const Rgb behind = mix_toward(spec.backdrop, Rgb{}, shadow);
        const double d = distance_at(spec, x, y);
        const double u = std::clamp(0.5 - d, 0.0, 1.0);
        if (u == 0) return pack(behind, 0);
        return pack(mix_toward(behind, banded_color(spec, row, d), u), 0);
    });
}
