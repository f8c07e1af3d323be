// Interactive speed of the GUI on an X server (DISPLAY): the time from starting the program to its first
// complete frame, the time of one full redraw_all, and the time to serve an exposure in each render mode.
// Server time is included: every measured step ends with a round trip.
//   bench_gui_bench [THEME] [REDRAWS]     (THEME "" for none; default: none, 200)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "draw/look.h"
#include "draw/raster.h"
#include "draw/render.h"
#include "gui/gui_state.h"
#include "gui/main_window.h"
#include "theme/theme.h"
#include "tests/support/x_windows.h"

extern char** environ;

namespace {

constexpr int launches = 10;
constexpr int exposures = 200;
// The last widget drawn: its row holds text once a frame is complete.
const Rect last_row = layout_rect(&MainWidgets::last_line_label);

double now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double m : ms) sum += m;
    std::printf("%-44s median %8.3f ms  mean %8.3f ms  min %8.3f ms  (n=%zu)\n", what, ms[ms.size() / 2],
                sum / static_cast<double>(ms.size()), ms.front(), ms.size());
}

// True once the last-line row shows something other than its first pixel's colour.
bool last_row_drawn(Display* d, Window w) {
    XImage* image = XGetImage(d, w, last_row.left, last_row.top, static_cast<unsigned>(last_row.width()),
                              static_cast<unsigned>(last_row.height()), AllPlanes, ZPixmap);
    if (!image) return false;
    const unsigned long ground = XGetPixel(image, 0, 0);
    bool drawn = false;
    for (int y = 0; y < last_row.height() && !drawn; ++y) {
        for (int x = 0; x < last_row.width() && !drawn; ++x) drawn = XGetPixel(image, x, y) != ground;
    }
    XDestroyImage(image);
    return drawn;
}

void close_program(Display* d, Window w, pid_t pid) {
    send_delete_window(d, w);
    waitpid(pid, nullptr, 0);
}

void bench_first_frame(const std::string& theme) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    std::vector<double> ms;
    for (int i = 0; i < launches; ++i) {
        std::vector<std::string> args = {WIRETALLY_BIN};
        if (!theme.empty()) args.insert(args.end(), {"--theme", theme});
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        const double start = now_ms();
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) break;
        posix_spawn_file_actions_destroy(&actions);
        Window w = 0;
        while (!(w = find_window_by_title(d)) || !last_row_drawn(d, w)) usleep(200);
        ms.push_back(now_ms() - start);
        close_program(d, w, pid);
    }
    XCloseDisplay(d);
    if (!ms.empty()) report("first complete frame after start", ms);
}

// Round trips of the rasteriser per frame: rectangles read back, and those composited over known pixels.
void report_backdrops(const RasterStats& before, int redraws) {
    const double n = redraws;
    std::printf("%-44s read back %6.1f  known %6.1f  (per frame)\n", "  partly transparent rectangles",
                static_cast<double>(raster_stats.read_backs - before.read_backs) / n,
                static_cast<double>(raster_stats.known_backdrops - before.known_backdrops) / n);
}

void bench_redraw(int redraws) {
    std::vector<double> ms;
    RasterStats before = raster_stats;
    for (int i = 0; i < redraws; ++i) {
        const double start = now_ms();
        redraw_all();
        XSync(gui.display, False);
        ms.push_back(now_ms() - start);
    }
    report("redraw_all (retained: through the back buffer)", ms);
    report_backdrops(before, redraws);
    render_mode() = render_immediate;
    ms.clear();
    before = raster_stats;
    for (int i = 0; i < redraws; ++i) {
        const double start = now_ms();
        redraw_all();
        XSync(gui.display, False);
        ms.push_back(now_ms() - start);
    }
    report("redraw_all (immediate: onto the window)", ms);
    report_backdrops(before, redraws);
}

void bench_expose() {
    struct Case {
        const char* what;
        RenderMode mode;
        int x, y, w, h;
    };
    const Case cases[] = {
        {"expose served, retained (whole window)", render_retained, 100, 250, 300, 200},
        {"expose served, dirty (300 x 200)", render_dirty, 100, 250, 300, 200},
        {"expose served, immediate (full redraw)", render_immediate, 100, 250, 300, 200},
    };
    for (const Case& c : cases) {
        render_mode() = c.mode;
        redraw_all();
        std::vector<double> ms;
        for (int i = 0; i < exposures; ++i) {
            const double start = now_ms();
            if (!handle_expose(gui.display, gui.main_window, c.x, c.y, c.w, c.h)) redraw_all();
            XSync(gui.display, False);
            ms.push_back(now_ms() - start);
        }
        report(c.what, ms);
    }
}

}  // namespace

int main(int argc, char** argv) {
    XInitThreads();
    const std::string theme = argc > 1 ? argv[1] : "";
    const int redraws = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
    if (!std::getenv("DISPLAY")) {
        std::fputs("bench_gui_bench: DISPLAY is not set (scripts/bench_gui.sh starts an Xvfb)\n", stderr);
        return 1;
    }
    if (!theme.empty()) {
        current_theme = find_theme(theme.c_str());
        if (!current_theme) {
            std::fprintf(stderr, "bench_gui_bench: unknown theme %s\n", theme.c_str());
            return 1;
        }
        configure_rounded_look(current_theme);
    }
    std::printf("theme: %s\n", theme.empty() ? "(none, plain look)" : theme.c_str());
    bench_first_frame(theme);

    // The program's own window in this process; the launch data is on it, as after start.
    // Its launch prints the example data; keep that out of the figures.
    std::fflush(stdout);
    const int saved_out = dup(1);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    render_mode() = render_retained;
    const bool opened = open_main_window();
    std::fflush(stdout);
    dup2(saved_out, 1);
    close(devnull);
    close(saved_out);
    if (!opened) return 1;
    XSync(gui.display, False);
    while (XPending(gui.display) > 0) {
        XEvent e;
        XNextEvent(gui.display, &e);
        handle_event(e);
    }
    bench_redraw(redraws);
    bench_expose();
    return 0;
}
