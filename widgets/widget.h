// Widgets: Label, Button, Entry and TextView, plain records that share a leading field block. Each draws
// itself through the drawing kit and answers events with a flag meaning "consumed, redraw the window".
// They use draw/ and the theme, never the main window. Read hit_test, then button.h.
#pragma once
#include <string>

#include <X11/Xlib.h>

#include "draw/rgb.h"
#include "draw/style.h"
#include "theme/theme.h"

// Where a line of text sits across its widget. Other values keep their old readings: an Entry takes any
// value below centre as left and above it as right, a TextView any value but left and centre as right.
enum TextAlign : int { align_left = 0, align_centre = 1, align_right = 2 };

// How an Entry changes the case of what is typed or set; other values leave it as it is.
enum CaseMode : int { case_as_typed = 0, case_upper = 1, case_lower = 2 };

// Where widgets draw: set up by the main window before it builds any widget.
struct WidgetContext {
    Display* display = nullptr;
    int screen = 0;
    Window window = 0;
    GC gc = nullptr;
    StyleRegistry* registry = nullptr;
};
extern WidgetContext widget_context;

struct Widget {
    Display* display = nullptr;
    int screen = 0;
    Window window = 0;
    GC gc = nullptr;
    StyleRegistry* registry = nullptr;
    int left = 0, top = 0, right = 0, bottom = 0;
    std::string class_name;
    std::string text;
    std::string style_name;
    bool visible = true;
    bool sensitive = true;
    bool has_focus = false;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

// Fills the leading fields from widget_context.
void init_widget(Widget& widget, const char* class_name);

// Closed-rectangle test, with the rounded look's cut-off corners.
bool hit_test(const Widget& widget, int x, int y);

// Text inset of a label: 2 in the plain look, the rounded look's padding for the style's font otherwise.
int label_inset(const Style& style);
// Text inset of Entry and TextView in the rounded look: the padding for a zero font extent (14).
int control_inset();

// The chosen theme's palette slot, else the fallback.
Rgb theme_color(int slot, Rgb fallback);

// A copy of the style whose pixel and Rgb for one role are replaced by a colour (has_rgb set).
enum class StyleRole { background, frame, text };
Style with_color(const Widget& widget, Style style, StyleRole role, Rgb color);

// The widget's style from its registry by style_name; the empty style without a registry.
Style widget_style(const Widget& widget);
// A colour as a pixel on the registry's display and screen (the widget's own without a registry).
unsigned long widget_pixel(const Widget& widget, Rgb color);
// The body and frame of Entry and TextView: filled in the given background, outlined in the style's frame
// colour, or in the focus colour two pixels wide while the widget has focus.
void draw_control_box(const Widget& widget, Drawable target, const Style& style, Rgb background,
                      Rgb focus_frame);
// Colour requests the widgets made through widget_pixel; with cache_stats.color_allocs (the requests that
// reached the server) it gives the colour cache's hit rate in benchmarks.
extern long widget_color_requests;
// A computed rectangle side for Xlib: negative sizes become 0 instead of wrapping to huge unsigned values.
unsigned int size_or_zero(int size);

// Typed input is limited to the printable bytes.
inline constexpr int printable_first = 32;
inline constexpr int printable_last = 126;
inline bool is_printable(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u >= printable_first && u <= printable_last;
}
