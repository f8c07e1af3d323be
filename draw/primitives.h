// Text measurement and the four drawing primitives. Each primitive tries the rounded look first and draws
// the plain look with X requests whenever the rasteriser declines.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include <X11/Xlib.h>

#include "draw/style.h"

inline constexpr int text_width_cache_bound = 8192;
// Longer texts are measured every time and never stored, so the cache holds at most this many bytes of
// text per entry: typing into a long field cannot fill memory with its prefixes.
inline constexpr size_t text_width_cached_bytes = 256;

struct RasterFill {
    bool drawn = false;
    int left = 0, top = 0, right = 0, bottom = 0;
};
extern RasterFill last_raster_fill;

// Texts are UTF-8 (utf8_text.h); without a font every byte counts 8 pixels.
int text_width(const XFontStruct* font, const std::string& text);
// The width of every prefix of text at once, in time linear in its length: element i equals
// text_width(font, text.substr(0, i)) wherever i ends a character; inside one it is the width before it
// (without a font every byte counts, inside a character too).
// There are text.size() + 1 elements.
std::vector<int> prefix_widths(const XFontStruct* font, const std::string& text);
// Number of widths held (for tests and benchmarks).
size_t text_width_cache_size();
// Shortened by whole characters.
std::string elide_text(const Style& style, const std::string& text, int max_width);

void fill_box(Display* display, Drawable drawable, GC gc, const Style& style, int left, int top, int right,
              int bottom);
void frame_box(Display* display, Drawable drawable, GC gc, const Style& style, int left, int top, int right,
               int bottom);
void draw_panel(Display* display, Drawable drawable, GC gc, const Style& style, int left, int top, int right,
                int bottom);
void draw_centered_text(Display* display, Drawable drawable, GC gc, const Style& style, int left, int top,
                        int right, int bottom, const std::string& text);

// Gradient ends of the rounded look for a background colour.
Rgb gradient_top(Rgb c);
Rgb gradient_bottom(Rgb c);
