/*
 * Opens one X window on first use and lets the widget tests set it up, draw on it, read its pixels
 * back and return the shared globals to a known state. The helpers that talk to the server get
 * their connection and window from test_window(). Those that draw or read pixels use its result
 * without a null check, so a test must first make sure the window exists. Its styles keep the
 * theme colours current at opening, so reset_widget_state() belongs before the first use.
 */
#include "support/xvfb.h"  // before Xlib, whose macros clash with the test framework
#include "x_window.h"

#include <cstdlib>

#include <X11/Xutil.h>

#include "draw/look.h"
#include "draw/style.h"
#include "theme/theme.h"
#include "support/x_windows.h"
#include "widgets/widget.h"

namespace {

const char* const gui_font = "-misc-fixed-medium-r-normal--13-*";
constexpr int gui_corner_radius = 6;
constexpr int gui_line_width = 1;

// The slot indexes the palette directly, so it has to lie within 0..17.
Rgb slot_or(int slot, Rgb fallback) {
    if (!current_theme) return fallback;
    const PaletteColor& c = current_theme->palette[slot];
    return Rgb{c.r, c.g, c.b};
}

XWindow* open_window() {
    if (test_display().empty()) return nullptr;
    Display* display = XOpenDisplay(test_display().c_str());
    if (!display) return nullptr;
    auto* w = new XWindow;  // kept for the whole program: the caches refer to its connection
    w->display = display;
    w->screen = DefaultScreen(display);
    w->window = XCreateSimpleWindow(display, RootWindow(display, w->screen), 0, 0, test_window_width,
                                    test_window_height, 0, BlackPixel(display, w->screen),
                                    WhitePixel(display, w->screen));
    XSelectInput(display, w->window, ExposureMask);
    XMapWindow(display, w->window);
    XEvent event;
    // Output to a window that is not yet viewable is lost, so block until the first Expose shows
    // that it is on screen.
    do {
        XNextEvent(display, &event);
    } while (event.type != Expose);
    XSelectInput(display, w->window, NoEventMask);
    w->gc = DefaultGC(display, w->screen);
    w->registry.display = display;
    w->registry.window = w->window;
    w->registry.screen = w->screen;
    w->registry.gc = w->gc;
    // register_style is passed no display of its own, so the connection fields are filled in
    // first.
    register_gui_styles(w->registry);
    return w;
}

}  // namespace

void register_gui_styles(StyleRegistry& registry) {
    register_style(registry, "default", slot_or(slot_surface, {225, 225, 225}), slot_or(slot_border, {120, 120, 120}),
                   slot_or(slot_foreground, {60, 60, 60}), slot_or(slot_foreground, {20, 20, 20}),
                   gui_corner_radius, gui_line_width, gui_font);
    register_style(registry, "dark", {45, 45, 48}, {20, 20, 22}, {200, 200, 200}, {240, 240, 240}, gui_corner_radius,
                   gui_line_width, gui_font);
    // Selected by name because the registry passed in may already hold other styles, so the index
    // need not be 0.
    for (size_t i = 0; i < registry.styles.size(); ++i) {
        if (registry.styles[i].name == "default") {
            registry.current = static_cast<int>(i);
            break;
        }
    }
}

XWindow* test_window() {
    // The initialiser runs once, so a failed open is remembered as null and not retried.
    static XWindow* instance = open_window();
    return instance;
}

void use_test_window(StyleRegistry* registry) {
    XWindow* w = test_window();
    // Reset before the check, so without a server the context ends up empty instead of keeping old
    // handles.
    widget_context = WidgetContext{};
    if (!w) return;
    widget_context.display = w->display;
    widget_context.screen = w->screen;
    widget_context.window = w->window;
    widget_context.gc = w->gc;
    widget_context.registry = registry ? registry : &w->registry;
}

StyleRegistry& large_font_registry() {
    static StyleRegistry& large = *new StyleRegistry;
    XWindow* w = test_window();
    // If an earlier registration added no style, the list is still empty and this call tries
    // again.
    if (w && large.styles.empty()) {
        large.display = w->display;
        large.window = w->window;
        large.screen = w->screen;
        large.gc = w->gc;
        register_style(large, "large", {255, 255, 255}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0, 1, "12x24");
    }
    return large;
}

void clear_test_window() {
    XWindow* w = test_window();
    XClearWindow(w->display, w->window);
    XSync(w->display, False);
}

std::vector<unsigned long> grab(int x, int y, int width, int height) {
    XWindow* w = test_window();
    return read_back(w->display, w->window, x, y, width, height);
}

unsigned long pixel_at(int x, int y) {
    std::vector<unsigned long> one = grab(x, y, 1, 1);
    return one.empty() ? ~0ul : one[0];
}

unsigned long pixel_of(Rgb color) {
    XWindow* w = test_window();
    return alloc_color(w->display, w->screen, color.r, color.g, color.b);
}

int count_pixels(int x, int y, int width, int height, Rgb color) {
    unsigned long want = pixel_of(color);
    int n = 0;
    for (unsigned long p : grab(x, y, width, height)) n += p == want;
    return n;
}

XFontStruct* fixed_font() {
    XWindow* w = test_window();
    return load_font(w->display, gui_font);
}

void draw_reference_text(int x, int y, const std::string& text, Rgb color) {
    XWindow* w = test_window();
    // The font and colour stay set in the shared graphics context afterwards; y is the baseline,
    // not the top of the text.
    XSetFont(w->display, w->gc, fixed_font()->fid);
    XSetForeground(w->display, w->gc, pixel_of(color));
    XDrawString(w->display, w->window, w->gc, x, y, text.data(), static_cast<int>(text.size()));
    XSync(w->display, False);
}

void reset_widget_state() {
    current_theme = nullptr;
    rounded_look = RoundedLook{};
    widget_context = WidgetContext{};
    rounded_look_switched_off = false;
}
