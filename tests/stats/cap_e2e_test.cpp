// The cap as a person with a provider's bill sets it up, through the built program: the sizes people type,
// the projection from the first day, one set of settings for every command, and what --alert says. The
// program reads the clock, so the logs are laid out around now, with billing cycles chosen by the day.
#include <sys/stat.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stats/stats_options.h"
#include "stats_tools.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

constexpr long long hour = 3600;
constexpr long long day = 86400;
const std::string header = "timestamp,interface,rx_bytes,tx_bytes\n";

ProcessResult run_stats(const TempDir& home, const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& more_env = {}) {
    ProcessSpec spec;
    spec.argv = {WIRETALLY_STATS_BIN};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.env = base_env(home.path);
    for (const auto& [name, value] : more_env) spec.env[name] = value;
    spec.cwd = home.path;
    return run_process(spec);
}

std::string row(long long stamp, const std::string& name, unsigned long long rx) {
    return std::to_string(stamp) + "," + name + "," + std::to_string(rx) + ",0\n";
}

// Rows every hour on eth0 from first up to now, counting up by per_hour from start.
std::string hourly(long long first, long long now, unsigned long long start, unsigned long long per_hour) {
    std::string log;
    for (long long t = first; t <= now; t += hour, start += per_hour) log += row(t, "eth0", start);
    return log;
}

void make_dirs(const std::string& path) {
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) mkdir(path.substr(0, at).c_str(), 0755);
    mkdir(path.c_str(), 0755);
}

long long utc_midnight(long long moment) { return moment - moment % day; }

// --month-start for a cycle that starts at the midnight of moment (UTC, the tests' zone).
std::string cycle_day(long long moment) {
    const time_t t = static_cast<time_t>(moment);
    struct tm date {};
    gmtime_r(&t, &date);
    return std::to_string(date.tm_mday);
}

// Python's json module reads the output; each expression's value on a line of its own (None as "None").
std::vector<std::string> json_values(const TempDir& home, const std::string& json,
                                     const std::vector<std::string>& expressions) {
    write_file(home / "out.json", json);
    std::string script = "import json, sys\nd = json.load(open(sys.argv[1]))\n";
    for (const std::string& e : expressions) script += "print(" + e + ")\n";
    ProcessSpec spec;
    spec.argv = {find_tool("python3"), "-c", script, home / "out.json"};
    spec.env = base_env(home.path);
    const ProcessResult r = run_process(spec);
    EXPECT_EQ(r.status, 0) << r.err << json;
    std::vector<std::string> lines;
    for (size_t at = 0; at < r.out.size();) {
        const size_t end = r.out.find('\n', at);
        lines.push_back(r.out.substr(at, end - at));
        at = end + 1;
    }
    lines.resize(expressions.size());
    return lines;
}

TEST(CapE2e, SizesAsBillsAndDfWriteThem) {
    REQUIRE_TOOL(find_tool("python3"), "python3");
    TempDir home;
    const long long now = time(nullptr);
    write_file(home / "t.csv", header + row(now - hour, "eth0", 0) + row(now - 60, "eth0", 1000));
    struct Case {
        const char* typed;
        const char* bytes;
        const char* shown;  // in the table, after "a cap of "
    };
    const Case cases[] = {
        {"500GB", "500000000000", "500 GB (500,000,000,000 bytes)"},
        {"500 GB", "500000000000", "500 GB (500,000,000,000 bytes)"},
        {"500gb", "500000000000", "500 GB (500,000,000,000 bytes)"},
        {"0.5TB", "500000000000", "0.5 TB (500,000,000,000 bytes)"},
        {"1.5 kB", "1500", "1.5 kB (1,500 bytes)"},
        {"500G", "536870912000", "500 GiB (536,870,912,000 bytes)"},
        {"500GiB", "536870912000", "500 GiB (536,870,912,000 bytes)"},
        {"2PiB", "2251799813685248", "2 PiB (2,251,799,813,685,248 bytes)"},
        {"750000", "750000", "750,000 bytes,"},
    };
    for (const Case& c : cases) {
        const ProcessResult table = run_stats(home, {"--file", "t.csv", "--cap", c.typed});
        ASSERT_EQ(table.status, 0) << c.typed << table.err;
        EXPECT_NE(table.out.find(std::string("against a cap of ") + c.shown), std::string::npos) << table.out;
        const ProcessResult json = run_stats(home, {"--file", "t.csv", "--cap", c.typed, "--format", "json"});
        ASSERT_EQ(json.status, 0) << json.err;
        const std::vector<std::string> v = json_values(home, json.out, {"d['month_cap']['cap_bytes']", "d['schema']"});
        EXPECT_EQ(v[0], c.bytes) << c.typed;
        EXPECT_EQ(v[1], "3");
    }
    for (const char* refused : {"500XB", "5E", "1,5TB", "0", "5 ", "1e9", "500 G B"}) {
        const ProcessResult r = run_stats(home, {"--file", "t.csv", "--cap", refused});
        EXPECT_EQ(r.status, 2) << refused;
        EXPECT_NE(r.err.find(std::string("--cap: '") + refused + "'"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("powers of 1000"), std::string::npos) << r.err;
    }
    // The tables' own units say they are steps of 1024; wiretally --today keeps its fixed labels.
    const ProcessResult bytes = run_stats(home, {"--file", "t.csv", "--days", "1"});
    EXPECT_NE(bytes.out.find("1000.00 B"), std::string::npos) << bytes.out;
    write_file(home / "big.csv", header + row(now - hour, "eth0", 0) + row(now - 60, "eth0", 1536));
    EXPECT_NE(run_stats(home, {"--file", "big.csv", "--days", "1"}).out.find("1.50 KiB"), std::string::npos);
}

// The projection through the program, for a log begun after the cycle's start and for a burst at the
// start of a cycle, with --alert's status and paragraph. A tenth of the cycle is found from its bounds.
TEST(CapE2e, ProjectionFromTheFirstDayAndItsGuard) {
    REQUIRE_TOOL(find_tool("python3"), "python3");
    TempDir home;
    const long long now = time(nullptr);
    const long long late_cycle = utc_midnight(now) - 10 * day;  // began ten days ago
    const std::string late_day = cycle_day(late_cycle);
    write_file(home / "probe.csv", header + row(late_cycle, "eth0", 0));
    const ProcessResult probe = run_stats(home, {"--file", "probe.csv", "--month-start", late_day, "--format", "json"});
    ASSERT_EQ(probe.status, 0) << probe.err;
    const std::vector<std::string> bounds =
        json_values(home, probe.out, {"d['this_month']['start']", "d['this_month']['end']"});
    ASSERT_EQ(std::stoll(bounds[0]), late_cycle);
    const long long tenth = (std::stoll(bounds[1]) - late_cycle) / 10;
    const unsigned long long per_hour = 20000000000ULL / 24;  // 20 GB a day

    struct Case {
        const char* what;
        long long first_sample;
        int status;
        const char* judged;
    };
    const Case cases[] = {
        // Set up on the cycle's third day: its own pace, 20 GB x the days from there to the cycle's end (at
        // least 19.8 of them in every case here), over a 300 GB cap.
        {"begun on the third day", late_cycle + 2 * day, 3, "True"},
        {"an hour short of a tenth of the cycle", now - tenth + hour, 0, "False"},
        {"an hour past a tenth of the cycle", now - tenth - hour, 3, "True"},
    };
    for (const Case& c : cases) {
        write_file(home / "t.csv", header + hourly(c.first_sample, now, 0, per_hour));
        const std::vector<std::string> args = {"--file", "t.csv", "--cap", "300 GB", "--month-start", late_day, "--alert"};
        const ProcessResult table = run_stats(home, args);
        EXPECT_EQ(table.status, c.status) << c.what << table.out << table.err;
        EXPECT_EQ(table.out.find("not judged yet") != std::string::npos, c.status == 0) << c.what << table.out;
        // The paragraph for cron's mail comes with status 3 and 4 only.
        if (c.status == 3) {
            EXPECT_NE(table.err.find("projected over the cap"), std::string::npos) << table.err;
            EXPECT_NE(table.err.find("of a cap of 300 GB (300,000,000,000 bytes)"), std::string::npos) << table.err;
            EXPECT_NE(table.err.find("(the log's first sample)"), std::string::npos) << table.err;
        } else {
            EXPECT_EQ(table.err, "") << c.what;
        }
        std::vector<std::string> json_args = args;
        json_args.insert(json_args.end(), {"--format", "json"});
        const ProcessResult json = run_stats(home, json_args);
        EXPECT_EQ(json.status, c.status) << c.what;
        const std::vector<std::string> v = json_values(
            home, json.out,
            {"d['month_cap']['projection_judged']", "d['month_cap']['projected_from']", "d['recorded_from']",
             "abs(d['month_cap']['projected_bytes'] / (20e9 * (d['this_month']['end'] - d['month_cap']['projected_from']) / 86400) - 1) < 0.015"});
        EXPECT_EQ(v[0], c.judged) << c.what;
        EXPECT_EQ(v[1], std::to_string(c.first_sample)) << c.what;
        EXPECT_EQ(v[2], std::to_string(c.first_sample)) << c.what;
        EXPECT_EQ(v[3], "True") << c.what << ": the projection is 20 GB a day from the first sample to the cycle's end";
        // The exporter says the same, for the shipped rule.
        std::vector<std::string> export_args = args;
        export_args.insert(export_args.end(), {"--format", "prometheus"});
        const ProcessResult metrics = run_stats(home, export_args);
        EXPECT_EQ(metrics.status, c.status);
        EXPECT_NE(metrics.out.find(std::string("\nwiretally_month_projection_judged ") + (c.status == 3 ? "1" : "0") + "\n"),
                  std::string::npos) << metrics.out;
    }

    // A 20 GiB download in the first hour of a cycle that began at the last midnight, the recorder running
    // since the cycle before: a projection of terabytes, shown, not judged, no status 3; and a cap that the
    // burst itself passes is reached, status 4, whatever the judgement.
    // Two minutes after midnight at least, so that the burst is in: yesterday's cycle then, still in its
    // first day.
    const long long cycle = utc_midnight(now - 120);
    const unsigned long long burst = 20ULL << 30;
    std::string log = hourly(cycle - 5 * day, cycle, 0, 5000000);
    log += row(cycle + 60, "eth0", 5000000ULL * 120 + burst);
    log += hourly(cycle + 2 * hour, now, 5000000ULL * 120 + burst, 5000000);
    write_file(home / "burst.csv", header + log);
    const std::vector<std::string> args = {"--file", "burst.csv", "--month-start", cycle_day(cycle), "--alert"};
    std::vector<std::string> with_cap = args;
    with_cap.insert(with_cap.end(), {"--cap", "500GB", "--format", "json"});
    const ProcessResult json = run_stats(home, with_cap);
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.err, "");
    const std::vector<std::string> v =
        json_values(home, json.out, {"d['month_cap']['projection_judged']", "d['month_cap']['projected_bytes'] > 500e9"});
    EXPECT_EQ(v[0], "False");
    EXPECT_EQ(v[1], "True") << "the projection is still computed";
    std::vector<std::string> small_cap = args;
    small_cap.insert(small_cap.end(), {"--cap", "10GB"});
    const ProcessResult reached = run_stats(home, small_cap);
    EXPECT_EQ(reached.status, 4);
    EXPECT_NE(reached.err.find("the cap is reached"), std::string::npos) << reached.err;
    EXPECT_NE(reached.out.find("not judged yet"), std::string::npos) << reached.out;
}

// Settings files through the program: the user's file for every command, what the command line changes of
// it, --config alone, XDG_CONFIG_HOME, and the errors, which name the file and the line.
TEST(CapE2e, OneSetOfSettingsForEveryCommand) {
    REQUIRE_TOOL(find_tool("python3"), "python3");
    TempDir home;
    const long long now = time(nullptr);
    write_file(home / "t.csv", header + row(now - hour, "eth0", 0) + row(now - hour, "wlan0", 0) +
                                   row(now - hour, "veth1", 0) + row(now - 60, "eth0", 100) +
                                   row(now - 60, "wlan0", 200) + row(now - 60, "veth1", 400));
    write_file(home / "other.csv", header + row(now - hour, "usb0", 0) + row(now - 60, "usb0", 7));
    make_dirs(home / ".config/wiretally");
    const std::string user_file = home / ".config/wiretally/stats.conf";
    write_file(user_file, "# the provider's cap\n\nfile = " + home / "t.csv" +
                              "\n  cap = 500 GB  \nmonth-start = last\ncap-counts = rx\nexclude = veth*\n"
                              "interface = eth0\ninterface = wlan0\ninterface = veth1\n");
    write_file(home / "only.conf", "cap = 1 TiB\n");
    make_dirs(home / "xdg/wiretally");
    write_file(home / "xdg/wiretally/stats.conf", "cap = 2 GB\nfile = " + home / "other.csv" + "\n");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        const char* fields;  // cap bytes, month start, counts, interfaces, log
    };
    const std::string t = home / "t.csv", other = home / "other.csv";
    const Case cases[] = {
        {"the user's file", {}, {}, "500000000000 31 rx eth0,wlan0 t.csv"},
        {"a typed option wins", {"--cap", "1G", "--month-start", "3"}, {}, "1073741824 3 rx eth0,wlan0 t.csv"},
        // The file's lists are one choice of interfaces, which a typed --interface or --exclude replaces.
        {"a typed --interface replaces the file's lists", {"--interface", "veth1"}, {}, "500000000000 31 rx veth1 t.csv"},
        {"a typed --exclude replaces them too", {"--exclude", "wlan*"}, {}, "500000000000 31 rx eth0,veth1 t.csv"},
        {"a typed log", {"--file", other}, {}, "500000000000 31 rx  other.csv"},
        {"--config alone", {"--config", home / "only.conf", "--file", t}, {}, "1099511627776 1 both eth0,wlan0,veth1 t.csv"},
        {"XDG_CONFIG_HOME's file instead of ~/.config's", {}, {{"XDG_CONFIG_HOME", home / "xdg"}}, "2000000000 1 both usb0 other.csv"},
        {"a relative XDG_CONFIG_HOME is ignored", {}, {{"XDG_CONFIG_HOME", "xdg"}}, "500000000000 31 rx eth0,wlan0 t.csv"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--format", "json"});
        const ProcessResult r = run_stats(home, args, c.env);
        ASSERT_EQ(r.status, 0) << c.what << r.err;
        const std::vector<std::string> v = json_values(
            home, r.out,
            {"' '.join([str(d['month_cap']['cap_bytes']), str(d['month_start']), d['month_cap']['counts'], "
             "','.join(d['interfaces']), d['log'].split('/')[-1]])"});
        EXPECT_EQ(v[0], c.fields) << c.what;
    }
    // The table says which files it read.
    const ProcessResult table = run_stats(home, {});
    EXPECT_NE(table.out.find("settings from " + user_file + "\n"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("against a cap of 500 GB (500,000,000,000 bytes), counting received"), std::string::npos);
    // --alert takes the cap from the file.
    EXPECT_EQ(run_stats(home, {"--alert"}).status, 0);

    struct Broken {
        const char* text;
        const char* said;
    };
    const Broken broken[] = {
        {"cap = 1G\ncaps = 2G\n", ":2: unknown key 'caps'"},
        {"# a comment\ncap = 5 XB\n", ":2: cap = '5 XB' is not a size"},
        {"month-start = 32\n", ":1: month-start = '32' is not a day of the month"},
        {"cap-counts = all\n", ":1: cap-counts = 'all' is not what a cap counts"},
        {"days = 3\n", ":1: unknown key 'days'"},
        {"alert = yes\n", ":1: unknown key 'alert'"},
        {"cap_counts = rx\n", ":1: unknown key 'cap_counts'"},
        {"Cap = 1G\n", ":1: unknown key 'Cap'"},
        {"my cap = 1G\n", ":1: not a setting"},
        {"c\x1b[31map = 1G\n", ":1: not a setting"},
        {"\n\ncap 500GB\n", ":3: not a setting"},
        {"--cap = 1G\n", ":1: not a setting"},
        {"interface =\n", ":1: interface = '' is not an interface name"},
    };
    for (const Broken& b : broken) {
        write_file(home / "broken.conf", b.text);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--config", home / "broken.conf"}, std::vector<std::string>{"--config=" + home / "broken.conf", "--cap", "1G", "--interface", "x"}}) {
            const ProcessResult r = run_stats(home, args);
            EXPECT_EQ(r.status, 2) << b.text;
            EXPECT_NE(r.err.find("wiretally-stats: " + home / "broken.conf" + b.said), std::string::npos) << r.err;
            EXPECT_EQ(r.out, "");
        }
    }
    // A file --config names must be there and readable; the default ones may be absent.
    for (const std::string& path : {home / "absent.conf", home.path}) {
        const ProcessResult r = run_stats(home, {"--config", path});
        EXPECT_EQ(r.status, 2) << path;
        EXPECT_NE(r.err.find("wiretally-stats: " + path + ": "), std::string::npos) << r.err;
    }
    write_file(user_file, "cap = nonsense\n");
    EXPECT_EQ(run_stats(home, {"--help"}).status, 0) << "--help reads no settings";
    EXPECT_EQ(run_stats(home, {"--version"}).status, 0);
    const ProcessResult bad_user = run_stats(home, {"--days", "1"});
    EXPECT_EQ(bad_user.status, 2);
    EXPECT_NE(bad_user.err.find(user_file + ":1: cap = 'nonsense'"), std::string::npos) << bad_user.err;
}

// Mends found while checking the cap: a row where only lo has samples keeps its combined line in the CSV
// (JSON has it); today as `wiretally --today` shows it comes in that program's order, the order of the
// interfaces' first samples today, not the log's.
TEST(CapE2e, CombinedLineOfLoopbackRowsAndTodaysOrder) {
    REQUIRE_TOOL(find_tool("python3"), "python3");
    TempDir home;
    // The programs run in a zone where it is about noon now, so that no midnight falls between their runs.
    const long long now = time(nullptr);
    const long long utc_hour = now % day / hour;
    const std::string zone = "NOON" + std::to_string(utc_hour - 12);  // POSIX: local is UTC minus the offset
    const long long today = now - ((now % day) - (utc_hour - 12) * hour + day) % day;
    const std::map<std::string, std::string> noon = {{"TZ", zone}};
    // eth0 first in the log; today wlan0 samples first. Yesterday only lo moved.
    write_file(home / "t.csv", header + row(today - day + 60, "eth0", 0) + row(today - day + 60, "lo", 0) +
                                   row(today - day + 120, "lo", 50) + row(today + 1, "wlan0", 0) +
                                   row(today + 1, "eth0", 10) + row(today + 2, "wlan0", 99) +
                                   row(now - 1, "eth0", 30));
    write_file(home / "y.csv", header + row(today - day + 60, "lo", 0) + row(today - day + 120, "lo", 50) +
                                   row(today + 1, "eth0", 0) + row(today + 2, "eth0", 5));
    const ProcessResult csv = run_stats(home, {"--file", "y.csv", "--days", "2", "--format", "csv"}, noon);
    ASSERT_EQ(csv.status, 0) << csv.err;
    const std::string yesterday = csv.out.substr(csv.out.find('\n') + 1, 10);
    EXPECT_NE(csv.out.find(yesterday + "," + yesterday + "," + yesterday + ",lo,50,0,"), std::string::npos) << csv.out;
    EXPECT_NE(csv.out.find(yesterday + "," + yesterday + "," + yesterday + ",,0,0,0,0,"), std::string::npos)
        << "the combined line of a loopback-only row:\n" << csv.out;

    auto env = base_env(home.path);
    env["TZ"] = zone;
    const ProcessResult report = run_wiretally({"--today", "--file", home / "t.csv"}, env);
    ASSERT_EQ(report.status, 0) << report.err;
    ASSERT_LT(report.out.find("\nwlan0"), report.out.find("\neth0")) << report.out;
    const ProcessResult table = run_stats(home, {"--file", "t.csv", "--days", "1"}, noon);
    const size_t shown = table.out.find("as `wiretally --today` shows it");
    ASSERT_NE(shown, std::string::npos) << table.out;
    EXPECT_LT(table.out.find("\n  wlan0", shown), table.out.find("\n  eth0", shown)) << table.out;
    const ProcessResult json = run_stats(home, {"--file", "t.csv", "--days", "1", "--format", "json"}, noon);
    const std::vector<std::string> v =
        json_values(home, json.out, {"[t['name'] for t in d['today_as_reported']]", "d['interfaces']"});
    EXPECT_EQ(v[0], "['wlan0', 'eth0']");
    EXPECT_EQ(v[1], "['eth0', 'lo', 'wlan0']") << "the log's order everywhere else";
}

// The installed example reads as it is (all commented out), and with every setting in it taken in.
TEST(CapE2e, TheInstalledExampleIsAValidSettingsFile) {
    REQUIRE_TOOL(find_tool("python3"), "python3");
    TempDir home;
    const std::string example = read_file(repository_root() + "/contrib/stats.conf");
    write_file(home / "example.conf", example);
    std::string taken;
    for (size_t at = 0; at < example.size();) {
        const size_t end = example.find('\n', at);
        const std::string line = example.substr(at, end - at);
        at = end + 1;
        // "#key = value" lines are settings to take in; "# words" lines stay comments.
        const bool setting = line.size() > 1 && line[0] == '#' && line[1] != ' ' && line.find(" = ") != std::string::npos;
        taken += (setting ? line.substr(1) : line) + "\n";
    }
    write_file(home / "taken.conf", taken);
    const long long now = time(nullptr);
    write_file(home / "t.csv", header + row(now - hour, "eth0", 0) + row(now - hour, "veth9", 0) + row(now - 60, "eth0", 1));
    const ProcessResult plain = run_stats(home, {"--config", home / "example.conf", "--file", "t.csv"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    const ProcessResult all = run_stats(home, {"--config", home / "taken.conf", "--file", "t.csv", "--format", "json"});
    ASSERT_EQ(all.status, 0) << all.err << taken;
    const std::vector<std::string> v = json_values(
        home, all.out, {"d['month_cap']['cap_bytes']", "d['month_start']", "d['interfaces']"});
    EXPECT_EQ(v[0], "500000000000");
    EXPECT_EQ(v[1], "15");
    EXPECT_EQ(v[2], "['eth0']") << "veth9 left out";
}

// The system's file, then the user's, as parse_stats_options reads them, and --live, which leaves out what
// it does not take when a file gives it.
TEST(CapSettings, TheSystemsFileThenTheUsersAndLive) {
    TempDir dir;
    const std::string system = dir / "system.conf", user = dir / "user.conf";
    write_file(system, "cap = 100 GB\nmonth-start = 5\ninterface = eth0\ninterface = eth1\nexclude = veth*\n");
    write_file(user, "month-start = 9\ninterface = wlan0\nmonth-start = 10\n");
    StatsOptions o;
    std::string error;
    ASSERT_EQ(parse_stats_options({}, o, error, {system, user}), OptionsOutcome::run) << error;
    EXPECT_EQ(o.request.cap_bytes, 100000000000u) << "a key only the system's file has";
    EXPECT_EQ(o.request.month_start, 10) << "the user's file, its later line";
    EXPECT_EQ(o.request.interfaces, std::vector<std::string>{"wlan0"}) << "the user's list replaces the system's";
    EXPECT_EQ(o.request.excluded, std::vector<std::string>{"veth*"});
    EXPECT_EQ(o.request.settings_files, (std::vector<std::string>{system, user}));
    ASSERT_EQ(parse_stats_options({}, o, error, {dir / "absent.conf", user}), OptionsOutcome::run) << error;
    EXPECT_EQ(o.request.settings_files, std::vector<std::string>{user});
    EXPECT_EQ(o.request.cap_bytes, 0u);

    // --live takes --interface (from the file too) and leaves out the cap and the month start the files give.
    ASSERT_EQ(parse_stats_options({"--live"}, o, error, {system, user}), OptionsOutcome::run) << error;
    EXPECT_GT(o.live_seconds, 0);
    EXPECT_EQ(o.request.interfaces, std::vector<std::string>{"wlan0"});
    EXPECT_EQ(o.request.cap_bytes, 0u);
    EXPECT_EQ(parse_stats_options({"--live", "--cap", "1G"}, o, error, {system, user}), OptionsOutcome::refused);
    EXPECT_NE(error.find("--cap does not go with it"), std::string::npos) << error;
    // --alert with the cap of a file; without any, refused as before.
    EXPECT_EQ(parse_stats_options({"--alert"}, o, error, {system}), OptionsOutcome::run) << error;
    EXPECT_EQ(parse_stats_options({"--alert"}, o, error, {user}), OptionsOutcome::refused);
}

}  // namespace
