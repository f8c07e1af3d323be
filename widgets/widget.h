// Widgets: Label, Button, Entry and TextView, plain records that share a leading field block. Each draws
// itself through the drawing kit and answers events with a flag meaning "consumed, redraw the window".
// They use draw/ and the theme, never the main window. Read hit_test, then button.h.
#pragma once
#include <string>

#include <X11/Xlib.h>

#include "draw/rgb.h"
#include "draw/style.h"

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

// The chosen theme's palette slot, else the fallback.
Rgb theme_color(int slot, Rgb fallback);

// A copy of the style whose pixel and Rgb for one role are replaced by a colour (has_rgb set).
enum class StyleRole { background, frame, text };
Style with_color(const Widget& widget, Style style, StyleRole role, Rgb color);
