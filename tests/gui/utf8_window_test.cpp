// The em dash of the core's "no log yet" line as the window shows it: the character itself where the server
// has the window's face in ISO 10646, a hyphen where it has not, and everything around it exactly where the
// plain ASCII line puts it. Real fonts, the program's pixels read back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <X11/keysym.h>

#include "support/app_driver.h"
#include "support/xvfb.h"

namespace {

const Point entry = centre_of(layout_rect(&MainWidgets::path_entry));
const std::string dash = "\u2014";
constexpr const char* window_face = "-misc-fixed-medium-r-normal--13-*";
// The text view's margin and line gap in the plain look (no theme).
constexpr int view_margin = 6, view_line_gap = 4;

std::string with_hyphen(std::string line) {
    line.replace(line.find(dash), dash.size(), "-");
    return line;
}

// "Show today" (Return in the entry) on a log that is not there, named relative to the program's folder.
std::string show_missing_log(App& app) {
    app.click(entry.x, entry.y);
    app.type("none.csv");
    const size_t mark = app.out_mark();
    app.key(XK_Return);
    const std::string line = "wiretally: no log yet at none.csv " + dash + " run `wiretally --once` first.";
    EXPECT_TRUE(app.wait_out(line + "\n", mark));
    return line;
}

}  // namespace

TEST(Utf8Window, NoLogLineShowsTheEmDashInTheCellOfOneCharacter) {
    REQUIRE_X_SERVER();
    App app;
    ASSERT_TRUE(app.start({}, {}, app.home.path));
    const std::string line = show_missing_log(app);
    ASSERT_TRUE(app.wait_pixels(output_area, reference_view(view_text({line}))));
    ASSERT_TRUE(app.wait_pixels(last_line_row, reference_label(last_line_row, line)));

    // Against the same line with a hyphen: only the dash's own cell differs, so every other character
    // stands where it stood, and the cell does not hold the hyphen.
    XFontStruct* font = XLoadQueryFont(app.display, window_face);
    ASSERT_NE(font, nullptr);
    const std::string before = line.substr(0, line.find(dash));
    const int cell_x = view_margin + XTextWidth(font, before.data(), static_cast<int>(before.size()));
    const int cell_width = XTextWidth(font, "-", 1);
    const int line_height = font->ascent + font->descent + view_line_gap;
    XFreeFont(app.display, font);
    const Pixels shown = app.pixels(output_area);
    const Pixels hyphen = reference_view(view_text({with_hyphen(line)}));
    ASSERT_EQ(shown.size(), hyphen.size());
    size_t inside = 0, outside = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] == hyphen[i]) continue;
        const int x = static_cast<int>(i % static_cast<size_t>(output_area.width));
        const int y = static_cast<int>(i / static_cast<size_t>(output_area.width));
        const bool in_cell = x >= cell_x && x < cell_x + cell_width && y >= view_margin && y < view_margin + line_height;
        ++(in_cell ? inside : outside);
    }
    EXPECT_GT(inside, 0u) << "the dash's cell shows a hyphen";
    EXPECT_EQ(outside, 0u) << "pixels outside the dash's cell moved";
    EXPECT_EQ(app.close().status, 0);
}

// A server whose only fonts are the face in ISO 8859-1 and the cursor font.
TEST(Utf8Window, WithoutTheFaceInIso10646TheDashIsDrawnAsAHyphen) {
    REQUIRE_X_SERVER();
    const std::string misc = "/usr/share/fonts/X11/misc/";
    const std::string face_file = "7x13-ISO8859-1.pcf.gz", cursor_file = "cursor.pcf.gz";
    if (access((misc + face_file).c_str(), R_OK) != 0 || access((misc + cursor_file).c_str(), R_OK) != 0) {
        if (running_in_ci()) FAIL() << "no misc fonts under CI (Debian package xfonts-base)";
        GTEST_SKIP() << "the misc fonts are not installed (Debian package xfonts-base)";
    }
    TempDir fonts;
    const std::string face = "-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859-1";
    write_file(fonts / face_file, read_file(misc + face_file));
    write_file(fonts / cursor_file, read_file(misc + cursor_file));
    write_file(fonts / "fonts.dir", "2\n" + face_file + " " + face + "\n" + cursor_file + " cursor\n");
    write_file(fonts / "fonts.alias", "fixed " + face + "\n");
    XvfbProcess server("1280x1024x24", {"-fp", fonts.path});
    ASSERT_FALSE(server.display.empty()) << server.problem;

    App app;
    app.server = server.display;
    ASSERT_TRUE(app.start({}, {}, app.home.path));
    const std::string line = show_missing_log(app);
    // Drawn on the shared server, whose face in ISO 8859-1 is the same font file.
    EXPECT_TRUE(app.wait_pixels(output_area, reference_view(view_text({with_hyphen(line)}))));
    EXPECT_TRUE(app.wait_pixels(last_line_row, reference_label(last_line_row, with_hyphen(line))));
    EXPECT_EQ(app.close().status, 0);
}
