/*
 * Feeds word lists to run_console and compares the exit code, the output and error lines and the
 * files on disk with what is expected. The cases pin down an order: GUI options and bad values are
 * refused first, then help or version is answered, then the event log is opened, and then the
 * action runs. Unknown words are refused before the action can write anything. An optional second
 * argument names the file the interface counters are read from, so that recordings give fixed
 * results. The open event log lives on from one call to the next within the process, so the order
 * of calls inside the logging tests matters.
 */
#include "core/console.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "core/report.h"
#include "core_test_support.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using Words = std::vector<std::string>;
// Seven columns. The sample and shutdown rows fill only the first three, which is why the rows
// expected below end in four commas.
const std::string event_header = "timestamp,app,event,rx_bytes,tx_bytes,rx_packets,tx_packets";

// The usage text as the console must print it, byte for byte. The fixtures keep a copy, so that a lone clone
// tests it too; where the fixed outputs beside the source tree are there (CI has them), the copy must equal them.
Words fixed_usage() {
    const std::string copy = read_file(WIRETALLY_FIXTURES "/console-help.txt");
    const std::string fixed = WIRETALLY_FIXED_OUTPUTS "/console-help.txt";
    if (file_exists(fixed)) {
        // ASSERT_EQ cannot stand here: on failure it returns without a value, and this function
        // returns Words. A mismatch therefore fails the test, which still goes on with the copy.
        EXPECT_EQ(copy, read_file(fixed)) << "the fixtures' copy differs from " << fixed;
    }
    return split_lines(copy);
}

TEST(PrintUsage, AddsTheEightUsageLines) {
    const Words usage = fixed_usage();
    // Has to stop the test on a mismatch, since begin() + 8 below would run past the end of a file
    // with fewer than eight lines.
    ASSERT_EQ(usage.size(), 14u);
    RunResult r;
    print_usage(r);
    EXPECT_EQ(r.out_lines, Words(usage.begin(), usage.begin() + 8));
}

// Of --help and --version the one that comes first is answered, and the words around it do not
// change the text. --bogus ahead of --version does no harm, because unknown words are refused in a
// later stage.
TEST(RunConsole, HelpAndVersion) {
    const Words usage = fixed_usage();
    struct Case {
        Words words;
        Words out;
    } cases[] = {
        {{"--help"}, usage},
        {{"-h", "--once"}, usage},
        {{"--version"}, {"wiretally 0.1.0"}},
        {{"--version", "--help"}, {"wiretally 0.1.0"}},
        {{"--help", "--version"}, usage},
        {{"--bogus", "--version"}, {"wiretally 0.1.0"}},
    };
    for (const Case& c : cases) {
        RunResult r = run_console(c.words);
        EXPECT_EQ(r.rc, 0) << c.words[0];
        EXPECT_EQ(r.out_lines, c.out) << c.words[0];
        EXPECT_TRUE(r.err_lines.empty()) << c.words[0];
    }
}

// Each case ends with code 2, one error line and no output. --help followed by --geometry is still
// refused, so the GUI check covers the words after --help before the help is given. Among the
// intervals, 1e309 overflows a double to infinity, while 1.7e308 is finite but lies above the
// largest accepted value, 1e308. -0 compares equal to zero and so is not greater than it. A
// trailing blank is refused, although a leading one is accepted further down.
TEST(RunConsole, FirstStageErrors) {
    struct Case {
        Words words;
        std::string err;
    } cases[] = {
        {{"--theme=nord"}, "wiretally: error: console-only app: GUI option --theme is not supported"},
        {{"--geometry", "10x10"}, "wiretally: error: console-only app: GUI option --geometry is not supported"},
        {{"--help", "--geometry"}, "wiretally: error: console-only app: GUI option --geometry is not supported"},
        {{"--fullscreen"}, "wiretally: error: console-only app: GUI option --fullscreen is not supported"},
        {{"--screenshot=a.png", "--once"}, "wiretally: error: console-only app: GUI option --screenshot is not supported"},
        {{"--logging"}, "wiretally: error: --logging needs a file"},
        {{"--logging="}, "wiretally: error: --logging needs a file"},
        {{"--logging", ""}, "wiretally: error: --logging needs a file"},
        {{"--interval"}, "wiretally: error: --interval needs a value (seconds > 0)"},
        {{"--interval=0"}, "wiretally: error: invalid --interval '0' (want seconds > 0)"},
        {{"--interval=-1"}, "wiretally: error: invalid --interval '-1' (want seconds > 0)"},
        {{"--interval=abc"}, "wiretally: error: invalid --interval 'abc' (want seconds > 0)"},
        {{"--interval=inf"}, "wiretally: error: invalid --interval 'inf' (want seconds > 0)"},
        {{"--interval=nan"}, "wiretally: error: invalid --interval 'nan' (want seconds > 0)"},
        {{"--interval="}, "wiretally: error: invalid --interval '' (want seconds > 0)"},
        {{"--interval", "5s"}, "wiretally: error: invalid --interval '5s' (want seconds > 0)"},
        {{"--interval", "1e309"}, "wiretally: error: invalid --interval '1e309' (want seconds > 0)"},
        {{"--interval", "1.7e308"}, "wiretally: error: invalid --interval '1.7e308' (want seconds > 0)"},
        {{"--interval", "5 "}, "wiretally: error: invalid --interval '5 ' (want seconds > 0)"},
        {{"--interval", "-0"}, "wiretally: error: invalid --interval '-0' (want seconds > 0)"},
    };
    for (const Case& c : cases) {
        RunResult r = run_console(c.words);
        EXPECT_EQ(r.rc, 2) << c.err;
        EXPECT_TRUE(r.out_lines.empty()) << c.err;
        EXPECT_EQ(r.err_lines, Words{c.err});
    }
}

TEST(RunConsole, ValidIntervalShowsInTheVerbosityLine) {
    TempDir dir;
    RunResult r = run_console({"--interval=0.5", "--verbose", "--file", dir / "none.csv"});
    // A traffic log that does not exist yet is reported in the output and is not a failure.
    EXPECT_EQ(r.rc, 0);
    ASSERT_EQ(r.err_lines, Words{"wiretally: console options: logging=off interval=0.5s verbosity=1"});
    ASSERT_FALSE(r.out_lines.empty());
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins
    // with". The / binds tighter than the +, so the path is joined before it is appended to the
    // text.
    EXPECT_EQ(r.out_lines[0].rfind("wiretally: no log yet at " + dir / "none.csv", 0), 0u);
    // The last of --verbose / --quiet wins.
    EXPECT_TRUE(run_console({"--verbose", "--quiet", "--file", dir / "none.csv"}).err_lines.empty());
}

// The line shows the parsed number printed anew with up to six significant digits, not the word as
// typed: 0x10 is read as hexadecimal and appears as 16, and 2.50 loses its zero. 4.9e-324 becomes
// the smallest double above zero. strtod may flag a range error for it, so refusing on that flag
// alone would break this case.
TEST(RunConsole, AcceptedIntervalsAsTheVerbosityLineShowsThem) {
    TempDir dir;
    struct Case {
        std::string value;
        std::string shown;
    } cases[] = {
        {"1e308", "1e+308"},  // the largest accepted bound itself
        {"4.9e-324", "4.94066e-324"},
        {" 7", "7"},  // strtod skips leading blanks
        {"0x10", "16"},
        {"2.50", "2.5"},
    };
    for (const Case& c : cases) {
        RunResult r = run_console({"--interval", c.value, "--verbose", "--file", dir / "none.csv"});
        EXPECT_EQ(r.rc, 0) << c.value;
        EXPECT_EQ(r.err_lines,
                  Words{"wiretally: console options: logging=off interval=" + c.shown + "s verbosity=1"});
    }
}

// Nothing left after the first stage: the default report is the answer as it stands.
TEST(RunConsole, NoWordsLeftGiveTheDefaultReportAlone) {
    TempDir home;
    // The cast is needed because the loop deduces one element type from the braces, and a bare
    // nullptr would not agree with const char*. Null stands for an unset HOME, where the default
    // path falls back to /root.
    for (const char* value : {home.path.c_str(), static_cast<const char*>(nullptr)}) {
        ScopedEnv env("HOME", value ? std::optional<std::string>(value) : std::nullopt);
        std::string default_log = std::string(value ? value : "/root") + "/.cache/wiretally/traffic.csv";
        // Calling the report directly gives the expected lines whether or not a log exists at that
        // path.
        RunResult expected = today_report(default_log);
        for (const Words& words : {Words{}, Words{"--verbose"}, Words{"--quiet", "--interval=2", "--verbose"}}) {
            RunResult r = run_console(words);
            EXPECT_EQ(r.rc, 0);
            EXPECT_EQ(r.out_lines, expected.out_lines) << words.size();
            // Holds for --verbose too: with no words left, the verbosity line is not printed,
            // unlike in the calls that also pass --file.
            EXPECT_TRUE(r.err_lines.empty()) << words.size();
        }
        // The literal text is checked only under the fresh temporary HOME. Below /root a real log
        // may exist on the machine running the tests, and the report would then differ.
        if (value) {
            EXPECT_EQ(expected.out_lines, Words{"wiretally: no log yet at " + default_log +
                                                " \xe2\x80\x94 run `wiretally --once` first."});
        }
    }
}

// --file takes its path from the next word only. Standing last, or joined to its value with =, it
// counts as an unknown word, although --logging and --interval do accept the joined form. Option
// names are case-sensitive.
TEST(RunConsole, SecondStageRefusesUnknownWords) {
    TempDir dir;
    struct Case {
        Words words;
        std::string word;
    } cases[] = {
        {{"--file"}, "--file"},
        {{"--file=" + dir / "x.csv"}, "--file=" + dir / "x.csv"},
        {{"--themes"}, "--themes"},  // only begins with a GUI option's name
        {{"--file", dir / "t.csv", "--bogus", "--once"}, "--bogus"},
        {{"--once=1"}, "--once=1"},
        {{"--ONCE"}, "--ONCE"},
    };
    for (const Case& c : cases) {
        // The temporary string from fixture() lives until the end of the full expression, so the
        // pointer stays valid for the whole call.
        RunResult r = run_console(c.words, fixture("proc_net_dev_typical").c_str());
        EXPECT_EQ(r.rc, 2) << c.word;
        EXPECT_TRUE(r.out_lines.empty()) << c.word;
        EXPECT_EQ(r.err_lines, Words{"wiretally: unknown option " + c.word});
    }
    // The case with --bogus also asks for --once with this path. The file's absence shows that the
    // words are all checked before the recording starts.
    EXPECT_FALSE(file_exists(dir / "t.csv"));
}

// Of --once and --today the later one decides, wherever --file stands. --selftest wins even when
// --once follows it, and then the path given with --file is not written.
TEST(RunConsole, LastActionWinsAndSelftestTakesPrecedence) {
    TempDir dir;
    std::string log = dir / "t.csv";
    std::string counters_path = fixture("proc_net_dev_typical");

    RunResult report = run_console({"--file", log, "--once", "--today"}, counters_path.c_str());
    EXPECT_EQ(report.out_lines[0].rfind("wiretally: no log yet", 0), 0u);
    // A report must not create the log. The recording below relies on this path still being free.
    EXPECT_FALSE(file_exists(log));

    RunResult once = run_console({"--today", "--once", "--file", log}, counters_path.c_str());
    EXPECT_EQ(once.out_lines, Words{"wiretally: recorded 3 interface(s) to " + log});

    RunResult self = run_console({"--today", "--selftest", "--once", "--file", dir / "other.csv"},
                                 counters_path.c_str());
    EXPECT_EQ(self.rc, 0);
    EXPECT_EQ(self.out_lines.back(), "selftest: record + daily totals \xe2\x80\x94 OK");
    EXPECT_FALSE(file_exists(dir / "other.csv"));
}

// A failed recording gives code 1, while refused words give 2. The message names /proc/net/dev
// even though the counters were to come from another path.
TEST(RunConsole, OnceFailuresCarryTheRecordersCode) {
    TempDir dir;
    RunResult missing = run_console({"--once", "--file", dir / "t.csv"}, "/nonexistent/dev");
    EXPECT_EQ(missing.rc, 1);
    EXPECT_EQ(missing.err_lines, Words{"wiretally: cannot read /proc/net/dev"});
    // /dev/full accepts an open but fails each write for lack of space. The expected text shows
    // that it is refused for not being a regular file, not because a write failed.
    RunResult full = run_console({"--once", "--file", "/dev/full"}, fixture("proc_net_dev_typical").c_str());
    EXPECT_EQ(full.rc, 1);
    EXPECT_EQ(full.err_lines, Words{"wiretally: cannot open /dev/full: not a regular file"});
}

// The path is used in full, for the report as for the recording: never cut to 259 bytes, which once sent
// the rows to another file than the one wiretally-stats reads.
TEST(RunConsole, FilePathIsUsedInFull) {
    TempDir dir;
    // The two names alone take 300 bytes, which puts the path past 259, yet each stays below the
    // usual limit of 255 bytes for a single name. Neither exists yet, so the recording has to
    // create the directory as well.
    std::string path = dir.path + "/" + std::string(200, 'p') + "/" + std::string(100, 'q');
    RunResult missing = run_console({"--file", path});
    EXPECT_EQ(missing.out_lines, Words{"wiretally: no log yet at " + path + " \xe2\x80\x94 run `wiretally --once` first."});
    RunResult once = run_console({"--once", "--file", path}, fixture("proc_net_dev_typical").c_str());
    EXPECT_EQ(once.out_lines, Words{"wiretally: recorded 3 interface(s) to " + path});
    // One header line and one row for each of the three recorded interfaces.
    EXPECT_EQ(split_lines(read_file(path)).size(), 4u);
    RunResult today = run_console({"--today", "--file", path});
    ASSERT_EQ(today.out_lines.size(), 5u);
    EXPECT_NE(today.out_lines[0].find(", from " + path), std::string::npos);
}

TEST(RunConsole, VerbosityLineStandsAheadOfTheActionsLines) {
    TempDir dir;
    RunResult r = run_console({"--verbose", "--once", "--file", "/dev/full"}, fixture("proc_net_dev_typical").c_str());
    // The outer parentheses keep the preprocessor from splitting the macro's arguments at the
    // comma inside the braces, which it does not treat as grouping.
    EXPECT_EQ(r.err_lines, (Words{"wiretally: console options: logging=off interval=5s verbosity=1",
                                  "wiretally: cannot open /dev/full: not a regular file"}));
}

// Each test gets a fresh directory because googletest builds a new fixture object per test. The
// open event log is not part of the fixture and can carry over to the next test in the same
// process, so tests need log paths of their own.
struct ConsoleEventLogTest : ::testing::Test {
    TempDir dir;
};

TEST_F(ConsoleEventLogTest, WritesHeaderAndOneSampleRowPerCallAndReusesTheOpenLog) {
    std::string log = dir / "logs/sub/events.csv";
    RunResult first = run_console({"--logging", log, "--version"});
    // "--version" is answered before the log is opened.
    EXPECT_FALSE(file_exists(log));
    EXPECT_EQ(first.out_lines, Words{"wiretally 0.1.0"});

    RunResult r = run_console({"--logging=" + log, "--verbose", "--file", dir / "none.csv"});
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.err_lines, Words{"wiretally: console options: logging=" + log + " interval=5s verbosity=1"});
    // The same path again: the log is still open, so this call adds the second sample row without
    // another header or a shutdown row in between.
    run_console({"--logging", log, "--file", dir / "none.csv"});
    auto lines = split_lines(read_file(log));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], event_header);
    for (int i = 1; i <= 2; ++i) {
        // The timestamp has 20 characters, with T at index 10 and Z at index 19. The length must
        // be asserted first, because substr throws when its start lies beyond the end of the
        // string.
        ASSERT_EQ(lines[i].size(), std::string("2025-01-01T00:00:00Z,wiretally,sample,,,,").size()) << lines[i];
        EXPECT_EQ(lines[i].substr(10, 1), "T");
        EXPECT_EQ(lines[i].substr(19), "Z,wiretally,sample,,,,");
    }

    // Another path closes the first log with its shutdown row.
    std::string other = dir / "other.csv";
    write_file(other, event_header + "\r\n");
    run_console({"--logging", other, "--file", dir / "none.csv"});
    lines = split_lines(read_file(log));
    // The header, two samples and now the shutdown row, written when the call above switched to
    // another path.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3].substr(19), "Z,wiretally,shutdown,,,,");
    auto other_lines = split_lines(read_file(other));
    ASSERT_EQ(other_lines.size(), 2u);  // the existing header (with its CR) is accepted, not repeated
    EXPECT_EQ(other_lines[1].substr(19), "Z,wiretally,sample,,,,");
}

TEST_F(ConsoleEventLogTest, RefusesAFileWithAnotherHeaderAndLeavesItUntouched) {
    std::string log = dir / "events.csv";
    write_file(log, "time,what\n1,2\n");
    RunResult r = run_console({"--logging", log, "--once", "--file", dir / "t.csv"},
                              fixture("proc_net_dev_typical").c_str());
    EXPECT_EQ(r.rc, 2);
    EXPECT_EQ(r.err_lines, Words{"wiretally: error: logging file " + log +
                                 " exists with different header 'time,what', expected '" + event_header +
                                 "'; refusing to append/truncate"});
    EXPECT_EQ(read_file(log), "time,what\n1,2\n");
    // The refusal comes before the action, so --once has recorded nothing.
    EXPECT_FALSE(file_exists(dir / "t.csv"));
}

TEST_F(ConsoleEventLogTest, FirstLineIsReadUpTo4095BytesAndCutAtTheFirstLineEnd) {
    // A long first line shows in the refusal as far as one read of it goes.
    std::string long_log = dir / "long.csv";
    // 5000 bytes exceed the 4095 that are read, so the refusal quotes 4095 of them and drops the
    // other 905.
    write_file(long_log, std::string(5000, 'x') + "\n");
    RunResult refused = run_console({"--logging", long_log});
    EXPECT_EQ(refused.rc, 2);
    EXPECT_EQ(refused.err_lines, Words{"wiretally: error: logging file " + long_log + " exists with different header '" +
                                       std::string(4095, 'x') + "', expected '" + event_header +
                                       "'; refusing to append/truncate"});

    // A carriage return ends the header even with more text after it on the same line.
    std::string cr_log = dir / "cr.csv";
    write_file(cr_log, event_header + "\rtrailing words\n");
    EXPECT_EQ(run_console({"--logging", cr_log, "--file", dir / "none.csv"}).rc, 0);
    auto lines = split_lines(read_file(cr_log));
    ASSERT_EQ(lines.size(), 2u);
    // The text after the carriage return stays in the file: it is ignored when the header is
    // compared, not removed.
    EXPECT_EQ(lines[0], event_header + "\rtrailing words");
    EXPECT_EQ(lines[1].substr(19), "Z,wiretally,sample,,,,");

    // An empty file has no header yet and gets one.
    std::string empty_log = dir / "empty.csv";
    write_file(empty_log, "");
    EXPECT_EQ(run_console({"--logging", empty_log, "--file", dir / "none.csv"}).rc, 0);
    lines = split_lines(read_file(empty_log));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], event_header);
}

// Unlike the traffic log's, these directories come from the whole path, however long.
TEST_F(ConsoleEventLogTest, DirectoriesAreCreatedUpToTheLastSlash) {
    // The first directory and none.csv are relative paths, so the working directory must be the
    // temporary one or the files would land wherever the tests were started.
    ScopedWorkingDirectory cwd(dir.path);
    // The two names make 401 bytes together, but each is short enough to be a valid directory
    // name.
    const std::string deep = std::string(200, 'a') + "/" + std::string(200, 'b');
    for (const std::string& directory : {std::string("./one/two"), dir / deep}) {
        std::string log = directory + "/events.csv";
        EXPECT_EQ(run_console({"--logging", log, "--file", "none.csv"}).rc, 0) << log;
        // The word struct is required, since stat is also the name of the function called below.
        struct stat st {};
        EXPECT_EQ(stat(directory.c_str(), &st), 0) << directory;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << directory;
        EXPECT_EQ(split_lines(read_file(log))[0], event_header);
    }
}

// A path that cannot be opened, or that holds anything but a regular file (a device would swallow the rows).
TEST_F(ConsoleEventLogTest, UnopenableLogIsAnError) {
    write_file(dir / "plain", "x");
    // The first path fails because plain is a regular file, so nothing can be created beneath it.
    for (const std::string& log : {dir / "plain/events.csv", std::string("/dev/null")}) {
        RunResult r = run_console({"--logging", log});
        EXPECT_EQ(r.rc, 2);
        EXPECT_EQ(r.err_lines, Words{"wiretally: error: cannot open logging file " + log});
    }
}

TEST_F(ConsoleEventLogTest, LoggingTakesTheNextWordEvenWhenItIsHelp) {
    // The log is really created under the name --help, so it has to land in the temporary
    // directory.
    ScopedWorkingDirectory cwd(dir.path);
    RunResult r = run_console({"--logging", "--help", "--file", "none.csv"});
    EXPECT_EQ(r.rc, 0);
    ASSERT_FALSE(r.out_lines.empty());
    // The report appears instead of the usage text, which shows that --help was used up as the
    // file name and not read as an option.
    EXPECT_EQ(r.out_lines[0].rfind("wiretally: no log yet at none.csv", 0), 0u);
    EXPECT_EQ(split_lines(read_file(dir / "--help"))[0], event_header);
}

}  // namespace
