// A fleet on a real monitoring server: two hosts' logs, each exported by the built wiretally-stats into the
// textfile directory of its own node exporter, gathered by Debian's Prometheus server. What its HTTP API
// sums over the hosts is exactly what wiretally-stats gives for the two logs, and the shipped rules,
// loaded into it, record the fleet's totals and judge the series as the programs really write them.
#include <algorithm>
#include <cstdint>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "e2e_logs.h"
#include "node_exporter.h"
#include "stats_tools.h"
#include "support/loopback_server.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace {

// Scrapes and evaluates every second; the server applies new targets about five seconds after start,
// most of the wait.
constexpr const char* interval = "1s";

// What wiretally-stats' JSON gives for a host: every interface this month, and the combined rows (all but
// loopback) of this month and today.
struct Figures {
    uint64_t month_rx = 0, month_tx = 0;
    uint64_t combined_month_rx = 0, combined_month_tx = 0;
    uint64_t combined_today_rx = 0, combined_today_tx = 0;
};

struct Host {
    std::string dir;
    std::string log;                      // the rows after the header
    std::vector<std::string> export_args;  // more options for its exporter file
    std::vector<std::string> collectors;   // more collectors for its node exporter
    Figures figures;
    LoopbackServer exporter;
    std::string instance() const { return "127.0.0.1:" + std::to_string(exporter.port); }
};

// What jq -r FILTER prints for the document, a line each.
std::vector<std::string> jq_lines(const std::string& jq, const std::string& filter, const std::string& document) {
    ProcessSpec spec;
    spec.argv = {jq, "-r", filter};
    spec.input = document;
    spec.env = base_env("/");
    return split_lines(run_process(spec).out);
}

bool read_figures(const std::string& jq, const std::string& json, Figures& f) {
    f = {};
    const std::vector<std::string> interfaces =
        jq_lines(jq, ".this_month.interfaces[] | .rx_bytes, .tx_bytes", json);
    for (size_t i = 0; i + 1 < interfaces.size(); i += 2) {
        f.month_rx += std::stoull(interfaces[i]);
        f.month_tx += std::stoull(interfaces[i + 1]);
    }
    const std::vector<std::string> combined = jq_lines(
        jq, ".this_month.combined.rx_bytes, .this_month.combined.tx_bytes, .today.combined.rx_bytes, "
            ".today.combined.tx_bytes",
        json);
    if (interfaces.empty() || combined.size() != 4) return false;
    f.combined_month_rx = std::stoull(combined[0]);
    f.combined_month_tx = std::stoull(combined[1]);
    f.combined_today_rx = std::stoull(combined[2]);
    f.combined_today_tx = std::stoull(combined[3]);
    return true;
}

// The lines sorted and joined, as a query's answer reads.
std::string sorted_lines(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& line : lines) out += (out.empty() ? "" : "\n") + line;
    return out;
}

// Two hosts and a server scraping them, all on loopback, stopped by their pids when the test ends.
struct Fleet {
    std::string jq;
    TempDir dir;  // declared before the servers, so removed after every one has stopped
    Host hosts[2];
    LoopbackServer server;

    // Writes the logs and the exporter files and reads the figures; false (with a message) on failure.
    testing::AssertionResult export_hosts() {
        for (int attempt = 0; attempt < 3; ++attempt) {  // again should the day change meanwhile
            const long long today = today_start_with_room(3);
            const long long last_month = today - 40 * day_seconds;
            // Figures past 2^32 and with odd last digits, so that a rounded or truncated sum shows. Host a
            // this month: received 3000000000017 + 500 (a reset) + 999999999499, sent 1500000000003 + 20 +
            // 757 on eth0; 8192 both ways on lo.
            hosts[0].dir = dir / "a";
            hosts[0].log = row(last_month, "eth0", 0, 0) + row(last_month, "lo", 0, 0) +
                           row(today, "eth0", 3000000000017, 1500000000003) + row(today, "lo", 4096, 4096) +
                           row(today + 1, "eth0", 500, 20) + row(today + 2, "eth0", 999999999999, 777) +
                           row(today + 2, "lo", 8192, 8192);
            // Host b this month, without a reset: received 123456789012335 on wlan0, 1000 + 250 +
            // 70000000000 on eth0, 1 on lo; sent 9, 40 + 3 + 7 and 1.
            hosts[1].dir = dir / "b";
            hosts[1].log = row(last_month, "wlan0", 10, 1) + row(last_month, "eth0", 5, 5) +
                           row(today, "wlan0", 123456789012345, 10) + row(today, "lo", 1, 1) +
                           row(today, "eth0", 1005, 45) + row(today + 1, "eth0", 1255, 48) +
                           row(today + 2, "eth0", 70000001255, 55) + row(today + 2, "lo", 2, 2);
            for (Host& host : hosts) {
                mkdir(host.dir.c_str(), 0755);
                mkdir((host.dir + "/textfile").c_str(), 0755);
                const std::string log = host.dir + "/traffic.csv";
                write_file(log, "timestamp,interface,rx_bytes,tx_bytes\n" + host.log);
                std::vector<std::string> args = {"--file", log, "--format", "prometheus", "--output",
                                                 host.dir + "/textfile/wiretally.prom"};
                args.insert(args.end(), host.export_args.begin(), host.export_args.end());
                const ProcessResult exported = run_stats(args, host.dir);
                if (exported.status != 0) return testing::AssertionFailure() << exported.err;
                const ProcessResult json = run_stats({"--file", log, "--format", "json"}, host.dir);
                if (json.status != 0 || !read_figures(jq, json.out, host.figures))
                    return testing::AssertionFailure() << json.err << json.out;
            }
            if (today_start() == today) return testing::AssertionSuccess();
        }
        return testing::AssertionFailure() << "the day kept changing";
    }

    // Starts the node exporters and the server, with the rules file when one is given.
    testing::AssertionResult start(const std::string& prometheus_bin, const std::string& exporter_bin,
                                   const std::string& rules = "") {
        for (Host& host : hosts) {
            if (!start_node_exporter(host.exporter, exporter_bin, host.dir + "/textfile", host.collectors))
                return testing::AssertionFailure() << "node exporter: " << host.exporter.output();
        }
        std::string config = std::string("global:\n  scrape_interval: ") + interval +
                             "\n  evaluation_interval: " + interval + "\n";
        if (!rules.empty()) config += "rule_files:\n  - '" + rules + "'\n";
        config += "scrape_configs:\n  - job_name: node\n    static_configs:\n      - targets: ['" +
                  hosts[0].instance() + "', '" + hosts[1].instance() + "']\n";
        write_file(dir / "prometheus.yml", config);
        const auto command = [&](int port) {
            return std::vector<std::string>{prometheus_bin, "--config.file=" + dir / "prometheus.yml",
                                            "--storage.tsdb.path=" + dir / "data",
                                            "--web.listen-address=127.0.0.1:" + std::to_string(port),
                                            "--log.level=warn"};
        };
        if (!server.start(command, "/-/ready", base_env(dir.path)))
            return testing::AssertionFailure() << "prometheus: " << server.output();
        return testing::AssertionSuccess();
    }

    // The answer to an instant query, each result as jq's FILTER prints it, one a line, sorted.
    std::string query(const std::string& promql, const std::string& filter = ".value[1]") {
        const std::string body = http_get(server.port, "/api/v1/query?query=" + url_encode(promql));
        if (body.empty()) return "no answer";
        return sorted_lines(jq_lines(jq, ".data.result[] | " + filter, body));
    }

    // Waits until the query answers EXPECTED (the server scrapes and evaluates on its own time).
    testing::AssertionResult await(const std::string& promql, const std::string& expected,
                                   const std::string& filter = ".value[1]") {
        std::string answer;
        testing::AssertionResult result =
            wait_until([&] { return (answer = query(promql, filter)) == expected; }, promql + " = " + expected);
        if (!result) result << "; last answer:\n" << answer << "\n" << server.output();
        return result;
    }
};

// The servers and jq, found before each test (a skip, or a failure on CI, when one is missing).
class StatsFleet : public testing::Test {
protected:
    void SetUp() override {
        fleet.jq = find_tool("jq");
        REQUIRE_TOOL(prometheus_bin, "prometheus");
        REQUIRE_TOOL(exporter_bin, "prometheus-node-exporter");
        REQUIRE_TOOL(fleet.jq, "jq");
    }
    const std::string prometheus_bin = find_tool("prometheus");
    const std::string exporter_bin = find_tool("prometheus-node-exporter");
    Fleet fleet;
};

}  // namespace

TEST_F(StatsFleet, APrometheusServerSumsTheHostsMonthExactly) {
    ASSERT_TRUE(fleet.export_hosts());
    const Figures& a = fleet.hosts[0].figures;
    const Figures& b = fleet.hosts[1].figures;
    // The logs' figures by hand, so that the comparisons below cannot pass on empty answers.
    ASSERT_EQ(a.month_rx, 3000000000017u + 500 + 999999999499 + 8192);
    ASSERT_EQ(a.month_tx, 1500000000003u + 20 + 757 + 8192);
    ASSERT_EQ(b.month_rx, 123456789012335u + 1000 + 250 + 70000000000 + 1);
    ASSERT_EQ(b.month_tx, 9u + 40 + 3 + 7 + 1);
    ASSERT_TRUE(fleet.start(prometheus_bin, exporter_bin));

    // Both hosts scraped; the queries name no label, so they hold whatever the exporter calls them.
    ASSERT_TRUE(fleet.await("count(count by (instance) (wiretally_month_receive_bytes))", "2"));
    EXPECT_EQ(fleet.query("sum(wiretally_month_receive_bytes)"), std::to_string(a.month_rx + b.month_rx));
    EXPECT_EQ(fleet.query("sum(wiretally_month_transmit_bytes)"), std::to_string(a.month_tx + b.month_tx));
    EXPECT_EQ(fleet.query("sum by (instance) (wiretally_month_receive_bytes)", "\"\\(.metric.instance) \\(.value[1])\""),
              sorted_lines({fleet.hosts[0].instance() + " " + std::to_string(a.month_rx),
                            fleet.hosts[1].instance() + " " + std::to_string(b.month_rx)}));
}

TEST_F(StatsFleet, TheShippedRulesRecordTheFleetTotalsAndJudgeTheRealSeries) {
    // Host a: a cap its month is far over, and the node exporter's boot time, which stays put while its
    // eth0 reset today. Its billing month began ten days ago, so that its projection is judged whatever
    // today's date. Host b: no cap, no reset.
    const time_t began = time(nullptr) - 10 * day_seconds;
    struct tm began_day {};
    gmtime_r(&began, &began_day);
    fleet.hosts[0].export_args = {"--cap", "1M", "--month-start", std::to_string(began_day.tm_mday)};
    fleet.hosts[0].collectors = {"--collector.stat"};
    fleet.hosts[1].collectors = {"--collector.stat"};
    ASSERT_TRUE(fleet.export_hosts());
    const Figures& a = fleet.hosts[0].figures;
    const Figures& b = fleet.hosts[1].figures;
    ASSERT_EQ(a.combined_month_rx, 3000000000017u + 500 + 999999999499);
    ASSERT_EQ(b.combined_month_tx, 9u + 40 + 3 + 7);
    ASSERT_TRUE(fleet.start(prometheus_bin, exporter_bin, WIRETALLY_RULES));

    // The fleet's totals leave out loopback, as the combined rows do.
    EXPECT_TRUE(fleet.await("job:wiretally_month_receive_bytes:sum",
                            std::to_string(a.combined_month_rx + b.combined_month_rx)));
    EXPECT_EQ(fleet.query("job:wiretally_month_transmit_bytes:sum"),
              std::to_string(a.combined_month_tx + b.combined_month_tx));
    EXPECT_EQ(fleet.query("job:wiretally_today_receive_bytes:sum"),
              std::to_string(a.combined_today_rx + b.combined_today_rx));
    EXPECT_EQ(fleet.query("job:wiretally_today_transmit_bytes:sum"),
              std::to_string(a.combined_today_tx + b.combined_today_tx));
    EXPECT_EQ(fleet.query("instance:wiretally_month_receive_bytes:sum", "\"\\(.metric.instance) \\(.value[1])\""),
              sorted_lines({fleet.hosts[0].instance() + " " + std::to_string(a.combined_month_rx),
                            fleet.hosts[1].instance() + " " + std::to_string(b.combined_month_rx)}));

    // The alerts join the exporter's series as they really are: host a's projection is over its cap and
    // its reset is not a boot (pending, as their holds have not passed); nothing for b; no file is stale.
    EXPECT_TRUE(fleet.await("ALERTS", sorted_lines({"WiretallyCountersResetWithoutReboot " + fleet.hosts[0].instance(),
                                                    "WiretallyMonthProjectedOverCap " + fleet.hosts[0].instance()}),
                            "\"\\(.metric.alertname) \\(.metric.instance)\""));
}
