// Entry: positions, scrolling, filters, the key and mouse logic, and the drawn selection, caret, mask and
// placeholder read back from Xvfb.
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "draw/frame_record.h"
#include "draw/look.h"
#include "draw/primitives.h"
#include "draw/utf8_text.h"
#include "support/xvfb.h"
#include "widgets/entry.h"
#include "x_window.h"

namespace {

// Without a registry there is no font: 8 pixels per byte, text origin left + 8, a strip of width - 16.
struct EntryLogic : ::testing::Test {
    Entry e;
    int changed = 0, activated = 0;
    void SetUp() override {
        reset_widget_state();
        e = Entry();
        e.left = 0, e.top = 0, e.right = 200, e.bottom = 32;
        changed = activated = 0;
        e.on_changed = [this] { ++changed; };
        e.on_activate = [this] { ++activated; };
    }
    void TearDown() override { reset_widget_state(); }
    void focus() { e.has_focus = true; }
    bool type(const char* bytes) { return e.key(XK_a, bytes); }
};

TEST_F(EntryLogic, PositionsAreWholePrefixWidths) {
    e.text = "abc";
    EXPECT_EQ(e.x_of(-1), 0);
    EXPECT_EQ(e.x_of(0), 0);
    EXPECT_EQ(e.x_of(2), 16);
    EXPECT_EQ(e.x_of(10), 24);
}

TEST_F(EntryLogic, TextOriginFollowsAlign) {
    e.text = "abc";  // 24 px; free = 200 - 16 - 24 = 160
    const std::pair<TextAlign, int> cases[] = {{align_left, 8},   {TextAlign(-1), 8}, {align_centre, 88},
                                               {align_right, 168}, {TextAlign(5), 168}};
    for (auto [align, x] : cases) {
        e.align = align;
        EXPECT_EQ(e.text_origin_x(), x) << align;
    }
    e.text.clear();
    e.align = align_right;
    EXPECT_EQ(e.text_origin_x(), 8);  // empty text: always left + pad
    e.text = std::string(30, 'x');    // wider than the field
    EXPECT_EQ(e.text_origin_x(), 8);
    rounded_look.enabled = true;
    e.align = align_left;
    EXPECT_EQ(e.text_origin_x(), 14);
}

TEST_F(EntryLogic, NearestBoundaryTiesGoToTheLowerIndex) {
    e.text = "abc";
    const std::pair<int, int> cases[] = {
        {8, 0}, {12, 0} /* halfway across 'a' */, {13, 1}, {20, 1}, {28, 2}, {29, 3}, {1000, 3}, {-50, 0},
    };
    for (auto [x, k] : cases) EXPECT_EQ(e.nearest_boundary(x), k) << x;
    e.scroll_x = 8;
    EXPECT_EQ(e.nearest_boundary(8), 1);
}

TEST_F(EntryLogic, TypingPastTheEdgeKeepsTheCaretEightPixelsIn) {
    focus();
    for (int i = 0; i < 30; ++i) type("x");
    EXPECT_EQ(e.scroll_x, e.x_of(30) - 184);
    EXPECT_EQ(e.text_origin_x() + e.x_of(e.caret) - e.scroll_x, e.right - 8);
    EXPECT_TRUE(e.key(XK_Home, ""));
    EXPECT_EQ(e.scroll_x, 0);
    EXPECT_TRUE(e.key(XK_End, ""));
    EXPECT_EQ(e.scroll_x, 56);
}

TEST_F(EntryLogic, RoundedStripIsWidthMinusTwiceTheInset) {
    rounded_look.enabled = true;
    e.text = std::string(30, 'x');
    e.caret = 30;
    e.scroll_to_caret();
    EXPECT_EQ(e.scroll_x, 240 - 172);
}

// In a field narrower than its padding the strip is negative; the left-end rule runs after the right-end
// rule and wins, so the caret's position becomes the scroll (the other order would leave cx + 10).
TEST_F(EntryLogic, LeftEndRuleRunsAfterTheRightEndRule) {
    e.right = 6;  // strip 6 - 16 = -10
    e.text = "abc";
    e.caret = 3;
    e.scroll_to_caret();
    EXPECT_EQ(e.scroll_x, 24);
    e.caret = 0;
    e.scroll_to_caret();
    EXPECT_EQ(e.scroll_x, 0);
}

TEST_F(EntryLogic, DeletingLeftDoesNotScrollBackFurtherThanTheCaret) {
    focus();
    e.set_text(std::string(30, 'x'));
    EXPECT_EQ(e.scroll_x, 56);
    for (int i = 0; i < 23; ++i) e.key(XK_BackSpace, "\b");
    EXPECT_EQ(e.text.size(), 7u);
    EXPECT_EQ(e.scroll_x, 56);  // the caret sits at the strip's left end although all would fit
    e.set_text(e.text);
    EXPECT_EQ(e.scroll_x, 0);
}

TEST_F(EntryLogic, SetTextFilters) {
    struct Case {
        bool digits;
        CaseMode case_mode;
        int max_length;
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {false, case_upper, 0, "abc", "ABC"},
        {false, case_upper, 2, "abc", "AB"},
        {false, case_lower, 0, "AbC-1", "abc-1"},
        {true, case_as_typed, 0, "a1b2", "12"},
        {true, case_upper, 1, "x9y8", "9"},
        {false, case_as_typed, 0, "a\tb\x01", "a\tb\x01"},
        {false, CaseMode(3), 0, "aB", "aB"},
        {false, case_as_typed, -1, "long", "long"},
    };
    for (const Case& c : cases) {
        SetUp();
        e.digits_only = c.digits;
        e.case_mode = c.case_mode;
        e.max_length = c.max_length;
        e.scroll_x = 50;
        e.set_text(c.in);
        EXPECT_EQ(e.text, c.out) << c.in;
        EXPECT_EQ(e.caret, static_cast<int>(e.text.size()));
        EXPECT_EQ(e.anchor, e.caret);
        EXPECT_EQ(e.scroll_x, 0);
        EXPECT_EQ(changed, 0);
    }
}

TEST_F(EntryLogic, PressPlacesCaretAndStartsADrag) {
    e.text = "hello";
    EXPECT_FALSE(e.press(300, 10, 1));  // outside
    EXPECT_FALSE(e.press(30, 10, 3));
    EXPECT_FALSE(e.has_focus);
    EXPECT_TRUE(e.press(8 + 16 + 3, 10, 1));
    EXPECT_TRUE(e.has_focus && e.dragging);
    EXPECT_EQ(e.caret, 2);
    EXPECT_EQ(e.anchor, 2);
    EXPECT_TRUE(e.press(199, 10, 1));  // right of the last character
    EXPECT_EQ(e.caret, 5);
    e.select_all_on_click = true;
    EXPECT_TRUE(e.press(20, 10, 1));
    EXPECT_EQ(e.anchor, 0);
    EXPECT_EQ(e.caret, 5);
    e.sensitive = false;
    EXPECT_FALSE(e.press(20, 10, 1));
}

TEST_F(EntryLogic, DragSelectsFromThePressPoint) {
    e.text = "hello world";
    ASSERT_TRUE(e.press(8 + 40, 10, 1));  // index 5
    EXPECT_TRUE(e.drag_to(-100));         // beyond the window's left edge
    EXPECT_EQ(e.anchor, 5);
    EXPECT_EQ(e.caret, 0);
    EXPECT_TRUE(e.drag_to(5000));
    EXPECT_EQ(e.caret, 11);
    EXPECT_FALSE(e.end_drag(3));
    EXPECT_TRUE(e.end_drag(1));
    EXPECT_FALSE(e.end_drag(1));
    EXPECT_FALSE(e.drag_to(8));
    EXPECT_EQ(e.caret, 11);
    // Scrolls with the pointer beyond the right end.
    e.text = std::string(40, 'x');
    ASSERT_TRUE(e.press(10, 10, 1));
    EXPECT_TRUE(e.drag_to(5000));
    EXPECT_EQ(e.caret, 40);
    EXPECT_EQ(e.scroll_x, 320 - 184);
}

TEST_F(EntryLogic, ArrowsCollapseASelectionToItsEnds) {
    focus();
    e.text = "abcdef";
    e.anchor = 4, e.caret = 1;
    EXPECT_TRUE(e.key(XK_Left, ""));
    EXPECT_EQ(e.caret, 1);
    EXPECT_EQ(e.anchor, 1);
    e.anchor = 4, e.caret = 1;
    EXPECT_TRUE(e.key(XK_Right, ""));
    EXPECT_EQ(e.caret, 4);
    EXPECT_EQ(e.anchor, 4);
    EXPECT_TRUE(e.key(XK_Right, ""));
    EXPECT_EQ(e.caret, 5);
    e.caret = e.anchor = 6;
    EXPECT_TRUE(e.key(XK_Right, ""));
    EXPECT_EQ(e.caret, 6);
    e.caret = e.anchor = 0;
    EXPECT_TRUE(e.key(XK_Left, ""));
    EXPECT_EQ(e.caret, 0);
}

TEST_F(EntryLogic, DeletionKeys) {
    focus();
    e.text = "abcdef";
    e.caret = e.anchor = 0;
    EXPECT_TRUE(e.key(XK_BackSpace, "\b"));  // at the start: consumed, nothing happens
    e.caret = e.anchor = 6;
    EXPECT_TRUE(e.key(XK_Delete, ""));  // at the end
    EXPECT_EQ(e.text, "abcdef");
    EXPECT_EQ(changed, 0);
    e.caret = e.anchor = 3;
    EXPECT_TRUE(e.key(XK_BackSpace, "\b"));
    EXPECT_EQ(e.text, "abdef");
    EXPECT_EQ(e.caret, 2);
    EXPECT_TRUE(e.key(XK_Delete, ""));
    EXPECT_EQ(e.text, "abef");
    EXPECT_EQ(e.caret, 2);
    EXPECT_EQ(changed, 2);
    e.anchor = 1, e.caret = 3;  // "be" selected
    EXPECT_TRUE(e.key(XK_BackSpace, "\b"));
    EXPECT_EQ(e.text, "af");
    EXPECT_EQ(e.caret, 1);
    e.text = "abcdef";
    e.anchor = 4, e.caret = 2;
    EXPECT_TRUE(e.key(XK_Delete, ""));
    EXPECT_EQ(e.text, "abef");
    EXPECT_EQ(e.anchor, 2);
}

TEST_F(EntryLogic, TypingReplacesTheSelectionAndFilters) {
    focus();
    e.text = "abcdef";
    e.anchor = 1, e.caret = 5;
    EXPECT_TRUE(type("XY"));
    EXPECT_EQ(e.text, "aXYf");
    EXPECT_EQ(e.caret, 3);
    EXPECT_EQ(e.anchor, 3);
    EXPECT_TRUE(type("1\x02" "2"));  // bytes outside 32..126 after the first are skipped
    EXPECT_EQ(e.text, "aXY12f");
    e.case_mode = case_lower;
    type("Q");
    EXPECT_EQ(e.text, "aXY12qf");
    e.digits_only = true;
    changed = 0;
    EXPECT_TRUE(type("a"));  // consumed, nothing inserted, callback still runs
    EXPECT_EQ(e.text, "aXY12qf");
    EXPECT_EQ(changed, 1);
}

TEST_F(EntryLogic, MaxLengthStopsInsertion) {
    focus();
    e.max_length = 4;
    EXPECT_TRUE(type("abcdef"));
    EXPECT_EQ(e.text, "abcd");
    changed = 0;
    EXPECT_TRUE(type("z"));
    EXPECT_EQ(e.text, "abcd");
    EXPECT_EQ(changed, 1);
    // A bound lowered below the current length still refuses every insertion.
    e.max_length = 2;
    EXPECT_TRUE(type("z"));
    EXPECT_EQ(e.text, "abcd");
}

TEST_F(EntryLogic, KeysThatAreNotConsumed) {
    struct Case {
        unsigned long keysym;
        const char* bytes;
    };
    const Case cases[] = {
        {XK_Tab, "\t"}, {XK_Escape, "\x1b"}, {XK_F1, ""}, {XK_Shift_L, ""}, {XK_Up, ""}, {XK_Down, ""},
    };
    focus();
    e.text = "abc";
    for (const Case& c : cases) EXPECT_FALSE(e.key(c.keysym, c.bytes)) << std::hex << c.keysym;
    EXPECT_FALSE(e.key(XK_a, nullptr));
    EXPECT_EQ(e.text, "abc");
    EXPECT_EQ(changed, 0);
}

TEST_F(EntryLogic, ReturnActivatesAndReadOnlyRefusesEdits) {
    EXPECT_FALSE(e.key(XK_Return, "\r"));  // unfocused
    focus();
    e.editable = false;
    EXPECT_TRUE(e.key(XK_Return, "\r"));
    EXPECT_TRUE(e.key(XK_KP_Enter, "\r"));
    EXPECT_EQ(activated, 2);
    e.text = "abc";
    e.caret = e.anchor = 2;
    EXPECT_TRUE(e.key(XK_Left, ""));
    EXPECT_TRUE(e.key(XK_End, ""));
    EXPECT_FALSE(e.key(XK_BackSpace, "\b"));
    EXPECT_FALSE(e.key(XK_Delete, ""));
    EXPECT_FALSE(type("z"));
    EXPECT_EQ(e.text, "abc");
    e.on_activate = nullptr;
    EXPECT_TRUE(e.key(XK_Return, "\r"));
    e.sensitive = false;
    EXPECT_FALSE(e.key(XK_Return, "\r"));
}

struct EntryPixels : WidgetWindowTest {
    Entry e;
    int cw = 0, baseline = 0;
    const Rgb white{255, 255, 255};
    void SetUp() override {
        WidgetWindowTest::SetUp();
        if (!x) return;
        e = Entry();
        e.left = 145, e.top = 12, e.right = 740, e.bottom = 44;  // the main window's path field
        cw = text_width(fixed_font(), "a");
        baseline = 12 + (32 + fixed_font()->ascent - fixed_font()->descent) / 2;
    }
    // Everything inside the frame.
    std::vector<unsigned long> inside() { return grab(148, 15, 589, 26); }
};

TEST_F(EntryPixels, SelectionFillsTheSelectedRange) {
    REQUIRE_X_SERVER();
    const Rgb fill{0xb4, 0xcd, 0xf5};
    e.text = "hello world";
    e.has_focus = true;
    e.anchor = 2, e.caret = 8;
    e.draw();
    int x0 = 153 + 2 * cw, x1 = 153 + 8 * cw;
    int y = 12 + 4;
    EXPECT_EQ(pixel_at(x0, y), pixel_of(fill));
    EXPECT_EQ(pixel_at(x1 - 1, y), pixel_of(fill));
    EXPECT_EQ(pixel_at(x0 - 1, y), pixel_of(white));
    EXPECT_EQ(pixel_at(x1, y), pixel_of(white));
    EXPECT_EQ(pixel_at(x0, y - 1), pixel_of(white));
    EXPECT_EQ(pixel_at(x0, 12 + 4 + 24 - 1), pixel_of(fill));  // height - 8 rows
    EXPECT_EQ(pixel_at(x0, 12 + 4 + 24), pixel_of(white));
    // Hidden while unfocused only when asked.
    e.has_focus = false;
    e.hide_selection_unfocused = true;
    clear_test_window();
    e.draw();
    EXPECT_EQ(count_pixels(145, 12, 595, 32, fill), 0);
    e.hide_selection_unfocused = false;
    clear_test_window();
    e.draw();
    EXPECT_EQ(pixel_at(x0, y), pixel_of(fill));
}

// The caret is an XDrawLine in the shared GC, so it takes the line width the focused frame left there; the
// reference is that same line drawn by hand over the entry drawn without its caret.
TEST_F(EntryPixels, CaretIsALineAtTheCaretPosition) {
    REQUIRE_X_SERVER();
    const Rgb caret{0x14, 0x14, 0x14};
    e.text = "abc";
    e.caret = e.anchor = 2;
    e.has_focus = true;
    e.caret_on = false;
    e.draw();
    int cx = 153 + 2 * cw;
    XSetForeground(x->display, x->gc, pixel_of(caret));
    XDrawLine(x->display, x->window, x->gc, cx, 12 + 5, cx, 44 - 5);
    std::vector<unsigned long> reference = inside();
    e.caret_on = true;
    clear_test_window();
    e.draw();
    EXPECT_EQ(inside(), reference);
    for (int y : {12 + 5, 28, 44 - 6}) EXPECT_EQ(pixel_at(cx, y), pixel_of(caret)) << y;
    EXPECT_EQ(pixel_at(cx, 12 + 4), pixel_of(white));
    EXPECT_EQ(pixel_at(cx + 1, 12 + 5), pixel_of(white));
    EXPECT_EQ(pixel_at(cx - 2, 12 + 5), pixel_of(white));
    e.has_focus = false;
    clear_test_window();
    e.draw();
    EXPECT_EQ(pixel_at(cx, 12 + 5), pixel_of(white));
}

TEST_F(EntryPixels, MaskedTextShowsStarsAtTheCharacterPositions) {
    REQUIRE_X_SERVER();
    e.draw();  // empty field: the reference background
    draw_reference_text(153, baseline, "*", {20, 20, 20});
    draw_reference_text(153 + cw, baseline, "*", {20, 20, 20});
    std::vector<unsigned long> stars = inside();
    clear_test_window();
    e.text = "ab";
    e.draw();
    std::vector<unsigned long> real = inside();
    clear_test_window();
    e.masked = true;
    e.draw();
    EXPECT_EQ(inside(), stars);
    EXPECT_NE(inside(), real);
    e.reveal = true;
    clear_test_window();
    e.draw();
    EXPECT_EQ(inside(), real);
}

TEST_F(EntryPixels, PlaceholderWhileEmptyWithCaretAtTheOrigin) {
    REQUIRE_X_SERVER();
    const std::string hint = "log CSV path (Record: required; Show today empty = default)";
    e.draw();
    draw_reference_text(153, baseline, hint, {0x96, 0x96, 0x96});
    std::vector<unsigned long> reference = inside();
    clear_test_window();
    e.placeholder = hint;
    e.draw();
    EXPECT_EQ(inside(), reference);
    e.has_focus = true;
    clear_test_window();
    e.draw();
    EXPECT_EQ(pixel_at(153, 12 + 6), pixel_of({0x14, 0x14, 0x14}));
    e.text = "x";
    clear_test_window();
    e.draw();
    EXPECT_EQ(count_pixels(145, 12, 595, 32, {0x96, 0x96, 0x96}), 0);
}

TEST_F(EntryPixels, BodyAndFrameColours) {
    REQUIRE_X_SERVER();
    e.draw();
    EXPECT_EQ(pixel_at(400, 20), pixel_of(white));
    EXPECT_EQ(pixel_at(400, 12), pixel_of({60, 60, 60}));  // the style's frame
    e.has_focus = true;
    clear_test_window();
    e.draw();
    EXPECT_EQ(pixel_at(400, 12), pixel_of({0x3c, 0x78, 0xc8}));
    e.sensitive = false;
    clear_test_window();
    e.draw();
    EXPECT_EQ(pixel_at(400, 20), pixel_of({0xeb, 0xeb, 0xeb}));
}

TEST_F(EntryPixels, InsensitiveTextIsMutedAndThePlaceholderKeepsItsColour) {
    REQUIRE_X_SERVER();
    const Rgb muted{0x8c, 0x8c, 0x8c}, ink{20, 20, 20}, hint{0x96, 0x96, 0x96};
    e.text = "abc";
    e.sensitive = false;
    e.draw();
    EXPECT_GT(count_pixels(145, 12, 595, 32, muted), 0);
    EXPECT_EQ(count_pixels(145, 12, 595, 32, ink), 0);
    e.text.clear();
    e.placeholder = "path";
    clear_test_window();
    e.draw();
    EXPECT_GT(count_pixels(145, 12, 595, 32, hint), 0);
    EXPECT_EQ(count_pixels(145, 12, 595, 32, muted), 0);
}

// A character is drawn whole when any of it lies between left + 3 and right - 3, and skipped when it lies
// wholly outside. Stepping the scroll through one cell puts characters exactly on, across and beyond both
// limits; the reference draws the glyphs that rule selects over the empty field.
TEST_F(EntryPixels, CharactersWhollyInTheMarginsAreSkipped) {
    REQUIRE_X_SERVER();
    e.right = 145 + 100;
    const std::string text = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ";
    const int ox = 145 + 8;
    auto region = [&] { return grab(e.left - 12, 12, e.width() + 24, 32); };
    int partly_left = 0, partly_right = 0;
    for (int scroll = 5 * cw; scroll <= 6 * cw; ++scroll) {
        clear_test_window();
        e.text.clear();
        e.scroll_x = 0;
        e.draw();
        for (int i = 0; i < static_cast<int>(text.size()); ++i) {
            int sx = ox + i * cw - scroll;
            if (!(e.left + 3 < sx + cw && sx < e.right - 3)) continue;
            partly_left += sx < e.left + 3;
            partly_right += sx + cw > e.right - 3;
            draw_reference_text(sx, baseline, std::string(1, text[static_cast<size_t>(i)]), {20, 20, 20});
        }
        std::vector<unsigned long> expected = region();
        clear_test_window();
        e.text = text;
        e.scroll_x = scroll;
        e.draw();
        EXPECT_EQ(region(), expected) << "scroll " << scroll;
    }
    EXPECT_GT(partly_left, 0);
    EXPECT_GT(partly_right, 0);
}

TEST_F(EntryPixels, ScrolledTextSkipsCharactersInTheMargins) {
    REQUIRE_X_SERVER();
    e.right = 145 + 100;  // a short field
    e.set_text(std::string(60, 'm'));
    ASSERT_GT(e.scroll_x, 0);
    e.draw();
    const Rgb ink{20, 20, 20};
    // Partly visible characters are drawn whole, so ink may reach left of left + 3, but never a cell further.
    EXPECT_EQ(count_pixels(e.left - 20, 12, 20 + 4 - cw, 32, ink), 0);
    EXPECT_EQ(count_pixels(e.right - 3 + cw, 12, 40, 32, ink), 0);
    EXPECT_GT(count_pixels(e.left, 12, 100, 32, ink), 0);
}

// A registry on the shared window with one style in a proportional font, so that every byte has its own
// width; kept for the program's life like its font. Empty when the server lacks the font.
StyleRegistry& proportional_registry() {
    static StyleRegistry& registry = *new StyleRegistry;
    XWindow* w = test_window();
    if (w && registry.styles.empty()) {
        registry.display = w->display;
        registry.window = w->window;
        registry.screen = w->screen;
        registry.gc = w->gc;
        register_style(registry, "proportional", {255, 255, 255}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0, 1,
                       "-mutt-clearlyu-medium-r-normal--17-*-iso10646-1");
    }
    return registry;
}

std::string random_text(std::mt19937& random, int length) {
    std::uniform_int_distribution<int> byte(32, 255);
    std::string text;
    for (int i = 0; i < length; ++i) text.push_back(static_cast<char>(byte(random)));
    return text;
}

// The plain reference: each boundary measured as a whole prefix of its own.
int plain_nearest_boundary(Entry& e, int x) {
    const XFontStruct* font = widget_style(e).font;
    int a = x + e.scroll_x - e.text_origin_x();
    int best = 0, best_distance = std::abs(a);
    for (int i = 1; i <= static_cast<int>(e.text.size()); ++i) {
        // With a font, a boundary inside a character measures as where the character starts.
        const size_t cut = font ? character_start(e.text, static_cast<size_t>(i)) : static_cast<size_t>(i);
        int d = std::abs(text_width(font, e.text.substr(0, cut)) - a);
        if (d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

TEST(EntryWidths, NearestBoundaryMatchesThePlainReference) {
    REQUIRE_X_SERVER();
    reset_widget_state();
    StyleRegistry& registry = proportional_registry();
    ASSERT_FALSE(registry.styles.empty() || !registry.styles[0].font) << "xfonts-base provides the font";
    std::mt19937 random(7);
    for (bool with_font : {true, false}) {
        if (with_font) use_test_window(&registry);
        else reset_widget_state();
        for (int round = 0; round < 60; ++round) {
            Entry e;
            e.left = 20, e.top = 10, e.right = 20 + std::uniform_int_distribution<int>(0, 600)(random);
            e.bottom = 42;
            e.align = static_cast<TextAlign>(round % 3);
            e.text = random_text(random, std::uniform_int_distribution<int>(0, 700)(random));
            e.scroll_x = std::uniform_int_distribution<int>(0, 3000)(random);
            for (int k = 0; k < 20; ++k) {
                const int x = std::uniform_int_distribution<int>(-40, 800)(random);
                ASSERT_EQ(e.nearest_boundary(x), plain_nearest_boundary(e, x))
                    << (with_font ? "font" : "no font") << ", " << e.text.size() << " bytes, x " << x;
            }
        }
    }
    reset_widget_state();
}

// A long proportional text scrolled to its middle: the entry's glyphs are exactly those a plain loop draws
// by measuring every prefix on its own (with the same margin rule), over the entry drawn without text.
TEST(EntryWidths, LongTextGlyphsSitWhereWholePrefixWidthsPutThem) {
    REQUIRE_X_SERVER();
    reset_widget_state();
    StyleRegistry& registry = proportional_registry();
    ASSERT_FALSE(registry.styles.empty() || !registry.styles[0].font) << "xfonts-base provides the font";
    use_test_window(&registry);
    XWindow* w = test_window();
    std::mt19937 random(3);
    Entry e;
    e.left = 145, e.top = 12, e.right = 740, e.bottom = 44;
    e.text = random_text(random, 3000);
    e.caret = e.anchor = 1700;
    e.scroll_to_caret();
    ASSERT_GT(e.scroll_x, 0);
    clear_test_window();
    e.draw();
    const std::vector<unsigned long> drawn = grab(145, 12, 595, 32);

    const std::string text = e.text;
    e.text.clear();
    clear_test_window();
    e.draw();
    ASSERT_NE(grab(145, 12, 595, 32), drawn) << "the text left no pixels";
    e.text = text;
    const Style s = widget_style(e);
    XSetFont(w->display, w->gc, s.font->fid);
    XSetForeground(w->display, w->gc, s.text_pixel);
    const int ox = e.text_origin_x(), baseline = e.top + (e.height() + s.font->ascent - s.font->descent) / 2;
    int glyphs = 0;
    for (size_t i = 0, n = 1; i < text.size(); i += n) {
        n = utf8_char(text.data() + i, text.size() - i).length;
        const int x0 = text_width(s.font, text.substr(0, i)), x1 = text_width(s.font, text.substr(0, i + n));
        const int sx = ox + x0 - e.scroll_x;
        if (!(e.left + 3 < sx + x1 - x0 && sx < e.right - 3)) continue;
        frame_draw_string(w->display, w->window, w->gc, s.font, sx, baseline, &text[i], static_cast<int>(n));
        ++glyphs;
    }
    EXPECT_GT(glyphs, 20);
    EXPECT_EQ(grab(145, 12, 595, 32), drawn);
    reset_widget_state();
}

}  // namespace
