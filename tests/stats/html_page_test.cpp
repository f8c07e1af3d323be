// The --html page of logs whose interface names hold any bytes a log row allows, read by html5lib's strict
// HTML5 parser (the browser test, tests/stats/html_page_test.py, reads the figures in Chromium).
#include "stats/html_page.h"

#include <ctime>

#include <gtest/gtest.h>

#include "core/core_test_support.h"
#include "stats/stats_engine.h"
#include "stats/svg_chart.h"
#include "stats_tools.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

// html5lib's verdict on a file: empty when it parses without an error, the error otherwise.
std::string html5_problems(const std::string& path) {
    ProcessSpec spec;
    spec.argv = {find_tool("python3"), "-c",
                 "import sys, html5lib\n"
                 "html5lib.HTMLParser(strict=True).parse(open(sys.argv[1], 'rb'))\n",
                 path};
    const ProcessResult result = run_process(spec);
    return result.status == 0 ? "" : "html5lib: " + result.err;
}

bool have_html5lib() {
    ProcessSpec spec;
    spec.argv = {find_tool("python3"), "-c", "import html5lib"};
    return !find_tool("python3").empty() && run_process(spec).status == 0;
}

}  // namespace

TEST(HtmlPage, RandomBytesInNamesStillParseAsHtml5) {
    REQUIRE_TOOL(have_html5lib() ? std::string("found") : std::string(), "python3-html5lib");
    ScopedTimeZone tz("UTC");
    TempDir dir;
    uint32_t seed = 2027;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0xFF;
    };
    const long long now = static_cast<long long>(std::time(nullptr));
    for (int document = 0; document < 12; ++document) {
        SCOPED_TRACE("document " + std::to_string(document));
        // A C1 control and a noncharacter, which XML allows and HTML does not; then any byte but the comma
        // and the line end, which end a field or a row.
        std::vector<std::string> names = {"eth0", "c\xC2\x85\xEF\xB7\x90<&>"};
        while (names.size() < 6) {
            std::string name;
            while (name.size() < 1 + next() % 31) {
                const char c = static_cast<char>(next());
                if (c != ',' && c != '\n' && c != '\r' && c != '\0') name += c;
            }
            names.push_back(name);
        }
        std::string log = "timestamp,interface,rx_bytes,tx_bytes\n";
        for (int step = 40; step >= 0; --step) {
            for (size_t i = 0; i < names.size(); ++i) {
                log += std::to_string(now - step * 86400LL) + "," + names[i] + "," + std::to_string((40 - step) * 1000 * (i + 1)) +
                       "," + std::to_string(40 - step) + "\n";
            }
        }
        write_file(dir / "traffic.csv", log);
        StatsRequest request;
        request.log_path = dir / "traffic.csv";
        request.cap_bytes = document % 2 == 0 ? 1000000 : 0;
        request.cap_text = request.cap_bytes > 0 ? names[1] : "";  // shown as written: any text must stay valid
        PageTables tables;
        ASSERT_TRUE(build_page_tables(request, now, tables));
        tables.days.host = names[2];
        const std::string page = html_page(tables, document % 3 == 0, "1.0.0");
        write_file(dir / "index.html", page);
        EXPECT_EQ(html5_problems(dir / "index.html"), "");
        EXPECT_EQ(page.find("<script"), std::string::npos);
    }
}

// The page's cap chart takes its days from the 30 days' table when they hold the billing month so far: the
// same chart as from a pass over the month's days, whichever day of which month it is.
TEST(HtmlPage, TheCapChartFromTheThirtyDaysIsTheMonthsOwn) {
    ScopedTimeZone tz("Europe/Berlin");
    TempDir dir;
    const long long start = 1796083200 - 40 * 86400;  // 40 days before 2026-12-01
    std::string log = "timestamp,interface,rx_bytes,tx_bytes\n";
    for (long long t = start, n = 0; t < start + 120 * 86400; t += 3 * 3600, ++n) {
        log += std::to_string(t) + ",eth0," + std::to_string(n * n * 1000) + "," + std::to_string(n * 77) + "\n";
        log += std::to_string(t) + ",lo," + std::to_string(n * 5) + "," + std::to_string(n * 5) + "\n";
    }
    write_file(dir / "traffic.csv", log);
    int shared = 0;
    for (const int month_start : {1, 15, 31}) {
        for (long long now = start + 35 * 86400; now < start + 110 * 86400; now += 86400 + 3 * 3600) {
            SCOPED_TRACE("month start " + std::to_string(month_start) + ", now " + std::to_string(now));
            StatsRequest request;
            request.log_path = dir / "traffic.csv";
            request.cap_bytes = 5000000000;
            request.month_start = month_start;
            PageTables tables;
            ASSERT_TRUE(build_page_tables(request, now, tables));
            StatsTable month;
            ASSERT_TRUE(build_stats(month_days_request(request, tables.days), now, month));
            EXPECT_EQ(svg_cap_chart(tables.month_days, false), svg_cap_chart(month, false));
            shared += tables.month_days.rows.size() == tables.days.rows.size() ? 1 : 0;
        }
    }
    EXPECT_GT(shared, 20) << "most days the 30 days serve";
}
