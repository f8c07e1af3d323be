/*
 * Runs the built program on an X server, feeds it pointer and key events through XTest, and reads
 * back its output streams and window pixels. App::start connects, launches the process and waits
 * until the window is up; the other calls use that connection, window and process, so they need a
 * start that succeeded. Expected pixels come from the reference functions, which draw the same
 * widgets into a pixmap of their own. Results arrive asynchronously, so the waiting calls poll
 * until a condition holds or time runs out. App::close ends the program in the ordinary way, and
 * the destructor kills it if that did not happen.
 */
#include "support/app_driver.h"

#include <X11/Xutil.h>

#include <csignal>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>


#include "gui/gui_state.h"
#include "support/xvfb.h"
#include "widgets/label.h"
#include "widgets/text_view.h"

namespace {

// The pause between two reads in settled_pixels, 20 ms.
constexpr int poll_interval_us = 20000;

Pixels read_area(Display* display, Drawable d, const Area& area) {
    return read_back(display, d, area.x, area.y, area.width, area.height);
}

// The kit as the program sets it up without a theme, drawing into a pixmap of the layout's size.
struct ReferenceKit {
    Display* display = nullptr;
    StyleRegistry registry;
    Pixmap canvas = 0;

    ReferenceKit() {
        display = XOpenDisplay(test_display().c_str());
        // Without a connection the other members stay empty. The reference functions check display
        // first and return no pixels.
        if (!display) return;
        const int screen = DefaultScreen(display);
        registry.display = display;
        registry.window = RootWindow(display, screen);
        registry.screen = screen;
        registry.gc = DefaultGC(display, screen);
        register_style(registry, "default", {225, 225, 225}, {120, 120, 120}, {60, 60, 60}, {20, 20, 20}, 6, 1,
                       "-misc-fixed-medium-r-normal--13-*");
        // The pixmap has the screen's default depth, so its pixel values can be compared with
        // those of a window. Its contents are undefined until clear has filled it.
        canvas = XCreatePixmap(display, RootWindow(display, screen), full_layout.width, full_layout.height,
                               static_cast<unsigned>(DefaultDepth(display, screen)));
    }

    // The widget constructors read the process-wide context; point it here only while building.
    template <class W, class... Args> W make(Args&&... args) {
        // The tests may have a window of their own using this context, so it is put back before
        // the widget is handed to the caller.
        const WidgetContext saved = widget_context;
        widget_context = WidgetContext{display, DefaultScreen(display), canvas, registry.gc, &registry};
        W w(std::forward<Args>(args)...);
        widget_context = saved;
        return w;
    }

    // One canvas serves all references, so whatever the previous one drew has to go first or it
    // would show up in the next.
    void clear() {
        GC gc = registry.gc;
        XSetForeground(display, gc, WhitePixel(display, DefaultScreen(display)));
        XFillRectangle(display, canvas, gc, 0, 0, full_layout.width, full_layout.height);
    }
};

ReferenceKit& kit() {
    // Built on first use and then kept, so later references reuse the connection, the style and
    // the canvas.
    static ReferenceKit instance;
    return instance;
}

}  // namespace

// Draws the label where the program would have it and reads back just that row. No display gives
// an empty result, which pixel_difference counts as different from any real area.
Pixels reference_label(const Area& row, const std::string& text) {
    ReferenceKit& k = kit();
    if (!k.display) return {};
    k.clear();
    Label label = k.make<Label>(text, row.y, row.width);
    label.set_text(text);
    label.draw();
    return read_area(k.display, k.canvas, row);
}

Pixels reference_view(const std::string& text) {
    ReferenceKit& k = kit();
    if (!k.display) return {};
    k.clear();
    TextView view = k.make<TextView>();
    // The view takes edges, not sizes, so right and bottom are the origin plus the extent.
    view.left = output_area.x;
    view.top = output_area.y;
    view.right = output_area.x + output_area.width;
    view.bottom = output_area.y + output_area.height;
    view.editable = false;
    view.set_text(text);
    view.draw();
    return read_area(k.display, k.canvas, output_area);
}

size_t pixel_difference(const Pixels& a, const Pixels& b) {
    // Areas of different size never count as equal: an empty result against 300 pixels gives 300,
    // not 0.
    if (a.size() != b.size()) return std::max(a.size(), b.size());
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

std::string view_text(const std::vector<std::string>& lines) {
    std::string text;
    // The last line gets its line end too: "a" and "b" become "a\nb\n", and no lines give an empty
    // text.
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

App::~App() {
    // Still set when a test ends without close, for instance after a failed assertion. Waiting
    // after the kill collects the process, so none is left behind for the next test.
    if (running) {
        kill(process.pid, SIGKILL);
        wait_process(process, wait_seconds);
    }
    if (display) XCloseDisplay(display);
}

bool App::start(const std::vector<std::string>& args,
                const std::map<std::string, std::optional<std::string>>& env, const std::string& cwd) {
    const std::string display_name = server.empty() ? test_display() : server;
    display = XOpenDisplay(display_name.c_str());
    if (!display) {
        ADD_FAILURE() << "cannot connect to " << display_name;
        return false;
    }
    ProcessSpec launch;
    launch.argv = {WIRETALLY_BIN};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.env = base_env(home.path);
    launch.env["DISPLAY"] = display_name;
    // Applied last, so a test can replace any of the values set before, DISPLAY included.
    for (const auto& [k, v] : env) launch.env[k] = v;
    launch.cwd = cwd;
    process = start_process(launch);
    running = process.pid > 0;
    // Five lines of example data are printed just before the first frame is drawn.
    const testing::AssertionResult shown = wait_until(
        [&] {
            // The window this process opened itself has the same title while a test maps it.
            window = find_window_by_title(display, program_window_title, gui.display ? gui.main_window : 0);
            poll_output(process);
            // A process that could not be started ends the wait at once instead of using up the
            // whole timeout.
            return !running || (window && split_lines(process.out).size() >= 5);
        },
        "mapped window and five launch lines");
    // Tested again because the wait also succeeds when the process never started.
    if (!window || split_lines(process.out).size() < 5) {
        ADD_FAILURE() << shown.message() << "; window " << window << ", stdout:\n"
                      << process.out << "stderr:\n" << process.err;
        return false;
    }
    // XTest events go to whatever window lies under the pointer, so the program's has to be on top
    // before the first click.
    XRaiseWindow(display, window);
    XSync(display, False);
    return true;
}

void App::move(int x, int y) {
    int rx = 0, ry = 0;
    Window child;
    // XTest moves the pointer in screen coordinates, while callers give positions inside the
    // window. With the window at 100,50 the point 10,20 becomes 110,70.
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(display, DefaultScreen(display), rx, ry, 0);
    XSync(display, False);
}

void App::button(bool down, unsigned int number) {
    XTestFakeButtonEvent(display, number, down ? True : False, 0);
    XSync(display, False);
}

void App::click(int x, int y) {
    // A button event carries no position of its own and lands where the pointer is, so the move
    // comes first.
    move(x, y);
    button(true);
    button(false);
}

// No modifier is pressed, so the symbol has to be one its key gives without Shift.
void App::key(unsigned long keysym) {
    const KeyCode code = XKeysymToKeycode(display, keysym);
    XTestFakeKeyEvent(display, code, True, 0);
    XTestFakeKeyEvent(display, code, False, 0);
    XSync(display, False);
}

void App::type(const std::string& text) {
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    for (char c : text) {
        // For Latin-1 characters the keysym has the same number as the character, so no table is
        // needed.
        const KeySym keysym = c == ' ' ? XK_space : static_cast<KeySym>(static_cast<unsigned char>(c));
        const KeyCode code = XKeysymToKeycode(display, keysym);
        // If the key's plain symbol is a different one, the character needs Shift. "A" and "a"
        // share a key whose plain symbol is "a", so just the capital is typed with Shift held.
        const bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != keysym;
        if (shifted) XTestFakeKeyEvent(display, shift, True, 0);
        XTestFakeKeyEvent(display, code, True, 0);
        XTestFakeKeyEvent(display, code, False, 0);
        if (shifted) XTestFakeKeyEvent(display, shift, False, 0);
    }
    XSync(display, False);
}

// Reads what has already arrived before taking the size, so older output lies before the mark.
// Taken ahead of an action and passed to wait_out, it keeps an earlier occurrence of the text from
// matching.
size_t App::out_mark() {
    poll_output(process);
    return process.out.size();
}

size_t App::err_mark() {
    poll_output(process);
    return process.err.size();
}

namespace {

testing::AssertionResult wait_stream(RunningProcess& process, const std::string& stream, const std::string& text,
                                     size_t from, double timeout, const char* name) {
    testing::AssertionResult r = wait_until(
        [&] {
            // stream refers to the out or err member of this same process, so polling makes it
            // grow between two checks. A copy would stay as it was and the wait could not succeed.
            poll_output(process);
            // At least one byte past the offset is required, so even an empty text waits for new
            // output.
            return stream.size() > from && stream.find(text, from) != std::string::npos;
        },
        "\"" + text + "\" on " + name + " after offset " + std::to_string(from), timeout);
    // substr throws when the offset lies beyond the end, hence the check before it.
    if (!r) r << "; " << name << " since the offset:\n" << (from < stream.size() ? stream.substr(from) : "");
    return r;
}

}  // namespace

testing::AssertionResult App::wait_out(const std::string& text, size_t from, double timeout) {
    return wait_stream(process, process.out, text, from, timeout, "stdout");
}

testing::AssertionResult App::wait_err(const std::string& text, size_t from, double timeout) {
    return wait_stream(process, process.err, text, from, timeout, "stderr");
}

Pixels App::pixels(const Area& area) { return read_area(display, window, area); }

Pixels App::settled_pixels(const Area& area) {
    constexpr int stable_reads = 3;
    Pixels last = pixels(area);
    int same = 0;
    // A window that never settles is read as it last was; the comparison that follows reports it.
    (void)wait_until(
        [&] {
            usleep(poll_interval_us);
            Pixels next = pixels(area);
            // One changed frame starts the count again. Reads of A, B, B, B, B count 0, 1, 2, 3,
            // so the picture has to hold for three pauses in a row.
            same = next == last ? same + 1 : 0;
            last = std::move(next);
            return same >= stable_reads;
        },
        "settled frame");
    return last;
}

testing::AssertionResult App::wait_pixels(const Area& area, const Pixels& expected, double timeout) {
    // Kept outside the condition so that the failure message can give the count from the last
    // read.
    size_t differ = 0;
    testing::AssertionResult r = wait_until(
        [&] {
            differ = pixel_difference(pixels(area), expected);
            return differ == 0;
        },
        "expected pixels in " + std::to_string(area.width) + "x" + std::to_string(area.height) + "+" +
            std::to_string(area.x) + "+" + std::to_string(area.y),
        timeout);
    if (!r) r << "; " << differ << " pixels still differ";
    return r;
}

ProcessResult App::close(Atom message_type) {
    send_delete_window(display, window, message_type);
    ProcessResult result = wait_process(process, wait_seconds);
    // The process has been waited for, so the destructor must not kill it: its number may already
    // belong to another one.
    running = false;
    return result;
}
