// TextView: layout into display lines, the caret line, caret keys, paging, editing, clicks, and the drawn
// lines and caret read back from Xvfb.
#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "draw/look.h"
#include "draw/primitives.h"
#include "draw/utf8_text.h"
#include "support/xvfb.h"
#include "widgets/text_view.h"
#include "x_window.h"

namespace {

using Spans = std::vector<LineSpan>;

// Without a registry there is no font: 8 pixels per byte, 16-pixel lines, margin 6.
struct ViewLogic : ::testing::Test {
    TextView v;
    int changed = 0;
    void SetUp() override {
        reset_widget_state();
        v = TextView();
        changed = 0;
        v.on_changed = [this] { ++changed; };
    }
    void TearDown() override { reset_widget_state(); }
    // A view whose text room (width - 2 * margin - 4) is `avail` pixels.
    void room(int avail, int height = 100) {
        v.left = 0, v.top = 0;
        v.right = avail + 16;
        v.bottom = height;
    }
    bool key(unsigned long keysym, const char* bytes = "") { return v.key(keysym, bytes); }
};

struct LayoutCase {
    const char* text;
    int avail;
    bool wrap;
    Spans lines;
};

TEST_F(ViewLogic, LayoutCases) {
    const LayoutCase cases[] = {
        {"ab\ncd", 200, true, {{0, 2}, {3, 2}}},
        {"ab\n", 200, true, {{0, 2}, {3, 0}}},
        {"", 200, true, {{0, 0}}},
        {"\n\n", 200, true, {{0, 0}, {1, 0}, {2, 0}}},
        {"abcdefghijkl", 40, true, {{0, 5}, {5, 5}, {10, 2}}},     // a long word cut into pieces that fit
        {"abcdefghij", 40, true, {{0, 5}, {5, 5}}},                // used up exactly: no empty line after
        {"hello world", 80, true, {{0, 6}, {6, 5}}},               // broken after the space, which it keeps
        {"aaaa bbbb cccc", 80, true, {{0, 10}, {10, 4}}},          // the last space that fits wins
        {"aa bbbbbbbbbbbb", 40, true, {{0, 3}, {3, 5}, {8, 5}, {13, 2}}},
        {"abcdefghijkl", 10, true, {{0, 12}}},                     // narrow: no wrapping at all
        {"abcdefghijkl\nxy", 40, false, {{0, 12}, {13, 2}}},
        {"ab cd\n\nef", 24, true, {{0, 3}, {3, 2}, {6, 0}, {7, 2}}},
        // A UTF-8 character is never split: five bytes fit, two whole characters are taken.
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 40, true, {{0, 4}, {4, 4}, {8, 2}}},
        {"\xc3\xa9\xc3\xa9", 12, true, {{0, 2}, {2, 2}}},  // wider than the room, still whole
        {"a\xe2\x80\x94" "bcd", 40, true, {{0, 5}, {5, 2}}},
    };
    for (const LayoutCase& c : cases) {
        SetUp();
        room(c.avail);
        v.wrap = c.wrap;
        v.text = c.text;
        EXPECT_EQ(v.layout(), c.lines) << '"' << c.text << "\" avail " << c.avail;
    }
}

TEST_F(ViewLogic, PanelWrapsAtItsInnerWidth) {
    v.left = 20, v.right = 740, v.top = 214, v.bottom = 512;  // 720 wide: 704 px of text, 88 bytes
    v.text = std::string(88, 'x');
    EXPECT_EQ(v.layout().size(), 1u);
    v.text = std::string(89, 'x');
    EXPECT_EQ(v.layout(), (Spans{{0, 88}, {88, 1}}));
    rounded_look.enabled = true;  // inner margin 14: 688 px, 86 bytes
    EXPECT_EQ(v.inner_margin(), 14);
    v.text = std::string(87, 'x');
    EXPECT_EQ(v.layout(), (Spans{{0, 86}, {86, 1}}));
}

TEST_F(ViewLogic, MarginsLineHeightAndVisibleLines) {
    room(100, 298);
    EXPECT_EQ(v.inner_margin(), 6);
    EXPECT_EQ(v.line_height(Style{}), 16);
    EXPECT_EQ(v.visible_line_count(), (298 - 12) / 16);
    v.bottom = 10;
    EXPECT_EQ(v.visible_line_count(), 1);
    rounded_look.enabled = true;
    v.margin = 20;
    EXPECT_EQ(v.inner_margin(), 20);
}

TEST_F(ViewLogic, LineOriginFollowsAlign) {
    room(184);  // width 200, margin 6: 188 inner
    const std::pair<TextAlign, int> cases[] = {
        {align_left, 6}, {align_centre, 6 + (188 - 24) / 2}, {align_right, 6 + 164}, {TextAlign(-1), 6 + 164}};
    for (auto [align, x] : cases) {
        v.align = align;
        EXPECT_EQ(v.line_origin_x(Style{}, "abc"), x) << align;
    }
    v.align = align_right;
    EXPECT_EQ(v.line_origin_x(Style{}, std::string(30, 'x')), 6);  // no free room
}

TEST_F(ViewLogic, CaretLineIsTheFirstSpanHoldingIt) {
    room(80);
    v.text = "hello world";  // "hello " | "world"
    Spans lines = v.layout();
    const std::pair<int, int> cases[] = {{0, 0}, {5, 0}, {6, 0} /* just after the break space */, {7, 1}, {11, 1}, {99, 1}};
    for (auto [caret, line] : cases) {
        v.caret = caret;
        EXPECT_EQ(v.caret_line(lines), line) << caret;
    }
}

TEST_F(ViewLogic, SetTextResetsCaretAndScroll) {
    v.caret = 5, v.top_line = 3;
    v.max_length = 4;
    v.set_text("abcdefgh");
    EXPECT_EQ(v.text, "abcd");
    EXPECT_EQ(v.caret, 0);
    EXPECT_EQ(v.top_line, 0);
    EXPECT_EQ(changed, 0);
}

std::string numbered_lines(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

TEST_F(ViewLogic, CaretKeysScrollTheCaretLineIntoView) {
    room(184, 92);  // 5 visible lines
    v.text = numbered_lines(40);
    v.has_focus = true;
    ASSERT_EQ(v.visible_line_count(), 5);
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(key(XK_Down));
    EXPECT_EQ(v.top_line, 6);
    for (int i = 0; i < 7; ++i) key(XK_Up);
    EXPECT_EQ(v.top_line, 3);
    EXPECT_TRUE(key(XK_Page_Down));
    EXPECT_EQ(v.top_line, 8);  // paging leaves the caret (line 3) out of sight
    EXPECT_EQ(v.caret, 3 * 7);
    EXPECT_TRUE(key(XK_Right));
    EXPECT_EQ(v.top_line, 3);
    for (int i = 0; i < 20; ++i) key(XK_Page_Down);
    EXPECT_EQ(v.top_line, 41 - 5);  // never beyond the last full page
    EXPECT_TRUE(key(XK_Page_Up));
    EXPECT_EQ(v.top_line, 31);
    for (int i = 0; i < 20; ++i) key(XK_Page_Up);
    EXPECT_EQ(v.top_line, 0);
}

TEST_F(ViewLogic, PageDownOnShortTextStaysAtTheTop) {
    room(184, 92);
    v.text = "one\ntwo";
    v.has_focus = true;
    EXPECT_TRUE(key(XK_Page_Down));
    EXPECT_EQ(v.top_line, 0);
}

TEST_F(ViewLogic, HomeEndLeftRightWorkOnBytesAndParagraphs) {
    room(400);
    v.text = "abc\ndefgh\nij";
    v.has_focus = true;
    v.caret = 6;
    EXPECT_TRUE(key(XK_Home));
    EXPECT_EQ(v.caret, 4);
    EXPECT_TRUE(key(XK_Home));
    EXPECT_EQ(v.caret, 4);
    EXPECT_TRUE(key(XK_End));
    EXPECT_EQ(v.caret, 9);
    EXPECT_TRUE(key(XK_Right));  // onto the newline's far side
    EXPECT_EQ(v.caret, 10);
    EXPECT_TRUE(key(XK_End));
    EXPECT_EQ(v.caret, 12);
    EXPECT_TRUE(key(XK_Right));
    EXPECT_EQ(v.caret, 12);
    v.caret = 0;
    EXPECT_TRUE(key(XK_Left));
    EXPECT_EQ(v.caret, 0);
    EXPECT_TRUE(key(XK_End));
    EXPECT_EQ(v.caret, 3);
}

TEST_F(ViewLogic, LeftAndRightStepOverWholeCharacters) {
    room(400);
    v.text = "a\xe2\x80\x94\xc3\xa9\n\x80z";  // a, em dash, e acute, newline, a stray byte, z
    v.has_focus = true;
    v.caret = 0;
    for (int expected : {1, 4, 6, 7, 8, 9, 9}) {
        EXPECT_TRUE(key(XK_Right));
        EXPECT_EQ(v.caret, expected);
    }
    for (int expected : {8, 7, 6, 4, 1, 0, 0}) {
        EXPECT_TRUE(key(XK_Left));
        EXPECT_EQ(v.caret, expected);
    }
}

TEST_F(ViewLogic, UpAndDownKeepTheByteColumn) {
    room(400);
    v.text = "abcdefghijkl\nabc\nxyz";
    v.has_focus = true;
    v.caret = 10;
    EXPECT_TRUE(key(XK_Down));
    EXPECT_EQ(v.caret, 16);  // column 10 into a 3-byte paragraph: its end
    EXPECT_TRUE(key(XK_Down));
    EXPECT_EQ(v.caret, 20);
    EXPECT_TRUE(key(XK_Down));  // last paragraph: consumed, unchanged
    EXPECT_EQ(v.caret, 20);
    v.caret = 18;
    EXPECT_TRUE(key(XK_Up));
    EXPECT_EQ(v.caret, 14);
    EXPECT_TRUE(key(XK_Up));
    EXPECT_EQ(v.caret, 1);
    EXPECT_TRUE(key(XK_Up));  // first paragraph
    EXPECT_EQ(v.caret, 1);
    v.caret = 0;
    EXPECT_TRUE(key(XK_Up));
    EXPECT_EQ(v.caret, 0);
}

TEST_F(ViewLogic, ReadOnlyViewConsumesOnlyNavigation) {
    room(400);
    v.text = "abc";
    v.caret = 1;
    v.editable = false;
    EXPECT_FALSE(key(XK_Right));  // unfocused
    v.has_focus = true;
    for (unsigned long k : {XK_Left, XK_Right, XK_Home, XK_End, XK_Up, XK_Down, XK_Page_Up, XK_Page_Down})
        EXPECT_TRUE(key(k)) << std::hex << k;
    const std::pair<unsigned long, const char*> edits[] = {
        {XK_a, "a"}, {XK_Return, "\r"}, {XK_KP_Enter, "\r"}, {XK_Tab, "\t"}, {XK_BackSpace, "\b"}, {XK_Delete, ""},
    };
    for (auto [k, bytes] : edits) EXPECT_FALSE(key(k, bytes)) << std::hex << k;
    EXPECT_EQ(v.text, "abc");
    EXPECT_EQ(changed, 0);
    v.editable = true;
    v.sensitive = false;
    EXPECT_FALSE(key(XK_Left));
}

TEST_F(ViewLogic, EditingKeys) {
    room(400);
    v.has_focus = true;
    EXPECT_TRUE(key(XK_a, "ab\x01" "c"));
    EXPECT_EQ(v.text, "abc");
    EXPECT_TRUE(key(XK_Return, "\r"));
    EXPECT_TRUE(key(XK_Tab, "\t"));
    EXPECT_EQ(v.text, "abc\n\t");
    EXPECT_EQ(v.caret, 5);
    EXPECT_EQ(changed, 3);
    EXPECT_TRUE(key(XK_KP_Enter, "\r"));  // keypad Enter inserts a newline as Return does
    EXPECT_EQ(v.text, "abc\n\t\n");
    EXPECT_EQ(changed, 4);
    EXPECT_TRUE(key(XK_BackSpace, "\b"));
    EXPECT_TRUE(key(XK_BackSpace, "\b"));
    EXPECT_EQ(v.text, "abc\n");
    v.caret = 1;
    EXPECT_TRUE(key(XK_Delete));
    EXPECT_EQ(v.text, "ac\n");
    EXPECT_EQ(v.caret, 1);
    EXPECT_EQ(changed, 7);
    v.caret = 0;
    EXPECT_TRUE(key(XK_BackSpace, "\b"));
    v.caret = 3;
    EXPECT_TRUE(key(XK_Delete));
    EXPECT_EQ(v.text, "ac\n");
    EXPECT_EQ(changed, 7);
    EXPECT_FALSE(key(XK_Escape, "\x1b"));
    EXPECT_FALSE(key(XK_F1, ""));
    v.accepts_return = false;
    v.accepts_tab = false;
    EXPECT_FALSE(key(XK_Return, "\r"));
    EXPECT_FALSE(key(XK_Tab, "\t"));
}

TEST_F(ViewLogic, MaxLengthRefusesInsertionButConsumesTheKey) {
    room(400);
    v.has_focus = true;
    v.max_length = 3;
    EXPECT_TRUE(key(XK_a, "abcdef"));
    EXPECT_EQ(v.text, "abc");
    EXPECT_TRUE(key(XK_Return, "\r"));
    EXPECT_TRUE(key(XK_Tab, "\t"));
    int before = changed;
    EXPECT_TRUE(key(XK_a, "z"));
    EXPECT_EQ(v.text, "abc");
    EXPECT_EQ(changed, before + 1);
}

TEST_F(ViewLogic, EditsScrollToTheCaret) {
    room(184, 92);
    v.has_focus = true;
    for (int i = 0; i < 8; ++i) key(XK_Return, "\r");
    EXPECT_EQ(v.top_line, 8 - 5 + 1);
}

TEST_F(ViewLogic, PressPlacesTheCaretOnTheNearestBoundary) {
    room(184, 100);
    v.text = "abc\ndefgh";
    EXPECT_FALSE(v.press(25, 27, 3));
    EXPECT_FALSE(v.has_focus);
    EXPECT_FALSE(v.press(500, 27, 1));
    struct Case {
        int x, y, caret;
    };
    const Case cases[] = {
        {6 + 16 + 3, 6 + 16 + 5, 6},  // row 1, nearer boundary 2
        {6 + 12, 6 + 16 + 5, 5},      // halfway between 1 and 2: the first wins
        {1, 6 + 16 + 5, 4},           // left of the text: the line start
        {100, 95, 9},                 // below the last line: the last line
        {10, 2, 0},                   // in the top margin: line 0
        {199, 10, 3},
    };
    for (const Case& c : cases) {
        v.caret_on = false;
        EXPECT_TRUE(v.press(c.x, c.y, 1)) << c.x << "," << c.y;
        EXPECT_EQ(v.caret, c.caret) << c.x << "," << c.y;
        EXPECT_TRUE(v.has_focus && v.caret_on);
    }
    v.top_line = 1;
    EXPECT_TRUE(v.press(100, 10, 1));
    EXPECT_EQ(v.caret, 9);  // row 0 on screen is line 1
    EXPECT_EQ(v.top_line, 1);
}

// In the top margin y - top - margin is negative; the division truncates toward zero, so the press picks
// top_line itself, not the line above it.
TEST_F(ViewLogic, PressInTheTopMarginPicksTheFirstShownLine) {
    room(184, 92);
    v.text = numbered_lines(10);  // 7 bytes a line
    v.top_line = 3;
    for (int y : {0, 5}) {
        EXPECT_TRUE(v.press(1, y, 1)) << y;
        EXPECT_EQ(v.caret, 3 * 7) << y;
    }
    EXPECT_TRUE(v.press(1, 6 + 16, 1));
    EXPECT_EQ(v.caret, 4 * 7);
    EXPECT_EQ(v.top_line, 3);
}

// Delete leaves top_line alone while BackSpace brings the caret back into view.
TEST_F(ViewLogic, DeleteDoesNotScrollButBackSpaceDoes) {
    room(184, 92);
    v.text = numbered_lines(40);
    v.has_focus = true;
    v.caret = 1;
    ASSERT_TRUE(key(XK_Page_Down));
    ASSERT_EQ(v.top_line, 5);
    EXPECT_TRUE(key(XK_Delete));
    EXPECT_EQ(v.text.substr(0, 6), "lne 0\n");
    EXPECT_EQ(v.top_line, 5);
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(key(XK_BackSpace, "\b"));
    EXPECT_EQ(v.text.substr(0, 5), "ne 0\n");
    EXPECT_EQ(v.top_line, 0);
    EXPECT_EQ(changed, 2);
}

struct ViewPixels : WidgetWindowTest {
    TextView v;
    int cw = 0, ascent = 0, lh = 0;
    const Rgb ink{20, 20, 20};
    void SetUp() override {
        WidgetWindowTest::SetUp();
        if (!x) return;
        cw = text_width(fixed_font(), "a");
        ascent = fixed_font()->ascent;
        lh = ascent + fixed_font()->descent + 4;
        v = TextView();
        v.left = 20, v.top = 214;
        v.right = 20 + 12 + 4 + 14 * cw;  // room for 14 bytes a line
        v.bottom = 214 + 12 + 5 * lh;     // five lines
    }
    std::vector<unsigned long> inside() { return grab(v.left + 3, v.top + 3, v.width() - 6, v.height() - 6); }
    // The view with no text, then the given lines drawn by hand where the view puts its lines.
    std::vector<unsigned long> reference(const std::vector<std::string>& lines) {
        std::string text = v.text;
        v.text.clear();
        clear_test_window();
        v.draw();
        for (size_t i = 0; i < lines.size(); ++i)
            draw_reference_text(v.left + 6, v.top + 6 + static_cast<int>(i) * lh + ascent, lines[i], ink);
        v.text = text;
        std::vector<unsigned long> pixels = inside();
        clear_test_window();
        return pixels;
    }
};

TEST_F(ViewPixels, WrappedLinesAreDrawnOneUnderAnother) {
    REQUIRE_X_SERVER();
    v.text = "alpha beta gamma delta epsilon\nzeta";
    std::vector<unsigned long> expected = reference({"alpha beta ", "gamma delta ", "epsilon", "zeta"});
    v.draw();
    EXPECT_EQ(inside(), expected);
    v.top_line = 1;
    expected = reference({"gamma delta ", "epsilon", "zeta"});
    v.draw();
    EXPECT_EQ(inside(), expected);
}

TEST_F(ViewPixels, OnlyVisibleLinesAreDrawn) {
    REQUIRE_X_SERVER();
    v.text = "1\n2\n3\n4\n5\n6\n7";
    std::vector<unsigned long> expected = reference({"1", "2", "3", "4", "5"});
    v.draw();
    EXPECT_EQ(inside(), expected);
}

// Focused with and without the caret: the difference is exactly the caret line.
TEST_F(ViewPixels, CaretLineSitsAtTheCaretOnItsDisplayLine) {
    REQUIRE_X_SERVER();
    v.text = "alpha beta gamma delta";
    v.has_focus = true;
    struct Case {
        int caret, line, column;
    };
    const Case cases[] = {{17, 1, 6}, {11, 0, 11} /* after the break space: end of line 0 */, {0, 0, 0}};
    for (const Case& c : cases) {
        v.caret = c.caret;
        v.cursor_visible = false;
        clear_test_window();
        v.draw();
        int cx = v.left + 6 + c.column * cw;
        int y = v.top + 6 + c.line * lh;
        XSetForeground(x->display, x->gc, pixel_of({0x14, 0x14, 0x14}));
        XDrawLine(x->display, x->window, x->gc, cx, y + 1, cx, y + lh - 3);
        std::vector<unsigned long> expected = inside();
        v.cursor_visible = true;
        clear_test_window();
        v.draw();
        EXPECT_EQ(inside(), expected) << "caret " << c.caret;
        EXPECT_EQ(pixel_at(cx, y + 1), pixel_of({0x14, 0x14, 0x14})) << "caret " << c.caret;
    }
    // Scrolled away: no caret drawn.
    v.caret = 0;
    v.top_line = 1;
    v.cursor_visible = false;
    clear_test_window();
    v.draw();
    std::vector<unsigned long> hidden = inside();
    v.cursor_visible = true;
    clear_test_window();
    v.draw();
    EXPECT_EQ(inside(), hidden);
}

TEST_F(ViewPixels, BodyFrameAndInsensitiveColours) {
    REQUIRE_X_SERVER();
    v.text = "abc";
    v.draw();
    int mid = v.left + v.width() / 2;
    EXPECT_EQ(pixel_at(mid, v.bottom - 4), pixel_of({255, 255, 255}));
    EXPECT_EQ(pixel_at(mid, v.top), pixel_of({60, 60, 60}));
    v.has_focus = true;
    clear_test_window();
    v.draw();
    EXPECT_EQ(pixel_at(mid, v.top), pixel_of({0x3c, 0x78, 0xc8}));
    v.sensitive = false;
    clear_test_window();
    v.draw();
    EXPECT_EQ(pixel_at(mid, v.bottom - 4), pixel_of({0xeb, 0xeb, 0xeb}));
    EXPECT_GT(count_pixels(v.left, v.top, v.width(), v.height(), {0x8c, 0x8c, 0x8c}), 0);
    EXPECT_EQ(count_pixels(v.left, v.top, v.width(), v.height(), ink), 0);
}

TEST_F(ViewPixels, ByteWiderThanTheRoomStillFormsALine) {
    REQUIRE_X_SERVER();
    StyleRegistry& wide = large_font_registry();
    ASSERT_EQ(wide.styles.size(), 1u);
    if (text_width(wide.styles[0].font, "a") <= 11) GTEST_SKIP() << "no font wider than 11 pixels";
    use_test_window(&wide);
    TextView w;
    w.left = 0, w.top = 0, w.right = 27, w.bottom = 100;  // 11 pixels of room
    w.text = "abc";
    EXPECT_EQ(w.layout(), (Spans{{0, 1}, {1, 1}, {2, 1}}));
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

int character_bytes(const std::string& text, int at) {
    return static_cast<int>(utf8_char(text.data() + at, text.size() - static_cast<size_t>(at)).length);
}

int piece_width(const XFontStruct* font, const std::string& text, int pos, int n) {
    return text_width(font, text.substr(static_cast<size_t>(pos), static_cast<size_t>(n)));
}

// The plain reference layout: every piece of a paragraph measured as a string of its own.
Spans plain_layout(TextView& v) {
    const XFontStruct* font = widget_style(v).font;
    const std::string& text = v.text;
    const int avail = v.width() - 2 * v.inner_margin() - 4;
    const bool narrow = avail <= 10;
    const int length = static_cast<int>(text.size());
    Spans lines;
    int pos = 0;
    for (;;) {
        size_t nl = text.find('\n', static_cast<size_t>(pos));
        int end = nl == std::string::npos ? length : static_cast<int>(nl);
        if (!v.wrap || narrow) {
            lines.push_back({pos, end - pos});
        } else if (pos == end) {
            lines.push_back({pos, 0});
        } else {
            while (pos < end) {
                int n = end - pos;
                if (piece_width(font, text, pos, n) <= avail) {
                    lines.push_back({pos, n});
                    break;
                }
                // Whole characters (a UTF-8 sequence is one) while they fit, but at least one.
                int i = 0, sp = 0;
                while (i < n) {
                    const int next = i + character_bytes(text, pos + i);
                    if (piece_width(font, text, pos, next) > avail) break;
                    i = next;
                    if (text[static_cast<size_t>(pos + i - 1)] == ' ') sp = i;
                }
                int len = sp > 0 ? sp : i > 0 ? i : character_bytes(text, pos);
                lines.push_back({pos, len});
                pos += len;
            }
        }
        if (nl == std::string::npos) break;
        pos = end + 1;
    }
    if (lines.empty()) lines.push_back({0, 0});
    return lines;
}

// Words of random bytes, spaces and newlines, so that lines break at spaces, inside long words and at
// paragraph ends.
std::string random_paragraphs(std::mt19937& random, int length) {
    std::uniform_int_distribution<int> kind(0, 19), byte(33, 255);
    std::string text;
    for (int i = 0; i < length; ++i) {
        int k = kind(random);
        text.push_back(k == 0 ? '\n' : k <= 3 ? ' ' : static_cast<char>(byte(random)));
    }
    return text;
}

// Layout and clicks against plain measuring of every piece, with a proportional font and without a font.
TEST(ViewWidths, LayoutAndClicksMatchThePlainReference) {
    REQUIRE_X_SERVER();
    reset_widget_state();
    StyleRegistry& registry = proportional_registry();
    ASSERT_FALSE(registry.styles.empty() || !registry.styles[0].font) << "xfonts-base provides the font";
    std::mt19937 random(5);
    for (bool with_font : {true, false}) {
        if (with_font) use_test_window(&registry);
        else reset_widget_state();
        for (int round = 0; round < 40; ++round) {
            TextView v;
            v.left = 20, v.top = 20;
            v.right = 20 + std::uniform_int_distribution<int>(0, 700)(random);
            v.bottom = 500;
            v.wrap = round % 4 != 0;
            v.align = static_cast<TextAlign>(round % 3);
            v.text = random_paragraphs(random, std::uniform_int_distribution<int>(0, 3000)(random));
            SCOPED_TRACE(testing::Message() << (with_font ? "font" : "no font") << ", width " << v.width() << ", "
                                            << v.text.size() << " bytes, wrap " << v.wrap);
            const Spans lines = v.layout();
            ASSERT_EQ(lines, plain_layout(v));
            // A click on a line puts the caret at the boundary nearest to it, measured plainly.
            const Style s = widget_style(v);
            const int lh = v.line_height(s);
            for (int k = 0; k < 10; ++k) {
                const int row = std::uniform_int_distribution<int>(0, v.visible_line_count() - 1)(random);
                if (row >= static_cast<int>(lines.size())) continue;
                const int x = std::uniform_int_distribution<int>(v.left, v.right)(random);
                ASSERT_TRUE(v.press(x, v.top + v.inner_margin() + row * lh + 1, 1));
                const LineSpan& span = lines[static_cast<size_t>(row)];
                const std::string bytes = v.text.substr(static_cast<size_t>(span.start), static_cast<size_t>(span.length));
                const int ox = v.line_origin_x(s, bytes);
                int best = 0, best_distance = std::abs(ox - x);
                for (int c = 1; c <= span.length; ++c) {
                    // With a font, a boundary inside a character measures as where the character starts.
                    const int whole = s.font ? static_cast<int>(character_start(bytes, static_cast<size_t>(c))) : c;
                    int d = std::abs(piece_width(s.font, bytes, 0, whole) + ox - x);
                    if (d < best_distance) best = c, best_distance = d;
                }
                ASSERT_EQ(v.caret, span.start + best) << "row " << row << ", x " << x;
            }
        }
    }
    reset_widget_state();
}

}  // namespace
