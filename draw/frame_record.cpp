// The record of what the client knows of the frame's pixels: a list of the requests drawn into it, in
// order. A pixel's value is found by walking the list back to the last request that decided it.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "draw/frame_record.h"
#include "draw/raster.h"
#include "draw/utf8_text.h"

// For the GC's clip; the header's min and max macros would hide std's.
#include <X11/Xlibint.h>
#undef min
#undef max

bool frame_record_disabled = false;

namespace {

constexpr int min_rgb_depth = 24;
constexpr unsigned long red_mask = 0xff0000, green_mask = 0xff00, blue_mask = 0xff;
// Margin added around the box of a request whose exact ink is not computed, in pixels.
constexpr int ink_slack = 1;

struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x1 and y1 past the end
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
    bool covers(const Box& b) const { return x0 <= b.x0 && y0 <= b.y0 && x1 >= b.x1 && y1 >= b.y1; }
    bool meets(const Box& b) const { return x0 < b.x1 && b.x0 < x1 && y0 < b.y1 && b.y0 < y1; }
};

Box meet(const Box& a, const Box& b) {
    return Box{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

enum class OpKind { fill, unknown, shape };

struct FrameOp {
    OpKind kind = OpKind::unknown;
    Box box;
    uint32_t word = 0;                        // fill
    std::shared_ptr<const ShapeImage> image;  // shape, with its top-left corner at (ix, iy)
    int ix = 0, iy = 0;
};

struct FrameRecord {
    Drawable drawable = 0;
    Box bounds;
    std::vector<FrameOp> ops;
};

FrameRecord record;

bool rgb_words(Display* display) {
    const int screen = DefaultScreen(display);
    const Visual* v = DefaultVisual(display, screen);
    return v->c_class == TrueColor && DefaultDepth(display, screen) >= min_rgb_depth && v->red_mask == red_mask &&
           v->green_mask == green_mask && v->blue_mask == blue_mask;
}

// True when a fill through the GC sets every pixel of its rectangle to the foreground: copy function,
// all planes, solid fill and no clip.
bool paints_plainly(Display* display, GC gc) {
    XGCValues v{};
    if (!XGetGCValues(display, gc, GCFunction | GCPlaneMask | GCFillStyle, &v)) return false;
    const bool all_planes = (v.plane_mask & 0xffffff) == 0xffffff;
    return v.function == GXcopy && all_planes && v.fill_style == FillSolid && gc->values.clip_mask == None &&
           !gc->rects;
}

int line_width(Display* display, GC gc) {
    XGCValues v{};
    if (!XGetGCValues(display, gc, GCLineWidth, &v)) return 1;
    return std::max(v.line_width, 1);
}

void add(FrameOp op) {
    op.box = meet(op.box, record.bounds);
    if (op.box.empty()) return;
    // Text drawn glyph by glyph would make one request each; a run of unknown boxes in a row is one box.
    if (op.kind == OpKind::unknown && !record.ops.empty()) {
        FrameOp& last = record.ops.back();
        if (last.kind == OpKind::unknown && last.box.y0 == op.box.y0 && last.box.y1 == op.box.y1 &&
            op.box.x0 <= last.box.x1 && last.box.x0 <= op.box.x1) {
            last.box.x0 = std::min(last.box.x0, op.box.x0);
            last.box.x1 = std::max(last.box.x1, op.box.x1);
            return;
        }
    }
    record.ops.push_back(std::move(op));
}

// Box of a request drawn with lines of width w through the rectangle (x, y)-(x + width, y + height)
// inclusive, grown by the whole width: more than the half width, projecting caps and mitred right-angle
// corners reach past it.
Box stroked_box(int x, int y, int width, int height, int w) {
    const int grow = w + ink_slack;
    return Box{x - grow, y - grow, x + width + 1 + grow, y + height + 1 + grow};
}

// Xlib sends coordinates as 16-bit signed and sizes as 16-bit unsigned numbers, so a request beyond
// them draws elsewhere than its arguments say.
bool fits_request(long x, long y, long width = 0, long height = 0) {
    constexpr long coord_min = -32768, coord_max = 32767, size_max = 65535;
    return x >= coord_min && x <= coord_max && y >= coord_min && y <= coord_max && width >= 0 &&
           width <= size_max && height >= 0 && height <= size_max;
}

// A request whose arguments do not fit: wherever it drew, it drew inside the frame.
void note_anywhere(Drawable drawable) {
    note_unknown(drawable, record.bounds.x0, record.bounds.y0, record.bounds.x1 - record.bounds.x0,
                 record.bounds.y1 - record.bounds.y0);
}

}  // namespace

void frame_record_begin(Display* display, Drawable drawable, int width, int height) {
    record.ops.clear();
    record.drawable = rgb_words(display) ? drawable : 0;
    record.bounds = Box{0, 0, width, height};
}

void frame_record_end() {
    record.ops.clear();
    record.drawable = 0;
}

bool frame_recorded(Drawable drawable) {
    return drawable != 0 && drawable == record.drawable;
}

void note_fill(Display* display, Drawable drawable, GC gc, unsigned long pixel, int x, int y, int width,
               int height) {
    if (!frame_recorded(drawable)) return;
    FrameOp op;
    op.box = Box{x, y, x + width, y + height};
    if (paints_plainly(display, gc)) {
        op.kind = OpKind::fill;
        op.word = static_cast<uint32_t>(pixel & 0xffffff);
    }
    add(std::move(op));
}

void note_unknown(Drawable drawable, int x, int y, int width, int height) {
    if (!frame_recorded(drawable)) return;
    FrameOp op;
    op.box = Box{x, y, x + width, y + height};
    add(std::move(op));
}

void note_shape(Drawable drawable, std::shared_ptr<const ShapeImage> image, int x0, int y0, int x, int y,
                int width, int height) {
    if (!frame_recorded(drawable)) return;
    FrameOp op;
    op.kind = OpKind::shape;
    op.box = Box{x, y, x + width, y + height};
    op.image = std::move(image);
    op.ix = x0;
    op.iy = y0;
    add(std::move(op));
}

bool known_backdrop(Drawable drawable, int x, int y, int width, int height, uint32_t* out) {
    if (frame_record_disabled || !frame_recorded(drawable)) return false;
    const Box area{x, y, x + width, y + height};
    if (!record.bounds.covers(area)) return false;
    // The requests that touch the area, latest first, down to a fill that covers all of it.
    // A pixel under none of them is unknown (the walk below finds no value for it).
    std::vector<const FrameOp*> touching;
    for (auto op = record.ops.rbegin(); op != record.ops.rend(); ++op) {
        if (!op->box.meets(area)) continue;
        if (op->kind == OpKind::unknown) return false;
        touching.push_back(&*op);
        if (op->kind == OpKind::fill && op->box.covers(area)) break;
    }
    // A pixel's sources above its last opaque one, latest first; composited back up in drawing order.
    std::vector<uint32_t> above(touching.size());
    for (int j = 0; j < height; ++j) {
        const int py = y + j;
        for (int i = 0; i < width; ++i) {
            const int px = x + i;
            size_t n = 0;
            bool found = false;
            uint32_t value = 0;
            for (const FrameOp* op : touching) {
                if (!op->box.contains(px, py)) continue;
                if (op->kind == OpKind::fill) {
                    value = op->word;
                    found = true;
                    break;
                }
                const ShapeImage& image = *op->image;
                const uint32_t src = image.pixels[static_cast<size_t>(py - op->iy) * static_cast<size_t>(image.width) +
                                                  static_cast<size_t>(px - op->ix)];
                const uint32_t alpha = src >> 24;
                if (alpha == 0) continue;
                if (alpha == 255) {
                    value = src & 0xffffff;
                    found = true;
                    break;
                }
                above[n++] = src;
            }
            if (!found) return false;
            while (n > 0) value = composite_pixel(above[--n], value);
            out[static_cast<size_t>(j) * static_cast<size_t>(width) + static_cast<size_t>(i)] = value;
        }
    }
    return true;
}

bool plain_backdrop(Drawable drawable, int x, int y, int width, int height, uint32_t& word,
                    FrameArea& drawn_on) {
    if (frame_record_disabled || !frame_recorded(drawable)) return false;
    const Box area{x, y, x + width, y + height};
    Box touched;
    for (auto op = record.ops.rbegin(); op != record.ops.rend(); ++op) {
        if (!op->box.meets(area)) continue;
        if (op->kind == OpKind::fill && op->box.covers(area)) {
            word = op->word;
            drawn_on = FrameArea{touched.x0, touched.y0, touched.x1, touched.y1};
            return true;
        }
        const Box part = meet(op->box, area);
        touched = touched.empty() ? part
                                  : Box{std::min(touched.x0, part.x0), std::min(touched.y0, part.y0),
                                        std::max(touched.x1, part.x1), std::max(touched.y1, part.y1)};
    }
    return false;
}

void frame_fill_rectangle(Display* display, Drawable drawable, GC gc, int x, int y, unsigned width,
                          unsigned height) {
    XFillRectangle(display, drawable, gc, x, y, width, height);
    if (!frame_recorded(drawable)) return;
    if (!fits_request(x, y, width, height)) return note_anywhere(drawable);
    XGCValues v{};
    if (!XGetGCValues(display, gc, GCForeground, &v)) {
        note_unknown(drawable, x, y, static_cast<int>(width), static_cast<int>(height));
        return;
    }
    note_fill(display, drawable, gc, v.foreground, x, y, static_cast<int>(width), static_cast<int>(height));
}

void frame_fill_arc(Display* display, Drawable drawable, GC gc, int x, int y, unsigned width, unsigned height,
                    int angle1, int angle2) {
    XFillArc(display, drawable, gc, x, y, width, height, angle1, angle2);
    if (!fits_request(x, y, width, height)) return note_anywhere(drawable);
    note_unknown(drawable, x - ink_slack, y - ink_slack, static_cast<int>(width) + 1 + 2 * ink_slack,
                 static_cast<int>(height) + 1 + 2 * ink_slack);
}

void frame_draw_line(Display* display, Drawable drawable, GC gc, int x1, int y1, int x2, int y2) {
    XDrawLine(display, drawable, gc, x1, y1, x2, y2);
    if (!frame_recorded(drawable)) return;
    if (!fits_request(x1, y1) || !fits_request(x2, y2)) return note_anywhere(drawable);
    const Box b = stroked_box(std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1), std::abs(y2 - y1),
                              line_width(display, gc));
    note_unknown(drawable, b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
}

void frame_draw_rectangle(Display* display, Drawable drawable, GC gc, int x, int y, unsigned width,
                          unsigned height) {
    XDrawRectangle(display, drawable, gc, x, y, width, height);
    if (!frame_recorded(drawable)) return;
    if (!fits_request(x, y, width, height)) return note_anywhere(drawable);
    const Box b = stroked_box(x, y, static_cast<int>(width), static_cast<int>(height), line_width(display, gc));
    note_unknown(drawable, b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
}

void frame_draw_arc(Display* display, Drawable drawable, GC gc, int x, int y, unsigned width, unsigned height,
                    int angle1, int angle2) {
    XDrawArc(display, drawable, gc, x, y, width, height, angle1, angle2);
    if (!frame_recorded(drawable)) return;
    if (!fits_request(x, y, width, height)) return note_anywhere(drawable);
    const Box b = stroked_box(x, y, static_cast<int>(width), static_cast<int>(height), line_width(display, gc));
    note_unknown(drawable, b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
}

namespace {

// The box of a text's ink at its origin, with the font's line box around it.
void note_ink(Drawable drawable, const XFontStruct* font, int x, int y, const XCharStruct& ink) {
    const int x0 = x + std::min<int>(ink.lbearing, 0) - ink_slack;
    const int x1 = x + std::max<int>(ink.rbearing, ink.width) + ink_slack;
    const int y0 = y - std::max<int>(ink.ascent, font->ascent) - ink_slack;
    const int y1 = y + std::max<int>(ink.descent, font->descent) + ink_slack;
    note_unknown(drawable, x0, y0, x1 - x0, y1 - y0);
}

// A text of more than ASCII, run by run, each in its font; the GC is left with the text's own font.
void draw_runs(Display* display, Drawable drawable, GC gc, const XFontStruct* font, int x, int y,
               const std::vector<TextRun>& runs) {
    for (const TextRun& run : runs) {
        XFontStruct* f = const_cast<XFontStruct*>(run.font);
        XSetFont(display, gc, f->fid);
        const int n = static_cast<int>(run.wide ? run.chars.size() : run.bytes.size());
        int direction = 0, ascent = 0, descent = 0;
        XCharStruct ink{};
        if (run.wide) {
            XDrawString16(display, drawable, gc, x, y, run.chars.data(), n);
            XTextExtents16(f, run.chars.data(), n, &direction, &ascent, &descent, &ink);
        } else {
            XDrawString(display, drawable, gc, x, y, run.bytes.data(), n);
            XTextExtents(f, run.bytes.data(), n, &direction, &ascent, &descent, &ink);
        }
        if (frame_recorded(drawable)) {
            if (!fits_request(x, y)) note_anywhere(drawable);
            else note_ink(drawable, f, x, y, ink);
        }
        x += run.width;
    }
    XSetFont(display, gc, font->fid);
}

}  // namespace

void frame_draw_string(Display* display, Drawable drawable, GC gc, const XFontStruct* font, int x, int y,
                       const char* text, int length) {
    if (length > 0 && !plain_ascii(text, static_cast<size_t>(length))) {
        return draw_runs(display, drawable, gc, font, x, y, text_runs(font, text, static_cast<size_t>(length)));
    }
    // The font is set here so that the box below is always measured in the font that draws.
    XSetFont(display, gc, font->fid);
    XDrawString(display, drawable, gc, x, y, text, length);
    if (!frame_recorded(drawable) || length <= 0) return;
    if (!fits_request(x, y)) return note_anywhere(drawable);
    int direction = 0, ascent = 0, descent = 0;
    XCharStruct ink{};
    XTextExtents(const_cast<XFontStruct*>(font), text, length, &direction, &ascent, &descent, &ink);
    note_ink(drawable, font, x, y, ink);
}
