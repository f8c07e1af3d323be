// A real window on the test program's Xvfb for the widget tests: one display connection for the whole
// program (the font and colour caches are keyed by it), one mapped 760 x 560 window, and the two styles
// the GUI registers. Pixels are read back from the window itself.
#pragma once
// gtest first: Xlib's macros (None, Bool) break its headers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <X11/Xlib.h>

#include "draw/rgb.h"
#include "draw/style.h"

inline constexpr int test_window_width = 760;
inline constexpr int test_window_height = 560;

struct XWindow {
    Display* display = nullptr;
    int screen = 0;
    Window window = 0;
    GC gc = nullptr;
    StyleRegistry registry;  // "default" and "dark" as the GUI registers them without a theme
};

// The shared window, created on first use; nullptr when no X server can be had.
XWindow* test_window();

// Points widget_context at the shared window with the given registry (the window's own by default).
void use_test_window(StyleRegistry* registry = nullptr);

// Registers "default" and "dark" as the GUI does, with the colours of the theme that is current now.
void register_gui_styles(StyleRegistry& registry);

// A registry on the shared window with one style in the large "12x24" font (black on white), kept for the
// program's life like the fonts it holds, which are never freed. Empty when the server lacks the font.
StyleRegistry& large_font_registry();

// Clears the whole window to its white background.
void clear_test_window();

// The pixel value at a window point, after all drawing has reached the server.
unsigned long pixel_at(int x, int y);
// The pixel a colour becomes on this screen.
unsigned long pixel_of(Rgb color);
// A rectangle of pixels, row by row.
std::vector<unsigned long> grab(int x, int y, int width, int height);
// Number of pixels of one colour in a rectangle.
int count_pixels(int x, int y, int width, int height, Rgb color);

// The fixed 6 x 13 font the styles use.
XFontStruct* fixed_font();
// Draws a string in a colour with the fixed font, as a reference to compare widget pixels against.
void draw_reference_text(int x, int y, const std::string& text, Rgb color);

// Back to the state every test starts from: no theme, plain look, no GUI context.
void reset_widget_state();

// A test that draws widgets on the shared window: a clean state and a cleared window before each test,
// x left null when there is no X server (the test itself then skips or fails).
struct WidgetWindowTest : ::testing::Test {
    XWindow* x = nullptr;
    void SetUp() override {
        reset_widget_state();
        if (test_display().empty()) return;
        x = test_window();
        ASSERT_NE(x, nullptr);
        use_test_window();
        clear_test_window();
    }
    void TearDown() override { reset_widget_state(); }
};
