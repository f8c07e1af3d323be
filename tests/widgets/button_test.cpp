// Button: press/release/key state machine and the drawn body, caption and focus ring on Xvfb.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "draw/look.h"
#include "draw/primitives.h"
#include "theme/theme.h"
#include "support/xvfb.h"
#include "widgets/button.h"
#include "x_window.h"

namespace {

struct ButtonLogic : ::testing::Test {
    Button b{"Show today", 20, 150};  // 20,140 .. 170,174
    int clicks = 0;
    void SetUp() override {
        // The table tests also call SetUp before each row, so it has to rebuild everything a row
        // may change. The callback is attached last because assigning a new Button replaces the
        // old one, callback included.
        reset_widget_state();
        b = Button("Show today", 20, 150);
        clicks = 0;
        b.on_click = [this] { ++clicks; };
    }
    void TearDown() override { reset_widget_state(); }
};

// One mouse gesture: press at one point with a button, release at another with a button.
struct Gesture {
    const char* name;
    int px, py;
    unsigned int pb;
    int rx, ry;
    unsigned int rb;
    // The two consumed flags are the expected return values of press and release; still_pressed is
    // the state after both.
    bool press_consumed, release_consumed, still_pressed;
    int clicks;
};

TEST_F(ButtonLogic, PressReleaseTable) {
    // The rectangle includes its last column and row: with left 20, top 140, width 150 and height
    // 34, the point 170,174 still hits.
    const Gesture cases[] = {
        {"click inside", 90, 150, 1, 95, 160, 1, true, true, false, 1},
        {"click on the closed edges", 170, 174, 1, 20, 140, 1, true, true, false, 1},
        {"release outside cancels", 90, 150, 1, 300, 300, 1, true, true, false, 0},
        {"press outside, release inside", 300, 300, 1, 90, 150, 1, false, false, false, 0},
        {"release of button 3 leaves it pressed", 90, 150, 1, 90, 150, 3, true, false, true, 0},
        {"press with button 3", 90, 150, 3, 90, 150, 1, false, false, false, 0},
    };
    for (const Gesture& g : cases) {
        SetUp();
        EXPECT_EQ(b.press(g.px, g.py, g.pb), g.press_consumed) << g.name;
        EXPECT_EQ(b.release(g.rx, g.ry, g.rb), g.release_consumed) << g.name;
        EXPECT_EQ(b.pressed, g.still_pressed) << g.name;
        EXPECT_EQ(clicks, g.clicks) << g.name;
        // Focus comes with a consumed press and stays whatever the release does, so the row that
        // cancels outside still expects it.
        EXPECT_EQ(b.has_focus, g.press_consumed) << g.name;
    }
}

// Only button 1 ends a press. A release of button 3 is refused and changes nothing, and the
// following release of button 1 still counts as the click, exactly once.
TEST_F(ButtonLogic, StuckPressEndsWithTheNextButtonOneRelease) {
    ASSERT_TRUE(b.press(90, 150, 1));
    EXPECT_FALSE(b.release(90, 150, 3));
    EXPECT_TRUE(b.pressed);
    EXPECT_TRUE(b.release(90, 150, 1));
    EXPECT_FALSE(b.pressed);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(b.release(90, 150, 1));  // nothing pressed any more
    EXPECT_EQ(clicks, 1);
}

TEST_F(ButtonLogic, InsensitiveOrInvisibleButtonsIgnorePresses) {
    // Refused presses must also leave focus alone, and each flag is enough on its own to refuse.
    b.sensitive = false;
    EXPECT_FALSE(b.press(90, 150, 1));
    EXPECT_FALSE(b.has_focus);
    b.sensitive = true;
    b.visible = false;
    EXPECT_FALSE(b.press(90, 150, 1));
    // Hidden while pressed: the release is consumed, nothing fires.
    b.visible = true;
    ASSERT_TRUE(b.press(90, 150, 1));
    b.visible = false;
    EXPECT_TRUE(b.release(90, 150, 1));
    EXPECT_FALSE(b.pressed);
    EXPECT_EQ(clicks, 0);
}

// The point 20,140 is the corner of the bounding rectangle, which the rounded shape leaves out;
// 28,148 lies 8 pixels further in on both axes and hits. In the square look that same corner
// counts, as the closed edges row above shows.
TEST_F(ButtonLogic, RoundedCornerPressMisses) {
    rounded_look.enabled = true;
    EXPECT_FALSE(b.press(20, 140, 1));
    EXPECT_TRUE(b.press(28, 148, 1));
}

TEST_F(ButtonLogic, ResponseIdIsReportedOnActivation) {
    b.response_id = 7;
    b.press(90, 150, 1);
    b.release(90, 150, 1);
    EXPECT_TRUE(b.responded);
    EXPECT_EQ(b.response, 7);
    Button quiet("x", 0, 50);  // response_id 0 reports nothing
    // The first Return arrives without focus and is ignored; the second activates the button, yet
    // responded stays false because the id is 0.
    quiet.key(XK_Return);
    quiet.has_focus = true;
    quiet.key(XK_Return);
    EXPECT_FALSE(quiet.responded);
}

TEST_F(ButtonLogic, KeysActivateOnlyAFocusedSensitiveButton) {
    struct KeyCase {
        unsigned long keysym;
        bool focused, sensitive, consumed;
        int clicks;
    };
    // Return and space activate, while keypad Enter does not, although an Entry accepts it. Keys
    // that are not consumed must not click either.
    const KeyCase cases[] = {
        {XK_Return, false, true, false, 0}, {XK_Return, true, true, true, 1},  {XK_space, true, true, true, 1},
        {XK_KP_Enter, true, true, false, 0}, {XK_a, true, true, false, 0},     {XK_Tab, true, true, false, 0},
        {XK_Return, true, false, false, 0},  {XK_space, true, false, false, 0},
    };
    for (const KeyCase& k : cases) {
        SetUp();
        b.has_focus = k.focused;
        b.sensitive = k.sensitive;
        EXPECT_EQ(b.key(k.keysym), k.consumed) << std::hex << k.keysym;
        EXPECT_EQ(clicks, k.clicks) << std::hex << k.keysym;
    }
    Button bare("x", 0, 50);  // no callback: Return is still consumed
    bare.has_focus = true;
    EXPECT_TRUE(bare.key(XK_Return));
}

struct ButtonPixels : WidgetWindowTest {};

const Rgb body{225, 225, 225};
const Rgb pressed_body{120, 120, 120};
const Rgb frame{60, 60, 60};
const Rgb caption{20, 20, 20};

TEST_F(ButtonPixels, PressedAndReleasedBodyColours) {
    REQUIRE_X_SERVER();
    Button b("Show today", 20, 150);
    b.draw();
    // This point is 10 pixels in from the left edge, clear of the centred caption, so it shows the
    // plain body.
    EXPECT_EQ(pixel_at(30, 150), pixel_of(body));
    EXPECT_EQ(pixel_at(95, 140), pixel_of(frame));  // top outline
    ASSERT_TRUE(b.press(95, 157, 1));
    // Without clearing, pixels left by the previous drawing could satisfy the checks that follow.
    clear_test_window();
    b.draw();
    EXPECT_EQ(pixel_at(30, 150), pixel_of(pressed_body));
    EXPECT_EQ(pixel_at(160, 168), pixel_of(pressed_body));
    EXPECT_TRUE(b.release(95, 157, 1));
    clear_test_window();
    b.draw();
    EXPECT_EQ(pixel_at(30, 150), pixel_of(body));
}

TEST_F(ButtonPixels, CaptionIsCentredAndFocusRingInset) {
    REQUIRE_X_SERVER();
    XFontStruct* font = fixed_font();
    Button b("Show today", 20, 150);
    b.draw();
    // One more than the width and height, because the outline sits on both closed edges: columns
    // 20 to 170 and rows 140 to 174.
    std::vector<unsigned long> drawn = grab(20, 140, 151, 35);
    // The reference is the same button without a caption plus the text drawn by hand, so any
    // difference in the comparison comes from the caption's position or colour.
    Button blank("", 20, 150);
    clear_test_window();
    blank.draw();
    int tw = text_width(font, "Show today");
    // Centres the font's ascent plus descent in the 34 rows. An ascent of 11 and a descent of 2
    // would give 140 + 43 / 2 = 161, rounded down.
    int baseline = 140 + (34 + font->ascent - font->descent) / 2;
    draw_reference_text(20 + (150 - tw) / 2, baseline, "Show today", caption);
    EXPECT_EQ(drawn, grab(20, 140, 151, 35));

    EXPECT_NE(pixel_at(23, 157), pixel_of(frame));  // no ring before focus
    b.has_focus = true;
    clear_test_window();
    b.draw();
    EXPECT_EQ(pixel_at(23, 157), pixel_of(frame));   // ring at left + 3
    // The ring's right side is at 20 + 3 + 144 = 167, mirroring the left side 3 pixels in from the
    // edge at 170.
    EXPECT_EQ(pixel_at(167, 157), pixel_of(frame));  // and at left + 3 + (width - 6)
    EXPECT_EQ(pixel_at(95, 143), pixel_of(frame));
    // The ring is one pixel wide, so the next column is body again.
    EXPECT_EQ(pixel_at(24, 157), pixel_of(body));
}

TEST_F(ButtonPixels, InnerFrameOnePixelInside) {
    REQUIRE_X_SERVER();
    Button b("", 20, 150);
    b.inner_frame = true;
    b.draw();
    // The outer outline is on column 20 and row 174; the inner one follows directly on column 21
    // and row 173.
    EXPECT_EQ(pixel_at(21, 157), pixel_of(frame));
    EXPECT_EQ(pixel_at(95, 173), pixel_of(frame));
    EXPECT_EQ(pixel_at(22, 157), pixel_of(body));
}

TEST_F(ButtonPixels, InsensitiveCaptionIsGrey) {
    REQUIRE_X_SERVER();
    Button b("Show today", 20, 150);
    b.sensitive = false;
    b.draw();
    // Glyph shapes depend on the font, so the test counts colours over the button instead of
    // probing single points: some grey, and none of the normal caption colour.
    EXPECT_GT(count_pixels(20, 140, 150, 34, {0x8c, 0x8c, 0x8c}), 0);
    EXPECT_EQ(count_pixels(20, 140, 150, 34, caption), 0);
}

TEST_F(ButtonPixels, RoundedLookPressedBodyFollowsThePressedColour) {
    REQUIRE_X_SERVER();
    current_theme = find_theme("nord");
    configure_rounded_look(current_theme);
    ASSERT_TRUE(rounded_look_active());
    // A registry of its own on the shared window and GC, so that the themed styles are drawn here
    // in place of the default ones.
    StyleRegistry themed;
    themed.display = x->display;
    themed.window = x->window;
    themed.screen = x->screen;
    themed.gc = x->gc;
    register_gui_styles(themed);
    use_test_window(&themed);
    Button b("", 20, 150);
    b.draw();
    unsigned long released = pixel_at(95, 157);
    // Setting the field directly leaves focus unset, whereas press would also take it; the two
    // drawings thus differ only in the pressed state.
    b.pressed = true;
    clear_test_window();
    b.draw();
    unsigned long pressed = pixel_at(95, 157);
    EXPECT_NE(pressed, released);
    // The body is a gradient around the colour: the middle row lies within a few steps of it.
    auto near = [](unsigned long p, Rgb c) {
        // Reads the pixel as 8 bits each of red, green and blue, which fits the 24-bit screen the
        // shared server is started with.
        int r = static_cast<int>((p >> 16) & 0xff), g = static_cast<int>((p >> 8) & 0xff), bl = static_cast<int>(p & 0xff);
        // Each channel may be off by 12 either way: for a red of 0x4c, which is 76, values from 64
        // to 88 pass.
        return std::abs(r - c.r) <= 12 && std::abs(g - c.g) <= 12 && std::abs(bl - c.b) <= 12;
    };
    EXPECT_TRUE(near(pressed, {0x4c, 0x56, 0x6a})) << std::hex << pressed;   // slot 5
    EXPECT_TRUE(near(released, {0x3b, 0x42, 0x52})) << std::hex << released;  // slot 2
    EXPECT_NE(pixel_at(20, 140), released);  // the corner is cut
}

}  // namespace
