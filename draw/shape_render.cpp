// The two renderers of the rounded shape and the formulas they share. No X request is made here.
#include <algorithm>
#include <cmath>
#include <cstdint>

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

// What reading back a rectangle costs, in pixels: a round trip weighs about as much as this many pixels
// on a local server, so neighbouring rectangles are read as one when that moves fewer pixels in all.
constexpr int64_t round_trip_pixels = 8000;
// Within a row, a run of pixels that need no backdrop at least this long splits the row in two.
constexpr int split_gap = 64;

bool is_partial(uint32_t word) {
    const uint32_t a = word >> 24;
    return a != 0 && a != opaque_alpha;
}

// The partly transparent pixels of one row as at most two spans [begin, end): split at the longest gap
// when that gap is long enough.
struct RowSpans {
    int count = 0;
    int begin[2] = {0, 0}, end[2] = {0, 0};
};

RowSpans row_spans(const ShapeImage& image, int j) {
    const uint32_t* row = &image.pixels[static_cast<size_t>(j) * static_cast<size_t>(image.width)];
    RowSpans s;
    int first = -1, last = -1, gap_begin = 0, gap_end = 0, previous = -1;
    for (int i = 0; i < image.width; ++i) {
        if (!is_partial(row[i])) continue;
        if (first < 0) first = i;
        if (previous >= 0 && i - previous - 1 > gap_end - gap_begin) {
            gap_begin = previous + 1;
            gap_end = i;
        }
        previous = last = i;
    }
    if (first < 0) return s;
    if (gap_end - gap_begin >= split_gap) {
        s.count = 2;
        s.begin[0] = first, s.end[0] = gap_begin, s.begin[1] = gap_end, s.end[1] = last + 1;
    } else {
        s.count = 1;
        s.begin[0] = first, s.end[0] = last + 1;
    }
    return s;
}

int64_t read_cost(const std::vector<PixelRect>& rects) {
    int64_t cost = 0;
    for (const PixelRect& r : rects) cost += round_trip_pixels + static_cast<int64_t>(r.width) * r.height;
    return cost;
}

PixelRect bounding(const std::vector<PixelRect>& rects) {
    int x0 = rects[0].x, y0 = rects[0].y, x1 = x0 + rects[0].width, y1 = y0 + rects[0].height;
    for (const PixelRect& r : rects) {
        x0 = std::min(x0, r.x), y0 = std::min(y0, r.y);
        x1 = std::max(x1, r.x + r.width), y1 = std::max(y1, r.y + r.height);
    }
    return PixelRect{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

std::vector<PixelRect> partial_rects(const ShapeImage& image) {
    // Consecutive rows with the same number of spans form a band of one or two rectangles (their spans'
    // extents); a band ends where its two rectangles would overlap.
    std::vector<std::vector<PixelRect>> bands;
    RowSpans band_spans;
    for (int j = 0; j < image.height; ++j) {
        const RowSpans s = row_spans(image, j);
        bool extend = !bands.empty() && s.count == band_spans.count && s.count > 0 &&
                      bands.back().back().y + bands.back().back().height == j;
        if (extend && s.count == 2) {
            extend = std::max(band_spans.end[0], s.end[0]) <= std::min(band_spans.begin[1], s.begin[1]);
        }
        if (s.count == 0) continue;
        if (extend) {
            for (int k = 0; k < s.count; ++k) {
                band_spans.begin[k] = std::min(band_spans.begin[k], s.begin[k]);
                band_spans.end[k] = std::max(band_spans.end[k], s.end[k]);
            }
        } else {
            band_spans = s;
            bands.emplace_back(static_cast<size_t>(s.count));
            for (PixelRect& r : bands.back()) r.y = j;
        }
        for (int k = 0; k < s.count; ++k) {
            PixelRect& r = bands.back()[static_cast<size_t>(k)];
            r.x = band_spans.begin[k];
            r.width = band_spans.end[k] - band_spans.begin[k];
            r.height = j - r.y + 1;
        }
    }
    // Neighbouring bands are read as one rectangle when that is cheaper; bands hold disjoint rows, so the
    // merged rectangle overlaps no other band.
    std::vector<std::vector<PixelRect>> merged;
    for (auto& band : bands) {
        if (!merged.empty()) {
            std::vector<PixelRect> both = merged.back();
            both.insert(both.end(), band.begin(), band.end());
            const std::vector<PixelRect> one{bounding(both)};
            if (read_cost(one) <= read_cost(both)) {
                merged.back() = one;
                continue;
            }
        }
        merged.push_back(band);
    }
    std::vector<PixelRect> out;
    for (const auto& band : merged) out.insert(out.end(), band.begin(), band.end());
    return out;
}

std::vector<PixelRect> opaque_rects(const ShapeImage& image, const std::vector<PixelRect>& partial) {
    const auto w = static_cast<size_t>(image.width);
    std::vector<bool> in_partial(image.pixels.size(), false);
    for (const PixelRect& r : partial)
        for (int y = r.y; y < r.y + r.height; ++y)
            for (int x = r.x; x < r.x + r.width; ++x)
                in_partial[static_cast<size_t>(y) * w + static_cast<size_t>(x)] = true;
    // Each row's runs of opaque pixels outside the partial rectangles; a run continues the rectangle
    // above it when both begin and end alike.
    std::vector<PixelRect> out;
    std::vector<size_t> open;  // rectangles that reached the previous row
    for (int y = 0; y < image.height; ++y) {
        std::vector<size_t> still_open;
        for (int x = 0; x < image.width;) {
            const size_t at = static_cast<size_t>(y) * w + static_cast<size_t>(x);
            if (in_partial[at] || image.pixels[at] >> 24 != opaque_alpha) {
                ++x;
                continue;
            }
            const int begin = x;
            while (x < image.width) {
                const size_t i = static_cast<size_t>(y) * w + static_cast<size_t>(x);
                if (in_partial[i] || image.pixels[i] >> 24 != opaque_alpha) break;
                ++x;
            }
            auto above = std::find_if(open.begin(), open.end(), [&](size_t k) {
                return out[k].x == begin && out[k].width == x - begin;
            });
            if (above != open.end()) {
                ++out[*above].height;
                still_open.push_back(*above);
            } else {
                out.push_back(PixelRect{begin, y, x - begin, 1});
                still_open.push_back(out.size() - 1);
            }
        }
        open = std::move(still_open);
    }
    return out;
}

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
