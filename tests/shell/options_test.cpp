// The common-option parser, run in this process with its standard streams captured; what it parsed is then
// applied to the drawing kit as the window does before it opens.
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "draw/look.h"
#include "draw/render.h"
#include "draw/style.h"
#include "shell/draw_options.h"
#include "shell/options.h"
#include "theme/theme.h"
#include "support/process.h"
#include "support/scoped_env.h"

namespace {

const char* const app_id = "wiretally";
const char* const app_version = "1.0.0";
const char* const help_line = "app options: --file --logic --loop --once --selftest --today";
// An entry ending in "=" lets the option carry a joined value, and one without it must match as a
// whole word. So "--file=/c.csv" passes, while "--today=yes" is refused because there is no
// "--today=" entry.
const std::vector<std::string> app_options = {"--file", "--file=", "--logic", "--logic=", "--once", "--today"};
const std::vector<std::string> columns = {"rx_bytes", "tx_bytes"};


// What one run of the parser left behind. In these tests rc is 0 when the program should go on, 1
// when the request was answered by printing (help, version, theme list) and 2 for an error; -1
// means the parser has not run.
struct Parsed {
    int rc = -1;
    std::string out;
    std::string err;
    CommonOptions opts;
};

// Takes over the file and closes it, so a caller can read it only once. The rewind is needed
// because the writes, made directly or through a duplicated descriptor that shares the file
// offset, leave the position at the end.
std::string read_all(FILE* file) {
    std::string text;
    std::rewind(file);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
    return text;
}

// Runs the parser on a fresh record with stdout and stderr redirected into temporary files.
Parsed parse(const std::vector<std::string>& args, const std::vector<std::string>& log_columns = columns) {
    // The strings must outlive the call and the vector must not grow once argv is built, since
    // argv holds pointers into their buffers. The first word stands for the program name, as in a
    // real argv.
    std::vector<std::string> words = {"wiretally"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    // The terminating null is not counted: argc is taken from words.size(), so no arguments at all
    // gives argc 1 and argv of two entries.
    argv.push_back(nullptr);

    Parsed parsed;
    // Text still buffered from the test runner must leave before the descriptors change, or it
    // would land in the temporary files and be taken for parser output.
    std::fflush(stdout);
    std::fflush(stderr);
    FILE* out_file = std::tmpfile();
    FILE* err_file = std::tmpfile();
    // Copies of the real descriptors, kept so that the streams can be put back after the call.
    // Nothing between here and the restore may return early, or the rest of the test run would
    // keep writing into the temporary files.
    const int saved_out = dup(1);
    const int saved_err = dup(2);
    dup2(fileno(out_file), 1);
    dup2(fileno(err_file), 2);
    parsed.rc = parse_common_options(static_cast<int>(words.size()), argv.data(), app_id, app_version, help_line,
                                     app_options, log_columns, parsed.opts);
    // Flushed while 1 and 2 still point to the temporary files. Later, the parser's buffered text
    // would go to the real streams and the captured strings would be short.
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    // The copies have done their work once 1 and 2 are restored; left open, each call would use up
    // two more descriptors, and the table tests call this many times.
    close(saved_out);
    close(saved_err);
    // Only a parse that lets the program go on touches the drawing globals, so after rc 1 or 2
    // current_theme and the render mode are still what they were before. It runs with the real
    // streams back in place.
    if (parsed.rc == 0) apply_draw_options(parsed.opts);
    parsed.out = read_all(out_file);
    parsed.err = read_all(err_file);
    return parsed;
}

// The usage text for an app that logs the two sample columns. A parse given other columns needs
// its own build_usage call to compare with.
std::string usage() { return build_usage(app_id, help_line, columns); }

// Expected text for the parser tests, made by the printing function itself; the wording and layout
// are pinned separately in the ThemeList test at the end.
std::string theme_list() {
    FILE* file = std::tmpfile();
    print_theme_list(file);
    return read_all(file);
}

// Isolates the tests from the caller's environment and from each other: the four variables are
// unset for the length of a test, and the drawing kit's globals, which all tests in the process
// share, are reset around it.
class CommonOptionsTest : public ::testing::Test {
protected:
    ScopedEnv theme_env{"TARNKIT_THEME", std::nullopt};
    ScopedEnv rounded_env{"TARNKIT_ROUNDED", std::nullopt};
    ScopedEnv mode_env{"TARNKIT_RENDER_MODE", std::nullopt};
    ScopedEnv cache_env{"TARNKIT_NO_CACHE", std::nullopt};
    // Members are initialised in the order of declaration, so this must stay below mode_env: the
    // mode is then read with TARNKIT_RENDER_MODE already unset.
    const RenderMode saved_mode = render_mode();
    void SetUp() override {
        // The theme is cleared here and not in TearDown, so a test may rely on starting with none
        // but leaves its own choice behind when it ends.
        current_theme = nullptr;
        rounded_look = RoundedLook{};
    }
    void TearDown() override {
        rounded_look = RoundedLook{};
        rounded_look_switched_off = false;
        set_cache_disabled(false);
        // render_mode() gives a reference to the global mode, so assigning to the call writes it.
        render_mode() = saved_mode;
    }
};

// The common shape of a refusal: nothing on standard output, and on standard error one "error: "
// line followed directly by the usage. The whole text is compared, so a second message would fail
// too.
void expect_error(const Parsed& parsed, const std::string& message) {
    EXPECT_EQ(parsed.rc, 2);
    EXPECT_EQ(parsed.out, "");
    EXPECT_EQ(parsed.err, "error: " + message + "\n" + usage());
}

TEST_F(CommonOptionsTest, NoArgumentsKeepsDefaults) {
    Parsed parsed = parse({});
    EXPECT_EQ(parsed.rc, 0);
    // Joined so that one check covers both streams: the sum is empty only if both are.
    EXPECT_EQ(parsed.out + parsed.err, "");
    EXPECT_EQ(parsed.opts.theme, nullptr);
    // Zero stands for "no --geometry given", which cannot be confused with a real size because the
    // smallest accepted one is 200x150.
    EXPECT_EQ(parsed.opts.width, 0);
    EXPECT_EQ(parsed.opts.height, 0);
    EXPECT_FALSE(parsed.opts.fullscreen);
    EXPECT_EQ(parsed.opts.verbosity, 0);
    EXPECT_EQ(parsed.opts.interval_seconds, 5.0);
    EXPECT_TRUE(parsed.opts.rest.empty());
    EXPECT_FALSE(rounded_look.enabled);
}

TEST_F(CommonOptionsTest, HelpAndVersionAnswerOnStandardOutput) {
    for (const char* help : {"--help", "-h"}) {
        // The unknown option after the help word proves that help ends the parse at once; reaching
        // "--bogus" would give rc 2.
        Parsed parsed = parse({"--fullscreen", help, "--bogus"});
        EXPECT_EQ(parsed.rc, 1) << help;
        EXPECT_EQ(parsed.out, usage()) << help;
        EXPECT_EQ(parsed.err, "") << help;
    }
    // Whichever of the two comes first answers, so --help is not reached here.
    Parsed version = parse({"--version", "--help"});
    EXPECT_EQ(version.rc, 1);
    EXPECT_EQ(version.out, "wiretally 1.0.0\n");
    EXPECT_EQ(version.err, "");
}

TEST_F(CommonOptionsTest, GeometryAcceptsOnlyTwoNumbersInBounds) {
    struct Case {
        const char* value;
        int width, height;  // 0, 0: refused
    };
    // Both bounds are inclusive, and each is tried one step outside: 199, 7681, 149 and 4321.
    // Spaces, a plus sign or zeros may lead a number, but nothing may follow it. The oversized
    // values are chosen to wrap: 4294967496 is 2^32 + 200 and 4294967896 is 2^32 + 600, both
    // within bounds if cut to 32 bits.
    const Case cases[] = {
        {"200x150", 200, 150},     {"7680x4320", 7680, 4320}, {"800x600", 800, 600},
        {" 800x 600", 800, 600},   {"+800x+600", 800, 600},   {"0800x0600", 800, 600},
        {"199x150", 0, 0},         {"7681x150", 0, 0},        {"200x149", 0, 0},
        {"200x4321", 0, 0},        {"800x600a", 0, 0},        {"800x600 ", 0, 0},
        {"800 x600", 0, 0},        {"800X600", 0, 0},         {"800x", 0, 0},
        {"x600", 0, 0},            {"800", 0, 0},             {"", 0, 0},
        {"-800x600", 0, 0},        {"--fullscreen", 0, 0},    {"0x1p3", 0, 0},
        // Past the range of int: %d would wrap these into a plausible size.
        {"4294967496x200", 0, 0},  {"800x4294967896", 0, 0},  {"99999999999999999999x300", 0, 0},
    };
    for (const Case& c : cases) {
        // Both spellings must give the same result. That includes the empty value, which is an
        // invalid size in either form and not a missing one, and "--fullscreen", which is taken as
        // the value when it stands after --geometry.
        for (bool joined : {true, false}) {
            Parsed parsed = joined ? parse({std::string("--geometry=") + c.value}) : parse({"--geometry", c.value});
            SCOPED_TRACE(std::string(c.value) + (joined ? " joined" : " separate"));
            if (c.width == 0) {
                expect_error(parsed, std::string("invalid --geometry '") + c.value +
                                         "' (want WxH, 200x150..7680x4320)");
            } else {
                EXPECT_EQ(parsed.rc, 0);
                EXPECT_EQ(parsed.opts.width, c.width);
                EXPECT_EQ(parsed.opts.height, c.height);
                EXPECT_TRUE(parsed.opts.rest.empty());
            }
        }
    }
}

TEST_F(CommonOptionsTest, IntervalIsStoredBeforeItIsChecked) {
    struct Case {
        const char* value;
        bool accepted;
        double stored;
    };
    // The stored number is what could be read from the front of the text, even when the value is
    // refused: "5s" leaves 5 and "abc" leaves 0, both with rc 2. "0x1p3" is hexadecimal floating
    // point, 1 times 2^3, so 8. Infinity passes because it is greater than 0; NaN does not.
    const Case cases[] = {
        {"0.5", true, 0.5},  {"1e1", true, 10},        {" 2", true, 2},     {"0x1p3", true, 8},
        {"inf", true, INFINITY}, {"infinity", true, INFINITY},
        {"0", false, 0},     {"-1", false, -1},        {"abc", false, 0},   {"5s", false, 5},
        {"", false, 0},      {"nan", false, NAN},      {"2 ", false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Parsed parsed = parse({std::string("--interval=") + c.value});
        // NaN is not equal to itself, so an ordinary comparison would fail even for the right
        // result.
        if (std::isnan(c.stored)) EXPECT_TRUE(std::isnan(parsed.opts.interval_seconds));
        else EXPECT_EQ(parsed.opts.interval_seconds, c.stored);
        if (c.accepted) EXPECT_EQ(parsed.rc, 0);
        else expect_error(parsed, std::string("invalid --interval '") + c.value + "' (must be a number > 0)");
    }
    Parsed separate = parse({"--interval", "0.25"});
    EXPECT_EQ(separate.rc, 0);
    EXPECT_EQ(separate.opts.interval_seconds, 0.25);
}

TEST_F(CommonOptionsTest, ErrorsNameTheProblemAndShowTheUsage) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // For a file or a mode, an empty joined value counts as missing and gives the same message as
    // the bare option. "--filex" matches neither "--file" as a whole nor the "--file=" prefix, so
    // a shared beginning is not enough.
    const Case cases[] = {
        {{"--geometry"}, "--geometry needs WxH"},
        {{"--screenshot"}, "--screenshot needs a file"},
        {{"--screenshot="}, "--screenshot needs a file"},
        {{"--logging"}, "--logging needs a file"},
        {{"--logging="}, "--logging needs a file"},
        {{"--interval"}, "--interval needs seconds"},
        {{"--render-mode"}, "--render-mode needs immediate|dirty|retained"},
        {{"--render-mode="}, "--render-mode needs immediate|dirty|retained"},
        {{"--render-mode", "fast"}, "invalid --render-mode 'fast' (want immediate|dirty|retained)"},
        {{"--render-mode=Retained"}, "invalid --render-mode 'Retained' (want immediate|dirty|retained)"},
        {{"--bogus"}, "unknown option --bogus"},
        {{"--filex"}, "unknown option --filex"},
        {{"--today=yes"}, "unknown option --today=yes"},
        {{"--fullscreen=1"}, "unknown option --fullscreen=1"},
        {{"--"}, "unknown option --"},
        {{"--geometrys=800x600"}, "unknown option --geometrys=800x600"},
        // The first error ends the parse: later help or errors are never reached.
        {{"--bogus", "--help"}, "unknown option --bogus"},
        {{"--geometry=1x1", "--screenshot"}, "invalid --geometry '1x1' (want WxH, 200x150..7680x4320)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        expect_error(parse(c.args), c.message);
    }
}

TEST_F(CommonOptionsTest, LoggingAndIntervalNeedSampledState) {
    // An empty column list is how an app says it has nothing to sample. Both options are then
    // refused even with good values, and the usage that follows is the variant without columns,
    // which is why expect_error cannot be used here.
    const std::string bare_usage = build_usage(app_id, help_line, {});
    Parsed logging = parse({"--logging", "x.csv"}, {});
    EXPECT_EQ(logging.rc, 2);
    EXPECT_EQ(logging.err, "error: --logging not supported by this app\n" + bare_usage);
    Parsed interval = parse({"--interval=5"}, {});
    EXPECT_EQ(interval.rc, 2);
    EXPECT_EQ(interval.err,
              "error: --interval not supported by this app (logging is N/A, see README)\n" + bare_usage);
}

TEST_F(CommonOptionsTest, ValuesAndFlagsAreStored) {
    Parsed parsed = parse({"--screenshot", "shot.png", "--logging=--log.csv", "--fullscreen", "--verbose",
                           "--geometry", "640x480", "--interval", "2.5"});
    ASSERT_EQ(parsed.rc, 0) << parsed.err;
    EXPECT_EQ(parsed.opts.screenshot_path, "shot.png");
    // In the joined form everything after the first "=" is the value, so a file name may itself
    // begin with dashes.
    EXPECT_EQ(parsed.opts.logging_path, "--log.csv");
    EXPECT_TRUE(parsed.opts.fullscreen);
    EXPECT_EQ(parsed.opts.verbosity, 1);
    EXPECT_EQ(parsed.opts.width, 640);
    EXPECT_EQ(parsed.opts.interval_seconds, 2.5);
    EXPECT_TRUE(parsed.opts.rest.empty());

    // The next argument is the value whatever it looks like.
    Parsed consumed = parse({"--logging", "--help"});
    EXPECT_EQ(consumed.rc, 0);
    EXPECT_EQ(consumed.opts.logging_path, "--help");
    EXPECT_EQ(consumed.out, "");

    // The last of the two words wins and they do not add up: --verbose then --quiet gives -1, not
    // 0.
    EXPECT_EQ(parse({"--verbose", "--quiet"}).opts.verbosity, -1);
    EXPECT_EQ(parse({"--quiet", "--verbose"}).opts.verbosity, 1);
    EXPECT_EQ(parse({"--geometry=300x200", "--geometry=400x300"}).opts.width, 400);
}

TEST_F(CommonOptionsTest, ApplicationArgumentsPassInOrder) {
    // The common option in the middle is taken out and the others close up around it in their
    // order. "-x" passes although it is not listed: a single dash is left to the app, whereas an
    // unknown word with two dashes is an error.
    Parsed parsed = parse({"--file", "/tmp/a b.csv", "--verbose", "--today", "-x", "plain", "--file=/c.csv",
                           "--logic=mock"});
    ASSERT_EQ(parsed.rc, 0) << parsed.err;
    EXPECT_EQ(parsed.opts.rest,
              (std::vector<std::string>{"--file", "/tmp/a b.csv", "--today", "-x", "plain", "--file=/c.csv",
                                        "--logic=mock"}));
}

TEST_F(CommonOptionsTest, LogicTakesEverythingAfterItVerbatim) {
    // Each word after --logic would change the outcome if it were still parsed: --help would give
    // rc 1, and the unknown theme and the 1x1 size rc 2. Only --fullscreen, which stands before
    // it, is acted on.
    Parsed parsed = parse({"--fullscreen", "--logic", "--help", "--theme", "bogus", "--geometry=1x1"});
    EXPECT_EQ(parsed.rc, 0);
    EXPECT_EQ(parsed.out + parsed.err, "");
    EXPECT_TRUE(parsed.opts.fullscreen);
    EXPECT_EQ(parsed.opts.theme, nullptr);
    EXPECT_EQ(parsed.opts.rest,
              (std::vector<std::string>{"--logic", "--help", "--theme", "bogus", "--geometry=1x1"}));
}

TEST_F(CommonOptionsTest, ThemeSelection) {
    Parsed separate = parse({"--theme", "nord"});
    EXPECT_EQ(separate.rc, 0);
    // Compared by address: the option points into the catalogue itself and holds no copy. The
    // index is the theme's place in the table, so inserting or reordering themes means changing
    // the numbers in these tests.
    EXPECT_EQ(separate.opts.theme, &theme_catalogue[6]);
    // Set by apply_draw_options inside parse(), not by the parser.
    EXPECT_EQ(current_theme, separate.opts.theme);
    EXPECT_TRUE(separate.opts.rest.empty());

    EXPECT_EQ(parse({"--theme=dracula"}).opts.theme, &theme_catalogue[2]);
    EXPECT_EQ(parse({"--theme=nord", "--theme", "monokai"}).opts.theme, &theme_catalogue[3]);
}

TEST_F(CommonOptionsTest, BareThemeListsThemes) {
    // A following word that begins with two dashes is not taken as a theme name, so --theme counts
    // as bare here. The list is printed at once and the rest is not parsed, which is why
    // fullscreen stays off and "--bogus" raises no error.
    for (const auto& args : {std::vector<std::string>{"--theme"}, {"--theme", "--fullscreen"},
                             {"--theme", "--bogus"}}) {
        Parsed parsed = parse(args);
        EXPECT_EQ(parsed.rc, 1);
        EXPECT_EQ(parsed.out, theme_list());
        EXPECT_EQ(parsed.err, "");
        EXPECT_FALSE(parsed.opts.fullscreen);
    }
}

TEST_F(CommonOptionsTest, UnknownThemeListsThemesWithoutUsage) {
    // Names match exactly, with case and trailing space. "-x" has one dash only, so it is taken as
    // a name, unlike the double-dash words above.
    for (const char* name : {"Nord", "NORD", "-x", "nord ", ""}) {
        SCOPED_TRACE(name);
        // The empty name goes in the joined form: "--theme=" does have a value, an empty one, and
        // so is an unknown theme with rc 2, not a request for the list with rc 1.
        Parsed parsed = *name == '\0' ? parse({"--theme="}) : parse({"--theme", name});
        EXPECT_EQ(parsed.rc, 2);
        EXPECT_EQ(parsed.out, "");
        EXPECT_EQ(parsed.err, std::string("error: unknown theme '") + name + "'\n" + theme_list());
        EXPECT_EQ(parsed.opts.theme, nullptr);
        EXPECT_EQ(current_theme, nullptr);
    }
}

TEST_F(CommonOptionsTest, ThemeFromEnvironmentWhenNotGiven) {
    {
        ScopedEnv env("TARNKIT_THEME", "gruvbox-dark");
        EXPECT_EQ(parse({}).opts.theme, &theme_catalogue[8]);
        EXPECT_EQ(current_theme, &theme_catalogue[8]);
        EXPECT_EQ(parse({"--theme", "nord"}).opts.theme, &theme_catalogue[6]);
        // Handing the remaining words to the app does not skip the variable: the theme still comes
        // from the environment.
        EXPECT_EQ(parse({"--logic", "run"}).opts.theme, &theme_catalogue[8]);
    }
    {
        // A variable that is set but empty counts as not set, unlike the empty name in "--theme=".
        ScopedEnv env("TARNKIT_THEME", "");
        Parsed parsed = parse({});
        EXPECT_EQ(parsed.rc, 0);
        EXPECT_EQ(parsed.opts.theme, nullptr);
    }
    {
        ScopedEnv env("TARNKIT_THEME", "bogus");
        // The command line wins: the variable is not even examined.
        EXPECT_EQ(parse({"--theme=nord"}).rc, 0);
        // Help answers before the variable is looked at, so a wrong value there cannot keep anyone
        // from reading the usage.
        EXPECT_EQ(parse({"--help"}).rc, 1);
        for (const auto& args : {std::vector<std::string>{}, {"--logic", "mock"}, {"--today"}}) {
            Parsed parsed = parse(args);
            EXPECT_EQ(parsed.rc, 2);
            EXPECT_EQ(parsed.out, "");
            EXPECT_EQ(parsed.err, "error: unknown theme 'bogus'\n" + theme_list());
            EXPECT_EQ(parsed.opts.theme, nullptr);
        }
    }
}

TEST_F(CommonOptionsTest, CommandLineRenderModeOverridesTheEnvironment) {
    struct Case {
        std::optional<std::string> env;
        std::vector<std::string> args;
        RenderMode after;
    };
    // "prerender" is a second word for retained. Among several --render-mode options the last
    // wins, but --prerender beats --render-mode whichever of them comes first.
    const Case cases[] = {
        {"dirty", {}, render_dirty},
        {"immediate", {"--fullscreen"}, render_immediate},
        {std::nullopt, {"--render-mode", "immediate"}, render_immediate},
        {"immediate", {"--render-mode=dirty"}, render_dirty},
        {"immediate", {"--render-mode", "retained"}, render_retained},
        {"immediate", {"--render-mode", "prerender"}, render_retained},
        {"dirty", {"--prerender"}, render_retained},
        {"dirty", {"--prerender", "--render-mode", "immediate"}, render_retained},
        {"dirty", {"--render-mode", "immediate", "--prerender"}, render_retained},
        {std::nullopt, {"--render-mode=dirty", "--render-mode=immediate"}, render_immediate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args) + " with " + c.env.value_or("(unset)"));
        ScopedEnv env("TARNKIT_RENDER_MODE", c.env);
        // Put back before each case, so that a mode left by the previous one cannot make the next
        // pass.
        render_mode() = render_retained;
        EXPECT_EQ(parse(c.args).rc, 0);
        EXPECT_EQ(render_mode(), c.after);
    }
    // The options keep the word as it was typed; it is turned into a mode only when they are
    // applied.
    EXPECT_EQ(parse({"--render-mode", "prerender"}).opts.render_mode_text, "prerender");
}

// Every TARNKIT_* variable is read here, once, into the options, and reaches the drawing kit only when
// the options are applied; the words are exact.
TEST_F(CommonOptionsTest, EnvironmentWordsAreExact) {
    struct Case {
        const char* variable;
        std::optional<std::string> value;
        bool on;  // rounded look off, caches off, or a mode other than retained
    };
    // The words that count are "0" and "off" for TARNKIT_ROUNDED, "1" and "on" for
    // TARNKIT_NO_CACHE, and "immediate" and "dirty" for a mode other than retained. Anything else,
    // including another case or an extra space, acts as if the variable were unset and is not an
    // error.
    const Case cases[] = {
        {"TARNKIT_ROUNDED", std::nullopt, false}, {"TARNKIT_ROUNDED", "0", true},
        {"TARNKIT_ROUNDED", "off", true},         {"TARNKIT_ROUNDED", "OFF", false},
        {"TARNKIT_ROUNDED", "Off", false},        {"TARNKIT_ROUNDED", "false", false},
        {"TARNKIT_ROUNDED", "no", false},         {"TARNKIT_ROUNDED", "1", false},
        {"TARNKIT_ROUNDED", "", false},           {"TARNKIT_ROUNDED", "00", false},
        {"TARNKIT_ROUNDED", "off ", false},
        {"TARNKIT_NO_CACHE", "1", true},          {"TARNKIT_NO_CACHE", "on", true},
        {"TARNKIT_NO_CACHE", "ON", false},        {"TARNKIT_NO_CACHE", "true", false},
        {"TARNKIT_NO_CACHE", "yes", false},       {"TARNKIT_NO_CACHE", "1 ", false},
        {"TARNKIT_NO_CACHE", "10", false},        {"TARNKIT_NO_CACHE", "", false},
        {"TARNKIT_NO_CACHE", std::nullopt, false},
        {"TARNKIT_RENDER_MODE", std::nullopt, false}, {"TARNKIT_RENDER_MODE", "", false},
        {"TARNKIT_RENDER_MODE", "retained", false},   {"TARNKIT_RENDER_MODE", "prerender", false},
        {"TARNKIT_RENDER_MODE", "Retained", false},   {"TARNKIT_RENDER_MODE", "fast", false},
        {"TARNKIT_RENDER_MODE", "immediate", true},   {"TARNKIT_RENDER_MODE", "dirty", true},
        {"TARNKIT_RENDER_MODE", "IMMEDIATE", false},  {"TARNKIT_RENDER_MODE", " dirty", false},
        {"TARNKIT_RENDER_MODE", "dirty ", false},     {"TARNKIT_RENDER_MODE", "immediately", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.value.value_or("(unset)"));
        rounded_look = RoundedLook{};
        Parsed parsed;
        {
            ScopedEnv env(c.variable, c.value);
            // A theme is needed because the rounded look is off without one, and then the
            // TARNKIT_ROUNDED cases could not tell "switched off" from "not asked for".
            parsed = parse({"--theme", "nord"});
        }
        ASSERT_EQ(parsed.rc, 0);
        // Applied after the variable is gone again: what counts is what the parser read.
        apply_draw_options(parsed.opts);
        const std::string name = c.variable;
        if (name == "TARNKIT_ROUNDED") {
            EXPECT_EQ(parsed.opts.environment.rounded_off, c.on);
            EXPECT_EQ(rounded_look.enabled, !c.on);
            EXPECT_EQ(rounded_look_active(), !c.on);
        } else if (name == "TARNKIT_NO_CACHE") {
            EXPECT_EQ(parsed.opts.environment.no_cache, c.on);
            EXPECT_EQ(cache_disabled(), c.on);
        } else {
            // The text is kept even when it names no mode, and an unset variable becomes an empty
            // string.
            EXPECT_EQ(parsed.opts.environment.render_mode, c.value.value_or(""));
            // The mode is not reset between cases, so "IMMEDIATE" coming right after "dirty" also
            // shows that an unknown word sets retained and does not just leave the last mode
            // standing.
            EXPECT_EQ(render_mode() != render_retained, c.on);
            if (c.on) {
                EXPECT_EQ(render_mode(), *c.value == "dirty" ? render_dirty : render_immediate);
            }
        }
    }
}

TEST_F(CommonOptionsTest, RoundedLookFollowsTheTheme) {
    parse({});
    EXPECT_FALSE(rounded_look.enabled);
    parse({"--theme", "github-light"});
    EXPECT_TRUE(rounded_look.enabled);
    EXPECT_EQ(rounded_look.shadow_opacity, 0.18);
    EXPECT_EQ(rounded_look.backdrop, (Rgb{255, 255, 255}));

    // The parse above has switched the look on; without this reset the last check could not show
    // that the variable kept it from being enabled.
    rounded_look = RoundedLook{};
    ScopedEnv off("TARNKIT_ROUNDED", "off");
    parse({"--theme", "nord"});
    EXPECT_FALSE(rounded_look.enabled);
}

TEST(BuildUsage, ShapeFollowsHelpLineAndColumns) {
    const std::string full = build_usage("demo", "demo options: --x", {"a", "b", "c"});
    const std::vector<std::string> lines = split_lines(full);
    // Sixteen lines with a help line and columns, fifteen below without either: the empty help
    // line is dropped, which moves the rest up by one, and the two logging lines are replaced by a
    // two-line note.
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(lines[0], "usage: demo [common options] [app options]");
    EXPECT_EQ(lines[1], "demo options: --x");
    EXPECT_EQ(lines[2], "common options:");
    EXPECT_EQ(lines[14], "  --logging FILE.csv     CSV log (append; header timestamp,app,event,a,b,c)");
    EXPECT_EQ(lines[15], "  --interval SECONDS     logging sample interval (default 5, must be > 0)");
    EXPECT_EQ(full.back(), '\n');

    const std::vector<std::string> bare = split_lines(build_usage("demo", "", {}));
    ASSERT_EQ(bare.size(), 15u);
    EXPECT_EQ(bare[1], "common options:");
    EXPECT_EQ(bare[13], "  --logging/--interval   not supported by this app: one-shot file/content");
    EXPECT_EQ(bare[14], "operation, no sampled state (see README)");
}

// Runs in a fresh child only: the render mode is read from the environment once per process.
TEST(CommonOptionsChild, DISABLED_PrintRenderMode) {
    const char* args = std::getenv("WIRETALLY_CHILD_ARGS");
    std::vector<std::string> words = {"wiretally"};
    // Splits at each single space, and the end of the text closes the last word. An unset or empty
    // variable adds no word at all, where the loop alone would have added an empty one.
    if (args && *args) {
        std::string word;
        for (const char* p = args;; ++p) {
            if (*p == ' ' || *p == '\0') {
                words.push_back(word);
                word.clear();
                if (*p == '\0') break;
            } else {
                word += *p;
            }
        }
    }
    // Filled only after the last word is in place, since adding to words could move the strings
    // these pointers refer to.
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    CommonOptions into;
    const int rc = parse_common_options(static_cast<int>(argv.size()), argv.data(), app_id, app_version,
                                        help_line, app_options, columns, into);
    if (rc == 0) apply_draw_options(into);
    // The line the parent test searches for. The mode goes out as its number: 0 is immediate, 1
    // dirty and 2 retained.
    std::printf("child rc=%d mode=%d\n", rc, static_cast<int>(render_mode()));
}

// Path of the running test program, from Linux's /proc, so that it can start itself again.
// readlink adds no terminating null, so the string is built from the returned length; a failure
// gives an empty path.
std::string self_path() {
    char path[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

TEST(CommonOptionsFreshProcess, CommandLineWinsOverEnvironment) {
    struct Case {
        std::optional<std::string> env;
        const char* args;
        const char* expected;
    };
    const Case cases[] = {
        {"dirty", "", "child rc=0 mode=1"},
        {"dirty", "--render-mode immediate", "child rc=0 mode=0"},
        {"immediate", "--prerender", "child rc=0 mode=2"},
        {"immediate", "--fullscreen", "child rc=0 mode=0"},
        {std::nullopt, "--render-mode=dirty", "child rc=0 mode=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        ProcessSpec spec;
        // The child is a disabled test so that an ordinary run passes it by; it takes both the
        // flag and the exact filter to run it, and the filter keeps the child from starting this
        // test again.
        spec.argv = {self_path(), "--gtest_also_run_disabled_tests",
                     "--gtest_filter=CommonOptionsChild.DISABLED_PrintRenderMode"};
        spec.env = base_env("/nonexistent");
        spec.env["TARNKIT_RENDER_MODE"] = c.env;
        spec.env["WIRETALLY_CHILD_ARGS"] = c.args;
        const ProcessResult result = run_process(spec);
        EXPECT_EQ(result.status, 0) << result.err;
        // Searched for and not compared, because the test runner prints its own lines around it.
        EXPECT_NE(result.out.find(c.expected), std::string::npos) << result.out;
    }
}

// The theme list that a bare --theme prints.
TEST(ThemeList, OneLinePerThemeInCatalogueOrder) {
    FILE* file = std::tmpfile();
    print_theme_list(file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);

    const std::vector<std::string> lines = split_lines(text);
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[0], "Available themes (--theme <name> or TARNKIT_THEME=<name>):");
    EXPECT_EQ(lines[1], "  github-dark          GitHub Primer dark; most-installed VS Code color theme family. (dark)");
    EXPECT_EQ(lines[6], "  catppuccin-mocha     Soothing pastel dark flavour of Catppuccin. (dark)");
    EXPECT_EQ(lines[7], "  nord                 Arctic north-bluish polar-night and frost palette. (dark)");
    EXPECT_EQ(lines[12],
              "  solarized-light      Ink-on-cream Solarized counterpart sharing the accent set. (light)");
    for (int i = 0; i < theme_count; ++i) {
        const Theme& theme = theme_catalogue[i];
        std::string id = theme.id;
        // Pads the id to 20 columns, so with the two leading spaces and the one after it each
        // description starts at offset 23. An id longer than 20 would be cut here, and the
        // comparison would then expect the cut form.
        id.resize(20, ' ');
        EXPECT_EQ(lines[i + 1], "  " + id + " " + theme.description + (theme.is_dark ? " (dark)" : " (light)"));
    }
    EXPECT_EQ(text.back(), '\n');
}

}  // namespace
