// The built wiretally-stats from outside: help, version, exit statuses and their messages, --output, and
// its CSV and JSON read back by programs that parse those formats (Python's csv and json modules, jq).
#include <csignal>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "stats_tools.h"
#include "support/other_user.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

// Starts the built binary directly, with no shell between, so arguments reach it byte for byte.
// That matters for names with control bytes. The environment comes from base_env on the test's own
// temporary home, so the default log path lies under that directory and no real log is read.
ProcessResult run_stats(const TempDir& home, const std::vector<std::string>& args, const std::string& input = "") {
    ProcessSpec spec;
    spec.argv = {WIRETALLY_STATS_BIN};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.env = base_env(home.path);
    spec.input = input;
    return run_process(spec);
}

// A command through the shell, for pipes and redirections; the stats program is $STATS.
ProcessResult run_shell(const TempDir& home, const std::string& script) {
    ProcessSpec spec;
    spec.argv = {"/bin/sh", "-c", script};
    spec.env = base_env(home.path);
    spec.env["STATS"] = std::string(WIRETALLY_STATS_BIN);
    // Scripts run inside the temporary home, so they can name t.csv, check.py and name by relative
    // path.
    spec.cwd = home.path;
    return run_process(spec);
}

// Builds one log line in the header's column order. The name goes in raw, without quoting or
// escaping, which lets tests put quotes, carriage returns and invalid bytes into the log. A comma
// in the name would add a field.
std::string row(long long stamp, const std::string& name, unsigned long long rx, unsigned long long tx) {
    return std::to_string(stamp) + "," + name + "," + std::to_string(rx) + "," + std::to_string(tx) + "\n";
}

// Today in UTC (the tests' zone), a little after its midnight, so both samples are today's whatever the hour.
long long utc_midnight() {
    long long now = time(nullptr);
    // Unix time counts 86400 seconds for each day, so the remainder is the time since UTC
    // midnight: 1700000000 leaves 80000 and gives 1699920000.
    return now - now % 86400;
}

TEST(StatsCli, HelpAndVersion) {
    TempDir home;
    ProcessResult help = run_stats(home, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: wiretally-stats"), std::string::npos);
    EXPECT_NE(help.out.find("`wiretally --today` shows today's last sample minus its first"), std::string::npos);
    EXPECT_EQ(help.err, "");
    ProcessResult version = run_stats(home, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "wiretally-stats 1.0.0\n");
}

// The line is for people: with a machine format it goes to standard error, beside a document without rows
// (read by jq and the exporter in log_errors_e2e_test.cpp).
TEST(StatsCli, NoLogYetIsAClearLineAndSuccess) {
    TempDir home;
    const std::string line = "wiretally-stats: no log yet at " + home.path +
                             "/.cache/wiretally/traffic.csv \u2014 run `wiretally --once` first.\n";
    ProcessResult r = run_stats(home, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, line);
    EXPECT_EQ(r.err, "");
    r = run_stats(home, {"--format", "json"});
    EXPECT_EQ(r.status, 0);
    // rfind with position 0 matches only at the very start, so this proves that the document
    // begins standard output and the line for people does not precede it.
    EXPECT_EQ(r.out.rfind("{\"schema\":", 0), 0u) << r.out;
    EXPECT_EQ(r.err, line);
}

// The built program sums a log whose last line a killed recorder left unended as if that line were not
// there.
TEST(StatsCli, ATornLastLineIsLeftOut) {
    TempDir home;
    std::string log = home / "t.csv";
    // Both runs and the rows must belong to the same UTC day. If the date changes in between, the
    // outputs may differ for that reason alone, so the attempt is thrown away and repeated with
    // fresh rows, up to three times.
    for (int attempt = 0; attempt < 3; ++attempt) {
        long long m = utc_midnight();
        std::string rows = "timestamp,interface,rx_bytes,tx_bytes\n" + row(m + 1, "eth0", 1000, 10) +
                           row(m + 61, "eth0", 5000, 20);
        write_file(log, rows);
        ProcessResult before = run_stats(home, {"--file", log, "--days", "2", "--format", "csv"});
        // The last row has all four fields but no line end, so nothing shows whether its last
        // number is complete. Its interface occurs nowhere else, so counting the row would add a
        // name to the output and break the equality below.
        write_file(log, rows + std::to_string(m + 121) + ",w056,10000000000000000056,10");
        ProcessResult torn = run_stats(home, {"--file", log, "--days", "2", "--format", "csv"});
        if (m != utc_midnight()) continue;  // midnight passed
        ASSERT_EQ(before.status, 0) << before.err;
        ASSERT_EQ(torn.status, 0) << torn.err;
        // The step between the two samples: 5000 - 1000 = 4000 received and 20 - 10 = 10 sent,
        // from 2 samples with 0 resets. This proves that the output compared next holds real
        // figures and is not merely empty twice.
        EXPECT_NE(before.out.find(",eth0,4000,10,2,0,"), std::string::npos) << before.out;
        EXPECT_EQ(torn.out, before.out);
        return;
    }
    FAIL() << "the date changed during every attempt";
}

TEST(StatsCli, DashHIsHelpAndTheTableKeepsControlBytesAndTodaysReportInPlace) {
    TempDir home;
    const ProcessResult help = run_stats(home, {"--help"});
    const ProcessResult dash_h = run_stats(home, {"-h"});
    EXPECT_EQ(dash_h.status, 0);
    EXPECT_EQ(dash_h.out, help.out);
    EXPECT_EQ(dash_h.err, "");

    const std::string log = home / "t.csv";
    // The name holds an escape sequence that sets a terminal's window title, ended by BEL, and
    // then the single byte 0x9B, which some terminals take as the start of a control sequence.
    // Printed raw, it would act on the terminal of whoever reads the table.
    const std::string odd = "e\x1b]0;owned\x07\x9b";
    const long long m = utc_midnight();
    write_file(log, "timestamp,interface,rx_bytes,tx_bytes\n" + row(m + 1, odd, 1, 1) + row(m + 61, odd, 100, 50));
    struct Case {
        std::vector<std::string> args;
        bool report;  // today's "as `wiretally --today` shows it"
    };
    const Case cases[] = {
        {{}, true},
        {{"--months", "1"}, true},
        {{"--from", "2026-01-01", "--to", "2026-01-31"}, false},
        {{"--from", "2020-02-01"}, true},  // to today
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--file", log};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult r = run_stats(home, args);
        ASSERT_EQ(r.status, 0) << r.err;
        // The three raw bytes must be absent in every case, including the one where the name
        // itself is not expected to show. The check after them looks for the visible form, in
        // which each byte is written as a backslash, x and two capital hex digits.
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find('\x07'), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find('\x9b'), std::string::npos) << r.out;
        // The name has a line where it has samples: in the rows that hold today.
        EXPECT_EQ(r.out.find("e\\x1B]0;owned\\x07\\x9B") != std::string::npos, c.report) << r.out;
        EXPECT_EQ(r.out.find("as `wiretally --today` shows it") != std::string::npos, c.report) << r.out;
    }
}

TEST(StatsCli, AnUnknownZoneIsNamedAndTheDaysAreUtc) {
    TempDir home;
    const std::string log = home / "t.csv";
    // TZ is set after base_env has filled the environment, so the zone given here replaces
    // whatever base_env chose. Everything else stays equal between runs, which lets two outputs be
    // compared whole.
    auto run_in = [&](const std::string& zone, const std::vector<std::string>& args) {
        ProcessSpec spec;
        spec.argv = {WIRETALLY_STATS_BIN, "--file", log};
        spec.argv.insert(spec.argv.end(), args.begin(), args.end());
        spec.env = base_env(home.path);
        spec.env["TZ"] = zone;
        return run_process(spec);
    };
    for (int attempt = 0; attempt < 3; ++attempt) {
        const long long m = utc_midnight();
        // Samples on both sides of UTC midnight: another zone's days would split them otherwise.
        write_file(log, "timestamp,interface,rx_bytes,tx_bytes\n" + row(m - 7200, "eth0", 0, 0) +
                            row(m - 3600, "eth0", 1000, 10) + row(m + 60, "eth0", 3000, 30));
        for (const std::vector<std::string>& args :
             std::vector<std::vector<std::string>>{{"--format", "json"}, {"--format", "csv"}, {}}) {
            // The JSON prints the moment it was made: both runs are taken within one second of the clock.
            ProcessResult utc, mars;
            for (int same_second = 0; same_second < 5; ++same_second) {
                const time_t started = time(nullptr);
                utc = run_in("UTC", args);
                mars = run_in("Mars/Olympus", args);
                if (time(nullptr) == started) break;
            }
            // Leaves only the loop over formats. The same test after that loop then starts the
            // next attempt, so a run that straddled midnight is never judged.
            if (m != utc_midnight()) break;
            ASSERT_EQ(mars.status, 0) << mars.err;
            EXPECT_EQ(mars.err, "wiretally-stats: TZ 'Mars/Olympus' is no time zone known here; the days are UTC days\n");
            // Comparing whole outputs covers the day edges, the figures and the printed zone name
            // together. The warning went to standard error, so it does not disturb the comparison.
            EXPECT_EQ(mars.out, utc.out) << "the same UTC days, and the zone called UTC";
            EXPECT_EQ(utc.err, "");
        }
        if (m != utc_midnight()) continue;
        const ProcessResult json = run_in("Mars/Olympus", {"--format", "json"});
        EXPECT_NE(json.out.find("\"zone\":\"UTC\""), std::string::npos) << json.out;
        // Zones that must be accepted without a warning and printed back exactly as TZ spelled
        // them: two POSIX strings with plain names, a region from the zone database, and a POSIX
        // string with a quoted numeric name. POSIX offsets count westward, so -3:30 there means
        // three and a half hours ahead of UTC.
        for (const char* zone : {"EST5EDT", "UTC0", "Europe/Paris", "<+0330>-3:30"}) {
            const ProcessResult known = run_in(zone, {"--format", "json"});
            EXPECT_EQ(known.status, 0) << zone;
            EXPECT_EQ(known.err, "") << zone;
            EXPECT_NE(known.out.find("\"zone\":\"" + std::string(zone) + "\""), std::string::npos) << known.out;
        }
        return;
    }
    FAIL() << "the date changed during every attempt";
}

TEST(StatsCli, RefusedValuesExitTwoNamingThemselves) {
    TempDir home;
    // The cases mix both spellings, the value as its own argument and joined with an equals sign,
    // and include an option that does not exist. The checks below take the option and value out of
    // either form.
    const std::vector<std::vector<std::string>> cases = {
        {"--from", "2026-02-30"}, {"--days", "0"}, {"--days=100001"}, {"--month-start", "32"},
        {"--format", "yaml"},     {"--bogus"},     {"--from", "9999-12-31"}, {"--years", "100000"},
        {"--months", "100000"},
    };
    for (const auto& args : cases) {
        ProcessResult r = run_stats(home, args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.out, "");
        // For --days=100001 this takes the text after the equals sign. For --bogus there is none:
        // find returns npos, adding 1 wraps to 0, and the whole argument becomes the text that the
        // message must contain.
        std::string value = args.size() > 1 ? args[1] : args[0].substr(args[0].find('=') + 1);
        EXPECT_NE(r.err.find(value), std::string::npos) << r.err;
        // The option's name without any joined value; with no equals sign, substr up to npos keeps
        // the whole argument.
        EXPECT_NE(r.err.find(args[0].substr(0, args[0].find('='))), std::string::npos) << r.err;
    }
}

TEST(StatsCli, FilesThatCannotBeWrittenExitOneWithPathAndReason) {
    TempDir home;
    std::string log = home / "t.csv";
    write_file(log, "timestamp,interface,rx_bytes,tx_bytes\n" + row(utc_midnight() + 1, "eth0", 1, 1));
    for (const char* option : {"--output", "--svg", "--html"}) {
        // Neither parent directory exists, and the program is expected to report that instead of
        // creating them. The message must carry the full path, so the user can tell which of
        // several outputs failed.
        std::string target = home / "missing/dir/out.txt";
        ProcessResult r = run_stats(home, {"--file", log, option, target});
        EXPECT_EQ(r.status, 1) << option;
        EXPECT_NE(r.err.find(target), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
    }
    // The history and the live view alike name a standard output that cannot be written.
    for (const std::string& command : {"\"$STATS\" --file '" + log + "'", std::string("\"$STATS\" --live 0.1")}) {
        // Writes to /dev/full fail with ENOSPC, which gives a full disk on demand. The live view
        // would otherwise run on, so timeout bounds it. When timeout has to step in it exits with
        // 124, so status 1 can only come from the program noticing the failed write.
        ProcessResult full = run_shell(home, "timeout 10 " + command + " > /dev/full");
        EXPECT_EQ(full.status, 1) << command;
        EXPECT_NE(full.err.find("wiretally-stats: standard output: No space left on device"), std::string::npos)
            << command << ": " << full.err;
    }
}

TEST(StatsCli, OutputFileHoldsWhatStandardOutputWould) {
    TempDir home;
    std::string log = home / "t.csv";
    write_file(log, "timestamp,interface,rx_bytes,tx_bytes\n" + row(utc_midnight() + 1, "eth0", 1, 1) +
                        row(utc_midnight() + 61, "eth0", 100, 50));
    ProcessResult shown = run_stats(home, {"--file", log, "--format", "csv"});
    ASSERT_EQ(shown.status, 0);
    // The target already exists with other text, so the final comparison also proves that old
    // content is replaced and not appended to.
    write_file(home / "out.csv", "old content");
    // Uses the joined spelling --format=csv where the first run used two arguments; both must
    // select the same format.
    ProcessResult written = run_stats(home, {"--file", log, "--format=csv", "--output", home / "out.csv"});
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(written.out, "");
    EXPECT_EQ(read_file(home / "out.csv"), shown.out);
}

TEST(StatsCli, JsonReadByJqAndPython) {
    TempDir home;
    std::string python = find_tool("python3"), jq = find_tool("jq");
    REQUIRE_TOOL(python, "python3");
    REQUIRE_TOOL(jq, "jq");
    long long m = utc_midnight();
    const std::string odd = std::string("od\"d\\n\x01\xff") + "\xc3\xa9";  // quote, backslash, control, bad byte, é
    // eth0 climbs to within a few counts of the 64-bit limit. The odd name's received counter goes
    // 5, 9, 1, and the fall to 1 is a reset: the step before it gives 4, the count since it gives
    // 1, so 5 bytes in all with 1 reset.
    write_file(home / "t.csv", "timestamp,interface,rx_bytes,tx_bytes\n" + row(m + 1, "eth0", 1000, 10) +
                                   row(m + 1, odd, 5, 5) + row(m + 61, "eth0", 4000, 70) + row(m + 61, odd, 9, 5) +
                                   row(m + 121, "eth0", 18446744073709551608ULL, 100) + row(m + 121, odd, 1, 6));
    ProcessResult jqr = run_shell(home, "\"$STATS\" --file t.csv --days 2 --format json | jq -r "
                                        "'[.zone, .utc_offset, .period, (.rows|length), .rows[1].first_day, "
                                        ".rows[1].interfaces[0].name, .rows[1].interfaces[0].tx_bytes, "
                                        ".rows[1].interfaces[1].resets, .today_as_reported[1].tx_bytes] | @tsv'");
    ASSERT_EQ(jqr.status, 0) << jqr.err;
    char today[16];
    time_t t = static_cast<time_t>(m);
    struct tm utc {};
    gmtime_r(&t, &utc);
    std::strftime(today, sizeof today, "%Y-%m-%d", &utc);
    // --days 2 gives two rows even though yesterday has no sample, so index 1 is today. eth0 sent
    // 100 - 10 = 90. The last figure is today's report for the odd name, its last sample minus its
    // first: 6 - 5 = 1.
    EXPECT_EQ(jqr.out, std::string("UTC\t+00:00\tdays\t2\t") + today + "\teth0\t90\t1\t1\n");

    // Python's integers are exact at any size, so the 20-digit count must come back digit for digit.
    write_file(home / "check.py",
               "import json, sys\n"
               "d = json.load(sys.stdin)\n"
               "e, o = d['rows'][1]['interfaces']\n"
               "print(e['rx_bytes'], e['samples'], o['rx_bytes'], o['resets'])\n"
               "print(bytes.fromhex(o['name_hex']) == open('name', 'rb').read(), repr(o['name']))\n"
               "print(e['peak_rx_bytes_per_second'], d['total']['interfaces'][0]['rx_bytes'])\n");
    // The name's raw bytes, for check.py to compare with the decoded name_hex. The name field
    // alone cannot serve for that, since an invalid byte has no place in JSON text.
    write_file(home / "name", odd);
    ProcessResult py = run_shell(home, "\"$STATS\" --file t.csv --days 2 --format json | python3 check.py");
    ASSERT_EQ(py.status, 0) << py.err;
    // eth0 received 18446744073709551608 - 1000, and its peak is the last step divided by its 60
    // seconds. Python's repr doubles backslashes once more, so the name field itself holds two
    // backslashes before the n and the four characters \xFF for the bad byte. Doubling real
    // backslashes keeps such an escape distinct from a name that truly contains those characters.
    EXPECT_EQ(py.out, "18446744073709550608 3 5 1\n"
                      "True 'od\"d\\\\\\\\n\\x01\\\\xFF\xc3\xa9'\n"
                      "3.074457345618258e+17 18446744073709550608\n");
}

TEST(StatsCli, CsvReadByPython) {
    TempDir home;
    std::string python = find_tool("python3");
    REQUIRE_TOOL(python, "python3");
    long long m = utc_midnight();
    // A quote and a bare carriage return are characters that CSV must quote, so a reader that
    // follows the format has to give both names back unchanged. The samples lie 600 seconds apart,
    // which makes the expected rates easy to check.
    write_file(home / "t.csv", "timestamp,interface,rx_bytes,tx_bytes\n" + row(m + 1, "q\"uote", 1, 1) +
                                   row(m + 1, "cr\rlf", 1, 1) + row(m + 601, "q\"uote", 6001, 1201) +
                                   row(m + 601, "cr\rlf", 3, 2));
    write_file(home / "check.py",
               "import csv, sys\n"
               "rows = list(csv.DictReader(sys.stdin, lineterminator='\\n'))\n"
               "for r in rows:\n"
               "    print(repr(r['period'][:5]), repr(r['interface']), r['rx_bytes'], r['tx_bytes'], r['samples'],\n"
               "          r['resets'], r['peak_rx_bytes_per_second'], r['peak_tx_bytes_per_second'])\n");
    // Python's text input normally turns a carriage return into a line feed before the csv module
    // sees it. Reconfiguring standard input with an empty newline setting stops that, and it has
    // to happen before check.py reads anything, hence the exec.
    ProcessResult py = run_shell(home, "\"$STATS\" --file t.csv --days 1 --format csv | python3 -c \"import sys; "
                                       "sys.stdin.reconfigure(newline=''); exec(open('check.py').read())\"");
    ASSERT_EQ(py.status, 0) << py.err;
    // tm_year counts from 1900. The year and the hyphen after it are the first five characters of
    // a date, and the same slice of the last rows gives the whole word total, so one script prints
    // both kinds.
    std::string year = std::to_string(1900 + [&] {
        time_t t = static_cast<time_t>(m);
        struct tm utc {};
        gmtime_r(&t, &utc);
        return utc.tm_year;
    }());
    // Rates are 6000 / 600 = 10.000 and 2 / 600 = 0.003. The row with an empty name sums bytes and
    // samples over both interfaces, but its peak is the highest single one: their sum would give
    // 6002 / 600 = 10.003, not 10.000.
    EXPECT_EQ(py.out, "'" + year + "-' 'q\"uote' 6000 1200 2 0 10.000 2.000\n" +
                      "'" + year + "-' 'cr\\rlf' 2 1 2 0 0.003 0.002\n" +
                      "'" + year + "-' '' 6002 1201 4 0 10.000 2.000\n" +
                      "'total' 'q\"uote' 6000 1200 2 0 10.000 2.000\n" +
                      "'total' 'cr\\rlf' 2 1 2 0 0.003 0.002\n" +
                      "'total' '' 6002 1201 4 0 10.000 2.000\n");
}

}  // namespace

namespace {

// Splits at each comma and keeps empty fields, so positions stay fixed: "a,,b" gives three fields
// and an empty line gives one. It knows nothing of quoting, so it suits the cap line but not rows
// with arbitrary interface names.
std::vector<std::string> csv_fields(const std::string& line) {
    std::vector<std::string> fields(1);
    for (char c : line) {
        if (c == ',') fields.emplace_back();
        else fields.back() += c;
    }
    return fields;
}

// --alert's exit status for where the month stands, found from the month's own figures: the cap line of
// the CSV gives what is used and projected at this moment, and the caps are chosen around them. The
// billing month began ten days ago with the log, so that its projection is judged whatever today's date.
TEST(StatsCli, AlertStatusesSayWhereTheMonthStands) {
    TempDir home;
    const long long m = utc_midnight();
    const time_t began = static_cast<time_t>(m - 10 * 86400);
    struct tm day {};
    gmtime_r(&began, &day);
    const std::string month_start = std::to_string(day.tm_mday);
    write_file(home / "t.csv", "timestamp,interface,rx_bytes,tx_bytes\n" + row(began + 1, "eth0", 0, 0) +
                                   row(m + 2, "eth0", 600000000000, 400000000000) + row(m + 2, "lo", 9, 9));
    // The cap of 1 byte only makes the program print its cap line. Used and projected do not
    // depend on the cap, so the real caps can be derived from this run.
    ProcessResult probe =
        run_stats(home, {"--file", home / "t.csv", "--cap", "1", "--format", "csv", "--month-start", month_start});
    ASSERT_EQ(probe.status, 0) << probe.err;
    // Finds the last line that starts with cap and steps over the line feed before it. If there is
    // none, npos + 1 wraps to 0 and the whole output is taken, which the field count below is
    // there to catch.
    const std::string cap_line = probe.out.substr(probe.out.rfind("\ncap,") + 1);
    const std::vector<std::string> f = csv_fields(cap_line.substr(0, cap_line.size() - 1));
    ASSERT_EQ(f.size(), 23u) << cap_line;
    ASSERT_EQ(f[22], "1") << "judged";
    const uint64_t used = std::stoull(f[11]), projected = std::stoull(f[17]);
    ASSERT_EQ(used, 1000000000000u) << "loopback is not counted";
    // Field 20 is the month's end in Unix seconds. If it passed during the cases, the figures from
    // the probe would belong to an earlier month.
    if (time(nullptr) + 60 >= std::stoll(f[20])) GTEST_SKIP() << "the month ends within a minute";
    // The case with a cap of used + 1 expects status 3, which needs that cap to lie above what is
    // used and below what is projected.
    ASSERT_GT(projected, used + 1);

    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const std::string log = home / "t.csv";
    // Status 0 means the projection stays under the cap, 3 that it passes a cap not yet reached,
    // and 4 that use has reached it, with equality counting as reached. Twice the projection
    // leaves room for the estimate to move between runs. With rx alone, 600000000000 used against
    // a cap one byte higher gives 3; with tx alone, a cap of exactly 400000000000 gives 4.
    const Case cases[] = {
        {{"--cap", std::to_string(projected * 2), "--alert"}, 0},
        {{"--cap", std::to_string(used + 1), "--alert"}, 3},
        {{"--cap", std::to_string(used), "--alert"}, 4},
        {{"--cap", std::to_string(used - 1), "--alert", "--format", "json"}, 4},
        {{"--cap", std::to_string(used * 6 / 10 + 1), "--alert", "--cap-counts", "rx"}, 3},  // 600 GB received
        {{"--cap", std::to_string(used * 4 / 10), "--alert", "--cap-counts", "tx", "--format", "prometheus"}, 4},
        {{"--cap", std::to_string(used * 4 / 10 + 1), "--alert", "--cap-counts", "tx", "--format", "csv"}, 3},
        {{"--cap", std::to_string(used)}, 0},                                    // no --alert: success
        {{"--cap", std::to_string(used), "--alert", "--output", home / "no/such/dir/x"}, 1},  // a failure first
        {{"--alert"}, 2},
        {{"--cap", "1", "--alert", "--file", home / "absent.csv"}, 0},  // no log yet: nothing used
    };
    for (const Case& c : cases) {
        // The common --file comes first, so the last case can name another file after it. That
        // case expects 0, which holds only if the later --file wins: the common log would reach a
        // cap of 1 byte at once.
        std::vector<std::string> args = {"--file", log, "--month-start", month_start};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProcessResult r = run_stats(home, args);
        std::string all;
        for (const std::string& a : c.args) all += a + " ";
        EXPECT_EQ(r.status, c.status) << all << r.err;
    }
}

TEST(StatsCli, UnknownInterfaceIsNamedAndRowsWithoutSamplesAreLeftOut) {
    TempDir home;
    const long long m = utc_midnight();
    // The log began yesterday: the five days before have no sample, so no rows of zeros.
    write_file(home / "t.csv", "timestamp,interface,rx_bytes,tx_bytes\n" + row(m - 3600, "eth0", 0, 0) +
                                   row(m - 3600, "wlan0", 0, 0) + row(m + 1, "eth0", 10, 10));
    ProcessResult r = run_stats(home, {"--file", home / "t.csv", "--interface", "eth0", "--interface", "wlan9"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("--interface wlan9: the log has no interface of that name"), std::string::npos) << r.err;
    // A name typed with a control byte is named as the table would write it, not sent to the terminal raw.
    const ProcessResult odd = run_stats(home, {"--file", home / "t.csv", "--interface", "x\x1b]0;t\x07"});
    EXPECT_NE(odd.err.find("--interface x\\x1B]0;t\\x07: the log has no interface"), std::string::npos) << odd.err;
    EXPECT_EQ(r.err.find("eth0"), std::string::npos) << r.err;
    int day_lines = 0;
    // Counts lines that begin with 20, as a date of this century does. Headings and the total line
    // do not count.
    for (size_t at = 0; (at = r.out.find("\n20", at)) != std::string::npos; ++at) ++day_lines;
    EXPECT_EQ(day_lines, 2) << "yesterday and today only:\n" << r.out;

    ProcessResult all = run_stats(home, {"--file", home / "t.csv", "--format", "csv"});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.err, "");
    int wlan_lines = 0;
    // wlan0 has its single sample yesterday, so it must appear in yesterday's rows and in the
    // total, but not in today's, although eth0 gives today a row.
    for (size_t at = 0; (at = all.out.find(",wlan0,", at)) != std::string::npos; ++at) ++wlan_lines;
    EXPECT_EQ(wlan_lines, 2) << "its one day and the total:\n" << all.out;
    ProcessResult json = run_stats(home, {"--file", home / "t.csv", "--format", "json"});
    // The hex digits are the bytes of wlan0. No object with zero samples may appear for it, so the
    // JSON leaves out what the CSV leaves out.
    EXPECT_EQ(json.out.find("\"name\":\"wlan0\",\"name_hex\":\"776c616e30\",\"rx_bytes\":0,\"tx_bytes\":0,\"samples\":0"),
              std::string::npos);
}

TEST(StatsCli, AnEmptyTableSaysWhetherTheLogOrTheChoiceOfInterfacesLeftItEmpty) {
    TempDir home;
    const long long m = utc_midnight();
    write_file(home / "t.csv", "timestamp,interface,rx_bytes,tx_bytes\n" + row(m + 1, "lo", 0, 0) + row(m + 2, "lo", 5, 5));
    write_file(home / "empty.csv", "timestamp,interface,rx_bytes,tx_bytes\n");
    const std::string no_samples = "(no samples in the log yet)";
    const std::string none_left = "(no interface of the log is left after --interface and --exclude)";
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    // Three ways to end with no interface while the log has samples: a pattern that excludes all,
    // an exclusion that beats an explicit choice, and a name the log lacks. The last case has only
    // a header, so there the log itself is empty.
    const std::vector<Case> cases = {
        {{"--file", home / "t.csv", "--exclude", "*"}, none_left},
        {{"--file", home / "t.csv", "--interface", "lo", "--exclude", "lo"}, none_left},
        {{"--file", home / "t.csv", "--interface", "wlan9"}, none_left},
        {{"--file", home / "empty.csv"}, no_samples},
    };
    for (const Case& c : cases) {
        const ProcessResult r = run_stats(home, c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.said), std::string::npos) << c.args.back() << ":\n" << r.out;
        EXPECT_EQ(r.out.find(c.said == none_left ? no_samples : none_left), std::string::npos) << r.out;
    }
}

}  // namespace

// As root, into a directory another account owns: its link into a device and its FIFO that no one reads are
// replaced by the output, never written through (root writes through only what root or it owns); a FIFO of
// our own still waits for its reader, and SIGTERM ends that wait.
TEST(StatsCli, OutputsIntoAnotherAccountsDirectoryReplaceItsLinksAndFifos) {
    REQUIRE_ROOT();
    TempDir home;
    // The other account has to pass through this directory to plant anything in its own.
    chmod(home.path.c_str(), 0755);
    const std::string log = home / "t.csv";
    write_file(log, "timestamp,interface,rx_bytes,tx_bytes\n" + row(utc_midnight() + 60, "eth0", 1, 2));
    const std::string theirs = home / "theirs";
    mkdir(theirs.c_str(), 0755);
    ASSERT_EQ(chown(theirs.c_str(), other_uid, other_gid), 0);
    const std::string target = theirs + "/out";
    for (const char* option : {"--output", "--svg"}) {
        for (const char* plant : {"link", "fifo"}) {
            SCOPED_TRACE(std::string(option) + " over their " + plant);
            // Clears what the previous round left, so that the other account can create its link
            // or FIFO under the same name. On the first round there is nothing to remove and the
            // failure does not matter.
            unlink(target.c_str());
            ASSERT_EQ(std::string(plant) == "link" ? plant_as_other_user(target, "/dev/null")
                                                   : plant_fifo_as_other_user(target),
                      "made");
            ProcessSpec spec;
            spec.argv = {WIRETALLY_STATS_BIN, "--file", log, option, target};
            spec.env = base_env(home.path);
            // Opening a FIFO for writing blocks until a reader comes. Should the program open the
            // planted one, this limit ends the run and timed_out reports it.
            spec.timeout_seconds = 10;
            const ProcessResult r = run_process(spec);
            EXPECT_FALSE(r.timed_out) << "still waiting after " << r.waited_seconds << " s";
            EXPECT_EQ(r.status, 0) << r.err;
            struct stat after {};
            // lstat does not follow links, so a link left in place would show as a link. Together
            // with owner 0, a regular file here proves that the planted entry was replaced by a
            // new file of root's.
            ASSERT_EQ(lstat(target.c_str(), &after), 0);
            EXPECT_TRUE(S_ISREG(after.st_mode));
            EXPECT_EQ(after.st_uid, 0u);
            EXPECT_NE(read_file(target).find("eth0"), std::string::npos);
        }
    }

    const std::string fifo = home / "ours";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ProcessSpec spec;
    spec.argv = {WIRETALLY_STATS_BIN, "--file", log, "--output", fifo};
    spec.env = base_env(home.path);
    RunningProcess waiting = start_process(spec);
    // Gives the program time to reach the open that waits for a reader, so that the signal arrives
    // during that wait.
    usleep(300000);
    kill(waiting.pid, SIGTERM);
    ProcessResult r = wait_process(waiting, 5);
    EXPECT_FALSE(r.timed_out);
    // The process must die of the signal itself, not catch it and exit with a status of its own.
    EXPECT_EQ(r.signal, SIGTERM);
    RunningProcess read_back = start_process(spec);
    // Opening the FIFO for reading is what releases the second run, so this has to come before
    // waiting for its exit; the other way round, the writer would wait for a reader that never
    // comes.
    EXPECT_NE(read_file(fifo).find("eth0"), std::string::npos);
    EXPECT_EQ(wait_process(read_back, 10).status, 0);
}
