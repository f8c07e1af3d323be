// The shared fields, the closed-rectangle hit test with the rounded look's cut corners, and the theme rule
// for widget colours.
#include <array>
#include <cstdlib>

#include <gtest/gtest.h>

#include "draw/look.h"
#include "draw/primitives.h"
#include "theme/theme.h"
#include "support/xvfb.h"
#include "widgets/button.h"
#include "widgets/entry.h"
#include "widgets/label.h"
#include "widgets/text_view.h"
#include "x_window.h"

namespace {

struct WidgetBase : ::testing::Test {
    void SetUp() override { reset_widget_state(); }
    void TearDown() override { reset_widget_state(); }
};

struct HitCase {
    int x, y;
    bool plain, rounded;
};

TEST_F(WidgetBase, ButtonHitTestPlainAndRounded) {
    Button b("Show today", 20, 150);  // 20,140 .. 170,174: radius 8 in the rounded look
    const HitCase cases[] = {
        {20, 140, true, false},   // top-left corner pixel: cut off when rounded
        {170, 174, true, false},  // bottom-right corner: the closed rectangle includes it
        {170, 157, true, true},   // right edge, middle
        {95, 174, true, true},    // bottom edge, middle
        {28, 140, true, true},    // exactly on the corner circle (distance 8)
        {27, 140, true, false},   // just outside it
        {95, 157, true, true},
        {171, 157, false, false},
        {19, 157, false, false},
        {95, 139, false, false},
        {95, 175, false, false},
    };
    for (const HitCase& c : cases) {
        rounded_look.enabled = false;
        EXPECT_EQ(hit_test(b, c.x, c.y), c.plain) << "plain " << c.x << "," << c.y;
        rounded_look.enabled = true;
        EXPECT_EQ(hit_test(b, c.x, c.y), c.rounded) << "rounded " << c.x << "," << c.y;
    }
}

TEST_F(WidgetBase, LargeWidgetUsesTheLargeRadius) {
    TextView v;
    v.left = 20, v.top = 214, v.right = 740, v.bottom = 512;  // 720 x 298: radius 18
    rounded_look.enabled = true;
    EXPECT_FALSE(hit_test(v, 25, 219));  // would hit with radius 8
    EXPECT_TRUE(hit_test(v, 38, 214));
    EXPECT_FALSE(hit_test(v, 37, 214));
    EXPECT_TRUE(hit_test(v, 380, 363));
}

// Width alone makes a box large: the 595 x 32 path field gets 1.1 x 16, capped at half its height (16),
// not the ordinary 8.
TEST_F(WidgetBase, WideShortWidgetUsesTheLargeRadiusCappedAtHalfItsHeight) {
    Entry e;
    e.left = 145, e.top = 12, e.right = 740, e.bottom = 44;
    rounded_look.enabled = true;
    EXPECT_FALSE(hit_test(e, 153, 12));  // on the circle of radius 8, outside that of radius 16
    EXPECT_TRUE(hit_test(e, 161, 12));
    EXPECT_FALSE(hit_test(e, 160, 12));
    EXPECT_TRUE(hit_test(e, 145, 28));   // the left edge at mid height
    EXPECT_FALSE(hit_test(e, 145, 27));
}

TEST_F(WidgetBase, RoundedSwitchedOffHitsCorners) {
    Button b("x", 20, 150);
    rounded_look.enabled = true;
    rounded_look_switched_off = true;
    EXPECT_TRUE(hit_test(b, 20, 140));
    rounded_look_switched_off = false;
    EXPECT_FALSE(hit_test(b, 20, 140));
}

TEST_F(WidgetBase, ConstructorsTakeTheContextAndFixedGeometry) {
    StyleRegistry registry;
    widget_context.screen = 3;
    widget_context.window = 77;
    widget_context.registry = &registry;
    Label l("Log file:", 17, 115);
    EXPECT_EQ(l.class_name, "GtkLabel");
    EXPECT_EQ((std::array{l.left, l.top, l.right, l.bottom}), (std::array{20, 17, 135, 39}));
    EXPECT_EQ(l.registry, &registry);
    EXPECT_EQ(l.window, 77u);
    EXPECT_EQ(l.screen, 3);
    Button b("Run selftest", 360, 180);
    EXPECT_EQ(b.class_name, "GtkButton");
    EXPECT_EQ((std::array{b.left, b.top, b.right, b.bottom}), (std::array{360, 140, 540, 174}));
    EXPECT_EQ(b.text, "Run selftest");
    EXPECT_EQ(Entry().class_name, "GtkEntry");
    EXPECT_EQ(TextView().class_name, "GtkTextView");
    EXPECT_TRUE(b.visible && b.sensitive && !b.has_focus);
    EXPECT_TRUE(b.style_name.empty());
}

TEST_F(WidgetBase, ColoursFollowTheThemeOrTheirFallbacks) {
    Entry plain;
    EXPECT_EQ(plain.background_rgb, (Rgb{255, 255, 255}));
    EXPECT_EQ(plain.insensitive_background_rgb, (Rgb{0xeb, 0xeb, 0xeb}));
    EXPECT_EQ(plain.focus_frame_rgb, (Rgb{0x3c, 0x78, 0xc8}));
    EXPECT_EQ(plain.selection_rgb, (Rgb{0xb4, 0xcd, 0xf5}));
    EXPECT_EQ(plain.placeholder_rgb, (Rgb{0x96, 0x96, 0x96}));
    EXPECT_EQ(plain.caret_rgb, (Rgb{0x14, 0x14, 0x14}));
    EXPECT_EQ(Label("", 0, 10).selection_rgb, (Rgb{0xa0, 0xbe, 0xe6}));

    current_theme = find_theme("nord");
    ASSERT_NE(current_theme, nullptr);
    Entry e;
    EXPECT_EQ(e.background_rgb, (Rgb{0x2e, 0x34, 0x40}));            // slot 0
    EXPECT_EQ(e.caret_rgb, (Rgb{0xec, 0xef, 0xf4}));                 // slot 1
    EXPECT_EQ(e.insensitive_background_rgb, (Rgb{0x3b, 0x42, 0x52}));  // slot 2
    EXPECT_EQ(e.focus_frame_rgb, (Rgb{0x88, 0xc0, 0xd0}));           // slot 3
    EXPECT_EQ(e.selection_rgb, (Rgb{0x43, 0x4c, 0x5e}));             // slot 4
    EXPECT_EQ(e.placeholder_rgb, (Rgb{0xd8, 0xde, 0xe9}));           // slot 6
    TextView v;
    EXPECT_EQ(v.focus_frame_rgb, (Rgb{0x88, 0xc0, 0xd0}));
    EXPECT_EQ(v.insensitive_text_rgb, (Rgb{0xd8, 0xde, 0xe9}));
    Label l("", 0, 10);
    EXPECT_EQ(l.selection_rgb, (Rgb{0x3b, 0x42, 0x52}));
    EXPECT_EQ(l.insensitive_text_rgb, (Rgb{0xd8, 0xde, 0xe9}));
    // The button's insensitive caption never follows the theme.
    EXPECT_EQ(Button("", 0, 10).insensitive_text_rgb, (Rgb{0x8c, 0x8c, 0x8c}));
}

// Every theme-following colour of Label, Entry and TextView: its fallback without a theme and its palette
// slot with "nord" (slots 0..6: 2e3440 eceff4 3b4252 88c0d0 434c5e 4c566a d8dee9).
TEST_F(WidgetBase, EveryWidgetColourHasItsSlotAndFallback) {
    struct Colours {
        Rgb label_insensitive, label_selection;
        Rgb entry_bg, entry_insensitive_bg, entry_focus, entry_selection, entry_placeholder, entry_insensitive,
            entry_caret;
        Rgb view_bg, view_insensitive_bg, view_focus, view_insensitive, view_caret;
    };
    auto read = [] {
        Label l("", 0, 10);
        Entry e;
        TextView v;
        return Colours{l.insensitive_text_rgb, l.selection_rgb,
                       e.background_rgb, e.insensitive_background_rgb, e.focus_frame_rgb, e.selection_rgb,
                       e.placeholder_rgb, e.insensitive_text_rgb, e.caret_rgb,
                       v.background_rgb, v.insensitive_background_rgb, v.focus_frame_rgb, v.insensitive_text_rgb,
                       v.caret_rgb};
    };
    struct Row {
        const char* name;
        Rgb Colours::*field;
        Rgb fallback, nord;
    };
    const Row rows[] = {
        {"label insensitive text", &Colours::label_insensitive, {0x8c, 0x8c, 0x8c}, {0xd8, 0xde, 0xe9}},
        {"label selection", &Colours::label_selection, {0xa0, 0xbe, 0xe6}, {0x3b, 0x42, 0x52}},
        {"entry background", &Colours::entry_bg, {0xff, 0xff, 0xff}, {0x2e, 0x34, 0x40}},
        {"entry insensitive background", &Colours::entry_insensitive_bg, {0xeb, 0xeb, 0xeb}, {0x3b, 0x42, 0x52}},
        {"entry focus frame", &Colours::entry_focus, {0x3c, 0x78, 0xc8}, {0x88, 0xc0, 0xd0}},
        {"entry selection", &Colours::entry_selection, {0xb4, 0xcd, 0xf5}, {0x43, 0x4c, 0x5e}},
        {"entry placeholder", &Colours::entry_placeholder, {0x96, 0x96, 0x96}, {0xd8, 0xde, 0xe9}},
        {"entry insensitive text", &Colours::entry_insensitive, {0x8c, 0x8c, 0x8c}, {0xd8, 0xde, 0xe9}},
        {"entry caret", &Colours::entry_caret, {0x14, 0x14, 0x14}, {0xec, 0xef, 0xf4}},
        {"view background", &Colours::view_bg, {0xff, 0xff, 0xff}, {0x2e, 0x34, 0x40}},
        {"view insensitive background", &Colours::view_insensitive_bg, {0xeb, 0xeb, 0xeb}, {0x3b, 0x42, 0x52}},
        {"view focus frame", &Colours::view_focus, {0x3c, 0x78, 0xc8}, {0x88, 0xc0, 0xd0}},
        {"view insensitive text", &Colours::view_insensitive, {0x8c, 0x8c, 0x8c}, {0xd8, 0xde, 0xe9}},
        {"view caret", &Colours::view_caret, {0x14, 0x14, 0x14}, {0xec, 0xef, 0xf4}},
    };
    Colours plain = read();
    current_theme = find_theme("nord");
    ASSERT_NE(current_theme, nullptr);
    Colours themed = read();
    for (const Row& r : rows) {
        EXPECT_EQ(plain.*r.field, r.fallback) << r.name;
        EXPECT_EQ(themed.*r.field, r.nord) << r.name;
    }
}

TEST_F(WidgetBase, WithColorReplacesOneRole) {
    REQUIRE_X_SERVER();
    XWindow* x = test_window();
    ASSERT_NE(x, nullptr);
    Widget w;  // no registry: the widget's own display and screen are used
    Style s;
    s.frame_pixel = 5;
    s.frame_rgb = {1, 2, 3};
    w.display = x->display;
    w.screen = x->screen;
    Style t = with_color(w, s, StyleRole::text, Rgb{20, 20, 20});
    EXPECT_TRUE(t.has_rgb);
    EXPECT_EQ(t.text_rgb, (Rgb{20, 20, 20}));
    EXPECT_EQ(t.text_pixel, pixel_of({20, 20, 20}));
    EXPECT_EQ(t.frame_pixel, 5u);
    EXPECT_EQ(t.frame_rgb, (Rgb{1, 2, 3}));
}

// The pixel tests place glyphs by a single character width, so the font must be monospaced (the server
// resolves the pattern to its 6- or 7-pixel cell, depending on its font path order).
TEST_F(WidgetBase, FixedFontIsMonospaced) {
    REQUIRE_X_SERVER();
    XFontStruct* font = fixed_font();
    ASSERT_NE(font, nullptr);
    int cw = text_width(font, "a");
    EXPECT_TRUE(cw == 6 || cw == 7) << cw;
    EXPECT_EQ(text_width(font, "Show today"), 10 * cw);
    EXPECT_EQ(text_width(font, "*"), cw);
    EXPECT_EQ(font->ascent, 11);
    EXPECT_EQ(font->descent, 2);
}

}  // namespace
