// The chart as real programs read it: xmllint for the document, rsvg-convert for the picture, whose
// pixels show the bars where the figures put them.
#include "stats/svg_chart.h"

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

#include "stats_tools.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

constexpr uint64_t MB = 1024 * 1024;
// Passed as from_y to colour_runs, which then ignores every row above 80. A legend reaching
// further down would add runs and upset the counts.
constexpr int below_legend = 80;  // the legend's swatches share the bars' colours

// The texts of all <text> elements, in document order.
std::vector<std::string> texts(const std::string& svg) {
    // The texts come back as written in the markup, with entities such as &amp; still escaped. The
    // space in the search pattern means that only elements with attributes are found.
    std::vector<std::string> found;
    for (size_t at = svg.find("<text "); at != std::string::npos; at = svg.find("<text ", at + 1)) {
        const size_t open_end = svg.find('>', at) + 1;
        found.push_back(svg.substr(open_end, svg.find("</text>", open_end) - open_end));
    }
    return found;
}

// rsvg-convert draws the charts, Python's zlib decodes its PNG.
#define REQUIRE_RENDERER()                                 \
    do {                                                   \
        REQUIRE_TOOL(find_tool("rsvg-convert"), "rsvg-convert"); \
        REQUIRE_TOOL(find_tool("python3"), "python3");     \
    } while (0)

// The chart written into dir and drawn; empty when it worked.
std::string draw(const std::string& svg, const TempDir& dir, Picture& picture) {
    // Every call with the same dir overwrites the previous chart and its picture. REQUIRE_RENDERER
    // has to come first in the test, because render_svg does not check that its tools were found.
    write_file(dir / "chart.svg", svg);
    return render_svg(dir / "chart.svg", dir.path, picture);
}

bool has(const std::vector<std::string>& list, const std::string& item) {
    for (const std::string& s : list) {
        if (s == item) return true;
    }
    return false;
}

}  // namespace

TEST(SvgChart, OddNamesStillMakeValidXml) {
    const std::string xmllint = find_tool("xmllint");
    // This has to stand in the test body itself: FAIL and GTEST_SKIP return from the function they
    // are in, so inside a helper they would not end the test.
    REQUIRE_TOOL(xmllint, "xmllint");
    TempDir dir;
    // Markup, quotes, controls, a stray byte, a cut character and the two code points XML forbids.
    const std::vector<std::string> odd = {"<eth0>&", "q\"'", "c\x01\x1F", "s\x80", "cut\xE2\x82",
                                          "no\xEF\xBF\xBE\xEF\xBF\xBF", "ok\xC3\xA4"};
    // One row with seven received and seven sent counts, one for each odd name; days_table throws
    // if there are fewer.
    StatsTable table = days_table(odd, {{{1, 2, 3, 4, 5, 6, 7}, {7, 6, 5, 4, 3, 2, 1}}});
    table.host = "h<o>st&\x80";
    table.zone = "Zone/\xFF";
    for (const bool exact : {false, true}) {
        const std::string svg = svg_chart(table, exact);
        EXPECT_EQ(xml_problems(svg, dir.path), "") << svg;
        // Two kinds of escaping meet in the host: markup becomes entities, while the stray byte
        // 0x80 is spelled out as the four characters \x80.
        EXPECT_NE(svg.find("h&lt;o&gt;st&amp;\\x80"), std::string::npos) << "the host in the title";
        EXPECT_NE(svg.find("s\\x80"), std::string::npos);
        // U+FFFE and U+FFFF are encoded correctly as UTF-8, so a check of the encoding alone would
        // let them through; XML 1.0 still forbids them, and their bytes must appear spelled out.
        EXPECT_NE(svg.find("no\\xEF\\xBF\\xBE\\xEF\\xBF\\xBF"), std::string::npos);
        EXPECT_NE(svg.find("ok\xC3\xA4"), std::string::npos) << "well-formed UTF-8 is kept";
    }
}

TEST(SvgChart, BarsStandWhereTheFiguresPutThem) {
    REQUIRE_RENDERER();
    TempDir dir;
    // Received 100, 0, 50 MB and sent 0, 100, 25 MB a day, each split over two interfaces that are summed.
    StatsTable table = days_table({"eth0", "lo"}, {{{60 * MB, 40 * MB}, {0, 0}},
                                                   {{0, 0}, {30 * MB, 70 * MB}},
                                                   {{25 * MB, 25 * MB}, {20 * MB, 5 * MB}}});
    // days_table leaves now one hour into day 3. That day's bars would then have the paler colours
    // of an unfinished period, and the searches below would find one run of each colour instead of
    // two.
    table.now = table.rows.back().end;  // every day is over
    const std::string svg = svg_chart(table, false);
    Picture picture;
    ASSERT_EQ(draw(svg, dir, picture), "");
    // The conversion to int cuts off the fraction, so adding 0.5 rounds to the nearest pixel.
    // svg_attribute takes the first width in the document, which must be that of the svg element.
    EXPECT_EQ(picture.width, int(svg_attribute(svg, "width") + 0.5));
    EXPECT_EQ(picture.height, int(svg_attribute(svg, "height") + 0.5));

    // colour_runs compares colours exactly, so these values must change together with the chart's
    // palette.
    const std::vector<ColourRun> received = colour_runs(picture, below_legend, 0x25, 0x63, 0xeb);
    const std::vector<ColourRun> sent = colour_runs(picture, below_legend, 0xf5, 0x9e, 0x0b);
    ASSERT_EQ(received.size(), 2u) << "days 1 and 3 received something";
    ASSERT_EQ(sent.size(), 2u) << "days 2 and 3 sent something";
    // Left to right: day 1 received, day 2 sent, day 3 received then sent.
    EXPECT_LT(received[0].left, sent[0].left);
    EXPECT_LT(sent[0].left, received[1].left);
    EXPECT_LT(received[1].left, sent[1].left);
    // The sent bars belong to days 2 and 3, so their distance is the width of one day.
    const int one_day = sent[1].left - sent[0].left;
    EXPECT_GT(one_day, 2 * received[0].width) << "both bars of a day fit in it";
    // Received bars stand on days 1 and 3. The margin of 3 allows for edges that fall between
    // whole pixel columns.
    EXPECT_NEAR(received[1].left - received[0].left, 2 * one_day, 3) << "two days apart";
    // Heights in proportion to the bytes, all standing on the same axis.
    EXPECT_NEAR(received[0].height, 2 * received[1].height, 2);
    // Day 2 sent 30 + 70 = 100 MB and day 3 sent 20 + 5 = 25 MB, hence the factor 4; for received
    // it is 100 against 50, hence 2.
    EXPECT_NEAR(sent[0].height, 4 * sent[1].height, 2);
    // Both bars stand for 100 MB, so equal heights show that received and sent share one scale.
    EXPECT_NEAR(received[0].height, sent[0].height, 1);
    EXPECT_GT(received[0].height, 100) << "the tallest bar fills most of the plot";
    for (const ColourRun& run : {received[0], received[1], sent[0], sent[1]}) {
        EXPECT_NEAR(run.bottom, received[0].bottom, 1);
    }
}

TEST(SvgChart, AxisInHumanUnitsOrExactBytes) {
    // MB is 1024 * 1024, so the highest value is exactly 1.5 GiB, or 1,610,612,736 bytes. That is
    // why the exact axis below is expected to go on to 2,000,000,000 in steps of 500,000,000.
    const StatsTable table = days_table({"eth0"}, {{{1536 * MB}, {512 * MB}}, {{0}, {1}}});
    const std::vector<std::string> human = texts(svg_chart(table, false));
    for (const char* label : {"0 GiB", "0.5 GiB", "1 GiB", "1.5 GiB"}) EXPECT_TRUE(has(human, label)) << label;

    // Exact figures with their thousands apart, past 64 bits where two interfaces' sums add up.
    const std::vector<std::string> exact = texts(svg_chart(table, true));
    for (const char* label : {"0", "500,000,000", "1,000,000,000", "1,500,000,000", "2,000,000,000"}) {
        EXPECT_TRUE(has(exact, label)) << label;
    }
    for (const std::string& text : exact) EXPECT_EQ(text.find("GiB"), std::string::npos) << text;

    const std::vector<std::string> tiny = texts(svg_chart(days_table({"lo"}, {{{3}, {0}}}), false));
    EXPECT_TRUE(has(tiny, "3 B")) << "no fractions of a byte";
    EXPECT_FALSE(has(tiny, "0.5 B"));

    // The units go on past TiB: 3 PiB, and two counters near 2^64 summed, 32 EiB.
    struct Case {
        uint64_t a, b;
        const char* label;
    };
    // 2^20 * 2^20 * 2^10 = 2^50 bytes, one PiB.
    const uint64_t PB = MB * MB * 1024;
    const uint64_t top = 18446744073709551615ULL;
    // The labels are round axis marks, not the sums themselves: top alone is one byte short of 16
    // EiB and is checked by the mark at 15 EiB, and twice top, just under 32 EiB, by the one at 30
    // EiB.
    for (const Case& c : {Case{3 * PB, 0, "3 PiB"}, Case{top, top, "30 EiB"}, Case{top, 0, "15 EiB"}}) {
        const std::vector<std::string> found = texts(svg_chart(days_table({"a", "b"}, {{{c.a, c.b}, {0, 0}}}), false));
        EXPECT_TRUE(has(found, c.label)) << c.label;
        for (const std::string& text : found) EXPECT_EQ(text.find(" TiB"), std::string::npos) << text;
    }
    const std::vector<std::string> wide = texts(svg_chart(days_table({"a", "b"}, {{{top, top}, {0, 0}}}), true));
    // The sum is 36,893,488,147,419,103,230, about twice what 64 bits hold. Were it to wrap
    // around, the axis would end far below this mark.
    EXPECT_TRUE(has(wide, "40,000,000,000,000,000,000"));
}

TEST(SvgChart, TitleNamesThePeriodTheHostAndTheInterfaces) {
    StatsTable table = days_table({"eth0", "wlan0"}, {{{1, 1}, {1, 1}}, {{1, 1}, {1, 1}}, {{1, 1}, {1, 1}}});
    table.host = "gateway";
    const std::vector<std::string> found = texts(svg_chart(table, false));
    // An ASSERT, because the next lines index the first two texts, the title and the subtitle.
    // Both are found by position, so a text placed before them would break this test.
    ASSERT_GE(found.size(), 2u);
    EXPECT_EQ(found[0], "Traffic of gateway, 2026-01-01 to 2026-01-03");
    EXPECT_NE(found[1].find("eth0, wlan0"), std::string::npos) << found[1];
    EXPECT_NE(found[1].find("per day"), std::string::npos) << found[1];
}

TEST(SvgChart, HugeSumsEmptyTablesAndLongPeriodsStayValid) {
    const std::string xmllint = find_tool("xmllint");
    REQUIRE_TOOL(xmllint, "xmllint");
    TempDir dir;
    const uint64_t top = 18446744073709551615ULL;
    const StatsTable huge = days_table({"a", "b"}, {{{top, top}, {top, 0}}});
    const std::string svg = svg_chart(huge, true);
    EXPECT_EQ(xml_problems(svg, dir.path), "");
    // Twice 18446744073709551615, to the last digit. A sum kept in a double would lose the lower
    // digits.
    EXPECT_NE(svg.find("36893488147419103230 bytes"), std::string::npos) << "the exact sum past 64 bits";

    // No interfaces and no rows at all, so the chart has neither a first day nor a highest value
    // to go by. The next line has a row, but its highest value is zero.
    EXPECT_EQ(xml_problems(svg_chart(days_table({}, {}), false), dir.path), "");
    EXPECT_EQ(xml_problems(svg_chart(days_table({"eth0"}, {{{0}, {0}}}), false), dir.path), "");
    std::vector<RowBytes> year(366, RowBytes{{5 * MB}, {MB}});
    const std::string long_svg = svg_chart(days_table({"eth0"}, year), false);
    EXPECT_EQ(xml_problems(long_svg, dir.path), "");
    // One caption for each of the 366 rows would already exceed this limit, which also covers the
    // title, subtitle and axis labels.
    EXPECT_LT(texts(long_svg).size(), 120u) << "captions thinned out so they do not overlap";
}

TEST(SvgChart, RandomBytesInNamesStillMakeValidXml) {
    const std::string xmllint = find_tool("xmllint");
    REQUIRE_TOOL(xmllint, "xmllint");
    TempDir dir;
    // A fixed seed makes every run produce the same names, so a failing document number can be
    // reproduced.
    uint32_t seed = 777;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short cycles, so the byte is taken from
        // bits 16 to 23.
        return (seed >> 16) & 0xFF;
    };
    for (int document = 0; document < 20; ++document) {
        std::vector<std::string> names;
        for (int i = 0; i < 8; ++i) {  // as many as the subtitle names
            // The limit is drawn anew before each byte. A name always gets at least one byte, as 0
            // is less than 1 + anything, and never more than 31, the largest limit.
            std::string name;
            while (name.size() < 1 + next() % 31) name += static_cast<char>(next());
            names.push_back(name);
        }
        StatsTable table = days_table(names, {{std::vector<uint64_t>(8, 1), std::vector<uint64_t>(8, 2)}});
        table.host = names[0] + names[7];
        // Even document numbers ask for exact bytes and odd ones for human units, so both forms
        // meet random names.
        EXPECT_EQ(xml_problems(svg_chart(table, document % 2 == 0), dir.path), "") << "document " << document;
    }
}

namespace {

// The rightmost column holding a pixel that is not white in rows top..bottom.
int rightmost_ink(const Picture& picture, int top, int bottom) {
    int found = -1;
    for (int y = top; y <= bottom; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const uint8_t* p = picture.at(x, y);
            // Values from 0xF0 up pass as white, which leaves out the faintest smoothing around
            // letters. Alpha is not looked at, so a transparent pixel stored as black would count
            // as ink; the chart has to paint its background.
            if (p[0] < 0xF0 || p[1] < 0xF0 || p[2] < 0xF0) found = std::max(found, x);
        }
    }
    return found;
}

// The x of every caption under the plot, left to right.
std::vector<double> caption_positions(const std::string& svg) {
    std::vector<double> found;
    for (size_t at = svg.find("<text x=\""); at != std::string::npos; at = svg.find("<text x=\"", at + 1)) {
        // The pattern <text x=" is nine characters long, so this reads from the first digit. Only
        // elements with x as their first attribute are found.
        const double x = std::atof(svg.c_str() + at + 9);
        const size_t y_at = svg.find("y=\"", at);
        // The height tells captions from the other texts: only those with y above 370 lie under
        // the plot. The order is that of the document, so it is left to right only if the chart
        // writes them that way.
        if (std::atof(svg.c_str() + y_at + 3) > 370) found.push_back(x);
    }
    return found;
}

}  // namespace

TEST(SvgChart, TheSubtitleFitsAsItIsDrawn) {
    REQUIRE_RENDERER();
    TempDir dir;
    struct Case {
        const char* what;
        std::vector<std::string> names;
    };
    // Each control byte is drawn as four characters; a CJK character is one byte in three but twice as wide
    // as a letter; capitals and W are the widest letters.
    const Case cases[] = {
        {"escaped bytes", {"\x1b]0;x\x07", "\x01\x02\x03\x04\x05\x06", "\xff\xfe\xfd\xfc\xfb", "\x7f\x7f\x7f\x7f\x7f"}},
        {"one long escaped name", {std::string(31, '\x1b')}},
        {"CJK", {"\xe7\xbd\x91\xe7\xbb\x9c\xe6\x8e\xa5\xe5\x8f\xa3\xe4\xb8\x80", "\xe6\x97\xa0\xe7\xba\xbf\xe7\xbd\x91\xe7\xbb\x9c"}},
        {"wide letters", {"WWWWWWWWWWWWWWW", "MMMMMMMMMMMMMMM", "WMWMWMWMWMWMWMW", "DDDDDDDDDDDDDDD"}},
        {"eight escaped names", std::vector<std::string>(8, std::string(12, '\xdd'))},
    };
    for (const Case& c : cases) {
        std::vector<uint64_t> ones(c.names.size(), 1);
        StatsTable table = days_table(c.names, {{ones, ones}});
        // A long zone name takes up room in the subtitle as well, and the check below wants it
        // whole, so the chart may not make space by cutting it.
        table.zone = "America/Argentina/ComodRivadavia";
        const std::string svg = svg_chart(table, false);
        Picture picture;
        ASSERT_EQ(draw(svg, dir, picture), "") << c.what;
        const std::string subtitle = texts(svg).at(1);
        EXPECT_NE(subtitle.find("(America/Argentina/ComodRivadavia)"), std::string::npos) << c.what << ": " << subtitle;
        // The subtitle's line, between the title's descenders and the legend.
        EXPECT_LT(rightmost_ink(picture, 36, 53), picture.width - 3) << c.what << ": cut off: " << subtitle;
        // Together with the check for cut-off text this closes the easy way out of widening the
        // picture without limit.
        EXPECT_LE(picture.width, 1600) << c.what;
    }
}

TEST(SvgChart, TheCurrentPeriodIsMarkedAsNotOver) {
    REQUIRE_RENDERER();
    TempDir dir;
    struct Case {
        PeriodKind kind;
        long long now_from_last_start;  // seconds after the last row began
        const char* legend;             // "" when every period is over
    };
    // The cases cover both edges of a period. At 0 seconds it has begun and is marked; at 86399,
    // its last second, it still is; at 86400 now equals the row's end and the mark is gone.
    const Case cases[] = {
        {PeriodKind::days, 3600, "today, so far"},
        {PeriodKind::months, 0, "this month, so far"},
        {PeriodKind::range, 86399, "the range, so far"},
        {PeriodKind::days, 86400, ""},
    };
    for (const Case& c : cases) {
        // The last row carries half the bytes of the row before it, in both directions, which the
        // height check below relies on.
        StatsTable table = days_table({"eth0"}, {{{4 * MB}, {2 * MB}}, {{4 * MB}, {2 * MB}}, {{2 * MB}, {MB}}});
        table.kind = c.kind;
        table.now = table.rows.back().start + c.now_from_last_start;
        const std::string svg = svg_chart(table, false);
        Picture picture;
        ASSERT_EQ(draw(svg, dir, picture), "");
        const bool marked = *c.legend != 0;
        const std::vector<ColourRun> received = colour_runs(picture, below_legend, 0x25, 0x63, 0xeb);
        // The paler colours lie half way between the full ones and white: 0x25 is 37, and (37 +
        // 255) / 2 = 146 = 0x92.
        const std::vector<ColourRun> received_so_far = colour_runs(picture, below_legend, 0x92, 0xb1, 0xf5);
        const std::vector<ColourRun> sent_so_far = colour_runs(picture, below_legend, 0xfa, 0xce, 0x85);
        // The unfinished row leaves the count of full-coloured bars, so three rows give 2 + 1 when
        // marked and 3 + 0 otherwise.
        ASSERT_EQ(received.size(), marked ? 2u : 3u) << c.legend;
        ASSERT_EQ(received_so_far.size(), marked ? 1u : 0u) << c.legend;
        ASSERT_EQ(sent_so_far.size(), marked ? 1u : 0u) << c.legend;
        if (marked) {
            EXPECT_GT(received_so_far[0].left, received[1].left) << "the last row is the one not over";
            EXPECT_NEAR(received_so_far[0].height * 2, received[1].height, 2) << "still to scale";
            EXPECT_TRUE(has(texts(svg), c.legend)) << c.legend;
            EXPECT_NE(svg.find("(so far): received"), std::string::npos) << "and the tooltip says so";
        }
        for (const char* words : {"today, so far", "this month, so far", "the range, so far"}) {
            // The std::string makes this compare the characters rather than two pointers. With an
            // empty legend, none of the three phrases may appear.
            if (words != std::string(c.legend)) {
                EXPECT_FALSE(has(texts(svg), words)) << words;
            }
        }
    }
}

TEST(SvgChart, ManyRowsStayOneScreenWideWithCaptionsApart) {
    REQUIRE_RENDERER();
    TempDir dir;
    for (const size_t count : {61u, 366u, 1000u}) {
        std::vector<RowBytes> rows;
        // The 1 + keeps every value at 1 MB or more, so each row has a bar in both colours to be
        // counted.
        for (size_t r = 0; r < count; ++r) rows.push_back({{(1 + r % 7) * MB}, {(1 + r % 3) * MB}});
        StatsTable table = days_table({"eth0"}, rows);
        // With the last day still running its bars would be paler, and the counts below would come
        // out one short.
        table.now = table.rows.back().end;
        const std::string svg = svg_chart(table, false);
        EXPECT_LE(svg_attribute(svg, "width"), 1600) << count << " rows";
        // Captions 10 characters wide never overlap, and they go on to the end of the plot.
        const std::vector<double> at = caption_positions(svg);
        ASSERT_GE(at.size(), 8u) << count;
        // 70 units for the ten characters of a date such as 2026-01-01 leave 7 for each.
        for (size_t i = 1; i < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1], 70) << count << " rows, caption " << i;
        EXPECT_GT(at.back(), svg_attribute(svg, "width") - 200) << count;
        // A thousand rows would need 2000 columns for their two bars each, more than the 1600
        // allowed, so they cannot be counted one by one.
        if (count > 366) continue;
        // Every bar is still drawn, at least a pixel wide.
        Picture picture;
        ASSERT_EQ(draw(svg, dir, picture), "");
        // Equal counts also show that bars of neighbouring rows do not touch, since colour_runs
        // would merge them.
        EXPECT_EQ(colour_runs(picture, below_legend, 0x25, 0x63, 0xeb).size(), count);
        EXPECT_EQ(colour_runs(picture, below_legend, 0xf5, 0x9e, 0x0b).size(), count);
    }
}
