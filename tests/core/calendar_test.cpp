// Day numbers, ISO dates, where local days start, and the day finder against localtime_r second by second.
#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "core/core_test_support.h"
#include "core/calendar.h"
#include "core/day_finder.h"

namespace {

TEST(Calendar, DayNumbersOfKnownDates) {
    struct Case {
        CivilDate date;
        long long day;
    };
    const Case cases[] = {
        {{1970, 1, 1}, 0},        {{1969, 12, 31}, -1},     {{2000, 3, 1}, 11017},
        {{2024, 2, 29}, 19782},   {{2026, 12, 22}, 20809},  {{1600, 1, 1}, -135140},
        {{1867, 10, 18}, -37330}, {{9999, 12, 31}, 2932896},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(day_number(c.date), c.day) << c.date.year << "-" << c.date.month << "-" << c.date.day;
        CivilDate back = civil_date(c.day);
        EXPECT_EQ(back.year, c.date.year);
        EXPECT_EQ(back.month, c.date.month);
        EXPECT_EQ(back.day, c.date.day);
    }
    // Every day of four centuries goes there and back, one after the other.
    for (long long day = -146097; day < 146097 * 3; day += 1) {
        CivilDate d = civil_date(day);
        ASSERT_EQ(day_number(d), day);
        ASSERT_GE(d.day, 1);
        ASSERT_LE(d.day, days_in_month(d.year, d.month));
    }
}

TEST(Calendar, IsoDatesAcceptedOnlyWhenTheyExist) {
    struct Case {
        const char* text;
        bool accepted;
    };
    const Case cases[] = {
        {"2026-02-28", true},  {"2026-02-29", false}, {"2024-02-29", true},  {"2100-02-29", false},
        {"2000-02-29", true},  {"2026-02-30", false}, {"2026-04-31", false}, {"2026-13-01", false},
        {"2026-00-10", false}, {"2026-01-00", false}, {"2026-1-01", false},  {"26-01-01", false},
        {"2026-01-01x", false}, {"2026/01/01", false}, {"", false},          {"+026-01-01", false},
        {"0001-01-01", true},  {"9999-12-31", true},
    };
    for (const Case& c : cases) {
        long long day = -99;
        EXPECT_EQ(parse_iso_date(c.text, day), c.accepted) << c.text;
        if (c.accepted) {
            EXPECT_EQ(iso_date(day), c.text);
        }
    }
}

// Seconds from one local midnight to the next, for days of known length.
TEST(Calendar, LocalDaysHaveTheLengthTheZoneGivesThem) {
    struct Case {
        const char* zone;
        const char* date;
        long long seconds;
    };
    const Case cases[] = {
        {"UTC", "2026-12-22", 86400},
        {"Europe/Berlin", "2024-03-31", 23 * 3600},
        {"Europe/Berlin", "2024-10-27", 25 * 3600},
        {"America/Sao_Paulo", "2018-11-04", 23 * 3600},  // midnight itself was skipped
        {"Pacific/Apia", "2011-12-30", 0},               // the whole day was skipped
        {"Pacific/Apia", "2011-12-29", 86400},
        {"Australia/Lord_Howe", "2024-04-07", 86400 + 1800},
        {"Asia/Kathmandu", "2026-06-01", 86400},
    };
    for (const Case& c : cases) {
        ScopedTimeZone tz(c.zone);
        long long day = 0;
        ASSERT_TRUE(parse_iso_date(c.date, day));
        long long start = day_start(day);
        EXPECT_EQ(day_start(day + 1) - start, c.seconds) << c.zone << " " << c.date;
        long long local = 0;
        if (c.seconds > 0) {
            ASSERT_TRUE(local_day(start, local));
            EXPECT_EQ(local, day) << c.zone << " " << c.date;
            ASSERT_TRUE(local_day(start - 1, local));
            EXPECT_LT(local, day) << c.zone << " " << c.date;
        }
    }
}

// The finder answers exactly as localtime_r, in order and out of order, around every awkward instant.
TEST(DayFinder, SameDateAsTheCLibraryForEverySampledSecond) {
    const char* const zones[] = {"UTC", "Europe/Berlin", "America/Sao_Paulo", "Pacific/Apia", "Australia/Lord_Howe",
                                 "Asia/Kathmandu", "America/Sitka", "XXX3YYY,J60/0,J60/0:30",
                                 "AAA0BBB,J100/2,J200/0:30"};
    const long long anchors[] = {1711846800, 1729990800, 1541300400, 1519005600, 1325239200,
                                 1712415600, -3225223727, 5184000, 8640000, 17280000};
    std::mt19937_64 rng(5);
    long long slow_days = 0;
    for (const char* zone : zones) {
        ScopedTimeZone tz(zone);
        for (long long anchor : anchors) {
            std::vector<long long> stamps;
            for (long long t = anchor - 2 * 86400; t < anchor + 2 * 86400; t += 37) stamps.push_back(t);
            for (int order = 0; order < 2; ++order) {
                if (order == 1) std::shuffle(stamps.begin(), stamps.end(), rng);
                DayFinder finder;
                for (long long t : stamps) {
                    long long expected = 0, found = 0;
                    ASSERT_TRUE(local_day(t, expected));
                    ASSERT_TRUE(find_day(finder, t, found));
                    ASSERT_EQ(found, expected) << zone << " t=" << t << " order " << order;
                }
                // Most days become one proven span; only those where the offset moves are asked per stamp.
                EXPECT_GE(finder.spans.size(), 2u) << zone << " " << anchor;
                slow_days += static_cast<long long>(finder.slow.size());
            }
        }
    }
    EXPECT_GT(slow_days, 0);  // the transition days did take the careful way
}

}  // namespace
