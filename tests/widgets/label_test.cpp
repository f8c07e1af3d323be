// Label: mnemonic stripping, word wrap, and the drawn lines, highlight and colours read back from Xvfb.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "draw/look.h"
#include "draw/primitives.h"
#include "support/xvfb.h"
#include "widgets/label.h"
#include "x_window.h"

namespace {

using Lines = std::vector<std::string>;

struct LabelLogic : ::testing::Test {
    void SetUp() override { reset_widget_state(); }
    void TearDown() override { reset_widget_state(); }
};

TEST_F(LabelLogic, MnemonicMarkersAreStripped) {
    const std::pair<const char*, const char*> cases[] = {
        {"a&&b&c&", "a&bc"}, {"&&", "&"}, {"&", ""}, {"&&&", "&"}, {"&Record", "Record"}, {"plain", "plain"},
    };
    Style no_font;
    for (const auto& [in, out] : cases) {
        Label l(in, 0, 700);
        EXPECT_EQ(l.layout_lines(no_font), Lines{out}) << in;
        l.use_mnemonic = false;
        EXPECT_EQ(l.layout_lines(no_font), Lines{in}) << in;
    }
}

struct WrapCase {
    const char* text;
    int width;
    Lines lines;
};

// Without a font every byte is 8 pixels and the plain inset is 2, so a label w wide holds (w - 4) / 8 bytes.
TEST_F(LabelLogic, WrapBreaksAtSpacesWithoutBreakingWords) {
    const WrapCase cases[] = {
        {"aa bb cc", 60, {"aa bb", "cc"}},          // 56 px available: "aa bb cc" is 64
        {"aa bb cc", 68, {"aa bb cc"}},             // exactly 64 fits
        {"", 60, {""}},                             // never empty
        {"abcdefghijkl x", 40, {"abcdefghijkl", "x"}},  // a long first word overflows on its own line
        {"a  b", 20, {"a ", "b"}},                  // two spaces make an empty word
        {"a  b", 100, {"a  b"}},
        {"one\ntwo three", 84, {"one\ntwo", "three"}},  // newline bytes are ordinary bytes
        {"x ", 60, {"x "}},                         // a trailing empty word joins the line
    };
    Style no_font;
    for (const WrapCase& c : cases) {
        Label l(c.text, 0, c.width);
        l.wrap = true;
        EXPECT_EQ(l.layout_lines(no_font), c.lines) << '"' << c.text << "\" in " << c.width;
    }
}

TEST_F(LabelLogic, WithoutWrapTheTextIsOneLine) {
    Label l("a very long text that is much wider than the label", 0, 30);
    EXPECT_EQ(l.layout_lines(Style{}).size(), 1u);
}

TEST_F(LabelLogic, RoundedLookWidensTheInset) {
    Label l("aa bb", 0, 60);
    l.wrap = true;
    EXPECT_EQ(l.layout_lines(Style{}), (Lines{"aa bb"}));  // 56 available
    rounded_look.enabled = true;                             // inset 14: 32 available
    EXPECT_EQ(l.layout_lines(Style{}), (Lines{"aa", "bb"}));
}

TEST_F(LabelLogic, SetTextClearsTheSelection) {
    Label l("abc", 0, 50);
    l.selection_start = 0;
    l.selection_end = 2;
    l.set_text("xyz");
    EXPECT_EQ(l.text, "xyz");
    EXPECT_EQ(l.selection_start, -1);
    EXPECT_EQ(l.selection_end, -1);
}

struct LabelPixels : WidgetWindowTest {
    int cw = 0, ascent = 0, lh = 0;
    void SetUp() override {
        WidgetWindowTest::SetUp();
        if (!x) return;
        cw = text_width(fixed_font(), "a");
        ascent = fixed_font()->ascent;
        lh = ascent + fixed_font()->descent + 2;
    }
};

const Rgb text_rgb{20, 20, 20};

TEST_F(LabelPixels, TextSitsAtTheInsetAndCentredVertically) {
    REQUIRE_X_SERVER();
    Label l("Log file:", 17, 115);
    l.draw();
    std::vector<unsigned long> drawn = grab(0, 0, 200, 60);
    EXPECT_GT(count_pixels(20, 17, 115, 22, text_rgb), 0);
    clear_test_window();
    int y0 = 17 + (22 - lh) / 2;
    draw_reference_text(22, y0 + ascent, "Log file:", text_rgb);
    EXPECT_EQ(drawn, grab(0, 0, 200, 60));
}

TEST_F(LabelPixels, RightAlignedLineEndsAtTheInset) {
    REQUIRE_X_SERVER();
    Label l("abc", 100, 200);
    l.xalign = 1.0;
    l.yalign = 0.0;
    l.draw();
    std::vector<unsigned long> drawn = grab(0, 90, 300, 40);
    clear_test_window();
    draw_reference_text(20 + 200 - 2 - 3 * cw, 100 + ascent, "abc", text_rgb);
    EXPECT_EQ(drawn, grab(0, 90, 300, 40));
}

TEST_F(LabelPixels, OnlyLinesEndingAboveTheBottomAreDrawn) {
    REQUIRE_X_SERVER();
    Label l("aaa bbb ccc", 100, 4 * cw + 4);  // one word per line, three lines in a 22-pixel label
    l.wrap = true;
    ASSERT_EQ(l.layout_lines(find_style(x->registry, "")).size(), 3u);
    l.draw();
    std::vector<unsigned long> drawn = grab(0, 60, 100, 100);
    clear_test_window();
    int y0 = 100 + static_cast<int>((22 - 3 * lh) * 0.5);  // truncated toward zero: starts above the top
    draw_reference_text(22, y0 + ascent, "aaa", text_rgb);
    draw_reference_text(22, y0 + lh + ascent, "bbb", text_rgb);
    EXPECT_EQ(drawn, grab(0, 60, 100, 100));
}

TEST_F(LabelPixels, HighlightFillsTheSelectedBytes) {
    REQUIRE_X_SERVER();
    Label l("Log file:", 17, 115);
    l.selectable = true;
    l.selection_start = 1;
    l.selection_end = 3;
    l.draw();
    const Rgb fill{0xa0, 0xbe, 0xe6};
    int y = 17 + (22 - lh) / 2;
    int x0 = 22 + cw, x1 = 22 + 3 * cw;  // end exclusive
    EXPECT_EQ(pixel_at(x0, y + 1), pixel_of(fill));
    EXPECT_EQ(pixel_at(x1 - 1, y + lh - 2), pixel_of(fill));
    EXPECT_NE(pixel_at(x0 - 1, y + 1), pixel_of(fill));
    EXPECT_NE(pixel_at(x1, y + 1), pixel_of(fill));
    EXPECT_NE(pixel_at(x0, y), pixel_of(fill));
    EXPECT_NE(pixel_at(x0, y + lh - 1), pixel_of(fill));
    // An end beyond the text highlights up to its end; no highlight without a range.
    clear_test_window();
    l.selection_end = 100;
    l.draw();
    EXPECT_EQ(pixel_at(22 + 9 * cw - 1, y + 1), pixel_of(fill));
    EXPECT_NE(pixel_at(22 + 9 * cw, y + 1), pixel_of(fill));
    clear_test_window();
    l.selection_start = 3;
    l.selection_end = 3;
    l.draw();
    EXPECT_EQ(count_pixels(20, 17, 115, 22, fill), 0);
}

// The offsets index the text as stored, '&' markers included: in "a&&b" (shown "a&b") bytes 2..4 are "&b",
// two cells from x + width("a&"); counting in the shown text would give one cell.
TEST_F(LabelPixels, HighlightOffsetsReferToTheStoredText) {
    REQUIRE_X_SERVER();
    const Rgb fill{0xa0, 0xbe, 0xe6};
    Label l("a&&b", 17, 115);
    l.selectable = true;
    l.selection_start = 2;
    l.selection_end = 4;
    l.draw();
    int y = 17 + (22 - lh) / 2;
    EXPECT_NE(pixel_at(22 + 2 * cw - 1, y + 1), pixel_of(fill));
    EXPECT_EQ(pixel_at(22 + 2 * cw, y + 1), pixel_of(fill));
    EXPECT_EQ(pixel_at(22 + 4 * cw - 1, y + 1), pixel_of(fill));
    EXPECT_NE(pixel_at(22 + 4 * cw, y + 1), pixel_of(fill));
}

// Only a one-line layout is highlighted, even when just its first line fits and is drawn.
TEST_F(LabelPixels, WrappedLabelOfSeveralLinesHasNoHighlight) {
    REQUIRE_X_SERVER();
    const Rgb fill{0xa0, 0xbe, 0xe6};
    Label l("aaa bbb", 100, 4 * cw + 4);
    l.wrap = true;
    l.selectable = true;
    l.selection_start = 0;
    l.selection_end = 3;
    ASSERT_EQ(l.layout_lines(find_style(x->registry, "")).size(), 2u);
    l.draw();
    EXPECT_GT(count_pixels(20, 90, 4 * cw + 4, 40, text_rgb), 0);
    EXPECT_EQ(count_pixels(0, 80, 200, 60, fill), 0);
    l.wrap = false;  // the same text on one line is highlighted
    clear_test_window();
    l.draw();
    EXPECT_GT(count_pixels(0, 80, 200, 60, fill), 0);
}

// The rounded label inset grows with the style's font (0.9 x its extent), unlike the fixed inset of the
// controls: with a 24-pixel font a label that would fit "aa bb" inside 2 x 14 wraps it inside 2 x 22.
TEST_F(LabelPixels, RoundedInsetFollowsTheFontExtent) {
    REQUIRE_X_SERVER();
    StyleRegistry& large = large_font_registry();
    ASSERT_EQ(large.styles.size(), 1u);
    const Style& style = large.styles[0];
    if (!style.font || font_extent(style.font) < 20) GTEST_SKIP() << "no font with an extent of 20 or more";
    rounded_look.enabled = true;
    const int pad = look_pad(font_extent(style.font));
    ASSERT_GT(pad, look_pad(0));
    const int tw = text_width(style.font, "aa bb");
    Label l("aa bb", 0, tw + 2 * pad - 1);
    l.wrap = true;
    EXPECT_EQ(l.layout_lines(style), (Lines{"aa", "bb"}));
    l.right += 1;
    EXPECT_EQ(l.layout_lines(style), (Lines{"aa bb"}));
}

TEST_F(LabelPixels, InsensitiveTextIsMuted) {
    REQUIRE_X_SERVER();
    Label l("Log file:", 17, 115);
    l.sensitive = false;
    l.draw();
    EXPECT_GT(count_pixels(20, 17, 115, 22, {0x8c, 0x8c, 0x8c}), 0);
    EXPECT_EQ(count_pixels(20, 17, 115, 22, text_rgb), 0);
}

TEST_F(LabelPixels, InvisibleOrEmptyLabelDrawsNothing) {
    REQUIRE_X_SERVER();
    std::vector<unsigned long> blank = grab(0, 0, 200, 60);
    Label hidden("Log file:", 17, 115);
    hidden.visible = false;
    hidden.draw();
    Label empty("", 17, 115);
    empty.wrap = true;
    empty.draw();
    EXPECT_EQ(grab(0, 0, 200, 60), blank);
}

}  // namespace
