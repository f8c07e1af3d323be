#include "stats/svg_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/byte_text.h"
#include "core/calendar.h"
#include "stats/combined.h"
#include "stats/interface_filter.h"
#include "stats/markup_text.h"
#include "stats/month_cap.h"
#include "stats/size_text.h"
#include "stats/text_width.h"
#include "stats/utf8_scan.h"

namespace {

// Sums over interfaces need more than 64 bits when counters near the top are added up.
using WideSum = WideCount;

constexpr double plot_top = 84;            // below the title, the subtitle and the legend
constexpr double plot_height = 280;
constexpr double bottom_margin = 44;       // the date labels
constexpr double right_margin = 24;
constexpr double text_room = 4;            // of the right margin, kept clear of the title and subtitle
constexpr double group_width_wanted = 36;  // per row, both bars and the gap
constexpr double min_plot_width = 360;
// Beyond this the bars get thinner and fewer rows are captioned: a year of days stays one screen wide.
constexpr double max_plot_width = 1440;
constexpr double thin_group_min = 2;       // pixels of a row's group: one for each bar
constexpr double title_size = 16;
constexpr double subtitle_size = 12;
constexpr double label_size = 11;          // the axis and the captions
constexpr double caption_gap = 8;          // between two captions
constexpr int tick_count_wanted = 5;
constexpr size_t interfaces_named = 8;     // in the subtitle at most, then "and N more"
// Every colour of the charts, for a light and a dark page. A file is always drawn light, with the colours as
// attributes; in the --html page each coloured element also carries a class, which the page's dark scheme
// recolours through chart_dark_rules.
enum class Ink { paper, heading, text, grid, axis, rx, tx, rx_so_far, tx_so_far, projected, projected_edge, cap };
struct InkRow {
    Ink ink;
    const char* name;   // of the class, "wt-fill-NAME" or "wt-stroke-NAME"
    const char* light;
    const char* dark;
};
constexpr InkRow ink_rows[] = {
    {Ink::paper, "paper", "#ffffff", "#111827"},            // the chart's background
    {Ink::heading, "heading", "#111827", "#f3f4f6"},        // the title
    {Ink::text, "text", "#374151", "#d1d5db"},              // subtitle, legend, axis labels, captions
    {Ink::grid, "grid", "#e5e7eb", "#374151"},              // the lines of the ticks
    {Ink::axis, "axis", "#6b7280", "#9ca3af"},              // the base line
    {Ink::rx, "rx", "#2563eb", "#60a5fa"},                  // received
    {Ink::tx, "tx", "#f59e0b", "#fbbf24"},                  // sent
    // The period that is not over yet: the same colours halfway to the paper.
    {Ink::rx_so_far, "rx-so-far", "#92b1f5", "#385e90"},
    {Ink::tx_so_far, "tx-so-far", "#face85", "#866b25"},
    // The cap chart: the days still to come at the month's rate, and the cap.
    {Ink::projected, "projected", "#eef2f7", "#1f2937"},
    {Ink::projected_edge, "projected-edge", "#64748b", "#94a3b8"},
    {Ink::cap, "cap", "#dc2626", "#f87171"},
};
constexpr const char* projected_dashes = "4 3";
constexpr double cap_line_width = 2;

constexpr bool rows_in_ink_order() {
    for (size_t i = 0; i < std::size(ink_rows); ++i) {
        if (ink_rows[i].ink != static_cast<Ink>(i)) return false;
    }
    return true;
}
static_assert(rows_in_ink_order(), "ink_row() finds a row by its place");

const InkRow& ink_row(Ink ink) { return ink_rows[static_cast<size_t>(ink)]; }

// What a chart is written into: its text, and whether its coloured elements carry the page's classes.
struct Canvas {
    std::string out;
    bool in_page = false;

    std::string text(const std::string& raw) const { return markup_text(raw, in_page ? Markup::html : Markup::xml); }
};

struct Paint {
    const char* property;  // "fill" or "stroke"
    Ink ink;
};

// ` fill="#2563eb"`, and in the page ` class="wt-fill-rx"` after it.
std::string paint(const Canvas& canvas, std::initializer_list<Paint> paints) {
    std::string text, classes;
    for (const Paint& p : paints) {
        text += std::string(" ") + p.property + "=\"" + ink_row(p.ink).light + "\"";
        classes += std::string(classes.empty() ? "" : " ") + "wt-" + p.property + "-" + ink_row(p.ink).name;
    }
    return canvas.in_page ? text + " class=\"" + classes + "\"" : text;
}

// The width of a text as the chart draws it, escapes included.
double width_of(const std::string& raw, double size, FontWeight weight = FontWeight::normal) {
    return drawn_width(visible_text(raw, not_xml_text, false), size, weight);
}

std::string number(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

// Up to EiB: sums over interfaces pass 2^64 bytes.
std::string human(long double count) { return byte_text(count, chart_byte_units); }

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
    const int unit_index = exact_bytes ? 0 : byte_unit_of(highest, chart_byte_units);
    const long double unit = std::pow(1024.0L, unit_index);
    const bool whole = exact_bytes || unit_index == 0;
    const long double step = nice_step(highest / unit, whole);
    const long double steps = std::ceil(highest / unit / step);
    axis.step = step * unit;
    axis.top = steps * step * unit;
    for (long double i = 0; i <= steps; i += 1) {
        if (exact_bytes) {
            axis.labels.push_back(grouped(static_cast<WideSum>(i * step)));
            continue;
        }
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.6Lg %s", i * step, chart_byte_units.labels[unit_index]);
        axis.labels.push_back(buffer);
    }
    return axis;
}

// What the x axis shows under a row.
std::string row_caption(const StatsTable& table, const PeriodRow& row) {
    if (table.kind == PeriodKind::days || table.top > 0) return row.first_day;
    if (table.kind == PeriodKind::hours) return row.label.substr(std::min(row.label.size(), size_t(11)), 5);
    if (table.kind == PeriodKind::years) return row.label;
    if (table.kind == PeriodKind::months) {
        // A billing month is named by its first day; the subtitle says on which day they start.
        return table.month_start == 1 ? row.first_day.substr(0, 7) : row.first_day;
    }
    if (row.first_day == row.last_day) return row.first_day;
    return row.first_day + " to " + row.last_day;
}

// The interfaces whose figures a chart's bars add up: every one shown, or those of the combined row.
struct Summed {
    std::vector<std::string> names;
    bool left_out = false;  // some shown are not summed
};

Summed summed_interfaces(const StatsTable& table, bool combined_row) {
    Summed summed;
    for (size_t i = 0; i < table.interfaces.size(); ++i) {
        if (!combined_row || combines(table, i)) summed.names.push_back(table.interfaces[i]);
        else summed.left_out = true;
    }
    return summed;
}

// The subtitle naming the first `named` interfaces summed and counting the others.
std::string subtitle(const StatsTable& table, const Summed& summed, size_t named) {
    std::string text = "Received and sent ";
    if (table.top > 0) text += "on the busiest days, busiest first";
    else if (table.kind == PeriodKind::days) text += "per day";
    if (table.kind == PeriodKind::hours) text += "per local hour";
    if (table.kind == PeriodKind::years) text += "per year";
    if (table.kind == PeriodKind::months) {
        text += table.month_start == 1 ? "per month"
                                       : "per billing month from day " + std::to_string(table.month_start);
    }
    if (table.kind == PeriodKind::range && table.top == 0) text += "in the range";
    const size_t count = summed.names.size();
    if (count == 0) return text + (summed.left_out ? ", no interface but " + std::string(loopback_interface)
                                                   : ", no interface in the log");
    named = std::min(named, count);
    text += ", summed over ";
    for (size_t i = 0; i < named; ++i) {
        if (i > 0) text += ", ";
        text += summed.names[i];
    }
    if (named == 0) {
        text += std::to_string(count) + (count == 1 ? " interface" : " interfaces");
    } else if (named < count) {
        // One format in the binary's strings: the compiler would otherwise store " more" in pieces.
        char more[sizeof " and 18446744073709551615 more"];
        std::snprintf(more, sizeof more, " and %zu more", count - named);
        text += more;
    }
    if (summed.left_out) text += " (" + std::string(loopback_interface) + " left out)";
    if (!table.zone.empty()) text += " (" + table.zone + ")";
    return text;
}

// As many names as fit in width, at most interfaces_named.
std::string subtitle_within(const StatsTable& table, const Summed& summed, double width) {
    size_t named = std::min(interfaces_named, summed.names.size());
    while (named > 0 && width_of(subtitle(table, summed, named), subtitle_size) > width) --named;
    return subtitle(table, summed, named);
}

// The row whose period holds the moment the figures were taken: it is not over yet.
bool not_over(const StatsTable& table, const PeriodRow& row) { return row.start <= table.now && table.now < row.end; }

const char* so_far_words(PeriodKind kind) {
    switch (kind) {
        case PeriodKind::days: return "today, so far";
        case PeriodKind::months: return "this month, so far";
        case PeriodKind::range: return "the range, so far";
        case PeriodKind::hours: return "this hour, so far";
        case PeriodKind::years: return "this year, so far";
    }
    return "so far";
}

std::string title(const StatsTable& table) {
    std::string text = "Traffic of " + (table.host.empty() ? std::string("this host") : table.host);
    if (table.rows.empty()) return text;
    // The busiest days are not in order: the period they were picked from.
    const std::string& first = table.top > 0 ? table.total.first_day : table.rows.front().first_day;
    const std::string& last = table.top > 0 ? table.total.last_day : table.rows.back().last_day;
    return text + ", " + (first == last ? first : first + " to " + last);
}

// Captions every `needed` rows at least, in steps a calendar reads: weeks of days, quarters and years of months.
size_t caption_step(PeriodKind kind, size_t needed) {
    static constexpr size_t day_steps[] = {1, 2, 7, 14, 28};
    static constexpr size_t month_steps[] = {1, 2, 3, 6, 12};
    const size_t* steps = kind == PeriodKind::months ? month_steps : day_steps;
    for (size_t i = 0; i < std::size(day_steps); ++i) {
        if (steps[i] >= needed) return steps[i];
    }
    const size_t longest = steps[std::size(day_steps) - 1];
    return (needed + longest - 1) / longest * longest;
}

// One line of text in the chart's grey, or in bold black for the title.
void text_element(Canvas& canvas, double x, double y, const char* anchor, double size, const std::string& raw,
                  FontWeight weight = FontWeight::normal) {
    const bool bold = weight == FontWeight::bold;
    canvas.out += "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" text-anchor=\"" + anchor +
                  "\" font-size=\"" + std::to_string(static_cast<int>(size)) + "\"" +
                  (bold ? " font-weight=\"bold\"" : "") + paint(canvas, {{"fill", bold ? Ink::heading : Ink::text}}) +
                  ">" + canvas.text(raw) + "</text>\n";
}

void bar(Canvas& canvas, double x, double width, double height, Ink ink, const std::string& tip) {
    canvas.out += "<rect x=\"" + number(x) + "\" y=\"" + number(plot_top + plot_height - height) + "\" width=\"" +
                  number(width) + "\" height=\"" + number(height) + "\"" + paint(canvas, {{"fill", ink}}) +
                  " shape-rendering=\"crispEdges\"><title>" + canvas.text(tip) + "</title></rect>\n";
}

void swatch(Canvas& canvas, double x, double width, Ink ink) {
    canvas.out += "<rect x=\"" + number(x) + "\" y=\"58\" width=\"" + number(width) + "\" height=\"12\"" +
                  paint(canvas, {{"fill", ink}}) + "/>\n";
}

// The y axis: a grid line and a label per tick, the base line darker.
void grid(Canvas& canvas, const Axis& axis, double plot_left, double plot_width) {
    for (size_t i = 0; i < axis.labels.size(); ++i) {
        const double y = plot_top + plot_height - plot_height * static_cast<double>(axis.step * i / axis.top);
        canvas.out += "<line x1=\"" + number(plot_left) + "\" y1=\"" + number(y) + "\" x2=\"" +
                      number(plot_left + plot_width) + "\" y2=\"" + number(y) + "\"" +
                      paint(canvas, {{"stroke", i == 0 ? Ink::axis : Ink::grid}}) + " stroke-width=\"1\"/>\n";
        text_element(canvas, plot_left - 6, y + 4, "end", label_size, axis.labels[i]);
    }
}

// The document's start: alone, a file with its XML declaration; in the page, an element whose title and
// description name it for screen readers (role img), under ids made from place.id.
void open_svg(Canvas& canvas, const ChartPlace& place, double width, double height, const std::string& title,
              const std::string& description) {
    const std::string size = "width=\"" + number(width) + "\" height=\"" + number(height) + "\" viewBox=\"0 0 " +
                             number(width) + " " + number(height) + "\" font-family=\"sans-serif\"";
    if (canvas.in_page) {
        canvas.out += "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"" + place.id + "\" role=\"img\" aria-labelledby=\"" +
                      place.id + "-title " + place.id + "-desc\" " + size + ">\n";
        canvas.out += "<title id=\"" + place.id + "-title\">" + canvas.text(title) + "</title>\n";
        canvas.out += "<desc id=\"" + place.id + "-desc\">" + canvas.text(description) + "</desc>\n";
    } else {
        canvas.out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        canvas.out += "<svg xmlns=\"http://www.w3.org/2000/svg\" " + size + ">\n";
        canvas.out += "<title>" + canvas.text(title) + "</title>\n";
    }
    canvas.out += "<rect x=\"0\" y=\"0\" width=\"" + number(width) + "\" height=\"" + number(height) + "\"" +
                  paint(canvas, {{"fill", Ink::paper}}) + "/>\n";
}

}  // namespace

std::string svg_chart(const StatsTable& table, bool exact_bytes, const ChartPlace& place) {
    const size_t rows = table.rows.size();
    const Summed summed = summed_interfaces(table, place.combined_row);
    std::vector<WideSum> rx(rows, 0), tx(rows, 0);
    long double highest = 0;
    bool any_not_over = false;
    for (size_t r = 0; r < rows; ++r) {
        if (place.combined_row) {
            const InterfaceTotals combined = combined_totals(table, table.rows[r]);
            rx[r] = combined.rx_bytes;
            tx[r] = combined.tx_bytes;
        }
        for (size_t i = 0; i < table.rows[r].interfaces.size() && !place.combined_row; ++i) {
            rx[r] += table.rows[r].interfaces[i].rx_bytes;
            tx[r] += table.rows[r].interfaces[i].tx_bytes;
        }
        highest = std::max({highest, static_cast<long double>(rx[r]), static_cast<long double>(tx[r])});
        any_not_over = any_not_over || not_over(table, table.rows[r]);
    }
    const Axis axis = make_axis(highest, exact_bytes);

    double widest_label = 0;
    for (const std::string& label : axis.labels) widest_label = std::max(widest_label, width_of(label, label_size));
    const double plot_left = 16 + std::ceil(widest_label);
    // The plot widens for the title and the subtitle too, which name the host and the interfaces, up to the
    // widest plot; a subtitle still too wide then names fewer interfaces.
    const double text_width = std::max(width_of(title(table), title_size, FontWeight::bold),
                                       width_of(subtitle(table, summed, interfaces_named), subtitle_size));
    const double wanted = group_width_wanted * static_cast<double>(rows);
    double plot_width = std::max(std::clamp(wanted, min_plot_width, max_plot_width),
                                 std::min(std::ceil(text_width) + text_room - right_margin, max_plot_width));
    double group = rows > 0 ? plot_width / static_cast<double>(rows) : plot_width;
    if (wanted > max_plot_width && std::floor(group) >= thin_group_min) {
        // Thin groups of whole pixels, so that every row's bars are drawn alike instead of in a moire.
        group = std::floor(group);
        plot_width = std::max(min_plot_width, group * static_cast<double>(rows));
    }
    const double width = plot_left + plot_width + right_margin;
    const double height = plot_top + plot_height + bottom_margin;

    Canvas canvas;
    canvas.in_page = place.in_page;
    open_svg(canvas, place, width, height, title(table), subtitle(table, summed, summed.names.size()) + ". " + place.note);
    text_element(canvas, plot_left, 28, "start", title_size, title(table), FontWeight::bold);
    text_element(canvas, plot_left, 48, "start", subtitle_size,
                 subtitle_within(table, summed, width - text_room - plot_left));

    // The legend; the period not over yet only when the chart has it.
    swatch(canvas, plot_left, 12, Ink::rx);
    text_element(canvas, plot_left + 18, 68, "start", subtitle_size, "received");
    swatch(canvas, plot_left + 90, 12, Ink::tx);
    text_element(canvas, plot_left + 108, 68, "start", subtitle_size, "sent");
    if (any_not_over) {
        swatch(canvas, plot_left + 160, 6, Ink::rx_so_far);
        swatch(canvas, plot_left + 166, 6, Ink::tx_so_far);
        text_element(canvas, plot_left + 178, 68, "start", subtitle_size,
                     so_far_words(table.kind));
    }
    grid(canvas, axis, plot_left, plot_width);

    // The bars, and a caption under every row that has room for one.
    double caption_width = 0;
    for (const PeriodRow& row : table.rows) {
        caption_width = std::max(caption_width, width_of(row_caption(table, row), label_size));
    }
    const size_t caption_every = caption_step(
        table.kind, std::max<size_t>(1, static_cast<size_t>(std::ceil((caption_width + caption_gap) / group))));
    for (size_t r = 0; r < rows; ++r) {
        const PeriodRow& row = table.rows[r];
        const bool so_far = not_over(table, row);
        const std::string caption = row_caption(table, row) + (so_far ? " (so far)" : "");
        const double x = plot_left + group * static_cast<double>(r);
        // On whole pixels, like the bars' crisp edges; at least one pixel wide.
        const double bar_width = std::max(1.0, std::round(group * 0.4));
        const double rx_height = plot_height * static_cast<double>(rx[r] / axis.top);
        const double tx_height = plot_height * static_cast<double>(tx[r] / axis.top);
        bar(canvas, std::round(x + group * 0.1), bar_width, rx_height, so_far ? Ink::rx_so_far : Ink::rx,
            caption + ": received " + human(rx[r]) + " (" + decimal(rx[r]) + " bytes)");
        bar(canvas, std::round(x + group * 0.5), bar_width, tx_height, so_far ? Ink::tx_so_far : Ink::tx,
            caption + ": sent " + human(tx[r]) + " (" + decimal(tx[r]) + " bytes)");
        const std::string below = row_caption(table, row);
        const bool room = x + group / 2 + width_of(below, label_size) / 2 <= width;  // the last one may not fit
        if (r % caption_every == 0 && room) {
            text_element(canvas, x + group / 2, plot_top + plot_height + 18, "middle", label_size, below);
        }
    }
    canvas.out += "</svg>\n";
    return canvas.out;
}

namespace {

std::string cap_subtitle(const StatsTable& table, size_t named) {
    std::string text = cap_counts_words(table.cap_counts);
    text[0] = static_cast<char>(text[0] - 'a' + 'A');
    text += " of the billing month " +
                       table.this_month.first_day + " to " + table.this_month.last_day + ", day by day, summed over ";
    std::vector<std::string> counted, left_out;
    for (size_t i = 0; i < table.interfaces.size(); ++i) (combines(table, i) ? counted : left_out).push_back(table.interfaces[i]);
    if (counted.empty()) return text + "no interface";
    named = std::min(named, counted.size());
    for (size_t i = 0; i < named; ++i) text += (i > 0 ? ", " : "") + counted[i];
    if (named == 0) text += std::to_string(counted.size()) + (counted.size() == 1 ? " interface" : " interfaces");
    else if (named < counted.size()) text += " and " + std::to_string(counted.size() - named) + " more";
    if (!left_out.empty()) text += " (" + std::string(loopback_interface) + " left out)";
    return text;
}

void dashed_bar(Canvas& canvas, double x, double width, double height, const std::string& tip) {
    canvas.out += "<rect x=\"" + number(x) + "\" y=\"" + number(plot_top + plot_height - height) + "\" width=\"" +
                  number(width) + "\" height=\"" + number(height) + "\"" +
                  paint(canvas, {{"fill", Ink::projected}, {"stroke", Ink::projected_edge}}) + " stroke-dasharray=\"" +
                  projected_dashes + "\" shape-rendering=\"crispEdges\"><title>" + canvas.text(tip) + "</title></rect>\n";
}

std::string amount(long double bytes, bool exact_bytes) {
    return exact_bytes ? grouped(static_cast<WideSum>(bytes)) + " B" : human(bytes);
}

}  // namespace

std::string svg_cap_chart(const StatsTable& table, bool exact_bytes, const ChartPlace& place) {
    const MonthCap cap = month_cap(table);
    long long first = 0, last = 0, today = 0;
    parse_iso_date(table.this_month.first_day, first);
    parse_iso_date(table.this_month.last_day, last);
    parse_iso_date(table.today.first_day, today);
    const size_t days = static_cast<size_t>(std::max(1LL, last - first + 1));

    // Each day's cumulative use: what the rows say up to today, then the month's rate so far carried on.
    std::vector<long double> used(days, 0);
    long double sum = 0;
    for (size_t d = 0; d < days; ++d) {
        const long long day = first + static_cast<long long>(d);
        if (day > today) break;
        for (const PeriodRow& row : table.rows) {
            if (row.first_day == iso_date(day)) sum += static_cast<long double>(counted_bytes(combined_totals(table, row), table.cap_counts));
        }
        used[d] = sum;
    }
    const long double rate = static_cast<long double>(cap.used) / static_cast<long double>(cap.elapsed);
    std::vector<long double> projected(days, 0);
    for (size_t d = 0; d < days; ++d) {
        const long long day = first + static_cast<long long>(d);
        if (day <= today) continue;
        const long long end = d + 1 == days ? table.this_month.end : day_start(day + 1);
        projected[d] = static_cast<long double>(cap.used) + rate * static_cast<long double>(end - table.now);
    }
    if (today < last) projected[days - 1] = static_cast<long double>(cap.projected);
    const long double highest = std::max({static_cast<long double>(cap.cap), static_cast<long double>(cap.projected), sum});
    const Axis axis = make_axis(highest, exact_bytes);

    double widest_label = 0;
    for (const std::string& label : axis.labels) widest_label = std::max(widest_label, width_of(label, label_size));
    const double plot_left = 16 + std::ceil(widest_label);
    const std::string heading = "Traffic of " + (table.host.empty() ? std::string("this host") : table.host) +
                                " against a cap of " + cap_words(table);
    const double text_width = std::max(width_of(heading, title_size, FontWeight::bold),
                                       width_of(cap_subtitle(table, interfaces_named), subtitle_size));
    const double plot_width =
        std::max(std::clamp(group_width_wanted * static_cast<double>(days), min_plot_width, max_plot_width),
                 std::min(std::ceil(text_width) + text_room - right_margin, max_plot_width));
    const double width = plot_left + plot_width + right_margin;
    const double height = plot_top + plot_height + bottom_margin;
    const double group = plot_width / static_cast<double>(days);

    Canvas canvas;
    canvas.in_page = place.in_page;
    open_svg(canvas, place, width, height, heading, cap_subtitle(table, table.interfaces.size()) + ". " + place.note);
    text_element(canvas, plot_left, 28, "start", title_size, heading, FontWeight::bold);
    size_t named = std::min(interfaces_named, table.interfaces.size());
    while (named > 0 && width_of(cap_subtitle(table, named), subtitle_size) > width - text_room - plot_left) --named;
    text_element(canvas, plot_left, 48, "start", subtitle_size, cap_subtitle(table, named));

    swatch(canvas, plot_left, 12, Ink::rx);
    text_element(canvas, plot_left + 18, 68, "start", subtitle_size, "used");
    swatch(canvas, plot_left + 60, 12, Ink::rx_so_far);
    text_element(canvas, plot_left + 78, 68, "start", subtitle_size, "today, so far");
    canvas.out += "<rect x=\"" + number(plot_left + 170) + "\" y=\"58\" width=\"12\" height=\"12\"" +
                  paint(canvas, {{"fill", Ink::projected}, {"stroke", Ink::projected_edge}}) + " stroke-dasharray=\"2 2\"/>\n";
    text_element(canvas, plot_left + 188, 68, "start", subtitle_size, "projected at the month's rate so far");
    canvas.out += "<line x1=\"" + number(plot_left + 410) + "\" y1=\"64\" x2=\"" + number(plot_left + 432) + "\" y2=\"64\"" +
                  paint(canvas, {{"stroke", Ink::cap}}) + " stroke-width=\"" + number(cap_line_width) + "\"/>\n";
    text_element(canvas, plot_left + 438, 68, "start", subtitle_size, "cap");
    grid(canvas, axis, plot_left, plot_width);

    const double caption_width = width_of(table.this_month.first_day, label_size);
    const size_t caption_every = caption_step(
        PeriodKind::days, std::max<size_t>(1, static_cast<size_t>(std::ceil((caption_width + caption_gap) / group))));
    for (size_t d = 0; d < days; ++d) {
        const long long day = first + static_cast<long long>(d);
        const std::string date = iso_date(day);
        const double x = plot_left + group * static_cast<double>(d);
        const double bar_width = group * 0.7;
        if (day <= today) {
            const double h = plot_height * static_cast<double>(used[d] / axis.top);
            bar(canvas, x + group * 0.15, bar_width, h, day == today ? Ink::rx_so_far : Ink::rx,
                date + (day == today ? " (so far)" : "") + ": used " + amount(used[d], exact_bytes) + " since " +
                    table.this_month.first_day);
        } else {
            dashed_bar(canvas, x + group * 0.15, bar_width, plot_height * static_cast<double>(projected[d] / axis.top),
                       date + ": projected " + amount(projected[d], exact_bytes) + " at the month's rate so far");
        }
        const bool room = x + group / 2 + caption_width / 2 <= width;
        if (d % caption_every == 0 && room) text_element(canvas, x + group / 2, plot_top + plot_height + 18, "middle", label_size, date);
    }
    // The cap across the plot, named at its right end.
    const double cap_y = plot_top + plot_height - plot_height * static_cast<double>(static_cast<long double>(cap.cap) / axis.top);
    canvas.out += "<line x1=\"" + number(plot_left) + "\" y1=\"" + number(cap_y) + "\" x2=\"" + number(plot_left + plot_width) +
                  "\" y2=\"" + number(cap_y) + "\"" + paint(canvas, {{"stroke", Ink::cap}}) + " stroke-width=\"" +
                  number(cap_line_width) + "\"><title>cap " + canvas.text(cap_words(table)) + "</title></line>\n";
    // At the left, where the cumulative bars are lowest, with a white halo where a bar still reaches it.
    const std::string cap_line_words = "cap " + cap_words(table) +
                                  (cap.reached          ? ", reached"
                                   : cap.reach_in_month ? ", reached on " + iso_date(cap.reach_day) + " at this rate"
                                                        : ", not reached this month at this rate") +
                                  (cap.reached || cap.judged ? "" : " (not judged yet)");
    // Above the line, or under it when the line is the plot's top, away from the legend.
    const double cap_text_y = cap_y - 6 < plot_top + label_size ? cap_y + label_size + 4 : cap_y - 6;
    canvas.out += "<text x=\"" + number(plot_left + 6) + "\" y=\"" + number(cap_text_y) + "\" font-size=\"" +
                  std::to_string(static_cast<int>(label_size)) + "\"" +
                  paint(canvas, {{"fill", Ink::cap}, {"stroke", Ink::paper}}) +
                  " stroke-width=\"3\" paint-order=\"stroke\">" + canvas.text(cap_line_words) + "</text>\n";
    canvas.out += "</svg>\n";
    return canvas.out;
}

std::string chart_dark_rules() {
    std::string rules;
    for (const InkRow& row : ink_rows) {
        rules += std::string(".wt-fill-") + row.name + "{fill:" + row.dark + "}";
        rules += std::string(".wt-stroke-") + row.name + "{stroke:" + row.dark + "}";
    }
    return rules;
}
