// The exporter format: label values that are valid UTF-8 and tell every name apart, and a document whose
// every sample sits under its own HELP and TYPE lines with the table's figures.
#include "stats/prometheus.h"

#include <map>
#include <set>

#include <gtest/gtest.h>

#include "stats/utf8_scan.h"
#include "stats_tools.h"
#include "support/process.h"

namespace {

// Reads a label value back as the format defines it (\\, \" and \n are the only escapes).
std::string unescape_label(const std::string& text) {
    std::string value;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            value += text[i];
            continue;
        }
        const char next = text[++i];
        value += next == 'n' ? '\n' : next;
    }
    return value;
}

bool valid_utf8(const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        uint32_t c = 0;
        const size_t length = utf8_character(text, at, c);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

// One sample line: the metric, its interface label (raw, as written) and the value.
struct Sample {
    std::string metric;
    std::string label;
    std::string value;
};

}  // namespace

TEST(PrometheusLabel, EscapesWhatTheFormatNeedsAndWritesOddBytesAsHex) {
    struct Case {
        std::string raw;
        std::string written;  // as it appears between the quotes
    };
    const Case cases[] = {
        {"eth0", "eth0"},
        {"w\"q", "w\\\"q"},
        {"back\\slash", "back\\\\\\\\slash"},     // doubled in the value, then escaped
        {"tab\there", "tab\\\\x09here"},           // controls become \x09 in the value
        {"new\nline", "new\\\\x0Aline"},
        {"wl\xC3\xA4n", "wl\xC3\xA4n"},            // well-formed UTF-8 stays
        {"e\xF0\x9F\x98\x80", "e\xF0\x9F\x98\x80"},
        {"hi\x80", "hi\\\\x80"},                   // a stray continuation byte
        {"\xC0\x80", "\\\\xC0\\\\x80"},            // an overlong NUL
        {"\xE0\x9F\xBF", "\\\\xE0\\\\x9F\\\\xBF"},  // overlong in three bytes
        {"\xF0\x8F\xBF\xBF", "\\\\xF0\\\\x8F\\\\xBF\\\\xBF"},  // overlong in four
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},             // the euro sign, three bytes
        {"\xED\xA0\x80", "\\\\xED\\\\xA0\\\\x80"}, // a surrogate
        {"\xF4\x90\x80\x80", "\\\\xF4\\\\x90\\\\x80\\\\x80"},  // above U+10FFFF
        {"cut\xE2\x82", "cut\\\\xE2\\\\x82"},     // a character cut short
        {"\x7F", "\\\\x7F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(prometheus_label_value(c.raw), c.written);
    }
}

TEST(PrometheusLabel, EveryNameGetsItsOwnValidValue) {
    // Names that a careless escape would merge: a byte, its escape spelled out, and backslashes around it.
    const std::vector<std::string> names = {"a\x80", "a\\x80", "a\\\\x80", "a\\", "a\\\\", "a\"", "a\\\"",
                                            "a\n", "a\\n", "a\\x0A", "a", "a\xC3\xA4", "a\xC3", "a\\xC3"};
    std::set<std::string> values;
    for (const std::string& name : names) {
        const std::string value = unescape_label(prometheus_label_value(name));
        EXPECT_TRUE(valid_utf8(value)) << name;
        EXPECT_EQ(value.find('\n'), std::string::npos) << name;
        values.insert(value);
    }
    EXPECT_EQ(values.size(), names.size());
}

TEST(PrometheusText, EverySampleHasItsFamilyAndTheTablesFigures) {
    StatsTable table = days_table({"eth0", "lo", "odd\"\x80"}, {{{1, 2, 3}, {4, 5, 6}}});
    table.today.interfaces = {{1000, 2000, 10, 1, 0, 0}, {3, 4, 11, 0, 0, 0},
                              {18446744073709551615ULL, 0, 12, 2, 0, 0}};
    table.this_month.interfaces = {{5000, 6000, 100, 3, 0, 0}, {7, 8, 101, 0, 0, 0}, {9, 10, 102, 4, 0, 0}};
    table.today.start = 1767225600;
    table.this_month.start = 1764547200;
    table.month_start = 15;
    table.now = 1767229200;
    const std::string text = prometheus_text(table);

    std::map<std::string, std::string> type_of;
    std::set<std::string> helped;
    std::vector<Sample> samples;
    std::string family;  // of the lines being read; a family must not come back after another one
    std::set<std::string> closed;
    for (const std::string& line : split_lines(text)) {
        ASSERT_FALSE(line.empty());
        if (line.rfind("# HELP ", 0) == 0) {
            const std::string name = line.substr(7, line.find(' ', 7) - 7);
            EXPECT_TRUE(helped.insert(name).second) << line;
            continue;
        }
        if (line.rfind("# TYPE ", 0) == 0) {
            const std::string name = line.substr(7, line.find(' ', 7) - 7);
            type_of[name] = line.substr(line.rfind(' ') + 1);
            if (!family.empty() && family != name) closed.insert(family);
            family = name;
            continue;
        }
        Sample s;
        const size_t brace = line.find('{');
        const size_t space = line.rfind(' ');
        s.metric = line.substr(0, std::min(brace, space));
        if (brace != std::string::npos) {
            const std::string prefix = "{device=\"";
            ASSERT_EQ(line.compare(brace, prefix.size(), prefix), 0) << line;
            ASSERT_EQ(line.compare(space - 2, 2, "\"}"), 0) << line;
            s.label = line.substr(brace + prefix.size(), space - 2 - brace - prefix.size());
        }
        s.value = line.substr(space + 1);
        EXPECT_EQ(s.metric, family) << "a sample under another family's TYPE line";
        EXPECT_EQ(closed.count(s.metric), 0u) << "family split: " << line;
        EXPECT_EQ(s.metric.rfind("wiretally_", 0), 0u) << line;
        samples.push_back(s);
    }
    for (const auto& [name, type] : type_of) {
        EXPECT_EQ(type, "gauge") << name;
        EXPECT_EQ(helped.count(name), 1u) << name;
    }

    std::map<std::string, std::string> value_of;
    for (const Sample& s : samples) value_of[s.metric + "|" + s.label] = s.value;
    const std::string odd = prometheus_label_value("odd\"\x80");
    const std::map<std::string, std::string> expected = {
        {"wiretally_today_receive_bytes|eth0", "1000"},
        {"wiretally_today_transmit_bytes|eth0", "2000"},
        {"wiretally_today_samples|eth0", "10"},
        {"wiretally_today_resets|eth0", "1"},
        {"wiretally_today_receive_bytes|lo", "3"},
        {"wiretally_today_transmit_bytes|lo", "4"},
        {"wiretally_today_receive_bytes|" + odd, "18446744073709551615"},
        {"wiretally_today_resets|" + odd, "2"},
        {"wiretally_month_receive_bytes|eth0", "5000"},
        {"wiretally_month_transmit_bytes|eth0", "6000"},
        {"wiretally_month_samples|lo", "101"},
        {"wiretally_month_resets|" + odd, "4"},
        {"wiretally_month_transmit_bytes|" + odd, "10"},
        {"wiretally_today_start_timestamp_seconds|", "1767225600"},
        {"wiretally_month_start_timestamp_seconds|", "1764547200"},
        {"wiretally_month_start_day|", "15"},
        {"wiretally_generated_timestamp_seconds|", "1767229200"},
    };
    for (const auto& [key, value] : expected) EXPECT_EQ(value_of[key], value) << key;
    EXPECT_EQ(samples.size(), 8u * 3 + 8) << "no lifetime sums in this table, no cap";
}

TEST(PrometheusText, NoInterfaceLeavesOnlyTheHostFigures) {
    StatsTable table = days_table({}, {{{}, {}}});
    const std::string text = prometheus_text(table);
    EXPECT_EQ(text.find("device="), std::string::npos);
    EXPECT_NE(text.find("\nwiretally_generated_timestamp_seconds "), std::string::npos) << text;
    EXPECT_EQ(text.find("wiretally_today_receive_bytes"), std::string::npos) << "no family without samples";
}

TEST(PrometheusLabel, RandomBytesGiveValidDistinctValues) {
    // Names as a log can hold them: any bytes but the comma and the line end, up to 31 of them.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0xFF;
    };
    std::set<std::string> names;
    std::set<std::string> values;
    for (int i = 0; i < 2000; ++i) {
        std::string name;
        const size_t length = 1 + next() % 31;
        while (name.size() < length) {
            const char c = static_cast<char>(next() % 4 == 0 ? '\\' : next());  // backslashes often
            if (c != ',' && c != '\n') name += c;
        }
        if (!names.insert(name).second) continue;
        const std::string written = prometheus_label_value(name);
        EXPECT_EQ(written.find('\n'), std::string::npos);
        for (size_t q = written.find('"'); q != std::string::npos; q = written.find('"', q + 1)) {
            size_t backslashes = 0;
            while (backslashes < q && written[q - 1 - backslashes] == '\\') ++backslashes;
            EXPECT_EQ(backslashes % 2, 1u) << "an unescaped quote in " << written;
        }
        const std::string value = unescape_label(written);
        EXPECT_TRUE(valid_utf8(value)) << written;
        values.insert(value);
    }
    EXPECT_EQ(values.size(), names.size()) << "two names share a label value";
}
