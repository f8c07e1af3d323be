// The console ways of the built program, run as a child with a controlled HOME and TZ and no DISPLAY.
#include <csignal>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "core_test_support.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace {

using Words = std::vector<std::string>;
// The event log test compares this with the log's first row and also expects it quoted in the
// refusal message, so a changed column must be changed here once for both.
const std::string event_header = "timestamp,app,event,rx_bytes,tx_bytes,rx_packets,tx_packets";
// The three UTF-8 bytes of an em dash, written as escapes so that the expected text does not
// depend on how this source is encoded.
constexpr const char* dash = "\xe2\x80\x94";

// GoogleTest builds a new fixture for each test, so a log or a changed variable cannot reach the
// next one. The member order matters: home must be constructed before env and default_log, which
// read home.path in their initialisers.
struct ConsoleRun : ::testing::Test {
    TempDir home;
    std::map<std::string, std::optional<std::string>> env = base_env(home.path);
    // Where the program is expected to put its log by itself when HOME is the scratch directory
    // and no --file is given.
    std::string default_log = home.path + "/.cache/wiretally/traffic.csv";

    // Hands over env as it stands at the call, so a test can change a variable between two runs.
    ProcessResult run(const Words& args) { return run_wiretally(args, env); }
};

TEST_F(ConsoleRun, OnceThenTodayOnTheDefaultLog) {
    ProcessResult once = run({"--once"});
    ASSERT_EQ(once.status, 0) << once.err;
    EXPECT_EQ(once.err, "");
    auto out = split_lines(once.out);
    ASSERT_EQ(out.size(), 1u);
    // rfind with position 0 is a prefix test. The interface count after the prefix depends on the
    // machine, so only the text on either side of it is checked.
    EXPECT_EQ(out[0].rfind("wiretally: recorded ", 0), 0u);
    EXPECT_NE(out[0].find(" interface(s) to " + default_log), std::string::npos);
    auto rows = split_lines(read_file(default_log));
    ASSERT_GE(rows.size(), 2u);  // every Linux machine has at least the loopback
    EXPECT_EQ(rows[0], "timestamp,interface,rx_bytes,tx_bytes");

    // Without arguments and without DISPLAY the program reports today from the default log.
    for (const Words& args : {Words{}, Words{"--today"}, Words{"--file", default_log}}) {
        ProcessResult today = run(args);
        EXPECT_EQ(today.status, 0);
        auto lines = split_lines(today.out);
        // The date line and the column line, then one line per recorded interface. A log of a
        // header and two interfaces has 3 rows and must give 2 + 2 = 4 lines.
        ASSERT_EQ(lines.size(), 2u + (rows.size() - 1));
        char date[16];
        time_t now = time(nullptr);
        struct tm utc {};
        // The expected date is formed in UTC, whatever the zone of the machine that runs the test.
        gmtime_r(&now, &utc);
        strftime(date, sizeof date, "%Y-%m-%d", &utc);
        EXPECT_EQ(lines[0], std::string("wiretally: usage today (") + date + "), from " + default_log);
        EXPECT_EQ(lines[1], "INTERFACE            RX TODAY     TX TODAY  SAMPLES");
        // A single sample has no earlier one to be subtracted from, so both totals are zero
        // whatever the machine's real counters are. That keeps the check exact on live data.
        EXPECT_NE(lines[2].find("       0.00 B       0.00 B        1"), std::string::npos) << lines[2];
    }
}

// The built program reports a log whose last line a killed recorder left unended as if that line were not
// there.
TEST_F(ConsoleRun, TodayLeavesOutATornLastLine) {
    std::string log = home / "t.csv";
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::string now = std::to_string(time(nullptr));
        // Two samples of eth0 give 5000 - 1000 = 4000 bytes received, which is 3.91 KB at 1024 to
        // the KB, and 20 - 10 = 10 bytes sent.
        std::string rows = "timestamp,interface,rx_bytes,tx_bytes\n" + now + ",eth0,1000,10\n" + now + ",eth0,5000,20\n";
        write_file(log, rows);
        ProcessResult before = run({"--today", "--file", log});
        // The row has all four fields, and only the missing newline marks it as torn. Its
        // interface occurs nowhere else, so counting it would add a line to the report. The number
        // is above the signed 64-bit maximum but still fits an unsigned one.
        write_file(log, rows + now + ",w056,10000000000000000056,10");
        ProcessResult torn = run({"--today", "--file", log});
        write_file(log, rows);
        ProcessResult after = run({"--today", "--file", log});
        ASSERT_EQ(before.status, 0);
        ASSERT_EQ(torn.status, 0);
        // The runs before and after use the same log, so equal reports show that the day did not
        // change around the torn run. Only then is comparing the torn report with them meaningful.
        if (before.out != after.out) continue;  // midnight passed
        EXPECT_NE(before.out.find("eth0                  3.91 KB      10.00 B        2"), std::string::npos) << before.out;
        EXPECT_EQ(torn.out, before.out);
        EXPECT_EQ(torn.err, "");
        return;
    }
    // Reached only when all three attempts saw the report change between the first and the last
    // run.
    FAIL() << "the date changed during every attempt";
}

TEST_F(ConsoleRun, NoLogYetAndTheHomeFallback) {
    ProcessResult r = run({});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "wiretally: no log yet at " + default_log + " " + dash + " run `wiretally --once` first.\n");
    // From here the child gets no HOME, and the default path is expected under /root instead.
    env["HOME"] = std::nullopt;
    ProcessResult no_home = run({"--today"});
    EXPECT_EQ(no_home.status, 0);
    // Either "no log yet at PATH" or "usage today (...), from PATH", depending on this machine's /root.
    EXPECT_NE(no_home.out.find(" /root/.cache/wiretally/traffic.csv"), std::string::npos) << no_home.out;
}

// A log that is no regular file ends --once and --loop with code one at once; a FIFO no longer holds the
// recorder in its open for ever.
TEST_F(ConsoleRun, ASpecialFileAsTheLogEndsWithCodeOne) {
    const std::string fifo = home / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    for (const std::string& log : {std::string("/dev/full"), fifo}) {
        for (const char* action : {"--once", "--loop"}) {
            // The spec is built by hand because run() sets no time limit. A --loop that accepted
            // the log, or an open that waits for the FIFO's other end, would otherwise hang the
            // test instead of failing it.
            ProcessSpec spec;
            spec.argv = {WIRETALLY_BIN, action, "--file", log};
            spec.env = env;
            spec.timeout_seconds = 20;
            ProcessResult r = run_process(spec);
            EXPECT_FALSE(r.timed_out) << action << " " << log;
            EXPECT_EQ(r.status, 1) << action << " " << log;
            EXPECT_EQ(r.out, "") << action;
            EXPECT_EQ(r.err, "wiretally: cannot open " + log + ": not a regular file\n") << action;
        }
    }
}

// The built program's report on a directory, or a log whose read fails: status 1 with the path and the
// reason. A FIFO is read as a stream.
TEST_F(ConsoleRun, TodayOnADirectoryFailsAndOnAFifoReadsTheStream) {
    ProcessResult directory = run({"--today", "--file", home.path});
    EXPECT_EQ(directory.status, 1);
    EXPECT_EQ(directory.out, "");
    EXPECT_EQ(directory.err, "wiretally: cannot read " + home.path + ": Is a directory\n");

    const std::string fifo = home / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const long long now = static_cast<long long>(time(nullptr));
    ProcessSpec spec;
    // The word after the script becomes $0, so the two rows are $1 and $2 and the FIFO is $3.
    // printf repeats its format for each remaining argument, which ends both rows with a newline.
    spec.argv = {"/bin/sh", "-c", "printf '%s\\n' \"$1\" \"$2\" > \"$3\"", "sh",
                 "timestamp,interface,rx_bytes,tx_bytes", std::to_string(now) + ",lo,1,2", fifo};
    spec.env = env;
    // The writer has to run in the background: its open of the FIFO blocks until the report below
    // opens the other end for reading.
    RunningProcess writer = start_process(spec);
    ProcessResult piped = run({"--today", "--file", fifo});
    wait_process(writer, 10);
    EXPECT_EQ(piped.status, 0) << piped.err;
    auto lines = split_lines(piped.out);
    ASSERT_EQ(lines.size(), 3u) << piped.out;
    EXPECT_EQ(lines[2], "lo                     0.00 B       0.00 B        1");
}

TEST_F(ConsoleRun, UnopenableLogEndsOnceAndLoopWithCodeOne) {
    write_file(home / "plain", "x");
    // A regular file in the place of a directory makes the open fail for root too, which a
    // directory without write permission would not.
    std::string log = home / "plain/t.csv";
    for (const char* action : {"--once", "--loop"}) {
        ProcessResult r = run({action, "--file", log});
        EXPECT_EQ(r.status, 1) << action;
        EXPECT_EQ(r.out, "") << action;
        EXPECT_EQ(r.err, "wiretally: cannot open " + log + ": Not a directory\n") << action;
    }
}

TEST_F(ConsoleRun, SelftestWaysEndWithTheOkLine) {
    // The words after "--logic selftest" must be ignored, even one that is an error elsewhere, as
    // --bogus is in UsageErrorsExitWithTwo.
    for (const Words& args : {Words{"--selftest"}, Words{"--logic", "selftest", "--bogus", "more"},
                              Words{"--logic", "run", "--selftest"}}) {
        ProcessResult r = run(args);
        EXPECT_EQ(r.status, 0) << args[0] << r.err;
        auto lines = split_lines(r.out);
        // Guards the index 4 used below, where the first interface's line of the report is
        // expected.
        ASSERT_GE(lines.size(), 5u) << args[0];
        EXPECT_EQ(lines[0].rfind("wiretally: recorded ", 0), 0u);
        EXPECT_NE(lines[0].find("/tmp/wiretally-selftest-"), std::string::npos);
        EXPECT_EQ(lines.back(), std::string("selftest: record + daily totals ") + dash + " OK");
        EXPECT_NE(lines[4].find("        2"), std::string::npos) << lines[4];  // two samples per interface
    }
}

TEST_F(ConsoleRun, LogicMockPrintsTheFixedReport) {
    ProcessResult r = run({"--logic", "mock", "ignored"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Date and figures are fixed, so the whole output can be compared without regard to the clock
    // or the machine's interfaces.
    EXPECT_EQ(r.out,
              "wiretally: usage today (2026-01-15), from example.csv\n"
              "INTERFACE            RX TODAY     TX TODAY  SAMPLES\n"
              "eth0                  1.50 GB    512.00 MB       12\n"
              "lo                    2.00 MB      2.00 MB       12\n"
              "example totals, eth0 1.50 GB rx / 512.00 MB tx, lo 2.00 MB each, 12 samples\n");
}

TEST_F(ConsoleRun, ConsoleOptionStageThroughLogicRun) {
    ProcessResult help = run({"--logic", "run", "--help"});
    EXPECT_EQ(help.status, 0);
    auto lines = split_lines(help.out);
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_EQ(lines[0], "wiretally - record interface byte counts into a CSV; show daily totals");
    EXPECT_EQ(lines[8], "common console options:");
    EXPECT_EQ(lines[13], "  --verbose / --quiet    common-option diagnostics");

    ProcessResult version = run({"--logic", "run", "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "wiretally 0.1.0\n");

    ProcessResult verbose = run({"--logic", "run", "--verbose", "--interval", "2.5", "--file", home / "none.csv"});
    EXPECT_EQ(verbose.status, 0);
    // The diagnostics belong on stderr; stdout must still begin with the ordinary report line.
    EXPECT_EQ(verbose.err, "wiretally: console options: logging=off interval=2.5s verbosity=1\n");
    EXPECT_EQ(verbose.out.rfind("wiretally: no log yet at " + home / "none.csv", 0), 0u);

    ProcessResult gui = run({"--logic", "run", "--screenshot", "x.png"});
    EXPECT_EQ(gui.status, 2);
    EXPECT_EQ(gui.err, "wiretally: error: console-only app: GUI option --screenshot is not supported\n");
}

TEST_F(ConsoleRun, ConsoleEventLogGetsSampleAndShutdownRowsAndIsReused) {
    std::string log = home / "ev/console.csv";
    Words args = {"--logic", "run", "--logging", log, "--once", "--file", home / "t.csv"};
    ASSERT_EQ(run(args).status, 0);
    ASSERT_EQ(run(args).status, 0);
    auto lines = split_lines(read_file(log));
    // One header and two rows for each of the two runs, 1 + 2 * 2 = 5. A second header or a
    // truncated file would change the count.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], event_header);
    const char* events[] = {"sample", "shutdown", "sample", "shutdown"};
    for (int i = 0; i < 4; ++i) {
        // A time such as 2026-01-15T10:20:30 takes 19 characters, so the comparison starts at the
        // Z and leaves out the part that varies. The four commas at the end stand before the four
        // empty counter columns.
        EXPECT_EQ(lines[1 + i].substr(19), std::string("Z,wiretally,") + events[i] + ",,,,") << lines[1 + i];
    }

    std::string foreign = home / "foreign.csv";
    write_file(foreign, "a,b,c\n");
    ProcessResult refused = run({"--logic", "run", "--logging", foreign, "--once", "--file", home / "u.csv"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "wiretally: error: logging file " + foreign +
                               " exists with different header 'a,b,c', expected '" + event_header +
                               "'; refusing to append/truncate\n");
    EXPECT_EQ(read_file(foreign), "a,b,c\n");
    // No traffic log may appear: the event log's header has to be checked before anything is
    // recorded.
    EXPECT_FALSE(file_exists(home / "u.csv"));
}

TEST_F(ConsoleRun, UsageErrorsExitWithTwo) {
    struct Case {
        Words args;
        // Empty means that the text on stderr is not compared, only the status and the empty
        // stdout.
        std::string err;
    } cases[] = {
        {{"--bogus"}, ""},  // refused by the common-option parser, with its own message
        {{"--once", "--logic", "mock"}, "wiretally: unknown option --logic\n"},
        {{"--file"}, "wiretally: unknown option --file\n"},
        {{"--logic"}, "wiretally: unknown logic command\n"},
        {{"--logic", "Mock"}, "wiretally: unknown logic command\n"},
        {{"--logic", "run", "--file", home / "t.csv", "--nope", "--once"}, "wiretally: unknown option --nope\n"},
        {{"--logic", "run", "--interval=0"}, "wiretally: error: invalid --interval '0' (want seconds > 0)\n"},
    };
    for (const Case& c : cases) {
        ProcessResult r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.args[0] << " " << r.err;
        EXPECT_EQ(r.out, "") << c.args[0];
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err);
        }
    }
    // One case names this file and puts --once after the unknown option, so its absence shows that
    // a bad command line is refused before any recording.
    EXPECT_FALSE(file_exists(home / "t.csv"));
}

// Line-buffered stdout through stdbuf: the loop leaves its "recorded" line unflushed in a pipe.
RunningProcess start_loop(const std::map<std::string, std::optional<std::string>>& env, const std::string& log) {
    ProcessSpec spec;
    // stdbuf replaces itself with the program, so the pid that the tests signal and wait for is
    // the loop's own.
    spec.argv = {"/usr/bin/stdbuf", "-oL", WIRETALLY_BIN, "--loop", "--file", log};
    spec.env = env;
    // stdbuf preloads a library; a sanitizer build would refuse to start behind it.
    spec.env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    return start_process(spec);
}

testing::AssertionResult wait_for_output(RunningProcess& p, const std::string& text) {
    return wait_until(
        [&] {
            // p.out is refreshed before each search, so the wait ends on the first poll that
            // completes the text.
            poll_output(p);
            return p.out.find(text) != std::string::npos;
        },
        "\"" + text + "\" on stdout");
}

TEST_F(ConsoleRun, LoopRecordsAtOnceAndRunsUntilKilled) {
    std::string log = home / "loop/t.csv";
    RunningProcess p = start_loop(env, log);
    ASSERT_GT(p.pid, 0);
    EXPECT_TRUE(wait_for_output(p, "wiretally: recorded ")) << p.out << p.err;
    EXPECT_NE(p.out.find(" interface(s) to " + log + "\n"), std::string::npos);
    // Holds only if the rows reach the file before the line on stdout is printed, because the log
    // is read as soon as that line is seen.
    EXPECT_GE(split_lines(read_file(log)).size(), 2u);
    kill(p.pid, SIGTERM);
    ProcessResult r = wait_process(p, wait_seconds);
    // The loop must die of the signal itself; a handler that exited with a status would not pass.
    EXPECT_EQ(r.signal, SIGTERM);
}

// The one test that lives through the loop's full minute: the second recording comes no sooner than 60 s
// after the first, and its failure ends the loop with code 1.
TEST_F(ConsoleRun, LoopRecordsAgainAfterAMinuteAndEndsWhenTheLogBecomesUnwritable) {
    std::string dir = home / "logs";
    std::string log = dir + "/t.csv";
    RunningProcess p = start_loop(env, log);
    ASSERT_GT(p.pid, 0);
    ASSERT_TRUE(wait_for_output(p, "wiretally: recorded ")) << p.err;
    const std::vector<std::string> rows = split_lines(read_file(log));
    ASSERT_GE(rows.size(), 2u);
    const long first_sample = std::stol(rows[1].substr(0, rows[1].find(',')));
    // The swap waits for the first recording to be reported and must be done before the second.
    // With a plain file where the directory was, the next open of the log fails.
    ASSERT_EQ(rename(dir.c_str(), (home / "logs.old").c_str()), 0);
    write_file(dir, "now a plain file");
    ProcessResult r = wait_process(p, 150);
    const long ended = static_cast<long>(time(nullptr));
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "wiretally: cannot open " + log + ": Not a directory\n");
    EXPECT_EQ(split_lines(r.out).size(), 1u);
    // Both times are whole seconds cut down from the real ones, so a wait of a full 60 s cannot
    // show up as 59.
    EXPECT_GE(ended - first_sample, 60) << "first sample at " << first_sample << ", loop ended at " << ended;
    // The first recording's rows stay as they were.
    EXPECT_EQ(split_lines(read_file(home / "logs.old/t.csv")), rows);
}

}  // namespace
