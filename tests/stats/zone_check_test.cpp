// Which TZ values name a zone: the zone files and POSIX rules the C library loads are known, anything it
// silently turns into UTC is not, and then the outputs say UTC and stay UTC days.
#include "stats/zone_check.h"

#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "stats/environment.h"
#include "support/process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

// Seconds east of UTC that the C library gives for the moment under the TZ now set.
long offset_at(time_t when) {
    tzset();
    tm local{};
    localtime_r(&when, &local);
    return local.tm_gmtoff;
}

TEST(ZoneCheck, ZoneFilesAndPosixRulesAreKnownAndTheRestIsUtc) {
    struct Case {
        const char* tz;
        bool known;
        long january, july;  // seconds east of UTC, as the C library gives them
    };
    const Case cases[] = {
        {"Europe/Paris", true, 3600, 7200},
        {":Europe/Paris", true, 3600, 7200},
        {"America/New_York", true, -18000, -14400},
        {"/usr/share/zoneinfo/Asia/Tokyo", true, 32400, 32400},
        {"EST", true, -18000, -18000},          // a zone file of that name
        {"EST5EDT", true, -18000, -14400},
        {"UTC0", true, 0, 0},                   // no such file, a rule
        {"UTC", true, 0, 0},
        {"EST0", true, 0, 0},
        {"GMT+3", true, -10800, -10800},
        {"XYZ3", true, -10800, -10800},
        {"est5", true, -18000, -18000},
        {"<+0330>-3:30", true, 12600, 12600},
        {"<-03>3", true, -10800, -10800},
        {"EST1:2:3", true, -3723, -3723},
        {"CET-1CEST,M3.5.0,M10.5.0/3", true, 3600, 7200},
        {"NZST-12NZDT-13,M9.5.0,M4.1.0/3", true, 46800, 43200},
        {"EST5EDT,M3.2.0/200,M11.1.0", true, -18000, -14400},
        {"EST5EDT4junk", true, -14400, -14400},  // the library reads what it can
        {"EST25", true, -86400, -86400},         // and bounds the offset itself
        {"", true, 0, 0},                        // the library's UTC
        {":", true, 0, 0},
        {"Mars/Olympus", false, 0, 0},
        {"Europe/Pariss", false, 0, 0},
        {"Mars", false, 0, 0},                   // a name without its offset
        {"ABC", false, 0, 0},
        {":/nonexistent", false, 0, 0},
        {":UTC0", false, 0, 0},                  // ':' asks for a file
        {"/etc/hostname", false, 0, 0},          // a file, but no zone
        {"AB5", false, 0, 0},                    // names have three letters at least
        {"<ab>3", false, 0, 0},
        {"E5", false, 0, 0},
        {"EST+", false, 0, 0},
        {"EST:5", false, 0, 0},
        {"EST-", false, 0, 0},
        {"<+0330>", false, 0, 0},
        {"EST3J", true, -10800, -10800},         // what follows the offset is read as far as it goes
        {"EST5x", true, 0, 0},                   // even to a zone whose offsets come out as UTC's
        {"<+03", false, 0, 0},
    };
    const time_t january = 1767268800, july = 1782907200;  // 2026-01-01 and 2026-07-01, 12:00 UTC
    for (const Case& c : cases) {
        EXPECT_EQ(known_zone(c.tz), c.known) << "'" << c.tz << "'";
        ScopedEnv tz("TZ", std::string(c.tz));
        // What the C library makes of it: an unknown one is UTC, so "the days are UTC" holds.
        EXPECT_EQ(offset_at(january), c.january) << c.tz;
        EXPECT_EQ(offset_at(july), c.july) << c.tz;
        if (!c.known) {
            EXPECT_EQ(unknown_zone(), c.tz);
            EXPECT_EQ(zone_name(january), "UTC") << c.tz;
        } else {
            EXPECT_EQ(unknown_zone(), "") << c.tz;
        }
    }
    for (const char* utc : {"", ":"}) {
        ScopedEnv tz("TZ", std::string(utc));
        EXPECT_EQ(zone_name(january), "UTC") << "an empty TZ is the library's UTC, whatever /etc/localtime says";
    }
    ScopedEnv tz("TZ", std::nullopt);
    EXPECT_EQ(unknown_zone(), "") << "no TZ: the system's zone";
    tzset();
}

// Random rules from the letters rules are made of: whatever is called unknown, the C library turns into UTC.
TEST(ZoneCheck, WhatIsCalledUnknownIsUtcToTheLibrary) {
    const std::string alphabet = "ESTDCMJx<>+-:,./ 0123456789";
    uint32_t seed = 2026;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    int unknown = 0;
    for (int i = 0; i < 6000; ++i) {
        std::string tz = i % 2 == 0 ? "EST" : "";  // half start with a name, so offsets get read too
        const size_t length = 1 + next() % 14;
        while (tz.size() < length + (i % 2 == 0 ? 3 : 0)) tz += alphabet[next() % alphabet.size()];
        if (known_zone(tz)) continue;
        ++unknown;
        ScopedEnv zone("TZ", tz);
        EXPECT_EQ(offset_at(1767268800), 0) << "'" << tz << "'";
        EXPECT_EQ(offset_at(1782907200), 0) << "'" << tz << "'";
    }
    EXPECT_GT(unknown, 2000) << "most random words are no zone";
    ScopedEnv zone("TZ", std::nullopt);
    tzset();
}

TEST(ZoneCheck, NamesAreLookedUpUnderTzdir) {
    TempDir dir;
    ASSERT_EQ(system(("mkdir -p " + dir.path + "/My && cp /usr/share/zoneinfo/Asia/Tokyo " + dir.path + "/My/Zone").c_str()), 0);
    ScopedEnv zones("TZDIR", dir.path);
    EXPECT_TRUE(known_zone("My/Zone"));
    EXPECT_FALSE(known_zone("Europe/Paris")) << "only TZDIR is searched when it is set";
    EXPECT_TRUE(known_zone("EST5EDT")) << "a rule needs no file";
    ScopedEnv tz("TZ", "My/Zone");
    EXPECT_EQ(offset_at(1767268800), 9 * 3600) << "the C library reads it there too";
    tzset();
}

}  // namespace
