// The theme catalogue: lookup and a sample of palette values.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "theme/theme.h"

namespace {

// Formats a colour as '#' and two lowercase digits per channel, so 13, 17, 23 gives "#0d1117".
// Expected colours must be lowercase too, since they are compared as text. The 8-byte buffer holds
// exactly these seven characters and the terminator, with channels in 0..255.
std::string hex(const PaletteColor& c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
    return text;
}

TEST(FindTheme, MatchesIdsExactly) {
    struct Case {
        const char* id;
        // An index into theme_catalogue, so reordering the catalogue means changing these rows
        // along with the order list in the next test.
        int row;  // -1: none
    };
    const Case cases[] = {
        {"github-dark", 0}, {"nord", 6},   {"solarized-light", 11}, {"catppuccin-latte", 10},
        {"Nord", -1},       {"NORD", -1},  {"", -1},                {" nord", -1},
        {"nord ", -1},      {"nor", -1},   {"nordx", -1},           {"Solarized Light", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Compares addresses: a hit must point at the catalogue's own row, and an equal copy
        // elsewhere would fail.
        EXPECT_EQ(find_theme(c.id), c.row < 0 ? nullptr : &theme_catalogue[c.row]);
    }
}

TEST(ThemeCatalogue, RowsAreUniqueAndOrdered) {
    // Sized by theme_count: a theme added without a name here leaves a null entry, which fails the
    // id comparison, and a surplus name does not compile.
    const char* order[theme_count] = {"github-dark", "one-dark",       "dracula",          "monokai",
                                      "tokyo-night", "catppuccin-mocha", "nord",           "solarized-dark",
                                      "gruvbox-dark", "github-light",  "catppuccin-latte", "solarized-light"};
    std::set<std::string> ids;
    for (int i = 0; i < theme_count; ++i) {
        const Theme& theme = theme_catalogue[i];
        EXPECT_STREQ(theme.id, order[i]);
        // Dark themes fill rows 0 to 8; "github-light" at 9 is the first light one.
        EXPECT_EQ(theme.is_dark, i < 9) << theme.id;
        EXPECT_GT(std::strlen(theme.name), 0u);
        EXPECT_GT(std::strlen(theme.description), 0u);
        ids.insert(theme.id);
    }
    // The set drops repeated ids, so one duplicate leaves it a row short.
    EXPECT_EQ(ids.size(), static_cast<size_t>(theme_count));
}

TEST(ThemeCatalogue, PaletteSamples) {
    struct Case {
        const char* id;
        int slot;
        const char* color;
    };
    const Case cases[] = {
        {"github-dark", 0, "#0d1117"},      {"github-dark", 17, "#f778ba"},
        {"one-dark", 6, "#828997"},         {"dracula", 4, "#44475a"},
        {"dracula", 5, "#44475a"},          {"monokai", 16, "#fd971f"},
        {"tokyo-night", 1, "#c0caf5"},      {"catppuccin-mocha", 10, "#89b4fa"},
        {"nord", 0, "#2e3440"},             {"nord", 1, "#eceff4"},
        {"nord", 2, "#3b4252"},             {"nord", 3, "#88c0d0"},
        {"nord", 4, "#434c5e"},             {"nord", 5, "#4c566a"},
        {"nord", 6, "#d8dee9"},             {"solarized-dark", 2, "#073642"},
        {"solarized-dark", 4, "#073642"},   {"gruvbox-dark", 14, "#d3869b"},
        {"github-light", 0, "#ffffff"},     {"catppuccin-latte", 10, "#1e66f5"},
        {"catppuccin-latte", 7, "#2f8a20"}, {"solarized-light", 7, "#6b7f00"},
        {"solarized-light", 17, "#d33682"},
    };
    for (const Case& c : cases) {
        const Theme* theme = find_theme(c.id);
        // ASSERT rather than EXPECT, because the next line dereferences the pointer; an unknown id
        // ends the whole test.
        ASSERT_NE(theme, nullptr) << c.id;
        EXPECT_EQ(hex(theme->palette[c.slot]), c.color) << c.id << " slot " << c.slot;
    }
}

}  // namespace
