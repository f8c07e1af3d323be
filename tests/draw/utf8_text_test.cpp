// UTF-8 texts in core fonts: the decoder, the companion's name, and on the test server with real fonts the
// characters drawn from the ISO 10646 companion, or as stand-ins by a face that has none, pixels read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <X11/Xatom.h>

#include "support/xvfb.h"
#include "x_fixture.h"

#include "draw/frame_record.h"
#include "draw/primitives.h"
#include "draw/style.h"
#include "draw/utf8_text.h"

namespace {

TEST(Utf8Char, WellFormedSequencesAndEveryKindOfStrayByte) {
    struct Case {
        std::string text;
        size_t length;
        char32_t code;
        bool well_formed;
    };
    const Case cases[] = {
        {"a", 1, U'a', true},
        {std::string(1, '\0'), 1, 0, true},
        {"\x7f", 1, 0x7f, true},
        {"\xc2\xa0", 2, 0xa0, true},
        {"\xc3\xa9x", 2, 0xe9, true},
        {"\xdf\xbf", 2, 0x7ff, true},
        {"\xe0\xa0\x80", 3, 0x800, true},
        {"\xe2\x80\x94", 3, 0x2014, true},
        {"\xef\xbf\xbf", 3, 0xffff, true},
        {"\xf0\x90\x80\x80", 4, 0x10000, true},
        {"\xf4\x8f\xbf\xbf", 4, 0x10ffff, true},
        {"\x80", 1, 0x80, false},              // a continuation byte alone
        {"\xbf\x80", 1, 0xbf, false},
        {"\xc0\xaf", 1, 0xc0, false},          // overlong forms
        {"\xc1\xbf", 1, 0xc1, false},
        {"\xe0\x9f\xbf", 1, 0xe0, false},
        {"\xf0\x8f\xbf\xbf", 1, 0xf0, false},
        {"\xed\xa0\x80", 1, 0xed, false},      // surrogates
        {"\xed\xbf\xbf", 1, 0xed, false},
        {"\xf4\x90\x80\x80", 1, 0xf4, false},  // above U+10FFFF
        {"\xf5\x80\x80\x80", 1, 0xf5, false},
        {"\xff", 1, 0xff, false},
        {"\xe2\x80", 1, 0xe2, false},          // cut short by the end
        {"\xe2\x80 ", 1, 0xe2, false},         // cut short by a byte that continues nothing
        {"\xc3\n", 1, 0xc3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        const Utf8Char u = utf8_char(c.text.data(), c.text.size());
        EXPECT_EQ(u.length, c.length);
        EXPECT_EQ(u.code, c.code);
        EXPECT_EQ(u.well_formed, c.well_formed);
    }
}

TEST(Utf8Char, CharacterStartsInsideSequencesAndAfterStrayBytes) {
    const std::string text = "a\xe2\x80\x94\xc3\xa9\x80\xbf" "b";  // a, em dash, e acute, two stray bytes, b
    const size_t starts[] = {0, 1, 1, 1, 4, 4, 6, 7, 8, 9, 10};
    for (size_t i = 0; i <= text.size() + 1; ++i) EXPECT_EQ(character_start(text, i), starts[i]) << i;
}

TEST(CompanionName, TheLastTwoFieldsOfAFullNameBecomeIso10646) {
    const struct {
        std::string name, companion;
    } cases[] = {
        {"-Misc-Fixed-Medium-R-Normal--13-120-75-75-C-70-ISO8859-1",
         "-Misc-Fixed-Medium-R-Normal--13-120-75-75-C-70-ISO10646-1"},
        {"-sony-fixed-medium-r-normal--16-120-100-100-c-80-iso8859-1",
         "-sony-fixed-medium-r-normal--16-120-100-100-c-80-ISO10646-1"},
        {"-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso10646-1",
         "-misc-fixed-medium-r-normal--13-120-75-75-c-70-ISO10646-1"},
        {"fixed", ""},
        {"", ""},
        {"-misc-fixed-medium-r-normal--13-*", ""},
        {"-a-b-c-d-e-f-g-h-i-j-k-l-m-n-o", ""},  // one field too many
    };
    for (const auto& c : cases) EXPECT_EQ(companion_name(c.name), c.companion) << c.name;
}

// The window's face has a companion on a server with the misc fonts; the sony face has none anywhere.
constexpr const char* window_face = "-misc-fixed-medium-r-normal--13-*";
constexpr const char* face_without_companion = "-sony-fixed-medium-r-normal--16-*";

std::string font_name(Display* display, const XFontStruct* font) {
    unsigned long atom = 0;
    if (!XGetFontProperty(const_cast<XFontStruct*>(font), XA_FONT, &atom)) return "";
    char* text = XGetAtomName(display, static_cast<Atom>(atom));
    std::string name = text;
    XFree(text);
    return name;
}

struct Canvas {
    Display* display = shared_display();
    Pixmap pixmap = 0;
    GC gc = nullptr;
    static constexpr int width = 120, height = 30, baseline = 20;
    Canvas() {
        pixmap = XCreatePixmap(display, DefaultRootWindow(display), width, height,
                               static_cast<unsigned>(DefaultDepth(display, DefaultScreen(display))));
        gc = XCreateGC(display, pixmap, 0, nullptr);
    }
    ~Canvas() {
        XFreeGC(display, gc);
        XFreePixmap(display, pixmap);
    }
    void clear() {
        XSetForeground(display, gc, 0xffffff);
        XFillRectangle(display, pixmap, gc, 0, 0, width, height);
        XSetForeground(display, gc, 0x000000);
    }
    std::vector<uint32_t> pixels() { return read_pixels(display, pixmap, 0, 0, width, height); }
    // The bytes drawn as they are, with no reading as UTF-8.
    std::vector<uint32_t> raw(const XFontStruct* font, const std::string& bytes) {
        clear();
        XSetFont(display, gc, font->fid);
        XDrawString(display, pixmap, gc, 4, baseline, bytes.data(), static_cast<int>(bytes.size()));
        return pixels();
    }
    // The text as the kit draws it.
    std::vector<uint32_t> kit(const XFontStruct* font, const std::string& text) {
        clear();
        frame_draw_string(display, pixmap, gc, font, 4, baseline, text.data(), static_cast<int>(text.size()));
        return pixels();
    }
};

XChar2b two_byte(char32_t code) {
    return XChar2b{static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code & 0xff)};
}

TEST(Utf8Drawing, CharactersBeyondAsciiComeFromTheIso10646Companion) {
    REQUIRE_X_SERVER();
    Display* d = shared_display();
    XFontStruct* font = load_font(d, window_face);
    ASSERT_NE(font, nullptr);
    const XFontStruct* wide = wide_companion(font);
    ASSERT_NE(wide, nullptr) << "xfonts-base has the face in ISO 10646";
    EXPECT_EQ(font_name(d, wide), companion_name(font_name(d, font)));
    EXPECT_EQ(wide_companion(font), wide) << "asked once, kept";

    const XChar2b dash = two_byte(0x2014), acute = two_byte(0xe9);
    const int cell = XTextWidth(font, "a", 1);
    EXPECT_EQ(text_width(font, "\u2014"), XTextWidth16(const_cast<XFontStruct*>(wide), &dash, 1));
    EXPECT_EQ(text_width(font, "a\u2014b\u00e9"), 4 * cell) << "one cell per character in a fixed face";
    const std::vector<int> xs = prefix_widths(font, "a\u2014b");
    EXPECT_EQ(xs, (std::vector<int>{0, cell, cell, cell, 2 * cell, 3 * cell}));

    // The same text drawn by hand: ASCII in the face, the others in its companion, cell by cell.
    Canvas c;
    const std::vector<uint32_t> drawn = c.kit(font, "a\u2014b\u00e9");
    c.clear();
    XSetFont(d, c.gc, font->fid);
    XDrawString(d, c.pixmap, c.gc, 4, Canvas::baseline, "a", 1);
    XDrawString(d, c.pixmap, c.gc, 4 + 2 * cell, Canvas::baseline, "b", 1);
    XSetFont(d, c.gc, wide->fid);
    XDrawString16(d, c.pixmap, c.gc, 4 + cell, Canvas::baseline, &dash, 1);
    XDrawString16(d, c.pixmap, c.gc, 4 + 3 * cell, Canvas::baseline, &acute, 1);
    EXPECT_EQ(drawn, c.pixels());
    EXPECT_NE(c.kit(font, "\u2014"), c.raw(font, "-")) << "the em dash drew as a hyphen";
    EXPECT_NE(c.kit(font, "\u2014"), c.raw(font, "?"));
    // A character the companion lacks (6x13 has no CJK) is a question mark, as is a stray byte.
    EXPECT_EQ(c.kit(font, "x\u4e2dy"), c.raw(font, "x?y"));
    EXPECT_EQ(c.kit(font, "x\xe2\x80y"), c.raw(font, "x??y"));
    EXPECT_EQ(text_width(font, "x\u4e2dy"), 3 * cell);
}

TEST(Utf8Drawing, AFaceWithoutACompanionDrawsReadableStandIns) {
    REQUIRE_X_SERVER();
    Display* d = shared_display();
    XFontStruct* font = load_font(d, face_without_companion);
    ASSERT_NE(font, nullptr) << "xfonts-base has the sony face";
    EXPECT_EQ(wide_companion(font), nullptr);
    Canvas c;
    const struct {
        std::string text, shown;
    } cases[] = {
        {"a\u2014b", "a-b"},
        {"\u2013 \u2212", "- -"},
        {"\u201cq\u201d \u2019s", "\"q\" 's"},
        {"wait\u2026", "wait..."},
        {"\u4e2d", "?"},
        {"\xf0\x9f\x98\x80", "?"},
        {"\xff\xe2\x80", "???"},
        {"\u00a0|", " |"},
        {"caf\u00e9", "caf\xe9"},  // an ISO 8859-1 face has the Latin-1 characters itself
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(c.kit(font, k.text), c.raw(font, k.shown));
        EXPECT_EQ(text_width(font, k.text), XTextWidth(font, k.shown.data(), static_cast<int>(k.shown.size())));
    }
}

}  // namespace
