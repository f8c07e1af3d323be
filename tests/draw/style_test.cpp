// Styles, fonts and colours with their caches, on the test X server.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"
#include "x_fixture.h"

#include "draw/style.h"
#include "draw/primitives.h"

namespace {

const std::string pattern13 = "-misc-fixed-medium-r-normal--13-*";
const Rgb bg{225, 225, 225}, pressed{120, 120, 120}, frame{60, 60, 60}, text{20, 20, 20};

StyleRegistry registry_on(Display* d) {
    StyleRegistry r;
    r.display = d;
    r.screen = DefaultScreen(d);
    r.window = DefaultRootWindow(d);
    r.gc = DefaultGC(d, r.screen);
    return r;
}

void add_style(StyleRegistry& r, const std::string& name, const std::string& pattern) {
    register_style(r, name, bg, pressed, frame, text, 6, 1, pattern);
}

struct StyleTest : testing::Test {
    StyleRegistry registry;
    void SetUp() override {
        REQUIRE_X_SERVER();
        ASSERT_FALSE(cache_disabled()) << "these tests expect the caches on";
        registry = registry_on(shared_display());
    }
};

TEST_F(StyleTest, RegisteredStyleCarriesPixelsColoursAndSharedFont) {
    add_style(registry, "default", pattern13);
    ASSERT_EQ(registry.styles.size(), 1u);
    const Style& s = registry.styles[0];
    // The test server is TrueColor of depth 24: a pixel is the colour itself.
    EXPECT_EQ(s.bg_pixel, 0xe1e1e1u);
    EXPECT_EQ(s.pressed_pixel, 0x787878u);
    EXPECT_EQ(s.frame_pixel, 0x3c3c3cu);
    EXPECT_EQ(s.text_pixel, 0x141414u);
    EXPECT_EQ(s.bg_rgb, bg);
    EXPECT_EQ(s.text_rgb, text);
    EXPECT_TRUE(s.has_rgb);
    EXPECT_EQ(s.corner_radius, 6);
    EXPECT_EQ(s.line_width, 1);
    EXPECT_EQ(s.name, "default");
    ASSERT_NE(s.font, nullptr);
    EXPECT_EQ(font_extent(s.font), 13);

    XFontStruct* first_font = s.font;
    const long loads = cache_stats.font_loads;
    add_style(registry, "dark", pattern13);
    ASSERT_EQ(registry.styles.size(), 2u);
    EXPECT_EQ(cache_stats.font_loads, loads) << "the second style must reuse the cached font";
    EXPECT_EQ(registry.styles[1].font, first_font);
}

TEST_F(StyleTest, UnknownOrEmptyPatternFallsBackToFixedSilently) {
    XFontStruct* fixed = load_font(registry.display, "fixed");
    ASSERT_NE(fixed, nullptr);
    for (const std::string pattern : {"-nosuch-foundry-nofont-r-normal--13-*", ""}) {
        SCOPED_TRACE(pattern);
        registry.styles.clear();
        const long loads = cache_stats.font_loads;
        testing::internal::CaptureStdout();
        add_style(registry, "x", pattern);
        add_style(registry, "y", pattern);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        ASSERT_EQ(registry.styles.size(), 2u);
        EXPECT_EQ(registry.styles[0].font, fixed);
        EXPECT_EQ(registry.styles[1].font, fixed);
        // A failed load is not remembered, so the unknown pattern is asked for each time; "" never is.
        EXPECT_EQ(cache_stats.font_loads, loads + (pattern.empty() ? 0 : 2));
    }
    EXPECT_EQ(load_font(registry.display, ""), nullptr);
}

// With an empty font path the server has no font at all, not even "fixed".
TEST_F(StyleTest, NoFontAnywherePrintsTheTriedNamesAndSkipsTheStyle) {
    TempDir dir;
    write_file(dir / "fonts.dir", "0\n");
    // A connection of its own: the shared one has "fixed" cached already.
    Display* d = XOpenDisplay(test_display().c_str());
    ASSERT_NE(d, nullptr);
    int count = 0;
    char** saved = XGetFontPath(d, &count);
    char* empty[] = {const_cast<char*>(dir.path.c_str())};
    XSetFontPath(d, empty, 1);
    XSync(d, False);

    StyleRegistry r = registry_on(d);
    const struct {
        std::string pattern, line;
    } cases[] = {
        {"", "Failed to load any font (tried: fixed, helvetica)\n"},
        {pattern13, "Failed to load any font (tried: " + pattern13 + ", fixed, helvetica)\n"},
    };
    long expected_allocs = 4;  // a new connection: the four colours are asked for once, then cached
    for (const auto& c : cases) {
        const long allocs = cache_stats.color_allocs;
        testing::internal::CaptureStdout();
        add_style(r, "lost", c.pattern);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        EXPECT_TRUE(r.styles.empty());
        EXPECT_EQ(font_failure_message(c.pattern), c.line);
        // The colours were allocated all the same, and stay cached.
        EXPECT_EQ(cache_stats.color_allocs, allocs + expected_allocs);
        expected_allocs = 0;
    }
    const Style none = find_style(r, "lost");
    EXPECT_EQ(none.font, nullptr);
    EXPECT_FALSE(none.has_rgb);
    EXPECT_EQ(none.line_width, 1);

    XSetFontPath(d, saved, count);
    XFreeFontPath(saved);
    XSync(d, False);
    // Kept open on purpose: the caches key on this connection's address.
    keep_open(d);
}

TEST_F(StyleTest, FindStyleFallsBackToCurrentThenToTheEmptyStyle) {
    Style empty = find_style(registry, "default");
    EXPECT_EQ(empty.name, "");
    EXPECT_EQ(empty.bg_pixel, 0u);
    EXPECT_EQ(empty.bg_rgb, Rgb{});
    EXPECT_FALSE(empty.has_rgb);
    EXPECT_EQ(empty.corner_radius, 0);
    EXPECT_EQ(empty.line_width, 1);
    EXPECT_EQ(empty.font, nullptr);

    add_style(registry, "default", pattern13);
    register_style(registry, "dark", {45, 45, 48}, {20, 20, 22}, {200, 200, 200}, {240, 240, 240}, 6, 1, pattern13);
    registry.current = 1;
    const struct {
        std::string name;
        int current_before;
        std::string found;
        int current_after;
    } cases[] = {
        {"default", 1, "default", 1}, {"dark", 0, "dark", 0},    {"nosuch", 1, "dark", 1},
        {"", 1, "dark", 1},           {"", 5, "default", 0},     {"", -1, "default", 0},
        {"dark", 5, "dark", 5},       {"Dark", 0, "default", 0}, {"nosuch", 2, "default", 0},
    };
    for (const auto& c : cases) {
        registry.current = c.current_before;
        EXPECT_EQ(find_style(registry, c.name).name, c.found) << "'" << c.name << "' at " << c.current_before;
        EXPECT_EQ(registry.current, c.current_after) << "'" << c.name << "' at " << c.current_before;
    }
    EXPECT_EQ(find_style(registry, "dark").bg_pixel, 0x2d2d30u);
}

TEST(ColorRequest, HighByteOnlyAndLowEightBitsOfTheKey) {
    const struct {
        int r, g, b;
        unsigned short red, green, blue;
        uint32_t key;
    } cases[] = {
        {255, 255, 255, 65280, 65280, 65280, 0xffffff},
        {256, 0, 0, 0, 0, 0, 0x000000},
        {1, 2, 3, 256, 512, 768, 0x010203},
        {-1, 511, 128, 65280, 65280, 32768, 0xffff80},
    };
    for (const auto& c : cases) {
        const XColor x = color_request(c.r, c.g, c.b);
        EXPECT_EQ(x.red, c.red);
        EXPECT_EQ(x.green, c.green);
        EXPECT_EQ(x.blue, c.blue);
        EXPECT_EQ(x.flags, DoRed | DoGreen | DoBlue);
        EXPECT_EQ(color_key(c.r, c.g, c.b), c.key);
    }
}

TEST_F(StyleTest, AllocColorAsksOncePerKey) {
    Display* d = registry.display;
    const int s = registry.screen;
    const long allocs = cache_stats.color_allocs;
    EXPECT_EQ(alloc_color(d, s, 201, 17, 99), 0xc91163u);
    EXPECT_EQ(alloc_color(d, s, 201, 17, 99), 0xc91163u);
    EXPECT_EQ(alloc_color(d, s, 201 + 256, 17, 99 - 256), 0xc91163u);  // same low bytes, same key
    EXPECT_EQ(cache_stats.color_allocs, allocs + 1);
    EXPECT_EQ(alloc_color(d, s, 256, 0, 0), alloc_color(d, s, 0, 0, 0));
    EXPECT_EQ(alloc_color(d, s, 256, 0, 0), 0u);
    // 65280 on a 24-bit visual is still full intensity.
    EXPECT_EQ(alloc_color(d, s, 255, 255, 255), 0xffffffu);
}

// Run in a child process, whose caches start empty, with the switch set before the first drawing as the
// window sets it.
TEST(CacheSwitchChild, DISABLED_CountsServerRequests) {
    const char* expect = std::getenv("WIRETALLY_EXPECT_NO_CACHE");
    ASSERT_NE(expect, nullptr);
    const bool disabled = std::string(expect) == "1";
    set_cache_disabled(disabled);
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    StyleRegistry r = registry_on(d);
    add_style(r, "a", pattern13);
    // The drawing kit never reads the variable itself.
    setenv("TARNKIT_NO_CACHE", disabled ? "off" : "1", 1);
    add_style(r, "b", pattern13);
    ASSERT_EQ(r.styles.size(), 2u);
    EXPECT_EQ(cache_disabled(), disabled);
    EXPECT_EQ(cache_stats.font_loads, disabled ? 2 : 1);
    EXPECT_EQ(r.styles[0].font == r.styles[1].font, !disabled);
    EXPECT_EQ(cache_stats.color_allocs, disabled ? 8 : 4);

    XFontStruct* font = r.styles[0].font;
    const int first = text_width(font, "bytes today");
    const int second = text_width(font, "bytes today");
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, XTextWidth(font, "bytes today", 11));
    EXPECT_EQ(cache_stats.width_misses, disabled ? 2 : 1);
    EXPECT_EQ(cache_stats.width_hits, disabled ? 0 : 1);
    EXPECT_EQ(text_width_cache_size(), disabled ? 0u : 1u);
    keep_open(d);  // the caches still point into it
}

std::string own_executable() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// Which words of TARNKIT_NO_CACHE switch the caches off is the common options' business (options_test).
TEST(CacheSwitch, SwitchedOffCachesAskTheServerEachTime) {
    REQUIRE_X_SERVER();
    const struct {
        std::optional<std::string> value;
        bool disabled;
    } cases[] = {{std::nullopt, true}, {"1", false}, {std::nullopt, false}};
    TempDir home;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "disabled " << c.disabled << ", variable " << c.value.value_or("unset"));
        ProcessSpec spec;
        spec.argv = {own_executable(), "--gtest_also_run_disabled_tests",
                     "--gtest_filter=CacheSwitchChild.DISABLED_CountsServerRequests"};
        spec.env = base_env(home.path);
        spec.env["DISPLAY"] = test_display();
        spec.env["TARNKIT_NO_CACHE"] = c.value;
        spec.env["WIRETALLY_EXPECT_NO_CACHE"] = c.disabled ? "1" : "0";
        // Without the caches nothing keeps the loaded fonts, which are never freed; under a sanitizer
        // build that is expected, not a leak to report.
        spec.env["ASAN_OPTIONS"] = "detect_leaks=0";
        const ProcessResult result = run_process(spec);
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_NE(result.out.find("[  PASSED  ] 1 test."), std::string::npos) << result.out;
    }
}

}  // namespace
