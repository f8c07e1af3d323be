// Time of one full drawing of the main window's ten widgets (760 x 560) on an X server, in the plain look
// and in the rounded look, with the hit rates of the text-width, colour and shape caches. In entry and
// view mode, the cost of a key typed at the front of a long entry or text view paragraph instead: the time
// per key (the key, then a drawing waited for) and the growth of the process's resident memory, at 100,
// 3000 and 10 000 bytes. Uses DISPLAY when it is set, else starts its own Xvfb.
//   bench_widgets_bench [DRAWINGS] [THEME]            (defaults: 200, nord)
//   bench_widgets_bench entry|view [KEYS] [THEME]     (defaults: 100, none: the plain look)
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "core/selftest.h"
#include "draw/look.h"
#include "draw/primitives.h"
#include "draw/raster.h"
#include "draw/style.h"
#include "gui/main_window.h"
#include "theme/theme.h"
#include "widgets/button.h"
#include "widgets/entry.h"
#include "widgets/label.h"
#include "widgets/text_view.h"

namespace {

constexpr int window_width = default_window_width;
constexpr int window_height = default_window_height;
constexpr int default_drawings = 200;
// Applies to each wait for one byte of the display number, so the whole start may take longer than
// this.
constexpr int xvfb_wait_ms = 15000;
const char* const gui_font = "-misc-fixed-medium-r-normal--13-*";
constexpr int default_keys = 100;
// Bytes in the widget before the first key, run from short to long in one process.
constexpr int typing_lengths[] = {100, 3000, 10000};

// Xvfb started for the run; stopped by its pid at exit.
struct OwnServer {
    // Stays -1 when no server was started; stop_xvfb and the "own Xvfb" note in main both test for
    // a positive value.
    pid_t pid = -1;
    // In the form ":99", or empty when no display number arrived, which main treats as having no X
    // server.
    std::string display;
};

// The child becomes Xvfb, which picks a free display and writes its number and a newline into the
// pipe; the parent reads that as the sign that the server is up. When the start fails, display
// stays empty but pid may be set, so the caller must still pass the result to stop_xvfb.
OwnServer start_xvfb() {
    OwnServer server;
    int fds[2];
    if (pipe(fds) != 0) return server;
    server.pid = fork();
    if (server.pid == 0) {
        close(fds[0]);
        int devnull = open("/dev/null", O_RDWR);
        // Xvfb's own messages would otherwise mix with the benchmark's figures.
        dup2(devnull, 1);
        dup2(devnull, 2);
        // The write end has no close-on-exec flag, so it survives execlp, and Xvfb is told its
        // number as text: descriptor 4 gives "-displayfd 4".
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-noreset", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        // Reached when execlp fails. _exit skips the stdio flush and exit handlers the child
        // inherited from the parent, and ending closes the pipe, so the parent reads end of file
        // at once.
        _exit(127);
    }
    // While the parent held its own copy of the write end, a dead child would give no end of file
    // and the loop below would sit out its full timeout.
    close(fds[1]);
    std::string number;
    // The loop ends at the newline, at end of file, on an error or on a timeout. The bytes '9',
    // '9', '\n' leave number as "99" and display as ":99".
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, xvfb_wait_ms) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) server.display = ":" + number;
    return server;
}

// Does nothing when DISPLAY was used or the fork failed. The wait after the signal reaps the
// child, so no zombie is left and the server is gone on return.
void stop_xvfb(OwnServer& server) {
    if (server.pid <= 0) return;
    kill(server.pid, SIGTERM);
    waitpid(server.pid, nullptr, 0);
}

// Takes the colour from the current theme's palette, or the fallback in the plain look. It reads
// the global at the time of the call, so current_theme must be set before styles are registered or
// widgets built.
Rgb slot_or(int slot, Rgb fallback) {
    if (!current_theme) return fallback;
    const PaletteColor& c = current_theme->palette[slot];
    return Rgb{c.r, c.g, c.b};
}


// The ten widgets of the main window, laid out and filled as at launch.
MainWidgets build_widgets() {
    MainWidgets w;
    // The label and button constructors take a top or left edge and a width, as the main window passes them.
    auto label = [](const char* text, WidgetSlot<Label> slot) {
        // The slot is a pointer to a MainWidgets member, which layout_rect turns into that
        // widget's place, so the benchmark holds no coordinates of its own.
        const Rect r = layout_rect(slot);
        return std::make_unique<Label>(text, r.top, r.width());
    };
    auto button = [](const char* text, WidgetSlot<Button> slot) {
        const Rect r = layout_rect(slot);
        return std::make_unique<Button>(text, r.left, r.width());
    };
    w.path_label = label("Log file:", &MainWidgets::path_label);
    w.help_label = label("Record needs an explicit path; empty Show reads default. --loop is headless only.",
                         &MainWidgets::help_label);
    w.path_entry = std::make_unique<Entry>();
    Entry& e = *w.path_entry;
    const Rect er = layout_rect(&MainWidgets::path_entry);
    // The entry and the text view are built without arguments, so their four edges are set here by
    // hand.
    e.left = er.left, e.top = er.top, e.right = er.right, e.bottom = er.bottom;
    e.placeholder = "log CSV path (Record: required; Show today empty = default)";
    e.set_text("");
    w.today_button = button("Show today", &MainWidgets::today_button);
    w.record_button = button("Record once", &MainWidgets::record_button);
    w.selftest_button = button("Run selftest", &MainWidgets::selftest_button);
    w.example_button = button("Show example data", &MainWidgets::example_button);
    w.title_label = label("mock data (launch)", &MainWidgets::title_label);
    w.output_view = std::make_unique<TextView>();
    TextView& v = *w.output_view;
    const Rect vr = layout_rect(&MainWidgets::output_view);
    v.left = vr.left, v.top = vr.top, v.right = vr.right, v.bottom = vr.bottom;
    // run_typing turns this back on before it types into the view.
    v.editable = false;
    RunResult example = example_result();
    std::string text;
    for (const std::string& line : example.out_lines) text += line + "\n";
    v.set_text(text);
    // Relies on example_result giving at least one line, since back() on an empty vector is
    // undefined.
    w.last_line_label = label(example.out_lines.back().c_str(), &MainWidgets::last_line_label);
    if (current_theme) {
        e.background_rgb = slot_or(slot_surface, e.background_rgb);
        v.background_rgb = slot_or(slot_surface, v.background_rgb);
    }
    return w;
}

void clear_strip(Display* display, Window window, WidgetSlot<Label> slot) {
    const Rect r = layout_rect(slot);
    // The final False asks for no Expose events, which would otherwise pile up unread in the queue
    // during the run.
    XClearArea(display, window, r.left, r.top, static_cast<unsigned>(r.width()), static_cast<unsigned>(r.height()),
               False);
}

// One full drawing in the order of the window redraw, waited for until the server has done it.
void draw_all(Display* display, Window window, MainWidgets& w) {
    XClearWindow(display, window);
    w.path_label->draw();
    w.help_label->draw();
    w.path_entry->draw();
    w.today_button->draw();
    w.record_button->draw();
    w.selftest_button->draw();
    w.example_button->draw();
    clear_strip(display, window, &MainWidgets::title_label);
    w.title_label->draw();
    w.output_view->draw();
    clear_strip(display, window, &MainWidgets::last_line_label);
    w.last_line_label->draw();
    // Xlib only queues requests, so without this round trip the clock would measure the queueing
    // and not the drawing. False keeps waiting events in the queue.
    XSync(display, False);
}

// A phase with no lookups gives 0 instead of a division by zero; 3 hits of 4 give 75.
double rate(long hits, long total) { return total > 0 ? 100.0 * static_cast<double>(hits) / total : 0.0; }

// Registers the styles, builds the widgets, then times one drawing apart from the repeated ones,
// so that filling the caches does not blur the steady figure. The caller sets current_theme and
// the rounded look first. widget_context points at the local registry, so the widgets may be drawn
// only during this call.
void run_look(const char* name, Display* display, int screen, Window window, int drawings) {
    StyleRegistry registry;
    registry.display = display;
    registry.window = window;
    registry.screen = screen;
    registry.gc = DefaultGC(display, screen);
    register_style(registry, "default", slot_or(slot_surface, {225, 225, 225}), slot_or(slot_border, {120, 120, 120}),
                   slot_or(slot_foreground, {60, 60, 60}), slot_or(slot_foreground, {20, 20, 20}), 6, 1, gui_font);
    register_style(registry, "dark", {45, 45, 48}, {20, 20, 22}, {200, 200, 200}, {240, 240, 240}, 6, 1, gui_font);
    widget_context = WidgetContext{display, screen, window, registry.gc, &registry};
    MainWidgets w = build_widgets();

    using clock = std::chrono::steady_clock;
    // The counters are global and run on from one look to the next, so each phase is reported as
    // the difference between two snapshots.
    CacheStats before = cache_stats;
    long requests_before = widget_color_requests;
    auto t0 = clock::now();
    draw_all(display, window, w);
    double first_ms = std::chrono::duration<double, std::milli>(clock::now() - t0).count();

    CacheStats warm = cache_stats;
    long requests_warm = widget_color_requests;
    t0 = clock::now();
    for (int i = 0; i < drawings; ++i) draw_all(display, window, w);
    // The mean over all drawings; main makes sure that drawings is above zero.
    double ms = std::chrono::duration<double, std::milli>(clock::now() - t0).count() / drawings;

    auto report = [](const char* phase, const CacheStats& a, const CacheStats& b, long requests) {
        long width_hits = b.width_hits - a.width_hits;
        long width_total = width_hits + b.width_misses - a.width_misses;
        // Colours have no hit counter: each allocation counts as a miss and the other requests as
        // hits. With 1000 requests and 10 allocations the rate is 99%.
        long color_misses = b.color_allocs - a.color_allocs;
        long shape_hits = b.shape_hits - a.shape_hits;
        long shape_total = shape_hits + b.shape_misses - a.shape_misses;
        std::printf("  %-6s widths %6.2f%% of %ld, colours %6.2f%% of %ld, shapes %6.2f%% of %ld\n", phase,
                    rate(width_hits, width_total), width_total, rate(requests - color_misses, requests), requests,
                    rate(shape_hits, shape_total), shape_total);
    };
    std::printf("%s look (rounded %s, theme %s)\n", name, rounded_look_active() ? "on" : "off",
                current_theme ? current_theme->id : "none");
    std::printf("  first drawing %.3f ms; %d drawings: %.3f ms per full drawing\n", first_ms, drawings, ms);
    report("first", before, warm, requests_warm - requests_before);
    // Reads the live counters as the end of the steady phase, so nothing may be drawn between the
    // timed loop and this line.
    report("steady", warm, cache_stats, widget_color_requests - requests_warm);
    std::printf("  shape cache holds %zu images\n", shape_cache_size());
}

// Resident memory of this process in KiB, from /proc/self/status (0 when it cannot be read).
long resident_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(status, line)) {
        // The colon must follow the name directly, so a longer field with the same beginning does
        // not match. atol skips the blanks and stops at the unit: "VmRSS:   5120 kB" gives 5120.
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
    }
    return 0;
}

// Printable bytes that look like a long path, so that widths differ from byte to byte.
std::string long_text(int length) {
    // The pattern is 75 bytes, so a length of 100 takes two copies, 150 bytes, cut back to 100. It
    // holds no newline, so the text view gets it as a single paragraph.
    static const std::string pattern = "/home/user/.local/share/wiretally/Traffic Log 2026-12-22 (eth0, wlan0).csv ";
    std::string text;
    while (static_cast<int>(text.size()) < length) text += pattern;
    text.resize(static_cast<size_t>(length));
    return text;
}

// A template because the entry and the text view are driven through the same names: has_focus, key
// and draw. The text must be set already. Typing at the front is the costly case to watch, as each
// key shifts all the text behind it.
template <typename W>
void type_at_front(const char* what, Display* display, W& widget, int length, int keys) {
    using clock = std::chrono::steady_clock;
    // Read before the first drawing, so the growth shown includes what drawing the long text
    // takes, not just the keys.
    const long rss_before = resident_kib("VmRSS");
    widget.has_focus = true;
    widget.key(XK_Home, "");
    // The first drawing of the long text is done and waited for before the clock starts, so the
    // time per key leaves it out.
    widget.draw();
    XSync(display, False);
    auto t0 = clock::now();
    for (int i = 0; i < keys; ++i) {
        widget.key('a', "a");
        widget.draw();
        XSync(display, False);
    }
    const double ms = std::chrono::duration<double, std::milli>(clock::now() - t0).count() / keys;
    // VmHWM is the peak since the process began, so it covers the shorter lengths run earlier as
    // well.
    std::printf("  %-9s %6d bytes: %10.3f ms per key; resident %6ld -> %6ld KiB (peak %6ld), widths held %zu\n",
                what, length, ms, rss_before, resident_kib("VmRSS"), resident_kib("VmHWM"), text_width_cache_size());
}

// Keys typed at the front of the path entry, or of the output view, filled with a long text first. Each
// mode runs in a process of its own, so that the memory figures are the one widget's.
void run_typing(bool view, Display* display, int screen, Window window, int keys) {
    StyleRegistry registry;
    registry.display = display;
    registry.window = window;
    registry.screen = screen;
    registry.gc = DefaultGC(display, screen);
    register_style(registry, "default", slot_or(slot_surface, {225, 225, 225}), slot_or(slot_border, {120, 120, 120}),
                   slot_or(slot_foreground, {60, 60, 60}), slot_or(slot_foreground, {20, 20, 20}), 6, 1, gui_font);
    // Holds the address of the local registry, so the widgets built below must be drawn before
    // this function returns.
    widget_context = WidgetContext{display, screen, window, registry.gc, &registry};
    std::printf("%d keys typed at the front (rounded look %s, theme %s)\n", keys, rounded_look_active() ? "on" : "off",
                current_theme ? current_theme->id : "none");
    for (int length : typing_lengths) {
        // New widgets for each length, so the keys typed in the previous round are not in the
        // text.
        MainWidgets w = build_widgets();
        if (view) {
            // build_widgets leaves the view read-only.
            w.output_view->editable = true;
            w.output_view->set_text(long_text(length));
            type_at_front("text view", display, *w.output_view, length, keys);
        } else {
            w.path_entry->set_text(long_text(length));
            type_at_front("entry", display, *w.path_entry, length, keys);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool view_mode = argc > 1 && std::strcmp(argv[1], "view") == 0;
    const bool entry_mode = view_mode || (argc > 1 && std::strcmp(argv[1], "entry") == 0);
    if (entry_mode) {
        // Drops the mode word so that both forms read their arguments from the same places: "view
        // 50 nord" leaves "50" in argv[1] and "nord" in argv[2].
        --argc;
        ++argv;
    }
    const int fallback = entry_mode ? default_keys : default_drawings;
    // atoi gives 0 for text that is no number, so "abc", "0" and "-5" all end up as the mode's
    // default.
    int drawings = argc > 1 ? std::atoi(argv[1]) : fallback;
    if (drawings <= 0) drawings = fallback;
    const char* theme_id = argc > 2 ? argv[2] : entry_mode ? "" : "nord";
    // An empty id means no theme and is not looked up; an unknown one ends the run here, before
    // any server is started that would need stopping.
    const Theme* theme = *theme_id ? find_theme(theme_id) : nullptr;
    if (*theme_id && !theme) {
        std::fprintf(stderr, "unknown theme: %s\n", theme_id);
        return 2;
    }

    OwnServer server;
    const char* env_display = std::getenv("DISPLAY");
    // A DISPLAY that is set but empty counts as unset.
    std::string display_name = env_display && *env_display ? env_display : "";
    if (display_name.empty()) {
        server = start_xvfb();
        display_name = server.display;
    }
    Display* display = display_name.empty() ? nullptr : XOpenDisplay(display_name.c_str());
    if (!display) {
        std::fprintf(stderr, "no X server (set DISPLAY or install Xvfb)\n");
        // Xvfb may be running even though no connection was made, for instance when its number
        // came too late.
        stop_xvfb(server);
        return 1;
    }
    int screen = DefaultScreen(display);
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 20, 20, window_width, window_height, 1,
                                        BlackPixel(display, screen), WhitePixel(display, screen));
    // Must come before the mapping: an Expose event sent before it was selected would be lost, and
    // the loop below would wait forever.
    XSelectInput(display, window, ExposureMask);
    XMapWindow(display, window);
    XEvent event;
    // Drawing into a window that is not yet visible is discarded by the server, so the timing
    // starts only after the first Expose.
    do XNextEvent(display, &event);
    while (event.type != Expose);
    if (entry_mode) {
        std::printf("display %s%s\n", display_name.c_str(), server.pid > 0 ? " (own Xvfb)" : "");
        // Set before run_typing, whose styles and widgets take their colours from it. Without a
        // theme the rounded look is left unconfigured.
        current_theme = theme;
        if (theme) configure_rounded_look(theme);
        run_typing(view_mode, display, screen, window, drawings);
        // The connection closes before the server stops; the other way round, Xlib would meet a
        // broken connection and end the process with an error.
        XCloseDisplay(display);
        stop_xvfb(server);
        return 0;
    }
    std::printf("display %s%s, %d drawings per look\n", display_name.c_str(), server.pid > 0 ? " (own Xvfb)" : "",
                drawings);

    // The plain look runs first, before configure_rounded_look has been called, so its figures are
    // free of the rounded drawing.
    current_theme = nullptr;
    run_look("plain", display, screen, window, drawings);
    current_theme = theme;
    configure_rounded_look(theme);
    run_look("themed", display, screen, window, drawings);

    XCloseDisplay(display);
    stop_xvfb(server);
    return 0;
}
