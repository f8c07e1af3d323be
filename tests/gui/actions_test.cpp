// The GUI actions on the window's widgets: the text made safe for the window, the trimmed path and its home
// expansion, what show_result and show_example put where, and the record action that refuses to guess a path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include <X11/keysym.h>

#include "support/app_driver.h"
#include "core/console.h"
#include "core/selftest.h"
#include "gui/action_queue.h"
#include "gui/actions.h"
#include "gui/gui_state.h"
#include "support/in_process.h"
#include "support/scoped_env.h"
#include "support/xvfb.h"

// Checks the GUI actions at three levels. The text and path helpers are run over tables of inputs
// and expected outputs. One test then drives the built program in its own window with clicks and
// keys, and reads its output and log file. The remaining tests share a fixture that calls the
// actions in this process and inspects the global widgets. There, recording and reporting on a
// given path go through the action queue, so finish_all_actions has to come between triggering
// such an action and reading the widgets.
TEST(GuiText, KeepsTabLineFeedPrintableBytesAndUtf8Characters) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"", ""},
        {"plain text ~ !", "plain text ~ !"},
        {"a\tb\nc", "a\tb\nc"},
        {"cr\r", "cr?"},
        {"no log yet \xe2\x80\x94 run", "no log yet \xe2\x80\x94 run"},
        {"t\xc3\xa9tle \xc2\xa0\xf0\x9f\x98\x80", "t\xc3\xa9tle \xc2\xa0\xf0\x9f\x98\x80"},
        {std::string("nul\0x", 5), "nul?x"},
        {"\x1f\x7f\x80\xff", "????"},
        {"\xc2\x85", "??"},               // a control character of two bytes: each byte
        {"\xc0\xaf", "??"},               // an overlong '/'
        {"\xed\xa0\x80", "???"},          // a surrogate
        {"\xf4\x90\x80\x80", "????"},     // above U+10FFFF
        {"cut \xe2\x80", "cut ??"},        // a sequence cut short
        {"\xe2\x80\x94\x94", "\xe2\x80\x94?"},  // a stray continuation byte after a whole one
        {" ", " "},
    };
    for (const Case& c : cases) EXPECT_EQ(gui_text(c.in), c.out) << c.in;
}

TEST(TrimmedPath, DropsBlanksTabsAndLineEndsAtBothEnds) {
    struct Case {
        std::string in, out;
    };
    // Blanks inside a path are part of it: "/tmp/a b.csv" keeps its space while those around it
    // go.
    const Case cases[] = {
        {"", ""},
        {" \t\r\n ", ""},
        {"log.csv", "log.csv"},
        {"  /tmp/a b.csv \t", "/tmp/a b.csv"},
        {"\n\rx\r\n", "x"},
        {"\vx\f", "\vx\f"},  // only the four named characters are blanks here
    };
    for (const Case& c : cases) EXPECT_EQ(trimmed_path(c.in), c.out) << c.in;
}

TEST(HomeExpandedPath, TildeAloneOrFollowedBySlashIsTheHome) {
    struct Case {
        std::optional<std::string> home;
        std::string in, out;
    };
    // Just the tilde is replaced and the rest is kept as typed, so "~//t.csv" still has both
    // slashes. An empty HOME is not the same as an unset one: it gives "/t.csv", without the /root
    // fallback.
    const Case cases[] = {
        {"/h/me", "~", "/h/me"},
        {"/h/me", "~/", "/h/me/"},
        {"/h/me", "~/logs/t.csv", "/h/me/logs/t.csv"},
        {"/h/me", "~//t.csv", "/h/me//t.csv"},
        {std::nullopt, "~/t.csv", "/root/t.csv"},  // the default log's rule when HOME is unset
        {"", "~/t.csv", "/t.csv"},
        // Only a leading "~" that is the whole first component is the home.
        {"/h/me", "~me/t.csv", "~me/t.csv"},
        {"/h/me", "~~", "~~"},
        {"/h/me", "logs/~/t.csv", "logs/~/t.csv"},
        {"/h/me", "./~", "./~"},
        {"/h/me", "", ""},
    };
    for (const Case& c : cases) {
        // Made anew for each row, with nullopt standing for an unset HOME.
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(home_expanded_path(c.in), c.out) << c.in << " with HOME " << c.home.value_or("(unset)");
    }
}

TEST(EntryPath, TrimsBeforeExpanding) {
    ScopedEnv home("HOME", "/h/me");
    EXPECT_EQ(entry_path("  ~/t.csv \t"), "/h/me/t.csv");
    // In the other order the leading blank would keep the tilde from being the first character,
    // and " ~ " would end up as a plain "~".
    EXPECT_EQ(entry_path(" ~ "), "/h/me");
    EXPECT_EQ(entry_path(" t.csv"), "t.csv");
    EXPECT_EQ(entry_path(" \t"), "");
}

// Typed into the real window: "Record once" writes under HOME and makes no folder named "~" where the
// program runs; "Show today" (Return in the entry) reads the same file.
TEST(EntryHomePath, TildeSlashTypedIntoTheWindowMeansTheHome) {
    REQUIRE_X_SERVER();
    // The program runs as a separate process, so its widgets are out of reach; the click positions
    // come from the layout instead.
    const Point entry = centre_of(layout_rect(&MainWidgets::path_entry));
    const Point record = centre_of(layout_rect(&MainWidgets::record_button));
    App app;
    TempDir cwd;
    // The working directory is kept apart from the home, so a literal "~" folder would show up in
    // cwd and could not be mistaken for the log's real place.
    ASSERT_TRUE(app.start({}, {}, cwd.path));
    const std::string log = app.home / "logs/t.csv";
    app.click(entry.x, entry.y);
    app.type("~/logs/t.csv");
    // Remembers how much output there was before the click, so that the checks below look only at
    // what this action printed.
    size_t mark = app.process.out.size();
    app.click(record.x, record.y);
    ASSERT_TRUE(app.wait_out(" interface(s) to " + log + "\n", mark)) << app.process.out << app.process.err;
    // rfind with position 0 matches at the very start only, which makes this a test for the
    // prefix.
    EXPECT_EQ(app.process.out.substr(mark).rfind("wiretally: recorded ", 0), 0u) << app.process.out.substr(mark);
    EXPECT_EQ(split_lines(read_file(log)).at(0), "timestamp,interface,rx_bytes,tx_bytes");
    EXPECT_FALSE(file_exists(cwd / "~")) << "a folder named ~ was made in the working directory";

    mark = app.process.out.size();
    // The pointer was left over the record button, so it goes back to the entry before Return is
    // pressed.
    app.move(entry.x, entry.y);
    app.key(XK_Return);
    ASSERT_TRUE(app.wait_out(", from " + log + "\n", mark)) << app.process.out.substr(mark);
    EXPECT_EQ(app.process.out.substr(mark).rfind("wiretally: usage today (", 0), 0u) << app.process.out.substr(mark);
    EXPECT_FALSE(file_exists(cwd / "~"));
    EXPECT_EQ(app.close().status, 0);
}

namespace {

// Gives each test the in-process window and a HOME of its own in a temp directory, so that a
// default log written by mistake lands where the test can look for it.
class ActionsTest : public InProcessGui {
  protected:
    void SetUp() override {
        InProcessGui::SetUp();
        // A return from the base SetUp does not end this one, so the missing display has to be
        // checked again before the widgets are used.
        if (!gui.display) return;
        widgets.path_entry->set_text("");
        // Copied into a string before setenv, which may invalidate the pointer that getenv
        // returned.
        saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
        setenv("HOME", home.path.c_str(), 1);
    }
    void TearDown() override {
        setenv("HOME", saved_home.c_str(), 1);
        InProcessGui::TearDown();
    }
    // Destroyed with the fixture, after TearDown has pointed HOME away from it.
    TempDir home;
    std::string saved_home;
};

}  // namespace

TEST_F(ActionsTest, ShowResultFillsTheViewTheTitleAndTheLastLine) {
    // Starts from a long text with the view scrolled and the caret moved, so the zeros checked
    // below can only come from show_result.
    widgets.output_view->set_text(std::string(2000, 'x') + "\n");
    widgets.output_view->top_line = 5;
    widgets.output_view->caret = 9;
    RunResult r;
    r.out_lines = {"first", "second\r"};
    r.err_lines = {"bad \xe2\x80\x94 thing", "worst"};
    show_result(r, "t\xc3\xa9tle: rc 1");
    // Output lines come first, then error lines, each ended by a line feed. The carriage return
    // turns into a question mark while the dash survives.
    EXPECT_EQ(widgets.output_view->text, "first\nsecond?\nbad \xe2\x80\x94 thing\nworst\n");
    EXPECT_EQ(widgets.output_view->top_line, 0);
    EXPECT_EQ(widgets.output_view->caret, 0);
    EXPECT_EQ(widgets.title_label->text, "t\xc3\xa9tle: rc 1");
    EXPECT_EQ(widgets.last_line_label->text, "worst") << "an error line wins over the output";
}

TEST_F(ActionsTest, LastLineIsCutTo110BytesBelowTheViewOnly) {
    struct Case {
        std::vector<std::string> out, err;
        std::string last;
    };
    const std::string long_line(150, 'L');
    // The limit itself is tried from both sides: 110 bytes stay whole and 111 lose one. In the
    // dash case 108 + 3 = 111 bytes are cut to 110, which leaves two bytes of the dash and so two
    // question marks.
    const Case cases[] = {
        {{"a", long_line}, {}, std::string(110, 'L')},
        {{}, {std::string(110, 'e')}, std::string(110, 'e')},
        {{}, {std::string(111, 'e')}, std::string(110, 'e')},
        // Cut before making safe: the cut lands inside the three bytes of the dash, whose two left are none.
        {{std::string(108, 'a') + "\xe2\x80\x94"}, {}, std::string(108, 'a') + "??"},
        {{}, {}, ""},
    };
    for (const Case& c : cases) {
        RunResult r;
        r.out_lines = c.out;
        r.err_lines = c.err;
        show_result(r, "t");
        EXPECT_EQ(widgets.last_line_label->text, c.last);
        // Built from the uncut lines, so the 150-byte line has to appear in full in the view
        // although the label shows 110 bytes of it.
        std::string whole;
        for (const auto& l : c.out) whole += gui_text(l) + "\n";
        for (const auto& l : c.err) whole += gui_text(l) + "\n";
        EXPECT_EQ(widgets.output_view->text, whole);
    }
}

TEST_F(ActionsTest, ShowExampleKeepsItsTitleAndEndsWithTheSummary) {
    const RunResult example = example_result();
    // Guards the call to back() at the end of the test, which needs at least one line.
    ASSERT_FALSE(example.out_lines.empty());
    show_example("mock \xc3\xa9");
    std::string whole;
    for (const auto& l : example.out_lines) whole += gui_text(l) + "\n";
    EXPECT_EQ(widgets.output_view->text, whole);
    EXPECT_EQ(widgets.title_label->text, "mock \xc3\xa9") << "the title is shown as given";
    // The expected text is not cut here, so the example's last line has to fit the label's limit.
    EXPECT_EQ(widgets.last_line_label->text, gui_text(example.out_lines.back()));
}

TEST_F(ActionsTest, RecordWithoutAPathWritesNothing) {
    // The second text is blank but not empty; it has to be trimmed before the check for a missing
    // path.
    for (const char* text : {"", "  \t "}) {
        widgets.path_entry->set_text(text);
        record_from_gui();
        EXPECT_FALSE(actions_pending()) << "nothing to wait for: shown at once";
        EXPECT_EQ(widgets.title_label->text, "record: rc 2 (no file given)");
        const std::string error = "wiretally: enter a log file path to record (GUI never writes the default log)";
        EXPECT_EQ(widgets.output_view->text, error + "\n");
        EXPECT_EQ(widgets.last_line_label->text, error);
        EXPECT_FALSE(file_exists(home / ".cache")) << "the default log's folder was made";
    }
}

TEST_F(ActionsTest, RecordAndShowTodayUseTheTrimmedPath) {
    // The folder "sub" does not exist yet, so recording has to create it.
    const std::string log = home / "sub/traffic.csv";
    widgets.path_entry->set_text("  " + log + " \t");
    record_from_gui();
    // The result reaches the widgets only when the queue shows it; without this call the title
    // could still be the old one.
    finish_all_actions();
    EXPECT_EQ(widgets.title_label->text, "record: rc 0");
    ASSERT_TRUE(file_exists(log));
    EXPECT_EQ(widgets.last_line_label->text.rfind("wiretally: recorded ", 0), 0u) << widgets.last_line_label->text;

    show_today();
    finish_all_actions();
    // Builds the same report straight from the console code on the same log. Only its output lines
    // are expected, so an error line in the view would fail the comparison.
    const RunResult report = run_console({"--file", log, "--today"});
    EXPECT_EQ(widgets.title_label->text, "today: rc 0");
    std::string whole;
    for (const auto& l : report.out_lines) whole += gui_text(l) + "\n";
    EXPECT_EQ(widgets.output_view->text, whole);
    EXPECT_FALSE(file_exists(home / ".cache"));
}

TEST_F(ActionsTest, ShowTodayWithoutALogSaysSoWithItsDash) {
    widgets.path_entry->set_text(home / "missing.csv");
    show_today();
    finish_all_actions();
    // A log that does not exist yet is reported as a hint with code 0, not as an error.
    EXPECT_EQ(widgets.title_label->text, "today: rc 0");
    const std::string line =
        "wiretally: no log yet at " + (home / "missing.csv") + " \u2014 run `wiretally --once` first.";
    EXPECT_EQ(widgets.output_view->text, line + "\n");
    // The temp directory's path decides how long this line is, so the expected label is cut at the
    // same limit.
    EXPECT_EQ(widgets.last_line_label->text, line.substr(0, last_line_max_bytes));
}

// Pins down that the entry's text reaches the option parsing as it stands: "--version" brings up
// the version and not a report on a file of that name.
TEST_F(ActionsTest, EntryTextThatIsAnOptionWordIsTakenAsThatOption) {
    widgets.path_entry->set_text("--version");
    show_today();
    finish_all_actions();
    const RunResult version = run_console({"--version"});
    ASSERT_FALSE(version.out_lines.empty());
    EXPECT_NE(widgets.output_view->text.find(version.out_lines[0]), std::string::npos)
        << widgets.output_view->text;
}

TEST_F(ActionsTest, SelftestShowsItsCode) {
    show_selftest();
    finish_all_actions();
    // The expected code comes from a second run, so the test asks that the title agrees with the
    // selftest, not that the selftest passes.
    const RunResult again = run_selftest();
    EXPECT_EQ(widgets.title_label->text, "selftest: rc " + std::to_string(again.rc));
}
