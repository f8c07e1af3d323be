// The kernel's interface file missing or cut short, shown to the built program through a tmpfs over /proc
// in a private mount namespace: nothing is created without it, and a torn last line is skipped whole.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/traffic_log.h"
#include "faults/isolation.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

namespace {

// Runs the program's one-shot recording against a chosen text of the network table and checks exit
// status, messages and log rows. Both tests go through record_with, then look in the temp
// directory for what the run left there. No table at all ends in status 1, while a damaged one
// still ends in status 0 with the usable interfaces recorded.
const std::string headers =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
    "carrier compressed\n";
// The first of the sixteen numbers is the received bytes and the ninth the transmitted bytes, so
// this line is recorded as eth0,100,900.
const std::string eth0_line = "  eth0: 100 2 0 0 0 0 0 0 900 3 0 0 0 0 0 0\n";

IsolatedResult record_with(const std::optional<std::string>& net_dev, const TempDir& home,
                           const std::string& log) {
    return run_wiretally_isolated([&] { return mount_fake_proc(home.path, net_dev); },
                                  {"--once", "--file", log}, home.path, home.path);
}

}  // namespace

TEST(ProcNetDev, MissingFileTouchesNothing) {
    TempDir home;
    const std::string log = home / "a/b/traffic.csv";
    IsolatedResult r = record_with(std::nullopt, home, log);
    REQUIRE_ISOLATION(r);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "wiretally: cannot read /proc/net/dev\n");
    // Looks for the topmost missing folder, which creating the log's parents too early would leave
    // behind.
    EXPECT_FALSE(file_exists(home / "a"));
}

TEST(ProcNetDev, TruncatedAtEveryKindOfPlace) {
    struct Case {
        const char* where;
        std::string content;
        std::vector<std::string> rows;  // interface,rx,tx of the rows recorded
    };
    // A cut line counts once its ninth number is there: with eight numbers wlan0 is dropped, with
    // eleven it gives wlan0,1,9.
    const std::vector<Case> cases = {
        {"inside the first header line", headers.substr(0, 20), {}},
        {"after the headers, no newline", headers.substr(0, headers.size() - 1), {}},
        {"inside a name", headers + eth0_line + "  wla", {"eth0,100,900"}},
        {"just after the colon", headers + eth0_line + "  wlan0:", {"eth0,100,900"}},
        {"after eight numbers", headers + eth0_line + "  wlan0: 1 2 3 4 5 6 7 8", {"eth0,100,900"}},
        {"inside the transmit numbers", headers + eth0_line + "  wlan0: 1 2 3 4 5 6 7 8 9 10 1",
         {"eth0,100,900", "wlan0,1,9"}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        TempDir home;
        const std::string log = home / "traffic.csv";
        IsolatedResult r = record_with(c.content, home, log);
        REQUIRE_ISOLATION(r);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "wiretally: recorded " + std::to_string(c.rows.size()) + " interface(s) to " + log + "\n");
        std::vector<std::string> lines = split_lines(read_file(log));
        // The header is written even with no interface to record, so zero rows still mean one
        // line. Stopping here keeps the indexing below in range.
        ASSERT_EQ(lines.size(), 1 + c.rows.size());
        EXPECT_EQ(lines[0], traffic_log_header);
        for (size_t i = 0; i < c.rows.size(); ++i) {
            const std::string& line = lines[1 + i];
            // Drops the timestamp, which differs between runs.
            EXPECT_EQ(line.substr(line.find(',') + 1), c.rows[i]);
        }
    }
}
