// Start-up of the GUI: the connection, the window and its size, the sampler, the two styles, the ten
// widgets of the fixed layout with their callbacks, and the example data shown at launch.
#include "gui/main_window.h"

#include <cstdio>

#include "draw/render.h"
#include "gui/action_queue.h"
#include "gui/actions.h"
#include "gui/gui_state.h"
#include "gui/window_identity.h"
#include "shell/options.h"
#include "shell/sampler.h"
#include "theme/theme.h"
#include "widgets/widget.h"

// Both are filled by open_main_window. close_main_window drops the registry but leaves the widgets
// in place; another open would replace them one by one.
GuiState gui;
MainWidgets widgets;

namespace {

// An X font name pattern: upright medium weight, 13 pixels high; the last star leaves resolution,
// spacing and character set open.
constexpr const char* style_font = "-misc-fixed-medium-r-normal--13-*";
constexpr int style_corner_radius = 6;
constexpr int style_line_width = 1;
constexpr unsigned int window_border_width = 1;
constexpr int window_x = 20;
constexpr int window_y = 20;
// Full screen leaves room for the border on both sides.
constexpr int fullscreen_margin = 2;
// PointerMotionMask reports motion whether or not a button is held. ClientMessage needs no bit
// here, since X delivers it regardless of the mask.
constexpr long event_mask = KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            ExposureMask | StructureNotifyMask;  // 0x2804D
// XAllocColor takes 16-bit components; 257 maps 255 onto 65535.
constexpr int component_scale = 257;

using Action = void (*)();
template <class W> using Slot = WidgetSlot<W>;

// One widget of the layout; the slot that is set says its kind. For the entry, text is its placeholder.
struct WidgetRow {
    Slot<Label> label = nullptr;
    Slot<Entry> entry = nullptr;
    Slot<Button> button = nullptr;
    Slot<TextView> view = nullptr;
    Rect rect{};
    const char* text = "";
    // Stays null for the labels and the view. callback() calls it without a test, so each button
    // or entry row must set it.
    Action action = nullptr;
};


// Built in this order; the coordinates are for the 760 x 560 window whatever its real size.
const WidgetRow layout[] = {
    {.label = &MainWidgets::path_label, .rect = {20, 17, 135, 39}, .text = "Log file:"},
    {.label = &MainWidgets::help_label, .rect = {20, 60, 740, 82},
     .text = "Record needs an explicit path; empty Show reads default. --loop is headless only."},
    {.entry = &MainWidgets::path_entry, .rect = {145, 12, 740, 44},
     .text = "log CSV path (Record: required; Show today empty = default)", .action = show_today},
    {.button = &MainWidgets::today_button, .rect = {20, 140, 170, 174}, .text = "Show today",
     .action = show_today},
    {.button = &MainWidgets::record_button, .rect = {180, 140, 350, 174}, .text = "Record once",
     .action = record_from_gui},
    {.button = &MainWidgets::selftest_button, .rect = {360, 140, 540, 174}, .text = "Run selftest",
     .action = show_selftest},
    {.button = &MainWidgets::example_button, .rect = {550, 140, 740, 174}, .text = "Show example data",
     .action = show_example_action},
    {.label = &MainWidgets::title_label, .rect = {20, 186, 740, 208}},
    {.view = &MainWidgets::output_view, .rect = {20, 214, 740, 512}},
    {.label = &MainWidgets::last_line_label, .rect = {20, 520, 740, 542}},
};

struct StyleRow {
    const char* name;
    Rgb bg, pressed, frame, text;
};

// Reads current_theme without a test, so callers check that a theme is set first.
Rgb palette_rgb(int slot) {
    const PaletteColor& c = current_theme->palette[slot];
    return Rgb{c.r, c.g, c.b};
}

// "default" follows the theme; "dark" is the same whatever the theme.
StyleRow default_style() {
    // Fixed greys stand in when there is no theme. With one, the pressed colour is the theme's
    // border colour, and frame and text share its foreground.
    if (!current_theme) return {"default", {225, 225, 225}, {120, 120, 120}, {60, 60, 60}, {20, 20, 20}};
    return {"default", palette_rgb(slot_surface), palette_rgb(slot_border), palette_rgb(slot_foreground),
            palette_rgb(slot_foreground)};
}
constexpr StyleRow dark_style{"dark", {45, 45, 48}, {20, 20, 22}, {200, 200, 200}, {240, 240, 240}};

// Falls back to the screen's white both without a theme and when the server cannot allocate the
// colour, so the window gets a valid pixel either way.
unsigned long background_pixel(Display* display, int screen) {
    const unsigned long white = WhitePixel(display, screen);
    if (!current_theme) return white;
    const PaletteColor& c = current_theme->palette[slot_background];
    XColor color{};
    // The factor repeats the byte in both halves: 45 (0x2D) becomes 11565 (0x2D2D).
    color.red = static_cast<unsigned short>(c.r * component_scale);
    color.green = static_cast<unsigned short>(c.g * component_scale);
    color.blue = static_cast<unsigned short>(c.b * component_scale);
    color.flags = DoRed | DoGreen | DoBlue;
    return XAllocColor(display, DefaultColormap(display, screen), &color) ? color.pixel : white;
}

// A width or height of zero or less in the options means the default for that side alone. Full
// screen overrides both the position and any size given.
Window create_window(Display* display, int screen, unsigned long background) {
    int x = window_x, y = window_y;
    int width = options.width > 0 ? options.width : default_window_width;
    int height = options.height > 0 ? options.height : default_window_height;
    if (options.fullscreen) {
        x = y = 0;
        // On a screen 1920 wide this gives 1918, and the border of 1 on each side brings it back
        // to 1920.
        width = DisplayWidth(display, screen) - fullscreen_margin;
        height = DisplayHeight(display, screen) - fullscreen_margin;
    }
    return XCreateSimpleWindow(display, RootWindow(display, screen), x, y, static_cast<unsigned>(width),
                               static_cast<unsigned>(height), window_border_width, BlackPixel(display, screen),
                               background);
}

// The default style's colours are taken from current_theme at this moment, so the theme has to be
// chosen before the window opens; a later change would not reach the registered style.
void register_styles(StyleRegistry& registry) {
    for (const StyleRow& s : {default_style(), dark_style}) {
        register_style(registry, s.name, s.bg, s.pressed, s.frame, s.text, style_corner_radius,
                       style_line_width, style_font);
    }
    // The current style is kept as an index and found by name, so the order of registration does
    // not matter.
    for (size_t i = 0; i < registry.styles.size(); ++i) {
        if (registry.styles[i].name == "default") {
            registry.current = static_cast<int>(i);
            break;
        }
    }
}

// The redraw shows what an action without work has just put into the widgets. A result from a
// worker thread comes later, and next_event redraws for it then.
std::function<void()> callback(Action action) {
    return [action] {
        action();
        redraw_all();
    };
}

// The slot that is set picks the widget's type and the member of widgets that will own it. Widths
// are right less left, so the "Show today" button gets 170 - 20 = 150.
void build_widget(const WidgetRow& row) {
    const Rect& r = row.rect;
    if (row.label) {
        widgets.*row.label = std::make_unique<Label>(row.text, r.top, r.right - r.left);
    } else if (row.button) {
        auto& button = widgets.*row.button;
        button = std::make_unique<Button>(row.text, r.left, r.right - r.left);
    } else if (row.entry) {
        auto& entry = widgets.*row.entry;
        entry = std::make_unique<Entry>();
        entry->left = r.left, entry->top = r.top, entry->right = r.right, entry->bottom = r.bottom;
        entry->set_text("");
        entry->placeholder = row.text;
        // Only a theme overrides the background; without one the widget keeps its own default.
        if (current_theme) entry->background_rgb = palette_rgb(slot_surface);
    } else if (row.view) {
        auto& view = widgets.*row.view;
        view = std::make_unique<TextView>();
        view->left = r.left, view->top = r.top, view->right = r.right, view->bottom = r.bottom;
        view->editable = false;
        view->wrap = true;
        if (current_theme) view->background_rgb = palette_rgb(slot_surface);
    }
}

// Actions reach other widgets through the global: show_today reads path_entry, and show_result
// fills output_view and two labels. Every slot must therefore be filled before a callback can run.
void build_widgets() {
    for (const WidgetRow& row : layout) build_widget(row);
    // Wired once everything exists: the buttons in table order, then the entry.
    for (const WidgetRow& row : layout) {
        if (row.button) (widgets.*row.button)->on_click = callback(row.action);
    }
    for (const WidgetRow& row : layout) {
        // The entry's row names show_today, the same action as the first button, so activating the
        // entry does what a click there does.
        if (row.entry) (widgets.*row.entry)->on_activate = callback(row.action);
    }
}

// Finds the row whose given column holds this very slot. A slot missing from the table gives an
// empty rectangle. The slot must not be null: a null one would match the first row that leaves the
// column unset, so a null entry slot would return path_label's rectangle.
template <class W> Rect rect_of(Slot<W> WidgetRow::*column, Slot<W> slot) {
    for (const WidgetRow& row : layout)
        if (row.*column == slot) return row.rect;
    return Rect{};
}

}  // namespace

Rect layout_rect(WidgetSlot<Label> slot) { return rect_of(&WidgetRow::label, slot); }
Rect layout_rect(WidgetSlot<Entry> slot) { return rect_of(&WidgetRow::entry, slot); }
Rect layout_rect(WidgetSlot<Button> slot) { return rect_of(&WidgetRow::button, slot); }
Rect layout_rect(WidgetSlot<TextView> slot) { return rect_of(&WidgetRow::view, slot); }

const std::vector<WidgetSlot<Button>>& layout_buttons() {
    // Built on the first call and then reused, since the event loop asks for it on each key, press
    // and release. Table order decides which button is offered an event first.
    static const std::vector<WidgetSlot<Button>> buttons = [] {
        std::vector<WidgetSlot<Button>> out;
        for (const WidgetRow& row : layout)
            if (row.button) out.push_back(row.button);
        return out;
    }();
    return buttons;
}

// Returns false only when no display can be opened, before any global is changed. The later steps
// depend on their order: styles need the registry, the example needs the widgets, and the first
// redraw needs all of them.
bool open_main_window() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "%s\n", no_display_message);
        return false;
    }
    // A new connection owns no pixmap yet, whatever an earlier one left recorded.
    back_buffer = BackBuffer{};
    const int screen = DefaultScreen(display);
    const unsigned long background = background_pixel(display, screen);
    const Window window = create_window(display, screen, background);
    // Runs before gui is filled, so the sampler is handed the display and window directly.
    if (!options.logging_path.empty() || !options.screenshot_path.empty()) start_sampler(display, window);
    XStoreName(display, window, main_window_title);
    set_window_identity(display, window, main_window_title);
    // Events are selected before the window is mapped; otherwise the first Expose could be missed.
    XSelectInput(display, window, event_mask);
    Atom wm_delete = XInternAtom(display, "WM_DELETE_WINDOW", False);
    // Asks the window manager to send a ClientMessage on close, which handle_event recognises by
    // this atom to end the loop. Without it, closing the window would normally cut the connection
    // instead.
    XSetWMProtocols(display, window, &wm_delete, 1);
    XMapWindow(display, window);

    gui.display = display;
    gui.screen = screen;
    gui.main_window = window;
    gui.background = background;
    gui.gc = DefaultGC(display, screen);
    gui.wm_delete_atom = wm_delete;
    // On a second open this would otherwise still point to the entry that build_widgets replaces.
    gui.focused_entry = nullptr;
    gui.screenshot_pending = !options.screenshot_path.empty();
    gui.registry = std::make_unique<StyleRegistry>();
    StyleRegistry& registry = *gui.registry;
    registry.display = display;
    registry.window = window;
    registry.screen = screen;
    registry.gc = gui.gc;
    // The context gets a plain pointer to the registry; gui stays the owner, and close_main_window
    // ends the registry's life.
    widget_context = WidgetContext{display, screen, window, gui.gc, gui.registry.get()};

    register_styles(registry);
    build_widgets();
    // Called directly and not through the queue, so the widgets hold the example before the first
    // redraw.
    show_example("mock data (launch)");
    redraw_all();
    return true;
}

void close_main_window() {
    if (actions_pending()) {
        // The window disappears first, because the remaining actions may take seconds. The flush
        // is needed as the wait that follows polls only the pipe and would leave the unmap request
        // in Xlib's buffer. The results still go to the widgets and the terminal, so this must
        // come before the connection is closed.
        XUnmapWindow(gui.display, gui.main_window);
        XFlush(gui.display);
        finish_all_actions();
    }
    if (gui.screenshot_pending) {
        // The sampler may be just about to lock the display for its screenshot, and XCloseDisplay frees the
        // lock and the connection under it. Holding the lock for good instead keeps the sampler off the
        // connection until the process exits, which follows at once and closes the connection.
        XLockDisplay(gui.display);
    } else {
        XCloseDisplay(gui.display);
        gui.display = nullptr;
    }
    gui.registry.reset();
}

// Returns 1 when no display opens and 0 after a normal close. next_event blocks until there is an
// X event and shows finished actions meanwhile; handle_event returns true only for the window
// manager's close request.
int run_gui() {
    if (!open_main_window()) return 1;
    XEvent event;
    for (;;) {
        next_event(event);
        if (handle_event(event)) break;
    }
    close_main_window();
    return 0;
}
