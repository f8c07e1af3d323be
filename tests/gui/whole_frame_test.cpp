// The window shows the whole current frame after parts of it were covered or off screen while it changed,
// and drawing through the back buffer gives exactly the pixels of drawing straight onto the window.
// Each scene is compared with a run of the same steps in immediate mode on a window that stays fully
// visible, which draws straight onto the window and so is a fresh drawing of the same state.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <X11/keysym.h>

#include "support/app_driver.h"
#include "theme/theme.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

namespace {

constexpr int entry_x = 400, entry_y = 28;
const Point today = centre_of(layout_rect(&MainWidgets::today_button));
constexpr int window_x = 20, window_y = 20;  // where the program puts its window
// The band of the window that another client's window covers in the first scene.
constexpr int covered_top = 240, covered_bottom = 440;
constexpr int screen_width = 1280;  // the test server's
constexpr int border = 1;           // the window's border: its inside starts one pixel in

using Env = std::map<std::string, std::optional<std::string>>;

const char* const modes[] = {"immediate", "dirty", "retained"};

Env env_for(const std::string& mode, const std::string& home, bool rounded = true) {
    Env env{{"TARNKIT_RENDER_MODE", mode}, {"HOME", home}};
    if (!rounded) env["TARNKIT_ROUNDED"] = "0";
    return env;
}

// The text of a typed path and Return, as a person enters it.
void enter_in_entry(App& app, const std::string& text) {
    app.click(entry_x, entry_y);
    app.type(text);
    app.key(XK_Return);
}

// The pixels of an area of the window taken from a capture of the whole layout.
Pixels part_of(const Pixels& whole, const Area& a) {
    Pixels out;
    for (int y = a.y; y < a.y + a.height; ++y)
        for (int x = a.x; x < a.x + a.width; ++x)
            out.push_back(whole[static_cast<size_t>(y) * full_layout.width + static_cast<size_t>(x)]);
    return out;
}

// Waits until both result rows show what the reference shows: the whole frame has reached the window.
bool wait_rows(App& app, const Pixels& reference) {
    return app.wait_pixels(title_row, part_of(reference, title_row)) &&
           app.wait_pixels(last_line_row, part_of(reference, last_line_row));
}

// The window after the steps in immediate mode, never covered.
template <typename Steps>
Pixels fresh_drawing(const std::string& home, const std::vector<std::string>& args, Steps steps,
                     bool rounded = true) {
    App app;
    if (!app.start(args, env_for("immediate", home, rounded))) return {};
    steps(app);
    const Pixels out = app.settled_pixels(full_layout);
    app.close();
    return out;
}

void move_window(App& app, int x, int y) {
    XMoveWindow(app.display, app.window, x, y);
    XSync(app.display, False);
}

struct Cover {
    Display* display = nullptr;
    Window window = 0;
    Cover(const Area& root_area) {
        display = XOpenDisplay(test_display().c_str());
        if (!display) return;
        window = map_cover(display, root_area.x, root_area.y, root_area.width, root_area.height, 0x00ff00);
    }
    void remove() {
        if (!window) return;
        XDestroyWindow(display, window);
        XSync(display, False);
        window = 0;
    }
    ~Cover() {
        remove();
        if (display) XCloseDisplay(display);
    }
};

}  // namespace

TEST(WholeFrame, UncoveredBandShowsTheFrameDrawnWhileItWasCovered) {
    REQUIRE_X_SERVER();
    TempDir home;
    auto steps = [](App& app) { enter_in_entry(app, "--help"); };
    const Pixels reference = fresh_drawing(home.path, {}, [&](App& app) {
        const size_t mark = app.out_mark();
        steps(app);
        EXPECT_TRUE(app.wait_out("--help", mark));
    });
    ASSERT_EQ(reference.size(), static_cast<size_t>(full_layout.width * full_layout.height));
    for (const char* mode : modes) {
        SCOPED_TRACE(mode);
        App app;
        ASSERT_TRUE(app.start({}, env_for(mode, home.path)));
        const size_t mark = app.out_mark();
        // Another client's window over the band, across the whole width, while the action runs.
        Cover cover({0, window_y + border + covered_top, screen_width, covered_bottom - covered_top});
        ASSERT_NE(cover.window, 0u);
        steps(app);
        ASSERT_TRUE(app.wait_out("--help", mark));
        EXPECT_TRUE(wait_rows(app, reference));
        cover.remove();
        const Pixels shown = app.settled_pixels(full_layout);
        EXPECT_EQ(pixel_difference(shown, reference), 0u) << "pixels differing from a fresh drawing";
        app.close();
    }
}

TEST(WholeFrame, WindowMovedBackFromOffScreenShowsTheFrameDrawnMeanwhile) {
    REQUIRE_X_SERVER();
    TempDir home;
    auto steps = [](App& app) { app.click(today.x, today.y); };
    const Pixels reference = fresh_drawing(home.path, {}, [&](App& app) {
        const size_t mark = app.out_mark();
        steps(app);
        EXPECT_TRUE(app.wait_out("no log yet", mark));
    });
    ASSERT_EQ(reference.size(), static_cast<size_t>(full_layout.width * full_layout.height));
    // Past the left and top edges of the screen, then past the right and bottom ones; the button stays on it.
    const struct {
        int x, y;
    } places[] = {{-60, -100}, {700, 700}};
    for (const char* mode : modes) {
        for (const auto& place : places) {
            SCOPED_TRACE(testing::Message() << mode << " at " << place.x << "," << place.y);
            App app;
            ASSERT_TRUE(app.start({}, env_for(mode, home.path)));
            const size_t mark = app.out_mark();
            move_window(app, place.x, place.y);
            steps(app);
            ASSERT_TRUE(app.wait_out("no log yet", mark));
            // The redraw after the action is done once the title row's part on the screen shows the new title.
            const int left = std::max(title_row.x, -place.x - border);
            const int right = std::min(title_row.x + title_row.width, screen_width - place.x - border);
            const Area title_on_screen{left, title_row.y, right - left, title_row.height};
            ASSERT_TRUE(app.wait_pixels(title_on_screen, part_of(reference, title_on_screen)));
            move_window(app, window_x, window_y);
            EXPECT_TRUE(wait_rows(app, reference));
            const Pixels shown = app.settled_pixels(full_layout);
            EXPECT_EQ(pixel_difference(shown, reference), 0u) << "pixels differing from a fresh drawing";
            app.close();
        }
    }
}

TEST(WholeFrame, RoundedLookOffScreenKeepsTheLabelsDrawnBeforeEachShape) {
    REQUIRE_X_SERVER();
    TempDir home;
    const std::vector<std::string> args = {"--theme", "nord"};
    auto steps = [](App& app) { app.click(entry_x, entry_y); };
    const Pixels reference = fresh_drawing(home.path, args, steps);
    ASSERT_EQ(reference.size(), static_cast<size_t>(full_layout.width * full_layout.height));
    for (const char* mode : {"dirty", "retained"}) {
        SCOPED_TRACE(mode);
        App app;
        ASSERT_TRUE(app.start(args, env_for(mode, home.path)));
        move_window(app, -100, -30);
        // The entry's point is still on screen there; the click focuses it and redraws the window.
        app.click(entry_x, entry_y + 12);
        // The title row's part on the screen shows the label with its text, as the fresh drawing does.
        const int on_screen_x = 100 - border;
        const Area title_on_screen{on_screen_x, title_row.y, title_row.x + title_row.width - on_screen_x,
                                   title_row.height};
        EXPECT_TRUE(app.wait_pixels(title_on_screen, part_of(reference, title_on_screen)))
            << "title row while off screen";
        move_window(app, window_x, window_y);
        EXPECT_TRUE(wait_rows(app, reference));
        EXPECT_EQ(pixel_difference(app.settled_pixels(full_layout), reference), 0u);
        app.close();
    }
}

// Every theme and no theme, both looks: the launch frame through the back buffer, in dirty and retained
// mode, is the frame drawn straight onto the window in immediate mode.
TEST(WholeFrame, BackBufferFrameEqualsTheDirectDrawingInEveryThemeAndLook) {
    REQUIRE_X_SERVER();
    TempDir home;
    std::vector<std::string> themes = {""};
    for (const Theme& t : theme_catalogue) themes.push_back(t.id);
    for (const std::string& theme : themes) {
        for (bool rounded : {true, false}) {
            SCOPED_TRACE(testing::Message() << "theme '" << theme << "' rounded " << rounded);
            std::vector<std::string> args;
            if (!theme.empty()) args = {"--theme", theme};
            auto steps = [](App& app) { app.click(entry_x, entry_y); };
            const Pixels direct = fresh_drawing(home.path, args, steps, rounded);
            ASSERT_EQ(direct.size(), static_cast<size_t>(full_layout.width * full_layout.height));
            for (const char* mode : {"dirty", "retained"}) {
                App app;
                ASSERT_TRUE(app.start(args, env_for(mode, home.path, rounded)));
                steps(app);
                EXPECT_TRUE(app.wait_pixels(full_layout, direct)) << mode;
                app.close();
            }
        }
    }
}
