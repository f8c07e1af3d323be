// A fleet on a real monitoring server: two hosts' logs, each exported by the built wiretally-stats into the
// textfile directory of its own node exporter, gathered by Debian's Prometheus server; what its HTTP API
// sums over the hosts is exactly what wiretally-stats gives for the two logs.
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

// Scrapes every second; the server applies new targets about five seconds after start, most of the wait.
constexpr const char* scrape_interval = "1s";

struct Host {
    std::string dir;
    std::string log;  // the rows after the header
    uint64_t month_rx = 0;
    uint64_t month_tx = 0;
    LoopbackServer exporter;
};

// What jq -r FILTER prints for the document, a line each.
std::vector<std::string> jq_lines(const std::string& jq, const std::string& filter, const std::string& document) {
    ProcessSpec spec;
    spec.argv = {jq, "-r", filter};
    spec.input = document;
    spec.env = base_env("/");
    return split_lines(run_process(spec).out);
}

// This month's figures of every interface in wiretally-stats' JSON, summed; false when there are none.
bool month_figures(const std::string& jq, const std::string& json, uint64_t& rx, uint64_t& tx) {
    rx = tx = 0;
    const std::vector<std::string> lines =
        jq_lines(jq, ".this_month.interfaces[] | \"\\(.rx_bytes) \\(.tx_bytes)\"", json);
    for (const std::string& line : lines) {
        rx += std::stoull(line);
        tx += std::stoull(line.substr(line.find(' ') + 1));
    }
    return !lines.empty();
}

struct Prometheus {
    std::string jq;
    LoopbackServer server;

    // The answer to an instant query, each result as jq's FILTER prints it, one a line, sorted.
    std::string query(const std::string& promql, const std::string& filter = ".value[1]") {
        const std::string body = http_get(server.port, "/api/v1/query?query=" + url_encode(promql));
        if (body.empty()) return "no answer";
        std::vector<std::string> lines = jq_lines(jq, ".data.result[] | " + filter, body);
        std::sort(lines.begin(), lines.end());
        std::string out;
        for (const std::string& line : lines) out += (out.empty() ? "" : "\n") + line;
        return out;
    }
};

std::string target(const Host& host) { return "'127.0.0.1:" + std::to_string(host.exporter.port) + "'"; }

}  // namespace

TEST(StatsFleet, APrometheusServerSumsTheHostsMonthExactly) {
    const std::string prometheus_bin = find_tool("prometheus");
    const std::string exporter_bin = find_tool("prometheus-node-exporter");
    const std::string jq = find_tool("jq");
    REQUIRE_TOOL(prometheus_bin, "prometheus");
    REQUIRE_TOOL(exporter_bin, "prometheus-node-exporter");
    REQUIRE_TOOL(jq, "jq");
    TempDir dir;  // declared first, so removed after every server has stopped
    Host hosts[2];
    hosts[0].dir = dir / "a";
    hosts[1].dir = dir / "b";

    for (int attempt = 0; attempt < 3; ++attempt) {  // again should the day change under the test
        const long long today = today_start_with_room(3);
        const long long last_month = today - 40 * day_seconds;
        // Figures past 2^32 and with odd last digits, so that a rounded or truncated sum shows; a reset on
        // each host. Host a this month: received 3000000000017 + 500 + 999999999499, sent 1500000000003 +
        // 20 + 757 on eth0; 8192 both ways on lo.
        hosts[0].log = row(last_month, "eth0", 0, 0) + row(last_month, "lo", 0, 0) +
                       row(today, "eth0", 3000000000017, 1500000000003) + row(today, "lo", 4096, 4096) +
                       row(today + 1, "eth0", 500, 20) + row(today + 2, "eth0", 999999999999, 777) +
                       row(today + 2, "lo", 8192, 8192);
        // Host b this month: received 123456789012335 on wlan0, 1000 + 250 + 70000000000 on eth0 (a reset),
        // 1 on lo; sent 9, 40 + 3 + 7 and 1.
        hosts[1].log = row(last_month, "wlan0", 10, 1) + row(last_month, "eth0", 5, 5) +
                       row(today, "wlan0", 123456789012345, 10) + row(today, "lo", 1, 1) +
                       row(today, "eth0", 1005, 45) + row(today + 1, "eth0", 250, 3) +
                       row(today + 2, "eth0", 70000000250, 10) + row(today + 2, "lo", 2, 2);
        for (Host& host : hosts) {
            mkdir(host.dir.c_str(), 0755);
            mkdir((host.dir + "/textfile").c_str(), 0755);
            write_file(host.dir + "/traffic.csv", "timestamp,interface,rx_bytes,tx_bytes\n" + host.log);
            const ProcessResult exported = run_stats({"--file", host.dir + "/traffic.csv", "--format", "prometheus",
                                                      "--output", host.dir + "/textfile/wiretally.prom"},
                                                     host.dir);
            ASSERT_EQ(exported.status, 0) << exported.err;
            const ProcessResult json = run_stats({"--file", host.dir + "/traffic.csv", "--format", "json"}, host.dir);
            ASSERT_EQ(json.status, 0) << json.err;
            ASSERT_TRUE(month_figures(jq, json.out, host.month_rx, host.month_tx)) << json.out;
        }
        if (today_start() == today) break;
    }
    // The logs' figures by hand, so that the comparison below cannot pass on two empty answers.
    ASSERT_EQ(hosts[0].month_rx, 3000000000017u + 500 + 999999999499 + 8192);
    ASSERT_EQ(hosts[0].month_tx, 1500000000003u + 20 + 757 + 8192);
    ASSERT_EQ(hosts[1].month_rx, 123456789012335u + 1000 + 250 + 70000000000 + 1);
    ASSERT_EQ(hosts[1].month_tx, 9u + 40 + 3 + 7 + 1);

    for (Host& host : hosts) {
        ASSERT_TRUE(start_node_exporter(host.exporter, exporter_bin, host.dir + "/textfile")) << host.exporter.output();
    }
    const std::string config = dir / "prometheus.yml";
    write_file(config, std::string("global:\n  scrape_interval: ") + scrape_interval + "\n  evaluation_interval: " +
                           scrape_interval + "\nscrape_configs:\n  - job_name: node\n    static_configs:\n" +
                           "      - targets: [" + target(hosts[0]) + ", " + target(hosts[1]) + "]\n");
    Prometheus prometheus{jq, {}};
    const auto command = [&](int port) {
        return std::vector<std::string>{prometheus_bin, "--config.file=" + config,
                                        "--storage.tsdb.path=" + dir / "data",
                                        "--web.listen-address=127.0.0.1:" + std::to_string(port), "--log.level=warn"};
    };
    ASSERT_TRUE(prometheus.server.start(command, "/-/ready", base_env(dir.path))) << prometheus.server.output();

    // Both hosts scraped, with their wiretally figures: the label names play no part in the queries.
    std::string scraped;
    EXPECT_TRUE(wait_until(
        [&] {
            scraped = prometheus.query("count(count by (instance) (wiretally_month_receive_bytes))");
            return scraped == "2";
        },
        "both hosts' figures in the server"))
        << scraped << "\n" << prometheus.server.output();

    EXPECT_EQ(prometheus.query("sum(wiretally_month_receive_bytes)"),
              std::to_string(hosts[0].month_rx + hosts[1].month_rx));
    EXPECT_EQ(prometheus.query("sum(wiretally_month_transmit_bytes)"),
              std::to_string(hosts[0].month_tx + hosts[1].month_tx));
    std::vector<std::string> per_host;
    for (const Host& host : hosts) {
        per_host.push_back("127.0.0.1:" + std::to_string(host.exporter.port) + " " + std::to_string(host.month_rx));
    }
    std::sort(per_host.begin(), per_host.end());
    EXPECT_EQ(prometheus.query("sum by (instance) (wiretally_month_receive_bytes)",
                               "\"\\(.metric.instance) \\(.value[1])\""),
              per_host[0] + "\n" + per_host[1]);
}
