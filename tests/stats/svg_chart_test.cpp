// The chart as real programs read it: xmllint for the document, rsvg-convert for the picture, whose
// pixels show the bars where the figures put them.
#include "stats/svg_chart.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "stats_tools.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

constexpr uint64_t MB = 1024 * 1024;
constexpr int below_legend = 80;  // the legend's swatches share the bars' colours

// The texts of all <text> elements, in document order.
std::vector<std::string> texts(const std::string& svg) {
    std::vector<std::string> found;
    for (size_t at = svg.find("<text "); at != std::string::npos; at = svg.find("<text ", at + 1)) {
        const size_t open_end = svg.find('>', at) + 1;
        found.push_back(svg.substr(open_end, svg.find("</text>", open_end) - open_end));
    }
    return found;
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
    REQUIRE_TOOL(xmllint, "xmllint");
    TempDir dir;
    // Markup, quotes, controls, a stray byte, a cut character and the two code points XML forbids.
    const std::vector<std::string> odd = {"<eth0>&", "q\"'", "c\x01\x1F", "s\x80", "cut\xE2\x82",
                                          "no\xEF\xBF\xBE\xEF\xBF\xBF", "ok\xC3\xA4"};
    StatsTable table = days_table(odd, {{{1, 2, 3, 4, 5, 6, 7}, {7, 6, 5, 4, 3, 2, 1}}});
    table.host = "h<o>st&\x80";
    table.zone = "Zone/\xFF";
    for (const bool exact : {false, true}) {
        const std::string svg = svg_chart(table, exact);
        EXPECT_EQ(xml_problems(svg, dir.path), "") << svg;
        EXPECT_NE(svg.find("h&lt;o&gt;st&amp;\\x80"), std::string::npos) << "the host in the title";
        EXPECT_NE(svg.find("s\\x80"), std::string::npos);
        EXPECT_NE(svg.find("no\\xEF\\xBF\\xBE\\xEF\\xBF\\xBF"), std::string::npos);
        EXPECT_NE(svg.find("ok\xC3\xA4"), std::string::npos) << "well-formed UTF-8 is kept";
    }
}

TEST(SvgChart, BarsStandWhereTheFiguresPutThem) {
    const std::string rsvg = find_tool("rsvg-convert");
    const std::string python = find_tool("python3");
    REQUIRE_TOOL(rsvg, "rsvg-convert");
    REQUIRE_TOOL(python, "python3");
    TempDir dir;
    // Received 100, 0, 50 MB and sent 0, 100, 25 MB a day, each split over two interfaces that are summed.
    const StatsTable table = days_table({"eth0", "lo"}, {{{60 * MB, 40 * MB}, {0, 0}},
                                                         {{0, 0}, {30 * MB, 70 * MB}},
                                                         {{25 * MB, 25 * MB}, {20 * MB, 5 * MB}}});
    const std::string svg = svg_chart(table, false);
    write_file(dir / "chart.svg", svg);
    Picture picture;
    ASSERT_EQ(render_svg(dir / "chart.svg", dir.path, picture), "");
    EXPECT_EQ(picture.width, int(svg_attribute(svg, "width") + 0.5));
    EXPECT_EQ(picture.height, int(svg_attribute(svg, "height") + 0.5));

    const std::vector<ColourRun> received = colour_runs(picture, below_legend, 0x25, 0x63, 0xeb);
    const std::vector<ColourRun> sent = colour_runs(picture, below_legend, 0xf5, 0x9e, 0x0b);
    ASSERT_EQ(received.size(), 2u) << "days 1 and 3 received something";
    ASSERT_EQ(sent.size(), 2u) << "days 2 and 3 sent something";
    // Left to right: day 1 received, day 2 sent, day 3 received then sent.
    EXPECT_LT(received[0].left, sent[0].left);
    EXPECT_LT(sent[0].left, received[1].left);
    EXPECT_LT(received[1].left, sent[1].left);
    const int one_day = sent[1].left - sent[0].left;
    EXPECT_GT(one_day, 2 * received[0].width) << "both bars of a day fit in it";
    EXPECT_NEAR(received[1].left - received[0].left, 2 * one_day, 3) << "two days apart";
    // Heights in proportion to the bytes, all standing on the same axis.
    EXPECT_NEAR(received[0].height, 2 * received[1].height, 2);
    EXPECT_NEAR(sent[0].height, 4 * sent[1].height, 2);
    EXPECT_NEAR(received[0].height, sent[0].height, 1);
    EXPECT_GT(received[0].height, 100) << "the tallest bar fills most of the plot";
    for (const ColourRun& run : {received[0], received[1], sent[0], sent[1]}) {
        EXPECT_NEAR(run.bottom, received[0].bottom, 1);
    }
}

TEST(SvgChart, AxisInHumanUnitsOrExactBytes) {
    const StatsTable table = days_table({"eth0"}, {{{1536 * MB}, {512 * MB}}, {{0}, {1}}});
    const std::vector<std::string> human = texts(svg_chart(table, false));
    for (const char* label : {"0 GB", "0.5 GB", "1 GB", "1.5 GB"}) EXPECT_TRUE(has(human, label)) << label;

    const std::vector<std::string> exact = texts(svg_chart(table, true));
    for (const char* label : {"0", "500000000", "1000000000", "1500000000", "2000000000"}) {
        EXPECT_TRUE(has(exact, label)) << label;
    }
    for (const std::string& text : exact) EXPECT_EQ(text.find("GB"), std::string::npos) << text;

    const std::vector<std::string> tiny = texts(svg_chart(days_table({"lo"}, {{{3}, {0}}}), false));
    EXPECT_TRUE(has(tiny, "3 B")) << "no fractions of a byte";
    EXPECT_FALSE(has(tiny, "0.5 B"));
}

TEST(SvgChart, TitleNamesThePeriodTheHostAndTheInterfaces) {
    StatsTable table = days_table({"eth0", "wlan0"}, {{{1, 1}, {1, 1}}, {{1, 1}, {1, 1}}, {{1, 1}, {1, 1}}});
    table.host = "gateway";
    const std::vector<std::string> found = texts(svg_chart(table, false));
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
    EXPECT_NE(svg.find("36893488147419103230 bytes"), std::string::npos) << "the exact sum past 64 bits";

    EXPECT_EQ(xml_problems(svg_chart(days_table({}, {}), false), dir.path), "");
    EXPECT_EQ(xml_problems(svg_chart(days_table({"eth0"}, {{{0}, {0}}}), false), dir.path), "");
    std::vector<RowBytes> year(366, RowBytes{{5 * MB}, {MB}});
    const std::string long_svg = svg_chart(days_table({"eth0"}, year), false);
    EXPECT_EQ(xml_problems(long_svg, dir.path), "");
    EXPECT_LT(texts(long_svg).size(), 120u) << "captions thinned out so they do not overlap";
}

TEST(SvgChart, RandomBytesInNamesStillMakeValidXml) {
    const std::string xmllint = find_tool("xmllint");
    REQUIRE_TOOL(xmllint, "xmllint");
    TempDir dir;
    uint32_t seed = 777;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0xFF;
    };
    for (int document = 0; document < 20; ++document) {
        std::vector<std::string> names;
        for (int i = 0; i < 8; ++i) {  // as many as the subtitle names
            std::string name;
            while (name.size() < 1 + next() % 31) name += static_cast<char>(next());
            names.push_back(name);
        }
        StatsTable table = days_table(names, {{std::vector<uint64_t>(8, 1), std::vector<uint64_t>(8, 2)}});
        table.host = names[0] + names[7];
        EXPECT_EQ(xml_problems(svg_chart(table, document % 2 == 0), dir.path), "") << "document " << document;
    }
}
