// The four drawing primitives. Each tries the rounded look first and draws the plain look with X requests
// (rectangles and quarter-circle arcs in the style's pixels) whenever the rasteriser declines.
#include <algorithm>

#include "draw/frame_record.h"
#include "draw/look.h"
#include "draw/primitives.h"
#include "draw/raster.h"

// Paints boxes, outlines, panels and centred text in a style's colours, sending the plain requests
// through the frame_ wrappers so that the frame record learns what they touched. The variable here
// links two separate calls: fill_box stores whether the rasteriser drew and at which edges, and
// frame_box reads that to tell whether a border is already in place. A box is therefore filled
// first and framed next with the same four edges, since another fill in between replaces the note.
// A rasterised panel needs neither call; otherwise draw_panel falls back on that pair.
RasterFill last_raster_fill;

namespace {

// X measures arc angles in 64ths of a degree.
constexpr int arc_degrees = 64;
constexpr int quarter_turn = 90 * arc_degrees;
// Strength of the drop shadow under a plain box and under a raised panel.
constexpr double fill_shadow_strength = 0.5;
constexpr double panel_shadow_strength = 1.0;
// Text padding of the plain look.
constexpr int plain_text_pad = 2;

// Rounds towards minus infinity, where plain division rounds towards zero: -3 gives -((3 + 1) / 2)
// = -2, not -1.
int floor_div2(int v) {
    return v >= 0 ? v / 2 : -((-v + 1) / 2);
}

unsigned extent_of(int v) {
    return static_cast<unsigned>(v);
}

// The gradient and border are computed from RGB values, so a style that has only pixel values
// takes the plain path.
bool rounded_for(const Style& style) {
    return rounded_look_active() && style.has_rgb;
}

bool rasterise(Display* display, Drawable drawable, GC gc, const Style& style, int left, int top, int right,
               int bottom, int radius, double strength) {
    return draw_rounded_shape(display, drawable, gc, left, top, right, bottom, radius, gradient_top(style.bg_rgb),
                              gradient_bottom(style.bg_rgb), style.frame_rgb, strength, std::nullopt);
}

}  // namespace

// Moves each channel a fraction of its distance to 255, so it cannot overflow while the factor
// stays within 0 to 1: at 0.07, 100 becomes 110.85, rounded to 111.
Rgb gradient_top(Rgb c) {
    const double f = rounded_look.lighten;
    return Rgb{round_half_away(c.r + (255 - c.r) * f), round_half_away(c.g + (255 - c.g) * f),
               round_half_away(c.b + (255 - c.b) * f)};
}

Rgb gradient_bottom(Rgb c) {
    const double f = rounded_look.darken;
    return Rgb{round_half_away(c.r - c.r * f), round_half_away(c.g - c.g * f), round_half_away(c.b - c.b * f)};
}

void fill_box(Display* display, Drawable drawable, GC gc, const Style& style, int left, int top, int right,
              int bottom) {
    const int w = right - left, h = bottom - top, m = std::min(w, h);
    if (rounded_for(style)) {
        const int r = look_radius(font_extent(style.font), w, h, true);
        if (rasterise(display, drawable, gc, style, left, top, right, bottom, r, fill_shadow_strength)) {
            last_raster_fill = RasterFill{true, left, top, right, bottom};
            return;
        }
    }
    last_raster_fill = RasterFill{false, left, top, right, bottom};
    XSetForeground(display, gc, style.bg_pixel);
    const int r = style.corner_radius;
    // The arcs need a box strictly wider and higher than their diameter: with r = 8 a 16-pixel
    // side fails the test and gets square corners.
    if (r > 0 && 2 * r < m) {
        const unsigned d = extent_of(2 * r);
        // Two crossing bands leave only the r by r corners for the arcs: a 100 by 40 box with r =
        // 8 gets bands of 84 by 40 and 100 by 24.
        frame_fill_rectangle(display, drawable, gc, left + r, top, extent_of(w - 2 * r), extent_of(h));
        frame_fill_rectangle(display, drawable, gc, left, top + r, extent_of(w), extent_of(h - 2 * r));
        // Arc angles run counter-clockwise from three o'clock, so the top-left quarter starts at
        // 90 degrees.
        frame_fill_arc(display, drawable, gc, left, top, d, d, quarter_turn, quarter_turn);
        frame_fill_arc(display, drawable, gc, right - 2 * r, top, d, d, 0, quarter_turn);
        frame_fill_arc(display, drawable, gc, right - 2 * r, bottom - 2 * r, d, d, 3 * quarter_turn,
                       quarter_turn);
        frame_fill_arc(display, drawable, gc, left, bottom - 2 * r, d, d, 2 * quarter_turn, quarter_turn);
    } else {
        frame_fill_rectangle(display, drawable, gc, left, top, extent_of(w), extent_of(h));
    }
}

void frame_box(Display* display, Drawable drawable, GC gc, const Style& style, int left, int top, int right,
               int bottom) {
    const RasterFill fill = last_raster_fill;
    // The note serves one outline only: a second frame_box with the same edges draws its lines.
    last_raster_fill.drawn = false;
    const bool same_box = fill.left == left && fill.top == top && fill.right == right && fill.bottom == bottom;
    // The rasterised fill already carries a one-pixel border band; only a wider line needs the X outline.
    if (fill.drawn && same_box && style.line_width <= 1 && style.line_width >= 0) return;

    const int w = right - left, h = bottom - top;
    XSetForeground(display, gc, style.frame_pixel);
    XGCValues values{};
    values.line_width = style.line_width;
    XChangeGC(display, gc, GCLineWidth, &values);
    const int r = style.corner_radius;
    if (r <= 0) {
        // X draws this outline through column right and row bottom, one pixel past the last ones
        // the fill covers.
        frame_draw_rectangle(display, drawable, gc, left, top, extent_of(w), extent_of(h));
        return;
    }
    // Unlike the fill, the outline does not check that the arcs fit the box.
    const unsigned d = extent_of(2 * r);
    frame_draw_line(display, drawable, gc, left + r, top, right - r, top);
    frame_draw_line(display, drawable, gc, right, top + r, right, bottom - r);
    frame_draw_line(display, drawable, gc, left, top + r, left, bottom - r);
    frame_draw_line(display, drawable, gc, left + r, bottom, right - r, bottom);
    frame_draw_arc(display, drawable, gc, left, top, d, d, quarter_turn, quarter_turn);
    frame_draw_arc(display, drawable, gc, right - 2 * r, top, d, d, 0, quarter_turn);
    frame_draw_arc(display, drawable, gc, right - 2 * r, bottom - 2 * r, d, d, 3 * quarter_turn,
                   quarter_turn);
    frame_draw_arc(display, drawable, gc, left, bottom - 2 * r, d, d, 2 * quarter_turn, quarter_turn);
}

void draw_panel(Display* display, Drawable drawable, GC gc, const Style& style, int left, int top, int right,
                int bottom) {
    if (rounded_for(style)) {
        const int m = std::min(right - left, bottom - top);
        // std::clamp requires its upper bound not to be below the lower one, hence the inner max
        // for a box of negative size.
        const int r = std::clamp(look_radius(font_extent(style.font), right - left, bottom - top, false), 0,
                                 std::max(m / 2, 0));
        if (rasterise(display, drawable, gc, style, left, top, right, bottom, r, panel_shadow_strength)) return;
    }
    // fill_box tries the rasteriser once more, with the weaker shadow and the large radius
    // allowed, before it draws plainly.
    fill_box(display, drawable, gc, style, left, top, right, bottom);
    frame_box(display, drawable, gc, style, left, top, right, bottom);
}

void draw_centered_text(Display* display, Drawable drawable, GC gc, const Style& style, int left, int top,
                        int right, int bottom, const std::string& text) {
    if (!style.font || text.empty()) return;
    const int p = rounded_look_active() ? look_pad(font_extent(style.font)) : plain_text_pad;
    const int w = right - left, h = bottom - top;
    const std::string shown = elide_text(style, text, w - 2 * p);
    if (shown.empty()) return;
    XSetFont(display, gc, style.font->fid);
    XSetForeground(display, gc, style.text_pixel);
    const int tw = text_width(style.font, shown);
    // Text wider than the box starts at the left padding. Otherwise it is centred but never closer
    // than p: with w = 100, tw = 98 and p = 2, the offset 1 is raised to 2.
    const int x = w - tw < 0 ? left + p : std::max(left + (w - tw) / 2, left + p);
    // This is the baseline, not the top of the text: h = 40, ascent 12 and descent 4 give 24, so
    // the line spans 12 to 28.
    const int y = top + floor_div2(h + style.font->ascent - style.font->descent);
    frame_draw_string(display, drawable, gc, style.font, x, y, shown.data(),
                      static_cast<int>(shown.size()));
}
