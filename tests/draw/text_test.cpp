// Text widths with their cache, prefix widths against the server font's own measure, and elision.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/xvfb.h"
#include "x_fixture.h"

#include "draw/primitives.h"
#include "draw/style.h"
#include "draw/utf8_text.h"

namespace {

XFontStruct* fixed_font() {
    return load_font(shared_display(), "fixed");
}

TEST(TextWidth, WithoutFontEveryByteIsEightPixels) {
    EXPECT_EQ(text_width(nullptr, ""), 0);
    EXPECT_EQ(text_width(nullptr, "abc"), 24);
    EXPECT_EQ(text_width(nullptr, std::string("a\0b", 3)), 24);
    EXPECT_EQ(text_width(nullptr, "\xc3\xa9"), 16);  // bytes, not characters
}

TEST(TextWidth, CachedWidthsEqualTheServerFontsAndRepeatsAreHits) {
    REQUIRE_X_SERVER();
    ASSERT_FALSE(cache_disabled());
    XFontStruct* fixed = fixed_font();
    XFontStruct* wide = load_font(shared_display(), "-misc-fixed-medium-r-normal--13-*");
    ASSERT_NE(fixed, nullptr);
    ASSERT_NE(wide, nullptr);
    for (XFontStruct* font : {fixed, wide}) {
        for (const std::string text : {"", "W", "Show today", "rx 12.00 KB / tx 3.50 MB", "~!@#$%^&*()"}) {
            const int expected = XTextWidth(font, text.data(), static_cast<int>(text.size()));
            EXPECT_EQ(text_width(font, text), expected) << text;
            const long hits = cache_stats.width_hits;
            EXPECT_EQ(text_width(font, text), expected) << text;
            EXPECT_EQ(cache_stats.width_hits, hits + 1) << text;
        }
    }
    EXPECT_EQ(text_width(fixed, ""), 0);
    // Same text, two fonts: the key keeps them apart.
    ASSERT_NE(fixed->max_bounds.width, wide->max_bounds.width) << "the test wants two fonts of different widths";
    EXPECT_EQ(text_width(fixed, "MMMM"), 4 * fixed->max_bounds.width);
    EXPECT_EQ(text_width(wide, "MMMM"), 4 * wide->max_bounds.width);
}

TEST(TextWidth, CacheEmptiesWhenANewWidthFindsItFull) {
    REQUIRE_X_SERVER();
    ASSERT_FALSE(cache_disabled());
    XFontStruct* font = fixed_font();
    ASSERT_NE(font, nullptr);
    int n = 0;
    while (text_width_cache_size() <= static_cast<size_t>(text_width_cache_bound)) {
        const size_t before = text_width_cache_size();
        text_width(font, "bound " + std::to_string(n++));
        ASSERT_EQ(text_width_cache_size(), before + 1) << "emptied early at " << before;
    }
    EXPECT_EQ(text_width_cache_size(), static_cast<size_t>(text_width_cache_bound) + 1);
    // A hit changes nothing; the next new key empties the map, then is stored alone.
    text_width(font, "bound 0");
    EXPECT_EQ(text_width_cache_size(), static_cast<size_t>(text_width_cache_bound) + 1);
    EXPECT_EQ(text_width(font, "one more"), XTextWidth(font, "one more", 8));
    EXPECT_EQ(text_width_cache_size(), 1u);
}

// The GUI's font, its fallbacks, the tests' large font, then fonts whose metrics take every path of the
// client-side measure: proportional glyphs, zero-width glyphs, missing glyphs, bytes outside the font's
// range, a default character inside or outside the font, and two-byte fonts with and without row zero.
const char* const measured_fonts[] = {
    "-misc-fixed-medium-r-normal--13-*",                   // the GUI's style font
    "fixed",                                               // the first fallback
    "helvetica",                                           // the second fallback (often not installed)
    "12x24",                                               // no glyph for byte 0, default character 32
    "cursor",                                              // proportional, bytes 0-153 only
    "olcursor",                                            // default character outside the font
    "olglyph-10",                                          // zero-width glyphs, bytes 1-234
    "-misc-fixed-medium-r-normal--13-*-iso10646-1",        // 256 rows, row zero present
    "-mutt-clearlyu-medium-r-normal--17-*-iso10646-1",     // proportional two-byte font, many gaps
    "k14",                                                 // rows 33-116: no row zero
    "-arabic-newspaper-medium-r-normal--32-*-iso10646-1",  // rows 6-254, no default character
};

int server_width(XFontStruct* font, const std::string& text, size_t n) {
    return XTextWidth(font, text.data(), static_cast<int>(n));
}

// The plain measure of a text as it is drawn: the font's own measure of each run, whole.
int shown_width(XFontStruct* font, const std::string& text) {
    int width = 0;
    for (const TextRun& run : text_runs(font, text.data(), text.size())) {
        XFontStruct* f = const_cast<XFontStruct*>(run.font);
        width += run.wide ? XTextWidth16(f, run.chars.data(), static_cast<int>(run.chars.size()))
                          : XTextWidth(f, run.bytes.data(), static_cast<int>(run.bytes.size()));
    }
    return width;
}

// Every byte value in order, the same reversed, then random bytes 0-255 (mostly no UTF-8), random
// ASCII, and random UTF-8 characters, of lengths on both sides of the cache's byte bound and up to a long
// entry's.
// Characters of one to four bytes: ASCII, Latin-1, a dash, a quote, CJK, beyond the 16-bit plane.
const char* const utf8_characters[] = {"a", " ", "\xc3\xa9", "\xe2\x80\x94", "\xe2\x80\x9c", "\xe4\xb8\xad",
                                       "\xf0\x9f\x98\x80", "\xc2\xa0", "W"};

std::vector<std::string> measured_texts() {
    std::vector<std::string> texts;
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    texts.push_back(all);
    texts.emplace_back(all.rbegin(), all.rend());
    std::mt19937 random(12);
    std::uniform_int_distribution<int> byte(0, 255);
    const size_t bound = text_width_cached_bytes;
    for (size_t length : {size_t{0}, size_t{1}, size_t{2}, size_t{7}, size_t{40}, bound - 1, bound, bound + 1,
                          size_t{1000}, size_t{3000}}) {
        for (int copy = 0; copy < 4; ++copy) {
            std::string text;
            for (size_t i = 0; i < length; ++i) text.push_back(static_cast<char>(byte(random)));
            texts.push_back(text);
        }
        std::string ascii, characters;
        for (size_t i = 0; i < length; ++i) ascii.push_back(static_cast<char>(byte(random) & 0x7f));
        texts.push_back(ascii);
        while (characters.size() < length) characters += utf8_characters[byte(random) % std::size(utf8_characters)];
        texts.push_back(characters);
    }
    return texts;
}

TEST(TextWidth, PrefixWidthsAndWidthsEqualTheServerFontsMeasureForAnyBytes) {
    REQUIRE_X_SERVER();
    const std::vector<std::string> texts = measured_texts();
    int loaded = 0;
    bool proportional = false, two_byte = false, no_row_zero = false;
    for (const char* name : measured_fonts) {
        XFontStruct* font = load_font(shared_display(), name);
        if (!font) continue;
        ++loaded;
        proportional = proportional || font->min_bounds.width != font->max_bounds.width;
        two_byte = two_byte || font->max_byte1 > 0;
        no_row_zero = no_row_zero || font->min_byte1 > 0;
        for (const std::string& text : texts) {
            SCOPED_TRACE(testing::Message() << name << ", " << text.size() << " bytes");
            const int expected = shown_width(font, text);
            ASSERT_EQ(text_width(font, text), expected);
            ASSERT_EQ(text_width(font, text), expected) << "measured again";
            if (plain_ascii(text.data(), text.size())) {
                ASSERT_EQ(expected, server_width(font, text, text.size())) << "ASCII is measured as its bytes";
            }
            const std::vector<int> xs = prefix_widths(font, text);
            ASSERT_EQ(xs.size(), text.size() + 1);
            for (size_t i = 0; i <= text.size(); ++i)
                ASSERT_EQ(xs[i], shown_width(font, text.substr(0, character_start(text, i)))) << "prefix " << i;
        }
    }
    // xfonts-base, a test dependency, has every kind; fewer means the comparison proved less than it says.
    EXPECT_GE(loaded, 9);
    EXPECT_TRUE(proportional && two_byte && no_row_zero);
}

TEST(TextWidth, FontlessPrefixWidthsAreEightPixelsPerByte) {
    const std::string text("a\0\xff\xc3\xa9 z", 6);
    const std::vector<int> xs = prefix_widths(nullptr, text);
    ASSERT_EQ(xs.size(), 7u);
    for (size_t i = 0; i <= text.size(); ++i) EXPECT_EQ(xs[i], text_width(nullptr, text.substr(0, i))) << i;
    EXPECT_EQ(prefix_widths(nullptr, ""), std::vector<int>{0});
}

// Texts over the byte bound are measured every time and never kept, so a long field's prefixes cannot fill
// memory; texts up to the bound are kept and hit as before.
TEST(TextWidth, OnlyTextsUpToTheByteBoundAreKept) {
    REQUIRE_X_SERVER();
    ASSERT_FALSE(cache_disabled());
    XFontStruct* font = fixed_font();
    ASSERT_NE(font, nullptr);
    const size_t bound = text_width_cached_bytes;
    const struct {
        size_t length;
        bool kept;
    } cases[] = {{bound - 1, true}, {bound, true}, {bound + 1, false}, {3000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " bytes");
        const std::string text = "kept? " + std::string(c.length - 6, 'w');
        const size_t before = text_width_cache_size();
        // A full cache empties before it takes a new text.
        const size_t after_store = before > static_cast<size_t>(text_width_cache_bound) ? 1 : before + 1;
        const int expected = server_width(font, text, text.size());
        EXPECT_EQ(text_width(font, text), expected);
        EXPECT_EQ(text_width_cache_size(), c.kept ? after_store : before);
        const long hits = cache_stats.width_hits, misses = cache_stats.width_misses;
        EXPECT_EQ(text_width(font, text), expected);
        EXPECT_EQ(cache_stats.width_hits, hits + (c.kept ? 1 : 0));
        EXPECT_EQ(cache_stats.width_misses, misses + (c.kept ? 0 : 1));
    }
}

TEST(ElideText, FontlessCasesAtEightPixelsPerByte) {
    const Style none;  // no font: "..." is 24 pixels wide
    const struct {
        std::string text;
        int max;
        std::string expected;
    } cases[] = {
        {"abcdef", 0, ""},           {"abcdef", -5, ""},          {"abcdef", 48, "abcdef"},
        {"abcdef", 100, "abcdef"},   {"", 10, ""},                {"abcdef", 23, "ab"},
        {"abcdef", 7, ""},           {"abcdef", 8, "a"},          {"abcdef", 24, "..."},
        {"abcdef", 31, "..."},       {"abcdef", 32, "a..."},      {"abcdef", 47, "ab..."},
        {"\xc3\xa9t\xc3\xa9", 32, "..."},  // whole characters are cut: the two bytes of the first one together
        {"\xc3\xa9t\xc3\xa9t\xc3\xa9", 47, "\xc3\xa9..."},
    };
    for (const auto& c : cases) EXPECT_EQ(elide_text(none, c.text, c.max), c.expected) << c.text << " " << c.max;
}

TEST(ElideText, RealFontGivesTheLongestPrefixThatFits) {
    REQUIRE_X_SERVER();
    Style style;
    style.font = load_font(shared_display(), "-misc-fixed-medium-r-normal--13-*");
    ASSERT_NE(style.font, nullptr);
    const std::string text = "/home/user/.cache/wiretally/traffic.csv";
    const int full = text_width(style.font, text), dots = text_width(style.font, "...");
    for (int max = 1; max <= full + 5; ++max) {
        const std::string shown = elide_text(style, text, max);
        SCOPED_TRACE(testing::Message() << "max " << max << " shown '" << shown << "'");
        if (max >= full) {
            EXPECT_EQ(shown, text);
            continue;
        }
        EXPECT_LE(text_width(style.font, shown), max);
        const bool with_dots = max >= dots;
        const std::string prefix = with_dots ? shown.substr(0, shown.size() - 3) : shown;
        if (with_dots) {
            ASSERT_GE(shown.size(), 3u);
            EXPECT_EQ(shown.substr(shown.size() - 3), "...");
        }
        ASSERT_EQ(text.compare(0, prefix.size(), prefix), 0);
        // One more byte would not have fitted.
        const std::string longer = text.substr(0, prefix.size() + 1) + (with_dots ? "..." : "");
        EXPECT_GT(text_width(style.font, longer), max);
    }
}

}  // namespace
