// Drawing kit: named styles with a cached core font and cached colours. Everything the GUI draws takes its
// colours and font from a Style found in the StyleRegistry. Uses Xlib and the theme; knows no widget.
// Read register_style and find_style first.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <X11/Xlib.h>

#include "draw/rgb.h"

struct Style {
    unsigned long bg_pixel = 0;
    unsigned long pressed_pixel = 0;
    unsigned long frame_pixel = 0;
    unsigned long text_pixel = 0;
    Rgb bg_rgb;
    Rgb pressed_rgb;
    Rgb frame_rgb;
    Rgb text_rgb;
    bool has_rgb = false;
    int corner_radius = 0;
    int line_width = 1;
    XFontStruct* font = nullptr;  // shared with the FontCache, not owned
    std::string name;
};

struct StyleRegistry {
    std::vector<Style> styles;
    Display* display = nullptr;
    Window window = 0;
    int screen = 0;
    GC gc = nullptr;
    int current = 0;
};

void register_style(StyleRegistry& registry, const std::string& name, Rgb bg, Rgb pressed, Rgb frame, Rgb text,
                    int corner_radius, int line_width, const std::string& font_pattern);
Style find_style(StyleRegistry& registry, const std::string& name);
XFontStruct* load_font(Display* display, const std::string& name);
unsigned long alloc_color(Display* display, int screen, int r, int g, int b);

// The line printed when a style gets no font at all (pattern, then the two fallbacks).
std::string font_failure_message(const std::string& font_pattern);
// The colour cache's key: the low 8 bits of each component as red << 16 | green << 8 | blue.
uint32_t color_key(int r, int g, int b);
// What alloc_color asks the server for: each component's low byte shifted into the high byte.
XColor color_request(int r, int g, int b);

// True when the font, colour and text-width caches are off (TARNKIT_NO_CACHE, which the common options
// read and the window applies before its first drawing).
bool cache_disabled();
void set_cache_disabled(bool disabled);

// Ascent plus descent of a font, 0 without one.
int font_extent(const XFontStruct* font);

// Counters for benchmarks and tests: server round trips the caches saved or made.
struct CacheStats {
    long font_loads = 0;
    long color_allocs = 0;
    long width_hits = 0;
    long width_misses = 0;
    long shape_hits = 0;
    long shape_misses = 0;
};
extern CacheStats cache_stats;
