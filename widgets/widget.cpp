/*
 * Gives widgets their X connection, decides whether a point hits them, and turns theme colours and
 * styles into pixels. widget_context has to be filled before a widget is initialised, because
 * init_widget copies its members and later changes to it do not follow. Colours travel as Rgb
 * values and become pixels in widget_pixel, which with_color calls when one colour of a style has
 * to differ.
 */
#include "widgets/widget.h"

#include "draw/look.h"
#include "draw/primitives.h"
#include "theme/theme.h"

WidgetContext widget_context;
long widget_color_requests = 0;

static constexpr int plain_label_inset = 2;

void init_widget(Widget& widget, const char* class_name) {
    widget.display = widget_context.display;
    widget.screen = widget_context.screen;
    widget.window = widget_context.window;
    widget.gc = widget_context.gc;
    widget.registry = widget_context.registry;
    widget.class_name = class_name;
}

// Radius of the cut-off corners: large boxes (the text view) get the wider factor.
static int hit_radius(const Widget& widget) { return look_radius(0, widget.width(), widget.height(), true); }

// Edges count as inside. With the rounded look, the distance is taken to the box shrunk by r, so
// only the corners are cut: at r = 10, a point (2,2) in from a corner gives 64 + 64 > 100 and
// misses, while (3,3) gives 49 + 49 and hits.
bool hit_test(const Widget& widget, int x, int y) {
    if (x < widget.left || x > widget.right || y < widget.top || y > widget.bottom) return false;
    if (!rounded_look_active()) return true;
    int r = hit_radius(widget);
    if (r == 0) return true;
    int cx = x < widget.left + r ? widget.left + r : (x > widget.right - r ? widget.right - r : x);
    int cy = y < widget.top + r ? widget.top + r : (y > widget.bottom - r ? widget.bottom - r : y);
    long dx = x - cx, dy = y - cy;
    return dx * dx + dy * dy <= static_cast<long>(r) * r;
}

int label_inset(const Style& style) {
    if (!rounded_look_active()) return plain_label_inset;
    return look_pad(font_extent(style.font));
}

int control_inset() { return look_pad(0); }

Rgb theme_color(int slot, Rgb fallback) {
    // The slot is checked before it indexes the palette; no theme or a slot out of range gives the
    // caller's fallback.
    if (!current_theme || slot < 0 || slot >= palette_slots) return fallback;
    const PaletteColor& c = current_theme->palette[slot];
    return Rgb{c.r, c.g, c.b};
}

Style widget_style(const Widget& widget) {
    if (!widget.registry) return Style{};
    return find_style(*widget.registry, widget.style_name);
}

unsigned long widget_pixel(const Widget& widget, Rgb color) {
    // With a registry, its display and screen take precedence over the widget's own.
    Display* display = widget.registry ? widget.registry->display : widget.display;
    int screen = widget.registry ? widget.registry->screen : widget.screen;
    ++widget_color_requests;
    return alloc_color(display, screen, color.r, color.g, color.b);
}

// style is a copy, so the caller's stays as it was. Pixel and Rgb change together to describe the
// same colour.
Style with_color(const Widget& widget, Style style, StyleRole role, Rgb color) {
    unsigned long pixel = widget_pixel(widget, color);
    switch (role) {
    case StyleRole::background:
        style.bg_pixel = pixel;
        style.bg_rgb = color;
        break;
    case StyleRole::frame:
        style.frame_pixel = pixel;
        style.frame_rgb = color;
        break;
    case StyleRole::text:
        style.text_pixel = pixel;
        style.text_rgb = color;
        break;
    }
    style.has_rgb = true;
    return style;
}

// X takes sizes as unsigned, where -1 would wrap to a huge width.
unsigned int size_or_zero(int size) { return size > 0 ? static_cast<unsigned int>(size) : 0u; }

void draw_control_box(const Widget& widget, Drawable target, const Style& style, Rgb background,
                      Rgb focus_frame) {
    constexpr int focus_line_width = 2;
    // The fill comes first, since painted later it could cover the frame.
    Style body = with_color(widget, style, StyleRole::background, background);
    fill_box(widget.display, target, widget.gc, body, widget.left, widget.top, widget.right, widget.bottom);
    if (widget.has_focus) {
        Style focus = with_color(widget, style, StyleRole::frame, focus_frame);
        focus.line_width = focus_line_width;
        frame_box(widget.display, target, widget.gc, focus, widget.left, widget.top, widget.right,
                  widget.bottom);
    } else {
        frame_box(widget.display, target, widget.gc, style, widget.left, widget.top, widget.right,
                  widget.bottom);
    }
}
