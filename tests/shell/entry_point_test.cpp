// The built program end to end: common options, exit statuses and the ways of the entry point.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using Env = std::map<std::string, std::optional<std::string>>;

// Joined literals compared byte for byte against stdout for help and against the tail of stderr
// for option errors, so a changed space or default in the program's usage breaks both tests.
// Seventeen literals make sixteen lines, because the app options line is split in two with its
// newline in the second half.
const char* const expected_usage =
    "usage: wiretally [common options] [app options]\n"
    "app options: --file --logic --loop --once --selftest --today (common options come first; --logic ... is "
    "verbatim)\n"
    "common options:\n"
    "  --help                 show this help and exit 0 (no GUI)\n"
    "  --version              print app name + version and exit 0\n"
    "  --theme <name>         color theme (bare --theme lists themes, exit 0)\n"
    "  --theme=<name>         same; TARNKIT_THEME env fallback, CLI wins\n"
    "  --geometry WxH         window size, 200x150..7680x4320\n"
    "  --fullscreen           fullscreen window\n"
    "  --screenshot FILE.png  capture own window after settle, then exit\n"
    "  --verbose / --quiet    log verbosity\n"
    "  --render-mode MODE     immediate|dirty|retained (default retained;\n"
    "                         TARNKIT_RENDER_MODE env fallback)\n"
    "  --prerender            retained + warm caches on first frame\n"
    "  --logging FILE.csv     CSV log (append; header timestamp,app,event,rx_bytes,tx_bytes)\n"
    "  --interval SECONDS     logging sample interval (default 5, must be > 0)\n";

// GoogleTest builds a new fixture object for each test, so a default log recorded under one test's
// home is not there in the next. Within one test the runs share that home, and a later run sees
// what an earlier one wrote.
class EntryTest : public ::testing::Test {
protected:
    TempDir home;
    Env env() const { return base_env(home.path); }
    // Works on a fresh copy, so a variable set for one run does not reach the next. An empty
    // string counts as a value here, distinct from nullopt; the unreachable display test depends
    // on that.
    Env env_with(const std::string& name, std::optional<std::string> value) const {
        Env e = env();
        e[name] = std::move(value);
        return e;
    }
    // The tests of behaviour without a display go through here and count on base_env leaving
    // DISPLAY unset.
    ProcessResult run(const std::vector<std::string>& args) const { return run_wiretally(args, env()); }
};

TEST_F(EntryTest, HelpPrintsTheSixteenLineUsage) {
    // The first element names its type so that the list's element type can be deduced; the braced
    // ones then convert to it. In the last case help is answered although --bogus, an error when
    // given alone, follows it.
    for (const auto& args : {std::vector<std::string>{"--help"}, {"-h"}, {"--theme", "nord", "--help", "--bogus"}}) {
        // DISPLAY set: help still answers on the terminal and no window is opened.
        const ProcessResult result = run_wiretally(args, env_with("DISPLAY", ":0"));
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, expected_usage);
        EXPECT_EQ(result.err, "");
    }
    // Checks the expectation itself, not the program: an edit that drops a newline from the
    // constant shows up here.
    EXPECT_EQ(split_lines(expected_usage).size(), 16u);
}

TEST_F(EntryTest, VersionLine) {
    const ProcessResult result = run({"--version"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "wiretally 1.0.0\n");
    EXPECT_EQ(result.err, "");
}

TEST_F(EntryTest, BareThemeListsTheTwelveThemes) {
    const ProcessResult result = run({"--theme"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    const std::vector<std::string> lines = split_lines(result.out);
    // One heading and twelve themes. With the heading at index 0, lines[10] is the tenth theme;
    // comparing that row whole pins the order, the padding and the closing "(light)".
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[0], "Available themes (--theme <name> or TARNKIT_THEME=<name>):");
    EXPECT_EQ(lines[10], "  github-light         GitHub Primer light; familiar white and blue-grey. (light)");
}

TEST_F(EntryTest, OptionErrorsExitTwoWithUsage) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // --geometry takes the next word as its value even if it looks like an option. The width
    // 4294967496 is 2^32 + 200: cut to 32 bits it would become 200 and pass as a valid 200x200. A
    // NaN compares false with everything, so a plain "<= 0" test would let it through.
    const Case cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--geometry", "--fullscreen"}, "invalid --geometry '--fullscreen' (want WxH, 200x150..7680x4320)"},
        {{"--geometry=4294967496x200"}, "invalid --geometry '4294967496x200' (want WxH, 200x150..7680x4320)"},
        {{"--interval", "nan"}, "invalid --interval 'nan' (must be a number > 0)"},
        {{"--screenshot="}, "--screenshot needs a file"},
        {{"--render-mode", "fast"}, "invalid --render-mode 'fast' (want immediate|dirty|retained)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const ProcessResult result = run(c.args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        // The prefix is made a std::string first because two char pointers cannot be added. Usage
        // follows the message on stderr, while stdout stays empty for whoever pipes it.
        EXPECT_EQ(result.err, std::string("error: ") + c.message + "\n" + expected_usage);
    }
}

TEST_F(EntryTest, UnknownThemeExitsTwoWithThemeList) {
    // Theme names match by case: "nord" is accepted in the other tests, "Nord" is not.
    const ProcessResult cli = run({"--theme", "Nord"});
    EXPECT_EQ(cli.status, 2);
    EXPECT_EQ(cli.out, "");
    const std::vector<std::string> lines = split_lines(cli.err);
    // The error line, the heading and twelve themes: the bare --theme list one line further down,
    // and on stderr instead of stdout.
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_EQ(lines[0], "error: unknown theme 'Nord'");
    EXPECT_EQ(lines[1], "Available themes (--theme <name> or TARNKIT_THEME=<name>):");

    // The variable is examined even when nothing else is given, and even before --logic.
    for (const auto& args : {std::vector<std::string>{}, {"--logic", "mock"}}) {
        const ProcessResult from_env = run_wiretally(args, env_with("TARNKIT_THEME", "bogus"));
        EXPECT_EQ(from_env.status, 2);
        EXPECT_EQ(from_env.out, "");
        EXPECT_EQ(split_lines(from_env.err).at(0), "error: unknown theme 'bogus'");
    }
    // The command line wins over a bad variable.
    EXPECT_EQ(run_wiretally({"--theme=nord", "--version"}, env_with("TARNKIT_THEME", "bogus")).status, 0);
    EXPECT_EQ(run_wiretally({"--theme=nord", "--logic", "mock"}, env_with("TARNKIT_THEME", "bogus")).status, 0);
}

TEST_F(EntryTest, UnknownLogicCommands) {
    // The word after --logic is taken as the command whatever it looks like, so --help there is an
    // unknown command and prints no usage. Case matters too: "mock" and "run" work, "Mock" and
    // "RUN" do not.
    for (const auto& args : {std::vector<std::string>{"--logic"}, {"--logic", "nope"}, {"--logic", "Mock"},
                             {"--logic", "RUN"}, {"--logic", ""}, {"--fullscreen", "--logic", "--help"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        const ProcessResult result = run(args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        // Unlike the common option errors, this message has the program's name in front and no
        // usage after it.
        EXPECT_EQ(result.err, "wiretally: unknown logic command\n");
    }
}

TEST_F(EntryTest, LogicMockPrintsTheExampleWithSummaryLast) {
    const ProcessResult result = run({"--logic", "mock"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    const std::vector<std::string> lines = split_lines(result.out);
    ASSERT_EQ(lines.size(), 5u);
    // The example carries its own fixed day, so the line can be compared whole on whatever day the
    // test runs.
    EXPECT_EQ(lines[0], "wiretally: usage today (2026-01-15), from example.csv");
    EXPECT_EQ(lines[4], "example totals, eth0 1.50 GB rx / 512.00 MB tx, lo 2.00 MB each, 12 samples");
    // Arguments after the command word are ignored, common-looking ones included.
    EXPECT_EQ(run({"--logic", "mock", "--bogus", "x"}).out, result.out);
}

TEST_F(EntryTest, LogicSelftestIgnoresFurtherArguments) {
    const ProcessResult result = run({"--logic", "selftest", "--bogus", "--once"});
    EXPECT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> lines = split_lines(result.out);
    // Calling back() on an empty vector is undefined, so the test must stop here if nothing was
    // printed. The lines before the verdict are left unchecked.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "selftest: record + daily totals \u2014 OK");
}

TEST_F(EntryTest, LogicRunHandsArgumentsToTheConsoleVerbatim) {
    // Alone it is the console with no words, exactly as with no arguments and no display.
    const ProcessResult alone = run({"--logic", "run"});
    const ProcessResult bare = run({});
    EXPECT_EQ(alone.status, bare.status);
    EXPECT_EQ(alone.out, bare.out);
    EXPECT_EQ(alone.err, bare.err);
    // Two silent runs would also compare equal, so the output must hold something for the
    // comparisons above to mean anything.
    EXPECT_FALSE(bare.out.empty());

    // The console, not the common parser, answers --help and --version after "run".
    const ProcessResult help = run({"--logic", "run", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(split_lines(help.out).at(0), "wiretally - record interface byte counts into a CSV; show daily totals");
    // The common parser answers 1.0.0 and the console 0.1.0, so the number shows which of them
    // handled the word.
    EXPECT_EQ(run({"--logic", "run", "--version"}).out, "wiretally 0.1.0\n");

    // GUI options after "run" reach the console's own stage, which refuses them.
    const ProcessResult gui_option = run({"--logic", "run", "--theme=nord"});
    EXPECT_EQ(gui_option.status, 2);
    // The refusal names the option without its value, "--theme" for "--theme=nord", whereas an
    // unknown option such as --logic=mock is quoted whole.
    EXPECT_EQ(gui_option.err, "wiretally: error: console-only app: GUI option --theme is not supported\n");

    // A theme before --logic is accepted and changes nothing for the console.
    TempDir logs;
    // Both runs get the same file name, so a path in their output cannot make them differ.
    const std::string log = logs / "t.csv";
    const ProcessResult themed = run({"--theme", "nord", "--logic", "run", "--file", log, "--today"});
    const ProcessResult plain = run({"--file", log, "--today"});
    EXPECT_EQ(themed.status, plain.status);
    EXPECT_EQ(themed.out, plain.out);
    EXPECT_EQ(themed.err, plain.err);
}

TEST_F(EntryTest, ApplicationArgumentsGoToTheConsole) {
    // "--once" comes first, so "--logic" is an ordinary console word here, and the console refuses it.
    TempDir logs;
    const std::string log = logs / "t.csv";
    const ProcessResult once_first = run({"--file", log, "--once", "--logic", "mock"});
    EXPECT_EQ(once_first.status, 2);
    EXPECT_EQ(once_first.err, "wiretally: unknown option --logic\n");
    EXPECT_FALSE(file_exists(log)) << "an error ends the run before any action";

    // "--logic=" is no logic command: it passes on like any application option.
    const ProcessResult joined = run({"--logic=mock"});
    EXPECT_EQ(joined.status, 2);
    EXPECT_EQ(joined.err, "wiretally: unknown option --logic=mock\n");

    // The counterpart of the refused run: the same words without "--logic mock" do create the
    // file, so its absence above came from the refusal. It has to run after that check, which the
    // new file would fail.
    const ProcessResult recorded = run({"--file", log, "--once"});
    EXPECT_EQ(recorded.status, 0) << recorded.err;
    EXPECT_TRUE(file_exists(log));
}

TEST_F(EntryTest, NoArgumentsWithoutDisplayShowsTodaysReportOfTheDefaultLog) {
    const std::string log = home / ".cache/wiretally/traffic.csv";
    const ProcessResult recorded = run({"--once"});
    ASSERT_EQ(recorded.status, 0) << recorded.err;
    // Without a recorded log both reports below could agree on having no data, and the default
    // path would go unproved.
    ASSERT_TRUE(file_exists(log));
    const ProcessResult bare = run({});
    const ProcessResult explicit_today = run({"--file", log, "--today"});
    EXPECT_EQ(bare.status, 0);
    // Equal output from a run that names the path ties the default log to exactly this place under
    // HOME.
    EXPECT_EQ(bare.out, explicit_today.out);
    EXPECT_EQ(bare.err, explicit_today.err);
}

TEST_F(EntryTest, NoArgumentsWithUnreachableDisplayExitsOne) {
    // DISPLAY set, even to the empty string, chooses the window; neither can be reached.
    for (const char* display : {":65000", ""}) {
        SCOPED_TRACE(display);
        // A theme is a common option and leaves the choice of the window as it is. It is a valid
        // one, so the failure can come from the display alone, with status 1 rather than the 2 of
        // a usage error.
        const ProcessResult result = run_wiretally({"--theme", "nord"}, env_with("DISPLAY", display));
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "wiretally: cannot open display\n");
        // The run must not fall back to recording into the default log. Both passes share one
        // home, so a file left by the first would fail the second too.
        EXPECT_FALSE(file_exists(home / ".cache/wiretally/traffic.csv"));
    }
}

// A screenshot asked for where no window can be opened fails as the window would, instead of printing a
// report and exiting 0 with no file written.
TEST_F(EntryTest, ScreenshotWithoutAnyDisplayExitsOne) {
    const std::string shot = home / "shot.png";
    // Both spellings of the option, with the file as a separate word and joined by "=", the second
    // also behind another common option.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--screenshot", shot},
                                                 std::vector<std::string>{"--theme", "nord", "--screenshot=" + shot}}) {
        SCOPED_TRACE(args.back());
        const ProcessResult result = run(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "wiretally: cannot open display\n");
        EXPECT_FALSE(file_exists(shot));
    }
}

}  // namespace
