// The table for people: units, rates with their fractions, and the columns lining up.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "stats/stats_table.h"
#include "stats/table_format.h"

namespace {

// Renders small hand-built tables with table_text and checks the text that comes out, so no log is
// read. Each test starts from one_day_table, which uses one day's figures as its row, total, today
// and month, and then changes the fields its case is about. lines_of and line_starting cut single
// lines out of the output, because the same figures stand in several places. A test that changes
// the number of interfaces has to resize the vectors beside them too, one entry for each
// interface.
StatsTable one_day_table() {
    StatsTable table;
    table.kind = PeriodKind::days;
    table.log_path = "log.csv";
    table.zone = "UTC";
    table.interfaces = {"eth0", "a-rather-long-interface-name"};
    PeriodRow row;
    row.label = row.first_day = row.last_day = "2026-12-22";
    InterfaceTotals eth0;
    eth0.rx_bytes = 1536;  // 1.50 KiB
    eth0.tx_bytes = 3;
    eth0.samples = 4;
    eth0.resets = 1;
    // 1.666... must read 1.67 B/s in units but 1/s when exact, so it tells cutting off the
    // fraction from rounding, which would give 2.
    eth0.peak_rx_rate = 5.0 / 3.0;
    eth0.peak_tx_rate = 2048.5;
    InterfaceTotals other;
    // The largest 64-bit count, 20 digits, which puts the exact columns to their widest use.
    other.rx_bytes = 18446744073709551615ULL;
    other.samples = 1;
    row.interfaces = {eth0, other};
    table.rows = {row};
    table.total = row;
    table.today = row;
    table.this_month = row;
    table.report_rx = {1536, 0};
    table.report_tx = {3, 0};
    return table;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string line_starting(const std::string& text, const std::string& start) {
    for (const std::string& line : lines_of(text)) {
        // rfind from position 0 can match only there, which makes this a test for a prefix.
        if (line.rfind(start, 0) == 0) return line;
    }
    // A search in this empty string finds nothing, so a missing line fails the expectations made
    // on it.
    return {};
}

TEST(StatsTable, RatesKeepTheirFractionInUnitsAndWholeBytesWhenExact) {
    StatsTable table = one_day_table();
    std::string human = line_starting(table_text(table, false), "2026-12-22  eth0");
    EXPECT_NE(human.find("1.67 B/s"), std::string::npos) << human;
    EXPECT_NE(human.find("2.00 KiB/s"), std::string::npos) << human;
    EXPECT_NE(human.find("1.50 KiB"), std::string::npos) << human;
    std::string exact = line_starting(table_text(table, true), "2026-12-22  eth0");
    // The leading space pins the whole number: a bare "1/s" would also match the end of 21/s.
    EXPECT_NE(exact.find(" 1/s"), std::string::npos) << exact;
    EXPECT_NE(exact.find(" 2048/s"), std::string::npos) << exact;
    EXPECT_NE(exact.find(" 1536 "), std::string::npos) << exact;
}

TEST(StatsTable, ColumnsLineUpWithALongNameAndTheLargestCount) {
    for (bool exact : {false, true}) {
        std::vector<std::string> lines = lines_of(table_text(one_day_table(), exact));
        // Bytes can stand for columns here because both names are ASCII.
        std::vector<size_t> widths;
        for (const std::string& line : lines) {
            if (line.rfind("DAY", 0) == 0 || line.rfind("2026-12-22", 0) == 0 || line.rfind("TOTAL", 0) == 0) {
                widths.push_back(line.size());
            }
        }
        ASSERT_EQ(widths.size(), 7u) << "heading, two rows and the combined one, the same for the total; exact=" << exact;
        for (size_t w : widths) EXPECT_EQ(w, widths.front()) << "exact=" << exact;
        if (exact) {
            EXPECT_NE(line_starting(table_text(one_day_table(), true), "2026-12-22  a-rather").find("18446744073709551615"),
                      std::string::npos);
        }
    }
}

// Bytes a terminal acts on: C0 controls but the line end, DEL, and the C1 controls raw or as UTF-8.
std::string terminal_controls(const std::string& text) {
    std::string found;
    for (size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, a byte such as 0xC3 would be negative, pass the test for less than
        // 0x20 and be reported as a control.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The mask keeps the top three bits, so C2 80 to C2 9F match while C2 A0, the no-break
        // space, does not. The length is tested before the next byte is read.
        const bool c1_utf8 = c == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
        // A letter that a case expects to be kept needs continuation bytes of A0 or above, as C3
        // A4 has; those from 80 to 9F count as raw controls here.
        if ((c < 0x20 && c != '\n') || c == 0x7F || (c >= 0x80 && c < 0xA0) || c1_utf8) {
            found += "byte " + std::to_string(c) + " at " + std::to_string(i) + "; ";
        }
    }
    return found;
}

TEST(StatsTable, ControlBytesOfNamesAreWrittenVisibly) {
    struct Case {
        std::string name;
        std::string shown;
    };
    // Some literals are split because a hex escape takes in every hex digit after it: unsplit,
    // \x9b would swallow the 2 of "2J".
    const Case cases[] = {
        {"\x1b]0;owned\x07", "\\x1B]0;owned\\x07"},  // would set the terminal's title
        {"csi\xc2\x9b" "2J", "csi\\xC2\\x9B2J"},          // C1 control as UTF-8: each of its bytes
        {"raw\x9b" "2J", "raw\\x9B2J"},                // a lone byte that is no UTF-8
        {"del\x7f", "del\\x7F"},
        {"back\\x41", "back\\\\x41"},                  // a backslash doubled: no name reads like another's escape
        {"wl\xc3\xa4n0", "wl\xc3\xa4n0"},              // well-formed UTF-8 is kept
    };
    StatsTable table = one_day_table();
    table.interfaces.clear();
    table.report_rx.clear();
    table.report_tx.clear();
    table.rows[0].interfaces.clear();
    for (const Case& c : cases) {
        table.interfaces.push_back(c.name);
        InterfaceTotals sampled;
        sampled.samples = 1;  // a row without samples has no line
        table.rows[0].interfaces.push_back(sampled);
        table.report_rx.push_back(0);
        table.report_tx.push_back(0);
    }
    // Copied only after the loop, so that all four hold one entry for each name.
    table.total = table.today = table.this_month = table.rows[0];
    table.host = "host\x1b[31m";
    table.zone = "Zone\x07";
    table.log_path = "log\x1b[2J.csv";
    for (const bool exact : {false, true}) {
        const std::string text = table_text(table, exact);
        EXPECT_EQ(terminal_controls(text), "") << text;
        for (const Case& c : cases) {
            // The space after the name makes sure that nothing more was written behind the
            // expected form.
            const std::string row = line_starting(text, "2026-12-22  " + c.shown + " ");
            EXPECT_FALSE(row.empty()) << c.shown << " in\n" << text;
        }
        for (const char* seen : {"host\\x1B[31m", "Zone\\x07", "log\\x1B[2J.csv"}) {
            EXPECT_NE(text.find(seen), std::string::npos) << seen;
        }
        // Columns count characters: the row of the name with the two-byte letter lines up with the others.
        const std::string plain = line_starting(text, "2026-12-22  del");
        const std::string umlaut = line_starting(text, "2026-12-22  wl");
        EXPECT_EQ(umlaut.size(), plain.size() + 1) << umlaut << "\n" << plain;
    }
}

TEST(StatsTable, TodaysReportOnlyBesideRowsThatHoldToday) {
    const long long day = 86400;
    const long long today = 1797638400;  // 2026-12-18 00:00 UTC
    struct Case {
        const char* what;
        long long first_start, last_end;
        bool shown;
        bool sampled_today = true;
    };
    // Ends are exclusive: a range ending yesterday ends exactly where today starts and gets no
    // report, while one starting at that moment does. The first and last cases have the same
    // edges, so only today's samples decide between them.
    const Case cases[] = {
        {"the last days", today - 6 * day, today + day, true},
        {"today alone", today, today + day, true},
        {"a range ending yesterday", today - 30 * day, today, false},
        {"a range long ago", today - 400 * day, today - 300 * day, false},
        {"a month holding today", today - 17 * day, today + 14 * day, true},
        {"the last days of a log that ended yesterday", today - 6 * day, today + day, false, false},
    };
    for (const Case& c : cases) {
        StatsTable table = one_day_table();
        table.rows[0].start = c.first_start;
        table.rows[0].end = c.last_end;
        table.today.start = today;
        table.today.end = today + day;
        // Keeps one entry for each interface but without samples; an empty vector would be a
        // different case.
        if (!c.sampled_today) table.today.interfaces.assign(table.interfaces.size(), InterfaceTotals{});
        const std::string text = table_text(table, false);
        EXPECT_EQ(text.find("as `wiretally --today` shows it") != std::string::npos, c.shown) << c.what << "\n" << text;
    }
}

TEST(StatsTable, TheNoteOnLoopbackOnlyBesideACombinedRow) {
    const std::string note = "(combined): the interfaces shown but lo";
    StatsTable table = one_day_table();
    table.interfaces = {"lo", "eth0"};
    // Flags by position in interfaces: lo is left out of the combined row, eth0 goes in.
    table.combined = {false, true};
    std::string both = table_text(table, false);
    EXPECT_NE(both.find(note), std::string::npos) << both;
    EXPECT_NE(line_starting(both, "2026-12-22  (combined)"), "") << both;

    // lo alone: no combined row to explain.
    table.interfaces = {"lo"};
    table.combined = {false};
    // These are four separate copies, so each is shortened to match the single name. The entry
    // that stays has samples, without which lo would have no line to find.
    for (PeriodRow* row : {&table.rows[0], &table.total, &table.today, &table.this_month}) row->interfaces.resize(1);
    table.report_rx.resize(1);
    table.report_tx.resize(1);
    std::string alone = table_text(table, false);
    EXPECT_EQ(alone.find("(combined)"), std::string::npos) << alone;
    EXPECT_NE(line_starting(alone, "2026-12-22  lo"), "") << alone;
}

}  // namespace
