// Interfaces with the names the kernel allows but a row cannot hold as they are (a comma) or a terminal must
// not get raw (control bytes): veth pairs made in a private network namespace, recorded by the real recorder
// from the real /proc/net/dev, then read back by both readers and by programs that parse their formats.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/hex_text.h"
#include "stats_tools.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

constexpr int namespace_failed_status = 99;

// Names next to each other that a misread comma would merge: "a0,0" read as a sample of "a0", "lo,7,8" as
// lo with 7 and 8 bytes. The escape would recolour a terminal; the backslash is kept as it is.
const std::vector<std::string> odd_names = {"lo", "a0", "a0,0", "lo,7,8", "e\x1b[31mX", "b\\c", "q"};
constexpr int recordings = 3;

// $1 the log, $2 the recorder; in a network namespace of its own (lo and three down veth pairs, every
// counter 0), three recordings.
const char* const record_script =
    "ip link add a0 type veth peer name 'a0,0' || exit 99\n"
    "ip link add 'lo,7,8' type veth peer name \"$(printf 'e\\033[31mX')\" || exit 99\n"
    "ip link add 'b\\c' type veth peer name q || exit 99\n"
    "for i in 1 2 3; do \"$2\" --file \"$1\" --once >/dev/null || exit 1; done\n";

struct OddNames : ::testing::Test {
    TempDir home;
    std::string log = home / "t.csv";

    // False (after failing or skipping) when no namespace with veth pairs can be made here.
    bool recorded() {
        if (find_tool("unshare").empty() || find_tool("ip").empty()) {
            if (running_on_ci()) ADD_FAILURE() << "unshare or ip is missing; scripts/deps.sh test";
            return false;
        }
        ProcessSpec spec;
        spec.argv = {"/usr/bin/unshare", "-n", "/bin/sh", "-c", record_script, "sh", log, WIRETALLY_BIN};
        spec.env = base_env(home.path);
        spec.env["PATH"] = "/usr/sbin:/usr/bin:/sbin:/bin";
        ProcessResult r = run_process(spec);
        if (r.status == namespace_failed_status) {
            if (running_on_ci()) ADD_FAILURE() << "no network namespace with veth pairs: " << r.err;
            return false;
        }
        EXPECT_EQ(r.status, 0) << r.err;
        return r.status == 0;
    }

    ProcessResult run(const std::string& program, const std::vector<std::string>& args) {
        ProcessSpec spec;
        spec.argv = {program, "--file", log};
        spec.argv.insert(spec.argv.end(), args.begin(), args.end());
        spec.env = base_env(home.path);
        spec.cwd = home.path;
        return run_process(spec);
    }
};

std::vector<std::string> sorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST_F(OddNames, EveryNameReadsBackAsItsOwnInterface) {
    if (!recorded()) GTEST_SKIP() << "needs root, unshare and ip (iproute2) for a network namespace";

    // The comma stands as ':' in the log, every other byte as it is; no name is split.
    const std::string text = read_file(log);
    for (const char* field : {",a0:0,0,0\n", ",lo:7:8,0,0\n", ",e\x1b[31mX,0,0\n", ",b\\c,0,0\n"})
        EXPECT_NE(text.find(field), std::string::npos) << field;
    EXPECT_EQ(text.find("a0,0,0,0"), std::string::npos);

    // The report: each interface once with its own three samples; the escape shown as \x1B, the backslash
    // as it is.
    ProcessResult today = run(WIRETALLY_BIN, {"--today"});
    ASSERT_EQ(today.status, 0) << today.err;
    std::vector<std::string> lines = split_lines(today.out);
    ASSERT_GE(lines.size(), 2u);
    lines.erase(lines.begin(), lines.begin() + 2);
    std::vector<std::string> expected;
    for (std::string name : odd_names) {
        if (name == "e\x1b[31mX") name = "e\\x1B[31mX";
        char line[128];
        std::snprintf(line, sizeof line, "%-16s %12s %12s %8d", name.c_str(), "0.00 B", "0.00 B", recordings);
        expected.push_back(line);
    }
    EXPECT_EQ(sorted(lines), sorted(expected));

    // The history's CSV and JSON as Python's parsers read them: the real names, three samples each today;
    // JSON's name_hex is the name's bytes and its name, undone, the name itself.
    const std::string python = find_tool("python3");
    REQUIRE_TOOL(python, "python3");
    write_file(home / "check.py",
               "import csv, json, subprocess, sys\n"
               "stats, log = sys.argv[1], sys.argv[2]\n"
               "def out(*a): return subprocess.run([stats, '--file', log, '--days', '1'] + list(a),\n"
               "                                   stdout=subprocess.PIPE, check=True).stdout\n"
               "rows = csv.reader(out('--format', 'csv').decode('latin-1').splitlines())\n"
               "for r in rows:\n"
               "    if r[0] == 'total' and r[3]: print('csv', r[3].encode('latin-1').hex(), r[6])\n"
               "doc = json.loads(out('--format', 'json'))\n"
               "def undo(n): return n.replace('\\\\\\\\', '\\\\')\n"
               "for i in doc['total']['interfaces']:\n"
               "    same = undo(i['name']).encode() == bytes.fromhex(i['name_hex'])\n"
               "    print('json', i['name_hex'], i['samples'], 'same' if same else 'differs')\n");
    ProcessSpec check;
    check.argv = {python, home / "check.py", WIRETALLY_STATS_BIN, log};
    check.env = base_env(home.path);
    ProcessResult py = run_process(check);
    ASSERT_EQ(py.status, 0) << py.err;
    std::vector<std::string> seen = split_lines(py.out), wanted;
    for (const std::string& name : odd_names) {
        const std::string hex = hex_text(name);
        wanted.push_back("csv " + hex + " " + std::to_string(recordings));
        wanted.push_back("json " + hex + " " + std::to_string(recordings) + " same");
    }
    EXPECT_EQ(sorted(seen), sorted(wanted));

    // The exporter's device label spells the name as the node exporter does.
    ProcessResult prom = run(WIRETALLY_STATS_BIN, {"--format", "prometheus"});
    ASSERT_EQ(prom.status, 0) << prom.err;
    for (const char* series : {"wiretally_today_samples{device=\"a0,0\"} 3\n", "wiretally_today_samples{device=\"a0\"} 3\n",
                               "wiretally_today_samples{device=\"lo,7,8\"} 3\n", "wiretally_today_samples{device=\"lo\"} 3\n",
                               "wiretally_today_receive_bytes{device=\"lo\"} 0\n"})
        EXPECT_NE(prom.out.find(series), std::string::npos) << series << prom.out;

    // --interface takes the name as the interface has it.
    ProcessResult one = run(WIRETALLY_STATS_BIN, {"--days", "1", "--interface", "a0,0", "--format", "csv"});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_NE(one.out.find(",\"a0,0\",0,0,3,"), std::string::npos) << one.out;
    EXPECT_EQ(one.out.find(",a0,0,0,"), std::string::npos) << one.out;
}

// A log written before holds every byte a kernel name can have (never ':'), backslashes too: each name reads
// back byte for byte, as name_hex shows.
TEST(OldLogNames, KeepEveryByte) {
    TempDir home;
    std::vector<std::string> names(1);
    for (int byte = 1; byte < 256; ++byte) {
        if (byte == ',' || byte == ':' || byte == '\n') continue;
        if (names.back().size() == 15) names.emplace_back();
        names.back() += static_cast<char>(byte);
    }
    names.push_back("\\x41\\\\");
    const long long now = time(nullptr);
    std::string log = "timestamp,interface,rx_bytes,tx_bytes\n";
    for (const std::string& name : names) log += std::to_string(now) + "," + name + ",1,2\n";
    write_file(home / "t.csv", log);
    ProcessSpec spec;
    spec.argv = {WIRETALLY_STATS_BIN, "--file", home / "t.csv", "--days", "1", "--format", "json"};
    spec.env = base_env(home.path);
    ProcessResult r = run_process(spec);
    ASSERT_EQ(r.status, 0) << r.err;
    size_t at = 0;
    for (const std::string& name : names) {
        at = r.out.find("\"name_hex\":\"" + hex_text(name) + "\"", at);
        EXPECT_NE(at, std::string::npos) << hex_text(name);
        if (at == std::string::npos) break;
    }
}

}  // namespace
