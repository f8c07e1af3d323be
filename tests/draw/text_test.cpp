// Text widths with their cache, and elision.
#include <gtest/gtest.h>

#include <string>

#include "support/xvfb.h"
#include "x_fixture.h"

#include "draw/primitives.h"
#include "draw/style.h"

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
        {"\xc3\xa9t\xc3\xa9", 32, "\xc3..."},  // bytes are cut singly, even inside a character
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
