#include "stats/svg_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "stats/utf8_scan.h"

namespace {

// Sums over interfaces need more than 64 bits when counters near the top are added up.
__extension__ typedef unsigned __int128 WideSum;

constexpr double plot_top = 84;            // below the title, the subtitle and the legend
constexpr double plot_height = 280;
constexpr double bottom_margin = 44;       // the date labels
constexpr double right_margin = 24;
constexpr double group_width_wanted = 36;  // per row, both bars and the gap
constexpr double min_plot_width = 360;
constexpr double max_plot_width = 2400;    // beyond this the bars get thinner instead
constexpr double char_width = 6.6;         // of the 11-pixel sans-serif labels, a generous average
constexpr double title_char_width = 9.6;   // of the 16-pixel bold title
constexpr double subtitle_char_width = 6.6;
constexpr int tick_count_wanted = 5;
constexpr size_t interfaces_named = 8;     // in the subtitle, then "and N more"
constexpr int unit_steps = 4;              // B -> KB -> MB -> GB -> TB
constexpr const char* received_colour = "#2563eb";
constexpr const char* sent_colour = "#f59e0b";

// Text as XML character data or attribute value: each well-formed character that XML allows is kept (the
// five special ones as entities), every other byte is written as \xHH, so the document stays valid.
std::string xml_text(const std::string& raw) {
    std::string out;
    for (size_t at = 0; at < raw.size();) {
        uint32_t c = 0;
        const size_t length = utf8_character(raw, at, c);
        const bool allowed = length > 0 && c >= 0x20 && c != 0x7F && c != 0xFFFE && c != 0xFFFF;
        if (!allowed) {
            out += hex_byte_escape(static_cast<unsigned char>(raw[at]));
            at += 1;
            continue;
        }
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out.append(raw, at, length);
        }
        at += length;
    }
    return out;
}

std::string decimal(WideSum value) {
    if (value == 0) return "0";
    std::string digits;
    for (; value > 0; value /= 10) digits.insert(digits.begin(), static_cast<char>('0' + int(value % 10)));
    return digits;
}

std::string number(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

const char* const unit_names[unit_steps + 1] = {"B", "KB", "MB", "GB", "TB"};

// "%.2f %s" in 1024 steps, as the report writes a byte count.
std::string human(long double count) {
    int unit = 0;
    while (count >= 1024 && unit < unit_steps) {
        count /= 1024;
        ++unit;
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2Lf %s", count, unit_names[unit]);
    return buffer;
}

// A tick step of 1, 2 or 5 (or 2.5 when fractions are allowed) times a power of ten, giving about
// tick_count_wanted steps up to top.
long double nice_step(long double top, bool whole) {
    const long double rough = top / tick_count_wanted;
    long double power = 1;
    while (power * 10 <= rough) power *= 10;
    while (!whole && power > rough) power /= 10;
    for (const long double factor : {1.0L, 2.0L, 2.5L, 5.0L, 10.0L}) {
        if (whole && factor == 2.5L && power < 10) continue;
        if (power * factor >= rough) return power * factor;
    }
    return power * 10;
}

struct Axis {
    long double top = 1;    // bytes at the top of the plot
    long double step = 1;   // bytes between ticks
    std::vector<std::string> labels;  // from 0 up to top
};

Axis make_axis(long double highest, bool exact_bytes) {
    Axis axis;
    if (highest < 1) highest = 1;
    long double unit = 1;
    int unit_index = 0;
    if (!exact_bytes) {
        while (highest / unit >= 1024 && unit_index < unit_steps) {
            unit *= 1024;
            ++unit_index;
        }
    }
    const bool whole = exact_bytes || unit_index == 0;
    const long double step = nice_step(highest / unit, whole);
    const long double steps = std::ceil(highest / unit / step);
    axis.step = step * unit;
    axis.top = steps * step * unit;
    for (long double i = 0; i <= steps; i += 1) {
        if (exact_bytes) {
            axis.labels.push_back(decimal(static_cast<WideSum>(i * step)));
            continue;
        }
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.6Lg %s", i * step, unit_names[unit_index]);
        axis.labels.push_back(buffer);
    }
    return axis;
}

// What the x axis shows under a row.
std::string row_caption(const StatsTable& table, const PeriodRow& row) {
    if (table.kind == PeriodKind::days) return row.first_day;
    if (table.kind == PeriodKind::months) {
        // A billing month is named by its first day; the subtitle says on which day they start.
        return table.month_start == 1 ? row.first_day.substr(0, 7) : row.first_day;
    }
    if (row.first_day == row.last_day) return row.first_day;
    return row.first_day + " to " + row.last_day;
}

std::string subtitle(const StatsTable& table) {
    std::string text = "Received and sent ";
    if (table.kind == PeriodKind::days) text += "per day";
    if (table.kind == PeriodKind::months) {
        text += table.month_start == 1 ? "per month"
                                       : "per billing month from day " + std::to_string(table.month_start);
    }
    if (table.kind == PeriodKind::range) text += "in the range";
    if (table.interfaces.empty()) return text + ", no interface in the log";
    text += ", summed over ";
    for (size_t i = 0; i < table.interfaces.size() && i < interfaces_named; ++i) {
        if (i > 0) text += ", ";
        text += table.interfaces[i];
    }
    if (table.interfaces.size() > interfaces_named) {
        // One format in the binary's strings: the compiler would otherwise store " more" in pieces.
        char more[sizeof " and 18446744073709551615 more"];
        std::snprintf(more, sizeof more, " and %zu more", table.interfaces.size() - interfaces_named);
        text += more;
    }
    if (!table.zone.empty()) text += " (" + table.zone + ")";
    return text;
}

std::string title(const StatsTable& table) {
    std::string text = "Traffic of " + (table.host.empty() ? std::string("this host") : table.host);
    if (table.rows.empty()) return text;
    const std::string& first = table.rows.front().first_day;
    const std::string& last = table.rows.back().last_day;
    return text + ", " + (first == last ? first : first + " to " + last);
}

void text_element(std::string& out, double x, double y, const char* anchor, const char* style,
                  const std::string& raw) {
    out += "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" text-anchor=\"" + anchor + "\"" + style + ">" +
           xml_text(raw) + "</text>\n";
}

void bar(std::string& out, double x, double width, double height, const char* colour, const std::string& tip) {
    out += "<rect x=\"" + number(x) + "\" y=\"" + number(plot_top + plot_height - height) + "\" width=\"" +
           number(width) + "\" height=\"" + number(height) + "\" fill=\"" + colour + "\"><title>" + xml_text(tip) +
           "</title></rect>\n";
}

}  // namespace

std::string svg_chart(const StatsTable& table, bool exact_bytes) {
    const size_t rows = table.rows.size();
    std::vector<WideSum> rx(rows, 0), tx(rows, 0);
    long double highest = 0;
    for (size_t r = 0; r < rows; ++r) {
        for (const InterfaceTotals& totals : table.rows[r].interfaces) {
            rx[r] += totals.rx_bytes;
            tx[r] += totals.tx_bytes;
        }
        highest = std::max({highest, static_cast<long double>(rx[r]), static_cast<long double>(tx[r])});
    }
    const Axis axis = make_axis(highest, exact_bytes);

    size_t longest_label = 0;
    for (const std::string& label : axis.labels) longest_label = std::max(longest_label, label.size());
    const double plot_left = 16 + char_width * static_cast<double>(longest_label);
    // The plot widens for the title and the subtitle too, which name the host and the interfaces.
    const double text_width =
        std::max(title_char_width * static_cast<double>(title(table).size()),
                 subtitle_char_width * static_cast<double>(subtitle(table).size()));
    const double plot_width = std::max(
        std::clamp(group_width_wanted * static_cast<double>(rows), min_plot_width, max_plot_width),
        std::min(text_width, max_plot_width));
    const double width = plot_left + plot_width + right_margin;
    const double height = plot_top + plot_height + bottom_margin;
    const double group = rows > 0 ? plot_width / static_cast<double>(rows) : plot_width;

    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(width) + "\" height=\"" + number(height) +
           "\" viewBox=\"0 0 " + number(width) + " " + number(height) + "\" font-family=\"sans-serif\">\n";
    out += "<title>" + xml_text(title(table)) + "</title>\n";
    out += "<rect x=\"0\" y=\"0\" width=\"" + number(width) + "\" height=\"" + number(height) +
           "\" fill=\"#ffffff\"/>\n";
    text_element(out, plot_left, 28, "start", " font-size=\"16\" font-weight=\"bold\" fill=\"#111827\"",
                 title(table));
    text_element(out, plot_left, 48, "start", " font-size=\"12\" fill=\"#374151\"", subtitle(table));

    // The legend.
    out += "<rect x=\"" + number(plot_left) + "\" y=\"58\" width=\"12\" height=\"12\" fill=\"" + received_colour +
           "\"/>\n";
    text_element(out, plot_left + 18, 68, "start", " font-size=\"12\" fill=\"#374151\"", "received");
    out += "<rect x=\"" + number(plot_left + 90) + "\" y=\"58\" width=\"12\" height=\"12\" fill=\"" + sent_colour +
           "\"/>\n";
    text_element(out, plot_left + 108, 68, "start", " font-size=\"12\" fill=\"#374151\"", "sent");

    // The y axis: a grid line and a label per tick.
    for (size_t i = 0; i < axis.labels.size(); ++i) {
        const double y =
            plot_top + plot_height - plot_height * static_cast<double>(axis.step * i / axis.top);
        out += "<line x1=\"" + number(plot_left) + "\" y1=\"" + number(y) + "\" x2=\"" +
               number(plot_left + plot_width) + "\" y2=\"" + number(y) + "\" stroke=\"" +
               (i == 0 ? "#6b7280" : "#e5e7eb") + "\" stroke-width=\"1\"/>\n";
        text_element(out, plot_left - 6, y + 4, "end", " font-size=\"11\" fill=\"#374151\"", axis.labels[i]);
    }

    // The bars, and a caption under every row that has room for one.
    size_t caption_chars = 0;
    for (const PeriodRow& row : table.rows) caption_chars = std::max(caption_chars, row_caption(table, row).size());
    const double caption_width = char_width * static_cast<double>(caption_chars) + 8;
    const size_t caption_every = std::max<size_t>(1, static_cast<size_t>(std::ceil(caption_width / group)));
    for (size_t r = 0; r < rows; ++r) {
        const PeriodRow& row = table.rows[r];
        const std::string caption = row_caption(table, row);
        const double x = plot_left + group * static_cast<double>(r);
        const double bar_width = group * 0.4;
        const double rx_height = plot_height * static_cast<double>(rx[r] / axis.top);
        const double tx_height = plot_height * static_cast<double>(tx[r] / axis.top);
        bar(out, x + group * 0.1, bar_width, rx_height, received_colour,
            caption + ": received " + human(rx[r]) + " (" + decimal(rx[r]) + " bytes)");
        bar(out, x + group * 0.5, bar_width, tx_height, sent_colour,
            caption + ": sent " + human(tx[r]) + " (" + decimal(tx[r]) + " bytes)");
        if (r % caption_every == 0) {
            text_element(out, x + group / 2, plot_top + plot_height + 18, "middle",
                         " font-size=\"11\" fill=\"#374151\"", caption);
        }
    }
    out += "</svg>\n";
    return out;
}
