// The command line: both spellings of a value, every refusal naming its option and value.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stats/calendar.h"
#include "stats/stats_options.h"

namespace {

using Args = std::vector<std::string>;

TEST(StatsOptions, ValuesAfterEqualsOrAsTheNextWord) {
    StatsOptions o;
    std::string error;
    ASSERT_EQ(parse_stats_options({"--days=5", "--file", "x.csv", "--format=json", "--interface", "eth0",
                                   "--interface=lo", "--bytes", "--svg", "c.svg", "--output=o.json", "--month-start",
                                   "15"},
                                  o, error),
              OptionsOutcome::run)
        << error;
    EXPECT_EQ(o.request.kind, PeriodKind::days);
    EXPECT_EQ(o.request.count, 5);
    EXPECT_EQ(o.request.log_path, "x.csv");
    EXPECT_EQ(o.format, OutputFormat::json);
    EXPECT_EQ(o.request.interfaces, (std::vector<std::string>{"eth0", "lo"}));
    EXPECT_TRUE(o.exact_bytes);
    EXPECT_EQ(o.svg_path, "c.svg");
    EXPECT_EQ(o.output_path, "o.json");
    EXPECT_EQ(o.request.month_start, 15);

    ASSERT_EQ(parse_stats_options({"--from", "2026-02-01", "--to=2026-02-28"}, o, error), OptionsOutcome::run);
    EXPECT_EQ(o.request.kind, PeriodKind::range);
    EXPECT_EQ(iso_date(o.request.from_day), "2026-02-01");
    EXPECT_EQ(iso_date(o.request.to_day), "2026-02-28");
    EXPECT_FALSE(o.request.to_today);
    ASSERT_EQ(parse_stats_options({"--from=2026-02-01"}, o, error), OptionsOutcome::run);
    EXPECT_TRUE(o.request.to_today);

    ASSERT_EQ(parse_stats_options({"--months", "100000"}, o, error), OptionsOutcome::run);
    EXPECT_EQ(o.request.kind, PeriodKind::months);
    EXPECT_EQ(o.request.count, 100000);

    ASSERT_EQ(parse_stats_options({}, o, error), OptionsOutcome::run);
    EXPECT_EQ(o.request.count, 7);
    EXPECT_EQ(o.format, OutputFormat::table);
    EXPECT_EQ(parse_stats_options({"--days", "3", "--help"}, o, error), OptionsOutcome::help);
    EXPECT_EQ(parse_stats_options({"--version"}, o, error), OptionsOutcome::version);
}

TEST(StatsOptions, RefusalsNameTheOptionAndTheValue) {
    struct Case {
        Args args;
        std::vector<std::string> named;  // what the message must hold
    };
    const Case cases[] = {
        {{"--days", "0"}, {"--days", "'0'"}},
        {{"--days=100001"}, {"--days", "'100001'"}},
        {{"--days", "-3"}, {"--days", "'-3'"}},
        {{"--days", "7x"}, {"--days", "'7x'"}},
        {{"--months", ""}, {"--months", "''"}},
        {{"--days"}, {"--days", "needs a value"}},
        {{"--from", "2026-02-30"}, {"--from", "'2026-02-30'"}},
        {{"--from", "2026-02-01", "--to", "2025-13-01"}, {"--to", "'2025-13-01'"}},
        {{"--from", "2026-03-01", "--to", "2026-02-01"}, {"--from", "'2026-03-01'", "'2026-02-01'"}},
        {{"--to", "2026-02-01"}, {"--to", "'2026-02-01'", "--from"}},
        {{"--month-start", "29"}, {"--month-start", "'29'"}},
        {{"--month-start=0"}, {"--month-start", "'0'"}},
        {{"--format", "xml"}, {"--format", "'xml'"}},
        {{"--format=JSON"}, {"--format", "'JSON'"}},
        {{"--bytes=yes"}, {"--bytes", "'yes'"}},
        {{"--frobnicate"}, {"--frobnicate"}},
        {{"-d", "7"}, {"-d"}},
        {{"extra"}, {"extra"}},
        {{"--days", "3", "--months", "2"}, {"--days", "--months"}},
        {{"--months", "2", "--from", "2026-01-01"}, {"--months", "--from"}},
        {{"--interface="}, {"--interface", "''"}},
        {{"--output", ""}, {"--output", "''"}},
    };
    for (const Case& c : cases) {
        StatsOptions o;
        std::string error;
        ASSERT_EQ(parse_stats_options(c.args, o, error), OptionsOutcome::refused) << c.args[0];
        for (const std::string& part : c.named) EXPECT_NE(error.find(part), std::string::npos) << error;
        EXPECT_EQ(error.rfind("wiretally-stats: ", 0), 0u) << error;
    }
}

TEST(StatsOptions, LiveTakesItsSecondsOnlyWhenTheNextWordIsNoOption) {
    struct Case {
        Args args;
        OptionsOutcome outcome;
        double seconds;                  // when run
        std::vector<std::string> named;  // in the refusal, or the interfaces when run
    };
    const Case cases[] = {
        {{"--live"}, OptionsOutcome::run, 1, {}},
        {{"--live", "2"}, OptionsOutcome::run, 2, {}},
        {{"--live=2"}, OptionsOutcome::run, 2, {}},
        {{"--live", "0.25"}, OptionsOutcome::run, 0.25, {}},
        {{"--live=3600"}, OptionsOutcome::run, 3600, {}},
        {{"--live", "--interface", "lo"}, OptionsOutcome::run, 1, {"lo"}},
        {{"--interface=eth0", "--live", "--bytes"}, OptionsOutcome::run, 1, {"eth0"}},
        {{"--live", "5", "--interface", "wg0"}, OptionsOutcome::run, 5, {"wg0"}},
        {{"--live", "-h"}, OptionsOutcome::help, 0, {}},
        {{"-h"}, OptionsOutcome::help, 0, {}},
        {{"--days", "3", "-h"}, OptionsOutcome::help, 0, {}},
        {{"--live", "0"}, OptionsOutcome::refused, 0, {"--live", "'0'"}},
        {{"--live", "-1"}, OptionsOutcome::refused, 0, {"--live", "'-1'"}},
        {{"--live=0.05"}, OptionsOutcome::refused, 0, {"--live", "'0.05'"}},
        {{"--live=3601"}, OptionsOutcome::refused, 0, {"--live", "'3601'"}},
        {{"--live="}, OptionsOutcome::refused, 0, {"--live", "''"}},
        {{"--live", "1.2.3"}, OptionsOutcome::refused, 0, {"--live", "'1.2.3'"}},
        {{"--live", "eth0"}, OptionsOutcome::refused, 0, {"--live", "'eth0'"}},
        {{"--live", "--days", "3"}, OptionsOutcome::refused, 0, {"--live", "--days"}},
        {{"--format=csv", "--live"}, OptionsOutcome::refused, 0, {"--live", "--format"}},
        {{"--live", "2", "--svg", "c.svg"}, OptionsOutcome::refused, 0, {"--live", "--svg"}},
        {{"--file", "x.csv", "--live"}, OptionsOutcome::refused, 0, {"--live", "--file"}},
        {{"-h=x"}, OptionsOutcome::refused, 0, {"-h", "'x'"}},
        {{"-x"}, OptionsOutcome::refused, 0, {"-x"}},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        StatsOptions o;
        std::string error;
        ASSERT_EQ(parse_stats_options(c.args, o, error), c.outcome) << shown << error;
        if (c.outcome == OptionsOutcome::run) {
            EXPECT_DOUBLE_EQ(o.live_seconds, c.seconds) << shown;
            EXPECT_EQ(o.request.interfaces, c.named) << shown;
        }
        if (c.outcome == OptionsOutcome::refused) {
            for (const std::string& part : c.named) EXPECT_NE(error.find(part), std::string::npos) << shown << error;
        }
    }
    StatsOptions o;
    std::string error;
    ASSERT_EQ(parse_stats_options({"--days", "3"}, o, error), OptionsOutcome::run);
    EXPECT_EQ(o.live_seconds, 0) << "no live view unless asked";
}

}  // namespace
