/*
 * Checks two readers of the /proc/net/dev layout against fixtures and small files written on the
 * spot. read_interface_counters gives one entry per usable line, in file order, and a false result
 * when the file cannot be opened. read_counter_totals adds the counts up and returns received and
 * sent bytes as decimal strings, with zeroes in place of a failure.
 */
#include "core/counters.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_test_support.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

// The numbers are counted from the colon: the first, 100, is received bytes and the ninth, 900, is
// sent bytes.
TEST(ReadInterfaceCounters, ReadsNameAndTheFirstAndNinthNumber) {
    TempDir dir;
    write_file(dir / "dev", "h1\nh2\n  eth0: 100 2 0 0 0 0 0 0 900 3 0 0 0 0 0 0\n");
    auto entries = read_interface_counters((dir / "dev").c_str());
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_STREQ((*entries)[0].name, "eth0");
    EXPECT_EQ((*entries)[0].rx_bytes, 100u);
    EXPECT_EQ((*entries)[0].tx_bytes, 900u);
}

TEST(ReadInterfaceCounters, KeepsFileOrderAndTheLoopback) {
    auto entries = read_interface_counters(fixture("proc_net_dev_typical").c_str());
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_STREQ((*entries)[0].name, "lo");
    EXPECT_STREQ((*entries)[1].name, "eth0");
    EXPECT_EQ((*entries)[1].rx_bytes, 123456789u);
    EXPECT_EQ((*entries)[1].tx_bytes, 98765432u);
    EXPECT_STREQ((*entries)[2].name, "wlan0");
}

// No table limit: a host with more interfaces than the daily report shows has every one read.
TEST(ReadInterfaceCounters, ReadsEveryInterface) {
    auto entries = read_interface_counters(fixture("proc_net_dev_70").c_str());
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 70u);
    EXPECT_STREQ(entries->front().name, "if00");
    EXPECT_STREQ(entries->back().name, "if69");
    EXPECT_EQ(entries->back().rx_bytes, 1069u);
    EXPECT_EQ(entries->back().tx_bytes, 2069u);
}

// The counts after an over-long name must still be read correctly, so the cut shortens the stored
// name and not the line being parsed.
TEST(ReadInterfaceCounters, CutsLongNamesToThirtyOneBytes) {
    auto entries = read_interface_counters(fixture("proc_net_dev_long_name").c_str());
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ(std::string((*entries)[0].name), std::string(31, 'a'));
    EXPECT_EQ((*entries)[0].rx_bytes, 100u);
    EXPECT_STREQ((*entries)[1].name, "eth0");
}

TEST(ReadInterfaceCounters, SkipsLinesWithoutColonOrWithTooFewNumbers) {
    auto entries = read_interface_counters(fixture("proc_net_dev_malformed").c_str());
    ASSERT_TRUE(entries);
    std::vector<std::string> names;
    for (const auto& e : *entries) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"good", std::string(31, 'n'), "tail"}));
    EXPECT_EQ((*entries)[2].rx_bytes, 10u);
    EXPECT_EQ((*entries)[2].tx_bytes, 20u);
}

// The blank or tab before a name is dropped, but one between name and colon stays, giving "ab ".
// Nine numbers are enough for a line to count, so x0 and x1 would appear if the header lines were
// parsed.
TEST(ReadInterfaceCounters, KeepsTrailingBlanksOfTheNameAndAcceptsAnyHeaders) {
    TempDir dir;
    // The two first lines are discarded unparsed even when they look like interfaces.
    write_file(dir / "dev", "x0: 1 1 1 1 1 1 1 1 1\nx1: 1 1 1 1 1 1 1 1 1\n\tab : 7 0 0 0 0 0 0 0 8\n");
    auto entries = read_interface_counters((dir / "dev").c_str());
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_STREQ((*entries)[0].name, "ab ");
}

// An empty list is a success and differs from the false result for a missing file, so callers must
// test the result before using the entries.
TEST(ReadInterfaceCounters, EmptyOrHeaderOnlyFilesYieldNoEntries) {
    for (const char* name : {"proc_net_dev_empty", "proc_net_dev_headers_only"}) {
        auto entries = read_interface_counters(fixture(name).c_str());
        ASSERT_TRUE(entries) << name;
        EXPECT_TRUE(entries->empty()) << name;
    }
}

TEST(ReadInterfaceCounters, MissingFileIsAFailure) {
    EXPECT_FALSE(read_interface_counters("/nonexistent/proc/net/dev"));
}

// The 70-interface totals fit counts of 1000 to 1069: 70 * 1000 + 2415 = 72415. Stopping after 64
// would give 66016.
TEST(ReadCounterTotals, SumsEveryConvertingLine) {
    struct Case {
        const char* fixture;
        const char* rx;
        const char* tx;
    } cases[] = {
        {"proc_net_dev_typical", "123461889", "98771332"},  // loopback included
        {"proc_net_dev_70", "72415", "142415"},             // all seventy, not the first 64
        {"proc_net_dev_long_name", "101", "902"},
        {"proc_net_dev_malformed", "110", "920"},  // no colon, eight numbers, name beyond 63: left out
        {"proc_net_dev_empty", "0", "0"},
        {"proc_net_dev_headers_only", "0", "0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_counter_totals(fixture(c.fixture).c_str()), (std::vector<std::string>{c.rx, c.tx}))
            << c.fixture;
    }
}

// A caller cannot tell this result from a file with no traffic, since both give "0" twice.
TEST(ReadCounterTotals, MissingFileGivesZeroes) {
    EXPECT_EQ(read_counter_totals("/nonexistent/proc/net/dev"), (std::vector<std::string>{"0", "0"}));
}

// Sums are taken modulo 2^64. Received: (2^64 - 1) + 2 leaves 1. Sent: 5 + (2^64 - 1) leaves 4.
TEST(ReadCounterTotals, SumsWrapAroundOnOverflow) {
    TempDir dir;
    write_file(dir / "dev",
               "h\nh\na: 18446744073709551615 0 0 0 0 0 0 0 5\nb: 2 0 0 0 0 0 0 0 18446744073709551615\n");
    EXPECT_EQ(read_counter_totals((dir / "dev").c_str()), (std::vector<std::string>{"1", "4"}));
}

}  // namespace
