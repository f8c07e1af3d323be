// The command line: both spellings of a value, every refusal naming its option and value.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/calendar.h"
#include "stats/size_text.h"
#include "stats/stats_options.h"

namespace {

using Args = std::vector<std::string>;

// One StatsOptions serves the five runs and the help and version calls below, so
// parse_stats_options has to start from the defaults on every call: a json format or a count of 5
// left over from the first call would fail the later checks.
TEST(StatsOptions, ValuesAfterEqualsOrAsTheNextWord) {
    StatsOptions o;
    std::string error;
    // --bytes takes no value, so the word after it is read as the next option. --interface appears
    // twice, once in each spelling, and the two names add up in the order given instead of the
    // last one winning.
    ASSERT_EQ(parse_stats_options({"--days=5", "--file", "x.csv", "--format=json", "--interface", "eth0",
                                   "--interface=lo", "--bytes", "--svg", "c.svg", "--output=o.json", "--month-start",
                                   "15", "--html=p.html"},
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
    EXPECT_EQ(o.html_path, "p.html");
    EXPECT_EQ(o.output_path, "o.json");
    EXPECT_EQ(o.request.month_start, 15);

    // With both ends given the range is closed, so to_today is false; the call after it leaves out
    // --to and the range then runs to today. The days are compared through iso_date, which turns
    // the stored day back into text.
    ASSERT_EQ(parse_stats_options({"--from", "2026-02-01", "--to=2026-02-28"}, o, error), OptionsOutcome::run);
    EXPECT_EQ(o.request.kind, PeriodKind::range);
    EXPECT_EQ(iso_date(o.request.from_day), "2026-02-01");
    EXPECT_EQ(iso_date(o.request.to_day), "2026-02-28");
    EXPECT_FALSE(o.request.to_today);
    ASSERT_EQ(parse_stats_options({"--from=2026-02-01"}, o, error), OptionsOutcome::run);
    EXPECT_TRUE(o.request.to_today);

    // 12000 months is the largest count accepted, a thousand years of twelve.
    ASSERT_EQ(parse_stats_options({"--months", "12000"}, o, error), OptionsOutcome::run);
    EXPECT_EQ(o.request.kind, PeriodKind::months);
    EXPECT_EQ(o.request.count, 12000);

    // No words at all is a valid command line. The options object still comes from the earlier
    // calls, so the 7 and the table format show that the defaults were put back.
    ASSERT_EQ(parse_stats_options({}, o, error), OptionsOutcome::run);
    EXPECT_EQ(o.request.count, 7);
    EXPECT_EQ(o.format, OutputFormat::table);
    // A request for help wins over options that would have run on their own: the outcome is help,
    // although --days 3 is valid.
    EXPECT_EQ(parse_stats_options({"--days", "3", "--help"}, o, error), OptionsOutcome::help);
    EXPECT_EQ(parse_stats_options({"--version"}, o, error), OptionsOutcome::version);
}

TEST(StatsOptions, RefusalsNameTheOptionAndTheValue) {
    // args must hold at least one word, because the loop prints args[0] when a case fails.
    struct Case {
        Args args;
        std::vector<std::string> named;  // what the message must hold
    };
    // Values are looked for inside their quotes, so an empty one still shows as ''. The cases
    // cover a number just past its bound ('100001'), a date of the right shape that the calendar
    // lacks (2026-02-30), a range that ends before it starts, a known word in the wrong case
    // ('JSON'), a value given to a switch (--bytes=yes), and options that exclude or need one
    // another, where the message must name both.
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
        {{"--month-start", "32"}, {"--month-start", "'32'"}},
        {{"--month-start", "Last"}, {"--month-start", "'Last'"}},
        {{"--hours", "0"}, {"--hours", "'0'"}},
        {{"--years=x"}, {"--years", "'x'"}},
        {{"--top", "0"}, {"--top", "'0'"}},
        {{"--top", "3", "--months", "2"}, {"--top", "--days"}},
        {{"--hours", "3", "--years", "2"}, {"--hours", "--years"}},
        {{"--exclude="}, {"--exclude", "''"}},
        {{"--cap-counts", "up"}, {"--cap-counts", "'up'"}},
        {{"--alert"}, {"--alert", "--cap"}},
        {{"--alert", "--cap-counts", "rx"}, {"--alert", "--cap"}},
        {{"--cap", "5X"}, {"--cap", "'5X'"}},
        {{"--cap=0"}, {"--cap", "'0'"}},
        {{"--cap", "500 XB"}, {"--cap", "'500 XB'"}},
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
    // Options and message are fresh for each case, so text left by an earlier refusal cannot
    // satisfy a later one.
    for (const Case& c : cases) {
        StatsOptions o;
        std::string error;
        ASSERT_EQ(parse_stats_options(c.args, o, error), OptionsOutcome::refused) << c.args[0];
        // A substring search leaves the wording and order of the message free; only the named
        // parts are fixed.
        for (const std::string& part : c.named) EXPECT_NE(error.find(part), std::string::npos) << error;
        // rfind with position 0 can match only at the very start, so this checks a prefix: the
        // message must open with the program's name.
        EXPECT_EQ(error.rfind("wiretally-stats: ", 0), 0u) << error;
    }
}

// Each kind of row has its own most: a thousand years back at most, so that every row starts on a date
// with a four-digit year (a hundred thousand years gave labels such as -97973-01-01).
TEST(StatsOptions, CountsBoundedByTheirUnit) {
    // most is the largest value accepted. Each option is tried at most, at most + 1 and at a
    // number far beyond.
    struct Case {
        const char* option;
        int most;
    };
    const Case cases[] = {
        {"--days", 100000}, {"--hours", 100000}, {"--months", 12000}, {"--years", 1000}, {"--top", 100000},
    };
    for (const Case& c : cases) {
        StatsOptions o;
        std::string error;
        ASSERT_EQ(parse_stats_options({c.option, std::to_string(c.most)}, o, error), OptionsOutcome::run) << error;
        // --top fills its own field, since it can stand beside --days and its count; the other
        // four share request.count.
        EXPECT_EQ(std::string(c.option) == "--top" ? o.request.top : o.request.count, c.most) << c.option;
        const std::string over = std::to_string(c.most + 1);
        ASSERT_EQ(parse_stats_options({c.option, over}, o, error), OptionsOutcome::refused) << c.option;
        // Here the whole message is compared, so a change of wording breaks this test. For --years
        // it reads: wiretally-stats: --years: '1001' is not a whole number from 1 to 1000.
        EXPECT_EQ(error, "wiretally-stats: " + std::string(c.option) + ": '" + over +
                             "' is not a whole number from 1 to " + std::to_string(c.most));
        // Eight zeros still fit an int, so the refusal has to come from the bound and not from a
        // failed conversion.
        ASSERT_EQ(parse_stats_options({c.option, "100000000"}, o, error), OptionsOutcome::refused) << c.option;
    }
}

TEST(StatsOptions, LiveTakesItsSecondsOnlyWhenTheNextWordIsNoOption) {
    // named has two uses: in a run it is the exact list of interfaces, in a refusal the parts the
    // message must hold. For help neither it nor seconds is checked.
    struct Case {
        Args args;
        OptionsOutcome outcome;
        double seconds;                  // when run
        std::vector<std::string> named;  // in the refusal, or the interfaces when run
    };
    // Bare --live means 1 second, but --live= is an empty value and refused. A next word such as
    // --interface or -h is left to be read as an option, while -1 is taken as the value and
    // refused by name, and so is eth0, which has no dash. 0.25 and 3600 are accepted, 0.05 and
    // 3601 are not. The options that shape the history (--days, --format, --svg, --html, --file)
    // cannot join a live view.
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
        {{"--live", "--html", "p.html"}, OptionsOutcome::refused, 0, {"--live", "--html"}},
        {{"--file", "x.csv", "--live"}, OptionsOutcome::refused, 0, {"--live", "--file"}},
        {{"-h=x"}, OptionsOutcome::refused, 0, {"-h", "'x'"}},
        {{"-x"}, OptionsOutcome::refused, 0, {"-x"}},
    };
    for (const Case& c : cases) {
        std::string shown;
        // The words are joined only to identify the case in a failure's output.
        for (const std::string& a : c.args) shown += a + " ";
        StatsOptions o;
        std::string error;
        ASSERT_EQ(parse_stats_options(c.args, o, error), c.outcome) << shown << error;
        if (c.outcome == OptionsOutcome::run) {
            EXPECT_DOUBLE_EQ(o.live_seconds, c.seconds) << shown;
            // This also shows that --live left the following words alone: in --live --interface lo
            // the seconds stay 1 and lo still arrives as an interface.
            EXPECT_EQ(o.request.interfaces, c.named) << shown;
        }
        if (c.outcome == OptionsOutcome::refused) {
            for (const std::string& part : c.named) EXPECT_NE(error.find(part), std::string::npos) << shown << error;
        }
    }
    StatsOptions o;
    std::string error;
    ASSERT_EQ(parse_stats_options({"--days", "3"}, o, error), OptionsOutcome::run);
    // 0 can stand for no live view because --live 0 is refused, so no accepted value collides with
    // it.
    EXPECT_EQ(o.live_seconds, 0) << "no live view unless asked";
}

}  // namespace

namespace {

TEST(StatsOptions, CapTopHoursAndTheLastDayOfTheMonth) {
    StatsOptions o;
    std::string error;
    // The patterns after --exclude are kept as written and in order; parsing does not match them
    // against anything.
    ASSERT_EQ(parse_stats_options({"--cap", "1.5TB", "--cap-counts=rx", "--alert", "--month-start", "last",
                                   "--exclude", "veth*", "--exclude=docker?"},
                                  o, error),
              OptionsOutcome::run)
        << error;
    EXPECT_EQ(o.request.cap_bytes, 1500000000000ULL);
    // The cap is kept twice: as bytes for the arithmetic and as text for display, with one space
    // put before the unit.
    EXPECT_EQ(o.request.cap_text, "1.5 TB");
    EXPECT_EQ(o.request.cap_counts, CapCounts::rx);
    EXPECT_TRUE(o.alert);
    // In the reference's begin_day the start is cut to the month's length, so 31 gives the 28th in
    // February 2026 and the 30th in April.
    EXPECT_EQ(o.request.month_start, 31) << "a month's last day is what 31 gives";
    EXPECT_EQ(o.request.excluded, (std::vector<std::string>{"veth*", "docker?"}));
    // --top goes with a span of days: count stays the 365 days looked at, top the number of rows
    // kept from them.
    ASSERT_EQ(parse_stats_options({"--top", "10", "--days", "365"}, o, error), OptionsOutcome::run) << error;
    EXPECT_EQ(o.request.top, 10);
    EXPECT_EQ(o.request.count, 365);
    ASSERT_EQ(parse_stats_options({"--top", "3", "--from", "2026-01-01"}, o, error), OptionsOutcome::run) << error;
    // --top does not change the kind. The reference tells the two apart by top > 0 and then lays
    // out one row per day of the range instead of one row for all of it.
    EXPECT_EQ(o.request.kind, PeriodKind::range);
    ASSERT_EQ(parse_stats_options({"--hours=24"}, o, error), OptionsOutcome::run) << error;
    EXPECT_EQ(o.request.kind, PeriodKind::hours);
    EXPECT_EQ(o.request.count, 24);
    // --month-start is accepted with --years too. In the reference the years' rows run from
    // January 1 to December 31 regardless, and the start day shapes the current billing month.
    ASSERT_EQ(parse_stats_options({"--years", "3", "--month-start", "29"}, o, error), OptionsOutcome::run) << error;
    EXPECT_EQ(o.request.kind, PeriodKind::years);
    EXPECT_EQ(o.request.month_start, 29);
}

// Bills' units are powers of 1000, KiB and the bare letters powers of 1024, in any case; the text as written
// keeps the number and spells the unit one way. Anything else is refused.
TEST(StatsSize, BillsUnitsOf1000AndBinaryUnitsOf1024) {
    // bytes and shown are compared only when ok is true. An empty shown marks plain bytes, which
    // have no unit to spell.
    struct Case {
        const char* text;
        bool ok;
        uint64_t bytes;
        const char* shown;
    };
    // 1.5T is 1.5 * 2^40, written 3 << 39 to stay whole; 0.1K is 102.4 and gives 102. 0.0001K is
    // 0.1024, cut to 0, and refused just as 0 is. 18446.744073709551615PB would be exactly 2^64 -
    // 1 and fit, so its refusal is about the digits: nine after the point pass, fifteen do not.
    // Blanks may stand between number and unit, not before or after. Gb counts as bytes like GB,
    // while Gbit is refused.
    const Case cases[] = {
        {"750000", true, 750000, ""},
        {"750000B", true, 750000, ""},
        {"750000 b", true, 750000, ""},
        {"1K", true, 1024, "1 KiB"},
        {"1k", true, 1024, "1 KiB"},
        {"1kB", true, 1000, "1 kB"},
        {"1KB", true, 1000, "1 kB"},
        {"1KiB", true, 1024, "1 KiB"},
        {"200MiB", true, 200ULL << 20, "200 MiB"},
        {"200MB", true, 200000000, "200 MB"},
        {"750G", true, 750ULL << 30, "750 GiB"},
        {"500G", true, 500ULL << 30, "500 GiB"},
        {"500g", true, 500ULL << 30, "500 GiB"},
        {"500GB", true, 500000000000ULL, "500 GB"},
        {"500 GB", true, 500000000000ULL, "500 GB"},
        {"500  GB", true, 500000000000ULL, "500 GB"},
        {"500gb", true, 500000000000ULL, "500 GB"},
        {"500Gb", true, 500000000000ULL, "500 GB"},
        {"500GIB", true, 500ULL << 30, "500 GiB"},
        {"0.5TB", true, 500000000000ULL, "0.5 TB"},
        {"1.5TB", true, 1500000000000ULL, "1.5 TB"},
        {"1.5T", true, 3ULL << 39, "1.5 TiB"},
        {"1.5 TiB", true, 3ULL << 39, "1.5 TiB"},
        {"0.5K", true, 512, "0.5 KiB"},
        {"0.1K", true, 102, "0.1 KiB"},  // a fraction of a byte is cut off
        {"2PiB", true, 2ULL << 50, "2 PiB"},
        {"2PB", true, 2000000000000000ULL, "2 PB"},
        {"18446.744073709551615PB", false, 0, ""},  // more fraction digits than are read
        {"18446.744073709PB", true, 18446744073709000000ULL, "18446.744073709 PB"},
        {"18446.75PB", false, 0, ""},  // past 2^64 - 1
        {"16383.999P", true, 18446742947809644773ULL, "16383.999 PiB"},
        {"18446744073709551615", true, 18446744073709551615ULL, ""},
        {"18446744073709551616", false, 0, ""},
        {"16384P", false, 0, ""},  // 2^64
        {"0", false, 0, ""},
        {"0GB", false, 0, ""},
        {"0.0001K", false, 0, ""},  // under one byte
        {"1.5", false, 0, ""},       // no fraction of plain bytes
        {"1.5B", false, 0, ""},
        {"", false, 0, ""},
        {"G", false, 0, ""},
        {" 5G", false, 0, ""},
        {".5G", false, 0, ""},
        {"5.G", false, 0, ""},
        {"-5G", false, 0, ""},
        {"5 ", false, 0, ""},
        {"5G ", false, 0, ""},
        {"5GiBs", false, 0, ""},
        {"5E", false, 0, ""},
        {"5EB", false, 0, ""},
        {"5Gbit", false, 0, ""},
        {"1e9", false, 0, ""},
        {"0x10", false, 0, ""},
        {"1,5TB", false, 0, ""},
    };
    for (const Case& c : cases) {
        Size size;
        // EXPECT rather than ASSERT, so one wrong size does not hide the rest of the table.
        EXPECT_EQ(parse_size(c.text, size), c.ok) << c.text;
        if (c.ok) {
            // The comparison is exact to the byte, which a double could not deliver near the top:
            // 16383.999P is 2^64 less 2^50 / 1000, cut to 18446742947809644773, and doubles of
            // that size lie 2048 apart.
            EXPECT_EQ(size.bytes, c.bytes) << c.text;
            EXPECT_EQ(size.text, c.shown) << c.text;
        }
    }
}

}  // namespace
