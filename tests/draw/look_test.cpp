// The rounded look's parameters, its switch and size formulas, and the render mode, which the drawing kit
// never takes from the environment itself (the common options read it and the window applies it).
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "draw/look.h"
#include "draw/render.h"
#include "theme/theme.h"
#include "support/process.h"
#include "support/scoped_env.h"

namespace {


// Checks the process-wide rounded look: configure_rounded_look fills the global rounded_look from
// a theme, and rounded_look_active combines its enabled flag with the separate switch. The fixture
// resets both globals before and after its tests, so no test inherits a look from an earlier one
// or leaves one behind. The radius and pad tests configure no theme, so they rest on the factors
// that a default RoundedLook holds. The render mode tests do without the fixture: one restores the
// mode by hand, the other observes the starting mode in a child process.
class LookTest : public ::testing::Test {
protected:
    void SetUp() override {
        rounded_look = RoundedLook{};
        rounded_look_switched_off = false;
    }
    void TearDown() override {
        rounded_look = RoundedLook{};
        rounded_look_switched_off = false;
    }
};

TEST(RoundHalfAway, TiesGoAwayFromZero) {
    // The last value is the largest double below one half. Adding 0.5 to it in floating point
    // gives exactly 1.0, so rounding by floor(value + 0.5) would return 1 here instead of 0.
    const std::pair<double, int> cases[] = {{0.0, 0},  {0.5, 1},   {-0.5, -1}, {1.49, 1},  {1.5, 2},
                                            {2.5, 3},  {-2.5, -3}, {17.6, 18}, {14.4, 14}, {-0.49, 0},
                                            {0.49999999999999994, 0}};
    for (const auto& [value, expected] : cases) EXPECT_EQ(round_half_away(value), expected) << value;
}

TEST_F(LookTest, StaysOffWithoutTheme) {
    for (bool switched_off : {false, true}) {
        rounded_look_switched_off = switched_off;
        configure_rounded_look(nullptr);
        EXPECT_FALSE(rounded_look.enabled) << switched_off;
        EXPECT_FALSE(rounded_look_active()) << switched_off;
    }
}

TEST_F(LookTest, SwitchedOffLookStaysOffWhateverTheTheme) {
    for (bool switched_off : {false, true}) {
        SCOPED_TRACE(switched_off);
        // Without this reset, the look enabled in the first pass would still be there when the
        // second pass configures with the switch set.
        rounded_look = RoundedLook{};
        rounded_look_switched_off = switched_off;
        // Not read from the environment by the drawing kit: the switch alone decides.
        ScopedEnv env("TARNKIT_ROUNDED", switched_off ? "1" : "off");
        configure_rounded_look(find_theme("nord"));
        EXPECT_EQ(rounded_look.enabled, !switched_off);
        EXPECT_EQ(rounded_look_active(), !switched_off);
    }
}

TEST_F(LookTest, ConfiguredFromEveryTheme) {
    for (const Theme& theme : theme_catalogue) {
        SCOPED_TRACE(theme.id);
        rounded_look = RoundedLook{};
        configure_rounded_look(&theme);
        EXPECT_TRUE(rounded_look.enabled);
        // Only the shadow opacity and the backdrop depend on the theme; the values checked after
        // them are the same for the whole catalogue.
        EXPECT_EQ(rounded_look.shadow_opacity, theme.is_dark ? 0.45 : 0.18);
        const PaletteColor& bg = theme.palette[slot_background];
        EXPECT_EQ(rounded_look.backdrop, (Rgb{bg.r, bg.g, bg.b}));
        EXPECT_EQ(rounded_look.large_radius_factor, 1.1);
        EXPECT_EQ(rounded_look.radius_factor, 0.5);
        EXPECT_EQ(rounded_look.pad_factor, 0.9);
        EXPECT_EQ(rounded_look.min_extent, 16);
        EXPECT_EQ(rounded_look.border_width, 1);
        EXPECT_EQ(rounded_look.shadow_offset_y, 6);
        EXPECT_EQ(rounded_look.shadow_blur, 16);
        EXPECT_EQ(rounded_look.lighten, 0.07);
        EXPECT_EQ(rounded_look.darken, 0.05);
    }
}

TEST_F(LookTest, ActiveTestFollowsTheSwitchAtEachCall) {
    configure_rounded_look(find_theme("github-light"));
    // Configured once with the switch clear, enabled stays true here, so the answers below change
    // without another configure call.
    EXPECT_TRUE(rounded_look_active());
    rounded_look_switched_off = true;
    EXPECT_FALSE(rounded_look_active());
    rounded_look_switched_off = false;
    EXPECT_TRUE(rounded_look_active());

    // Clearing the switch later cannot switch on a look that was never configured.
    rounded_look = RoundedLook{};
    rounded_look_switched_off = true;
    configure_rounded_look(find_theme("github-light"));
    rounded_look_switched_off = false;
    EXPECT_FALSE(rounded_look_active());
}

TEST_F(LookTest, RadiusFromExtentAndBox) {
    struct Case {
        int extent, width, height;
        // Permits the large factor but does not force it: the box must also be at least 300 wide
        // or 90 high.
        bool large;
        int radius;
    };
    // The extent is held between 16 and 40, multiplied by 1.1 or 0.5, rounded, then limited to
    // half the smaller side. For 300x20, 17.6 becomes 18 and is cut to 10; for 11x40, 8 is cut to
    // 5.
    const Case cases[] = {
        {13, 720, 298, true, 18},  // 16 x 1.1 = 17.6
        {13, 720, 298, false, 8},
        {13, 120, 34, true, 8},
        {13, 10, 10, true, 5},     // half the smaller side
        {13, 11, 40, false, 5},
        {0, 299, 89, true, 8},     // just below both large thresholds
        {0, 100, 90, true, 18},
        {0, 300, 40, true, 18},
        {0, 300, 20, true, 10},
        {30, 120, 34, false, 15},
        {30, 400, 400, true, 33},
        {60, 400, 400, true, 44},  // extent capped at 40
        {60, 400, 400, false, 20},
        {13, 0, 0, true, 0},
        {13, -4, 10, false, 0},    // never negative
    };
    for (const Case& c : cases) {
        EXPECT_EQ(look_radius(c.extent, c.width, c.height, c.large), c.radius)
            << c.extent << " " << c.width << "x" << c.height << (c.large ? " large" : "");
    }
}

TEST_F(LookTest, PadFromExtent) {
    // The extent is clamped to 16..40 as for the radius, then multiplied by 0.9: 17 gives 15.3, so
    // 15, and 60 counts as 40, so 36.
    const std::pair<int, int> cases[] = {{0, 14}, {13, 14}, {16, 14}, {-5, 14}, {17, 15},
                                         {30, 27}, {40, 36}, {60, 36}};
    for (const auto& [extent, pad] : cases) EXPECT_EQ(look_pad(extent), pad) << extent;
    // 16 x 0.01 rounds to 0, so the result shows the lower limit of 2.
    rounded_look.pad_factor = 0.01;
    EXPECT_EQ(look_pad(16), 2);
}

TEST(RenderMode, FixedUntilWrittenThroughTheReference) {
    const RenderMode first = render_mode();
    // The variable names a mode other than the current one, so a fresh read of the environment
    // would show up as a change.
    ScopedEnv env("TARNKIT_RENDER_MODE", first == render_dirty ? "immediate" : "dirty");
    EXPECT_EQ(render_mode(), first);
    // Writable through the reference, as the window does when it applies the options.
    render_mode() = render_immediate;
    EXPECT_EQ(render_mode(), render_immediate);
    // No fixture resets the mode, and later tests in this process share it.
    render_mode() = first;
}

// Runs in a fresh child only, so that nothing has written the mode yet.
TEST(RenderModeChild, DISABLED_Print) {
    std::printf("child mode=%d\n", static_cast<int>(render_mode()));
}

std::string self_path() {
    char path[PATH_MAX] = {};
    // readlink writes no terminator, so the returned length bounds the string; a failure gives an
    // empty path.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// The environment's words are the common options' business (options_test); the kit starts retained.
TEST(RenderMode, StartsRetainedWhateverTheEnvironment) {
    for (const std::optional<std::string>& value : {std::optional<std::string>{}, {"immediate"}, {"dirty"}}) {
        SCOPED_TRACE(value.value_or("(unset)"));
        ProcessSpec spec;
        // Both flags are needed: the filter alone does not run a test whose name starts with
        // DISABLED_.
        spec.argv = {self_path(), "--gtest_also_run_disabled_tests", "--gtest_filter=RenderModeChild.DISABLED_Print"};
        spec.env = base_env("/nonexistent");
        spec.env["TARNKIT_RENDER_MODE"] = value;
        const ProcessResult result = run_process(spec);
        EXPECT_EQ(result.status, 0) << result.err;
        // This proves that the child test ran, which the exit status alone may not. It compares
        // the mode's integer value, so renumbering the enum breaks it.
        EXPECT_NE(result.out.find("child mode=2\n"), std::string::npos) << result.out;
        EXPECT_EQ(result.err, "") << "no message for the variable";
    }
}

}  // namespace
