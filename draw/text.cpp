#include <string>
#include <unordered_map>

#include "draw/primitives.h"

namespace {

// Without a font every byte counts as this many pixels.
constexpr int fontless_byte_width = 8;

std::unordered_map<std::string, int>& width_cache() {
    static auto* cache = new std::unordered_map<std::string, int>;
    return *cache;
}

// The font's server id in decimal, a NUL, then the text: NUL cannot occur in a decimal id, so no two
// (font, text) pairs share a key.
std::string width_key(const XFontStruct* font, const std::string& text) {
    std::string key = std::to_string(static_cast<unsigned long>(font->fid));
    key.push_back('\0');
    key += text;
    return key;
}

int measure(const XFontStruct* font, const std::string& text) {
    return XTextWidth(const_cast<XFontStruct*>(font), text.data(), static_cast<int>(text.size()));
}

}  // namespace

int text_width(const XFontStruct* font, const std::string& text) {
    if (!font) return fontless_byte_width * static_cast<int>(text.size());
    if (cache_disabled()) {
        ++cache_stats.width_misses;
        return measure(font, text);
    }
    auto& cache = width_cache();
    std::string key = width_key(font, text);
    auto hit = cache.find(key);
    if (hit != cache.end()) {
        ++cache_stats.width_hits;
        return hit->second;
    }
    ++cache_stats.width_misses;
    const int width = measure(font, text);
    // Emptying at the bound keeps memory flat however many strings are typed, at the cost of re-measuring.
    if (cache.size() > static_cast<size_t>(text_width_cache_bound)) cache.clear();
    cache.emplace(std::move(key), width);
    return width;
}

size_t text_width_cache_size() {
    return width_cache().size();
}

std::string elide_text(const Style& style, const std::string& text, int max_width) {
    if (max_width <= 0) return "";
    if (text_width(style.font, text) <= max_width) return text;
    static const std::string dots = "...";
    std::string prefix = text;
    // Too narrow for the dots themselves: a plain cut is all that fits.
    if (max_width < text_width(style.font, dots)) {
        while (!prefix.empty() && text_width(style.font, prefix) > max_width) prefix.pop_back();
        return prefix;
    }
    while (!prefix.empty() && text_width(style.font, prefix + dots) > max_width) prefix.pop_back();
    return prefix + dots;
}
