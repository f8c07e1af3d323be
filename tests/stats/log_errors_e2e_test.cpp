// The built wiretally-stats on a log it cannot read and on one that is not there yet: an unreadable log
// fails the run with its path and reason and leaves --output as it was; a missing one is a normal start,
// with a valid document and no rows for the programs that read the formats (jq, the node exporter or
// promtool).
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "e2e_logs.h"
#include "node_exporter.h"
#include "stats_tools.h"
#include "support/loopback_server.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

const std::string csv_header =
    "period,first_day,last_day,interface,rx_bytes,tx_bytes,samples,resets,peak_rx_bytes_per_second,"
    "peak_tx_bytes_per_second";

std::string no_log_line(const std::string& path) {
    return "wiretally-stats: no log yet at " + path + " \u2014 run `wiretally --once` first.\n";
}

}  // namespace

// Each used to say "no log yet" with status 0, so a cron job writing the exporter file saw success while
// the file went stale.
TEST(StatsLogErrors, AnUnreadableLogIsStatusOneAndTheOutputStaysAsItWas) {
    TempDir dir;
    chmod(dir.path.c_str(), 0755);
    write_file(dir / "plain", "a regular file\n");
    write_file(dir / "locked.csv", "timestamp,interface,rx_bytes,tx_bytes\n");
    chmod((dir / "locked.csv").c_str(), 0);
    mkdir((dir / "logdir").c_str(), 0755);
    // Root reads whatever the mode says: the locked log is tried as nobody, with a copy of the program that
    // nobody can reach (the build may sit in a home only root may enter).
    std::vector<std::string> locked_out = {WIRETALLY_STATS_BIN};
    if (geteuid() == 0) {
        const std::string setpriv = find_tool("setpriv");
        REQUIRE_TOOL(setpriv, "setpriv");
        write_file(dir / "wiretally-stats", read_file(WIRETALLY_STATS_BIN));
        chmod((dir / "wiretally-stats").c_str(), 0755);
        locked_out = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", dir / "wiretally-stats"};
    }
    struct Case {
        std::string log;
        std::string reason;
        bool locked;
    };
    const Case cases[] = {
        {dir / "locked.csv", std::strerror(EACCES), true},
        {dir / "logdir", std::strerror(EISDIR), false},
        {"/proc/self/mem", std::strerror(EIO), false},  // opens, then the first read fails
        {dir / "plain/traffic.csv", std::strerror(ENOTDIR), false},
    };
    const std::string output = dir / "out/wiretally.prom";
    mkdir((dir / "out").c_str(), 0777);
    chmod((dir / "out").c_str(), 0777);
    for (const std::string format : {"prometheus", "json", "csv", "table"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(format + " " + c.log);
            write_file(output, "the last good figures\n");
            chmod(output.c_str(), 0666);
            const struct stat before = [&] {
                struct stat st {};
                stat(output.c_str(), &st);
                return st;
            }();
            const ProcessResult run = run_stats({"--file", c.log, "--format", format, "--output", output}, dir.path,
                                                c.locked ? locked_out : std::vector<std::string>{WIRETALLY_STATS_BIN});
            EXPECT_EQ(run.status, 1) << run.out << run.err;
            EXPECT_EQ(run.err, "wiretally-stats: " + c.log + ": " + c.reason + "\n");
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(read_file(output), "the last good figures\n");
            struct stat after {};
            stat(output.c_str(), &after);
            EXPECT_EQ(after.st_ino, before.st_ino) << "the output was replaced";
        }
    }
}

// A log not there yet stays a normal start, but the formats no longer carry the message: `| jq` failed
// on it. The programs that read them get a document without rows; the message goes to standard error.
TEST(StatsLogErrors, AMissingLogGivesAValidDocumentWithoutRows) {
    const std::string jq = find_tool("jq");
    REQUIRE_TOOL(jq, "jq");
    TempDir dir;
    const std::string log = dir / "never/traffic.csv";
    for (bool to_file : {false, true}) {
        SCOPED_TRACE(to_file ? "--output" : "standard output");
        auto document = [&](const std::string& format) {
            std::vector<std::string> args = {"--file", log, "--format", format};
            if (to_file) args.insert(args.end(), {"--output", dir / ("doc." + format)});
            const ProcessResult run = run_stats(args, dir.path);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, no_log_line(log));
            if (!to_file) return run.out;
            EXPECT_EQ(run.out, "");
            return read_file(dir / ("doc." + format));
        };
        EXPECT_EQ(document("csv"), csv_header + "\n");

        write_file(dir / "doc.json", document("json"));
        ProcessSpec check;
        check.argv = {jq, "-e",
                      ".interfaces == [] and (.rows | length) == 7 and all(.rows[]; .interfaces == []) and "
                      ".total.interfaces == [] and .today.interfaces == [] and .this_month.interfaces == [] and "
                      ".log == \"" + log + "\"",
                      dir / "doc.json"};
        const ProcessResult verdict = run_process(check);
        EXPECT_EQ(verdict.status, 0) << verdict.out << verdict.err << read_file(dir / "doc.json");
        EXPECT_EQ(verdict.out, "true\n");

        const std::string exposition = document("prometheus");
        EXPECT_NE(exposition.find("# TYPE wiretally_generated_timestamp_seconds gauge\n"), std::string::npos);
        EXPECT_EQ(exposition.find("interface="), std::string::npos) << "no interface, no per-interface series";
        EXPECT_EQ(exposition.find("device="), std::string::npos);
        mkdir((dir / "textfile").c_str(), 0755);
        write_file(dir / "textfile/wiretally.prom", exposition);
        const std::string promtool = find_tool("promtool");
        if (!promtool.empty()) {
            ProcessSpec lint;
            lint.argv = {promtool, "check", "metrics"};
            lint.input = exposition;
            const ProcessResult linted = run_process(lint);
            EXPECT_EQ(linted.status, 0) << linted.out << linted.err;
        } else {
            const std::string exporter_bin = find_tool("prometheus-node-exporter");
            REQUIRE_TOOL(exporter_bin, "prometheus-node-exporter");
            LoopbackServer exporter;
            ASSERT_TRUE(start_node_exporter(exporter, exporter_bin, dir / "textfile")) << exporter.output();
            const std::string metrics = http_get(exporter.port, "/metrics");
            exporter.stop();
            EXPECT_NE(metrics.find("\nnode_textfile_scrape_error 0\n"), std::string::npos) << metrics;
            EXPECT_NE(metrics.find("\nwiretally_generated_timestamp_seconds "), std::string::npos) << metrics;
        }
    }
    // People reading the table still see the line where they look.
    const ProcessResult table = run_stats({"--file", log}, dir.path);
    EXPECT_EQ(table.status, 0);
    EXPECT_EQ(table.out, no_log_line(log));
    EXPECT_FALSE(file_exists(dir / "never"));
}
