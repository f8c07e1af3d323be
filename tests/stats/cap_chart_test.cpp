// The chart of a billing month against a cap, drawn by rsvg-convert: the month's cumulative use day by
// day up to today, the days still to come projected and drawn dashed, and the cap as a line across.
#include <gtest/gtest.h>

#include "core/core_test_support.h"
#include "stats/stats_engine.h"
#include "stats/svg_chart.h"
#include "stats_tools.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

constexpr int below_legend = 80;  // the legend's swatches share the bars' colours
constexpr long long december = 1796083200;  // 2026-12-01 00:00 UTC
constexpr long long day = 86400;

TEST(CapChart, UseUpToTodayProjectionAfterAndTheCapLine) {
    REQUIRE_TOOL(find_tool("rsvg-convert"), "rsvg-convert");
    REQUIRE_TOOL(find_tool("python3"), "python3");
    ScopedTimeZone tz("UTC");
    TempDir dir;
    // A sample each day at 06:00, 1000 bytes more each time, and loopback's that count for nothing.
    std::string log = "timestamp,interface,rx_bytes,tx_bytes\n";
    for (int d = 0; d < 11; ++d) {
        log += std::to_string(december + d * day + 6 * 3600) + ",eth0," + std::to_string(1000 * d) + ",0\n";
        log += std::to_string(december + d * day + 6 * 3600) + ",lo," + std::to_string(900000 * d) + ",0\n";
    }
    write_file(dir / "t.csv", log);
    const long long now = december + 10 * day + 12 * 3600;  // 2026-12-11 12:00: 10000 used in 10.25 days
    StatsRequest request;
    request.log_path = dir / "t.csv";
    request.count = 11;
    request.cap_bytes = 20000;  // reached at that rate 10.25 days on: 2026-12-21 18:00
    StatsTable table;
    ASSERT_TRUE(build_stats(request, now, table));
    const std::string svg = svg_cap_chart(table, true);
    EXPECT_EQ(xml_problems(svg, dir.path), "");
    EXPECT_NE(svg.find("cap 20,000 bytes, reached on 2026-12-21 at this rate"), std::string::npos) << svg;
    EXPECT_NE(svg.find("(lo left out)"), std::string::npos);

    write_file(dir / "cap.svg", svg);
    Picture picture;
    ASSERT_EQ(render_svg(dir / "cap.svg", dir.path, picture), "");
    const std::vector<ColourRun> used = colour_runs(picture, below_legend, 0x25, 0x63, 0xeb);
    const std::vector<ColourRun> today = colour_runs(picture, below_legend, 0x92, 0xb1, 0xf5);
    const std::vector<ColourRun> projected = colour_runs(picture, below_legend, 0xee, 0xf2, 0xf7);
    const std::vector<ColourRun> cap = colour_runs(picture, below_legend, 0xdc, 0x26, 0x26);
    ASSERT_EQ(used.size(), 9u) << "2 to 10 December; the 1st has no step yet";
    ASSERT_EQ(today.size(), 1u);
    ASSERT_EQ(projected.size(), 20u) << "12 to 31 December";
    ASSERT_FALSE(cap.empty());
    const ColourRun& line = cap.back();  // across the plot: the widest red
    for (const ColourRun& run : cap) EXPECT_LE(run.width, line.width);
    EXPECT_GT(line.width, picture.width / 2);

    // The bars grow by the same step a day and stand on one base line.
    for (size_t d = 1; d < used.size(); ++d) {
        EXPECT_EQ(used[d].bottom, used[0].bottom);
        EXPECT_NEAR(used[d].height - used[d - 1].height, used[1].height - used[0].height, 1) << d;
    }
    EXPECT_NEAR(today[0].height, used.back().height * 10 / 9.0, 1) << "today holds 10000";
    // Projected from the log's first sample (06:00 on the 1st): 10000 + 10000 / 10.25 a day; under the cap
    // through the 20th, over it from the 21st on.
    const int cap_y = line.bottom;
    for (size_t d = 0; d < projected.size(); ++d) {
        const int top = projected[d].bottom - projected[d].height + 1;
        const size_t date = d + 12;
        if (date < 20) {
            EXPECT_GT(top, cap_y) << "December " << date << " under the cap";
        } else if (date > 21) {
            EXPECT_LT(top, cap_y) << "December " << date << " over the cap";
        }
        if (d > 0) {
            EXPECT_LE(top, projected[d - 1].bottom - projected[d - 1].height + 1);
        }
    }
    const double per_byte = today[0].height / 10000.0;
    // Within two pixels: a pixel's rounding at each end of a bar.
    EXPECT_NEAR(projected.back().height, 30000 * per_byte, 2) << "10000 x 30.75 / 10.25 by the month's end";
    EXPECT_NEAR(used[0].bottom - cap_y, 20000 * per_byte, 2) << "the cap line";
}

}  // namespace
