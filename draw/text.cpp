#include <array>
#include <string>
#include <unordered_map>

#include "draw/primitives.h"
#include "draw/utf8_text.h"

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
    if (plain_ascii(text.data(), text.size()))
        return XTextWidth(const_cast<XFontStruct*>(font), text.data(), static_cast<int>(text.size()));
    int width = 0;
    for (const TextRun& run : text_runs(font, text.data(), text.size())) width += run.width;
    return width;
}

// The text less its last character (a whole UTF-8 sequence, or one byte that starts none).
void drop_last_character(std::string& text) {
    size_t last = 0;
    for (size_t i = 0; i < text.size(); i += utf8_char(text.data() + i, text.size() - i).length) last = i;
    text.resize(last);
}

}  // namespace

int text_width(const XFontStruct* font, const std::string& text) {
    if (!font) return fontless_byte_width * static_cast<int>(text.size());
    if (cache_disabled() || text.size() > text_width_cached_bytes) {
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

std::vector<int> prefix_widths(const XFontStruct* font, const std::string& text) {
    std::vector<int> widths(text.size() + 1, 0);
    if (!font) {
        for (size_t i = 0; i < text.size(); ++i) widths[i + 1] = widths[i] + fontless_byte_width;
        return widths;
    }
    if (!plain_ascii(text.data(), text.size())) {
        const std::vector<int> advances = byte_advances(font, text);
        for (size_t i = 0; i < text.size(); ++i) widths[i + 1] = widths[i] + advances[i];
        return widths;
    }
    // A core font has no kerning: the width of a string of single bytes is the sum of each byte's own
    // width, so one measurement per distinct byte gives every prefix.
    std::array<int, 256> byte_width{};
    std::array<bool, 256> known{};
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (!known[b]) {
            byte_width[b] = XTextWidth(const_cast<XFontStruct*>(font), &text[i], 1);
            known[b] = true;
        }
        widths[i + 1] = widths[i] + byte_width[b];
    }
    return widths;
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
        while (!prefix.empty() && text_width(style.font, prefix) > max_width) drop_last_character(prefix);
        return prefix;
    }
    while (!prefix.empty() && text_width(style.font, prefix + dots) > max_width) drop_last_character(prefix);
    return prefix + dots;
}
