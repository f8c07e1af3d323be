// The window while a report runs, on an X server (DISPLAY):
//   make-log PATH                  writes a year of per-minute samples of 50 interfaces ending now
//   run HOME [RUNS]                HOME/.cache/wiretally/traffic.csv is the log (a link to it, or missing)
// "run" prints the time of `wiretally --today` on the log, the time from a click on "Show today" to the
// report's title in the window, and the time from uncovering an area of the window to its pixels being back:
// during that report, and during a report whose log is a FIFO held open (so it is surely still running),
// in each render mode. Server time is included: every step ends with a round trip.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "gui/main_window.h"
#include "tests/support/x_windows.h"

extern char** environ;

namespace {

constexpr int interfaces = 50;
constexpr long minutes_per_year = 365L * 24 * 60;
constexpr double give_up_ms = 120000;
// Uncovered repeatedly while the FIFO's report runs, in each mode.
constexpr int fifo_exposures = 20;
const Rect today_button = layout_rect(&MainWidgets::today_button);
const Rect example_button = layout_rect(&MainWidgets::example_button);
const Rect title_row = layout_rect(&MainWidgets::title_label);
// Part of the text view and the last-line row: what a window dragged across would uncover.
const Rect covered{60, 300, 560, 540};

double now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void report(const std::string& what, std::vector<double> ms) {
    if (ms.empty()) {
        std::printf("%-58s (no samples)\n", what.c_str());
        return;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-58s median %9.3f ms  max %9.3f ms  min %9.3f ms  (n=%zu)\n", what.c_str(), ms[ms.size() / 2],
                ms.back(), ms.front(), ms.size());
}

int make_log(const char* path) {
    FILE* f = std::fopen(path, "w");
    if (!f) return 1;
    std::fputs("timestamp,interface,rx_bytes,tx_bytes\n", f);
    const long end = static_cast<long>(std::time(nullptr)) / 60 * 60;
    unsigned long long rx[interfaces] = {}, tx[interfaces] = {};
    for (long m = minutes_per_year; m >= 0; --m) {
        const long stamp = end - m * 60;
        for (int i = 0; i < interfaces; ++i) {
            rx[i] += 1000 + static_cast<unsigned>(i) * 37 + static_cast<unsigned long long>(m % 97);
            tx[i] += 400 + static_cast<unsigned>(i) * 11;
            std::fprintf(f, "%ld,if%02d,%llu,%llu\n", stamp, i, rx[i], tx[i]);
        }
    }
    return std::fclose(f) == 0 ? 0 : 1;
}

pid_t spawn(const std::vector<std::string>& args, const std::string& home, const std::string& mode) {
    std::vector<std::string> env = {"HOME=" + home, "TARNKIT_RENDER_MODE=" + mode};
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        if (kv.rfind("HOME=", 0) != 0 && kv.rfind("TARNKIT_RENDER_MODE=", 0) != 0) env.push_back(kv);
    }
    std::vector<char*> argv, envp;
    std::vector<std::string> a = args;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

double console_ms(const std::string& home) {
    const double t0 = now_ms();
    const pid_t pid = spawn({WIRETALLY_BIN, "--today"}, home, "retained");
    waitpid(pid, nullptr, 0);
    return now_ms() - t0;
}

std::vector<unsigned long> pixels(Display* d, Window w, const Rect& r) {
    return read_back(d, w, r.left, r.top, r.width(), r.height());
}

bool wait_for(const std::vector<unsigned long>& wanted, Display* d, Window w, const Rect& r, bool equal) {
    const double start = now_ms();
    while (now_ms() - start < give_up_ms) {
        if ((pixels(d, w, r) == wanted) == equal) return true;
    }
    return false;
}

void click(Display* d, Window w, const Rect& r) {
    for (int type : {ButtonPress, ButtonRelease}) {
        XEvent e{};
        e.xbutton.type = type;
        e.xbutton.window = w;
        e.xbutton.x = (r.left + r.right) / 2;
        e.xbutton.y = (r.top + r.bottom) / 2;
        e.xbutton.button = 1;
        XSendEvent(d, w, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
    }
    XSync(d, False);
}

struct Program {
    Display* d = nullptr;
    Window w = 0;
    pid_t pid = -1;
    std::vector<unsigned long> example_title;
    bool start(const std::string& home, const std::string& mode) {
        d = XOpenDisplay(nullptr);
        if (!d) return false;
        pid = spawn({WIRETALLY_BIN}, home, mode);
        const double t0 = now_ms();
        while (!(w = find_window_by_title(d)) && now_ms() - t0 < give_up_ms) usleep(5000);
        if (!w) return false;
        XRaiseWindow(d, w);
        // The example's title, as the window shows it before each report.
        const std::vector<unsigned long> launch = pixels(d, w, title_row);
        click(d, w, example_button);
        wait_for(launch, d, w, title_row, false);
        usleep(50000);
        example_title = pixels(d, w, title_row);
        return true;
    }
    void show_example() {
        click(d, w, example_button);
        wait_for(example_title, d, w, title_row, true);
    }
    // Uncovers the area and returns the time until it shows its pixels again.
    double uncover_ms() {
        const std::vector<unsigned long> before = pixels(d, w, covered);
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(d, w, DefaultRootWindow(d), covered.left, covered.top, &x, &y, &child);
        const Window cover = map_cover(d, x, y, covered.width(), covered.height(), 0x00ff00);
        XDestroyWindow(d, cover);
        XSync(d, False);
        const double t0 = now_ms();
        wait_for(before, d, w, covered, true);
        return now_ms() - t0;
    }
    bool report_shown() { return pixels(d, w, title_row) != example_title; }
    ~Program() {
        if (w) send_delete_window(d, w);
        if (pid > 0) waitpid(pid, nullptr, 0);
        if (d) XCloseDisplay(d);
    }
};

int run(const std::string& home, int runs) {
    std::vector<double> console, window, during;
    int repainted_before_end = 0;
    for (int i = 0; i < runs + 1; ++i) {
        const double ms = console_ms(home);
        if (i > 0) console.push_back(ms);  // the first warms the page cache
    }
    {
        Program p;
        if (!p.start(home, "retained")) return 1;
        for (int i = 0; i < runs; ++i) {
            p.show_example();
            const double t0 = now_ms();
            click(p.d, p.w, today_button);
            wait_for(p.example_title, p.d, p.w, title_row, false);
            window.push_back(now_ms() - t0);
        }
        for (int i = 0; i < runs; ++i) {
            p.show_example();
            click(p.d, p.w, today_button);
            during.push_back(p.uncover_ms());
            repainted_before_end += !p.report_shown();
            wait_for(p.example_title, p.d, p.w, title_row, false);
        }
    }
    report("console: wiretally --today", console);
    report("window: click on Show today to the report's title", window);
    std::vector<double> c = console, w = window;
    std::sort(c.begin(), c.end());
    std::sort(w.begin(), w.end());
    std::printf("%-58s %.2f\n", "window / console (medians)", w[w.size() / 2] / c[c.size() / 2]);
    report("uncovered during that report, to repainted (retained)", during);
    std::printf("%-58s %d of %d\n", "  of which repainted before the report was shown", repainted_before_end, runs);

    // The same with the log a FIFO held open, so that every exposure surely falls inside the report.
    const std::string log = home + "/.cache/wiretally/traffic.csv";
    const std::string saved = log + ".bench-saved";
    if (std::rename(log.c_str(), saved.c_str()) != 0) return 1;
    mkfifo(log.c_str(), 0600);
    for (const char* mode : {"retained", "dirty", "immediate"}) {
        std::vector<double> fifo;
        Program p;
        if (!p.start(home, mode)) break;
        click(p.d, p.w, today_button);
        int writer = -1;
        const double t0 = now_ms();
        while ((writer = open(log.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && now_ms() - t0 < give_up_ms) usleep(1000);
        for (int i = 0; i < fifo_exposures; ++i) fifo.push_back(p.uncover_ms());
        const bool still_running = !p.report_shown();
        if (writer >= 0) close(writer);
        report(std::string("uncovered during a FIFO's report, to repainted (") + mode + ")", fifo);
        if (!still_running) std::printf("  (the report ended early: the figures above are not all inside it)\n");
    }
    unlink(log.c_str());
    std::rename(saved.c_str(), log.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "make-log" && argc > 2) return make_log(argv[2]);
    if (command == "run" && argc > 2) return run(argv[2], argc > 3 ? std::max(1, std::atoi(argv[3])) : 5);
    std::fputs("usage: bench_gui_report_bench make-log PATH | run HOME [RUNS]\n", stderr);
    return 2;
}
