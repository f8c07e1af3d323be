/*
 * Turns font patterns and RGB triples into server fonts and pixels and collects them into named
 * styles. register_style resolves its colours through alloc_color and its font through load_font;
 * both search a process-wide map first and go to the server on a miss. find_style later hands out
 * a copy of a registered style. While caches_off is set the maps are neither searched nor filled,
 * though entries already in them stay.
 */
#include "draw/style.h"

#include "draw/utf8_text.h"

#include <cstdio>
#include <map>
#include <tuple>
#include <utility>

CacheStats cache_stats;

namespace {

bool caches_off = false;

// Fonts and pixels stay valid for the life of their connection, which is the whole run, so neither map is
// ever pruned. The maps are never destroyed either: exit handlers may still draw, and the fonts stay
// reachable to a leak check.
std::map<std::pair<Display*, std::string>, XFontStruct*>& font_cache() {
    static auto* cache = new std::map<std::pair<Display*, std::string>, XFontStruct*>;
    return *cache;
}

std::map<std::tuple<Display*, int, uint32_t>, unsigned long>& color_cache() {
    static auto* cache = new std::map<std::tuple<Display*, int, uint32_t>, unsigned long>;
    return *cache;
}

// Tried in this order after the style's own pattern.
constexpr const char* fallback_fonts[] = {"fixed", "helvetica"};

}  // namespace

bool cache_disabled() {
    return caches_off;
}

void set_cache_disabled(bool disabled) {
    caches_off = disabled;
}

int font_extent(const XFontStruct* font) {
    return font ? font->ascent + font->descent : 0;
}

XFontStruct* load_font(Display* display, const std::string& name) {
    if (name.empty()) return nullptr;
    const bool use_cache = !cache_disabled();
    auto key = std::make_pair(display, name);
    if (use_cache) {
        auto hit = font_cache().find(key);
        if (hit != font_cache().end()) return hit->second;
    }
    ++cache_stats.font_loads;
    XFontStruct* font = XLoadQueryFont(display, name.c_str());
    // Done with caching off too, because the UTF-8 code learns a font's display only from this
    // record. A cache hit returns earlier; its font was noted when it was first loaded.
    note_loaded_font(display, font);
    // A missing font is not remembered: the server may learn it later.
    if (font && use_cache) font_cache().emplace(std::move(key), font);
    return font;
}

// The casts come before the masks and shifts, so a negative component wraps in a defined way: -1
// counts as 255, and 256 as 0. For example (18, 52, 86) gives 0x123456.
uint32_t color_key(int r, int g, int b) {
    return (static_cast<uint32_t>(r) & 0xff) << 16 | (static_cast<uint32_t>(g) & 0xff) << 8 |
           (static_cast<uint32_t>(b) & 0xff);
}

XColor color_request(int r, int g, int b) {
    XColor c{};
    // The low byte stays 0, so 255 asks for 65280 rather than 65535.
    c.red = static_cast<unsigned short>((static_cast<unsigned>(r) & 0xff) << 8);
    c.green = static_cast<unsigned short>((static_cast<unsigned>(g) & 0xff) << 8);
    c.blue = static_cast<unsigned short>((static_cast<unsigned>(b) & 0xff) << 8);
    c.flags = DoRed | DoGreen | DoBlue;
    return c;
}

unsigned long alloc_color(Display* display, int screen, int r, int g, int b) {
    const bool use_cache = !cache_disabled();
    // color_request keeps the same low bytes as the key, so two inputs that share an entry would
    // also have asked the server for the same colour.
    auto key = std::make_tuple(display, screen, color_key(r, g, b));
    if (use_cache) {
        auto hit = color_cache().find(key);
        if (hit != color_cache().end()) return hit->second;
    }
    XColor c = color_request(r, g, b);
    ++cache_stats.color_allocs;
    // XAllocColor fills in c.pixel on success. The black pixel returned for a refused colour is
    // not cached, so the next call asks again.
    if (!XAllocColor(display, DefaultColormap(display, screen), &c)) return BlackPixel(display, screen);
    if (use_cache) color_cache().emplace(key, c.pixel);
    return c.pixel;
}

std::string font_failure_message(const std::string& font_pattern) {
    std::string line = "Failed to load any font (tried: ";
    if (!font_pattern.empty()) line += font_pattern + ", ";
    // The fallbacks are picked by index, so this line must change along with fallback_fonts if a
    // font is added there.
    line += std::string(fallback_fonts[0]) + ", " + fallback_fonts[1] + ")\n";
    return line;
}

void register_style(StyleRegistry& registry, const std::string& name, Rgb bg, Rgb pressed, Rgb frame, Rgb text,
                    int corner_radius, int line_width, const std::string& font_pattern) {
    Display* d = registry.display;
    const int screen = registry.screen;
    Style style;
    style.bg_pixel = alloc_color(d, screen, bg.r, bg.g, bg.b);
    style.pressed_pixel = alloc_color(d, screen, pressed.r, pressed.g, pressed.b);
    style.frame_pixel = alloc_color(d, screen, frame.r, frame.g, frame.b);
    style.text_pixel = alloc_color(d, screen, text.r, text.g, text.b);
    style.bg_rgb = bg;
    style.pressed_rgb = pressed;
    style.frame_rgb = frame;
    style.text_rgb = text;
    style.has_rgb = true;
    style.corner_radius = corner_radius;
    style.line_width = line_width;
    style.name = name;

    XFontStruct* font = font_pattern.empty() ? nullptr : load_font(d, font_pattern);
    for (const char* fallback : fallback_fonts) {
        if (font) break;
        font = load_font(d, fallback);
    }
    if (!font) {
        const std::string line = font_failure_message(font_pattern);
        std::fwrite(line.data(), 1, line.size(), stdout);
        // The style is dropped whole, so whatever this function appends has a font.
        return;
    }
    style.font = font;
    registry.styles.push_back(std::move(style));
}

// The first exact match wins, so registering a name twice leaves the earlier style in effect. An
// empty or unknown name yields the current style, and an out-of-range current index is reset to 0
// in the registry itself.
Style find_style(StyleRegistry& registry, const std::string& name) {
    if (!name.empty()) {
        for (const Style& style : registry.styles)
            if (style.name == name) return style;
    }
    // Must precede the index repair: with no styles, even index 0 would be out of range.
    if (registry.styles.empty()) return Style{};
    if (registry.current < 0 || registry.current >= static_cast<int>(registry.styles.size())) {
        registry.current = 0;
    }
    return registry.styles[static_cast<size_t>(registry.current)];
}
