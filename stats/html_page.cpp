/*
 * Builds the traffic report as one HTML document. build_page_tables runs first and turns a request
 * into the tables of days and months and, with a cap, the billing month's days; html_page then
 * joins the header, the sections and the footer as strings without building any table of its own.
 * The small helpers each return a finished piece of markup, so raw names must pass through text()
 * exactly once on the way. The exact flag travels down to the cells and charts, and the moment
 * shown as the page's making is the days table's now.
 */
#include "stats/html_page.h"

#include <algorithm>
#include <cstdio>

#include "core/calendar.h"
#include "stats/combined.h"
#include "stats/csv_format.h"
#include "stats/interface_filter.h"
#include "stats/markup_text.h"
#include "stats/month_cap.h"
#include "stats/offset_text.h"
#include "stats/size_text.h"
#include "stats/stats_engine.h"
#include "stats/svg_chart.h"
#include "stats/table_format.h"

namespace {

// The page's look: system fonts, one column that a phone's width holds (charts and tables wider than it
// scroll inside their own box), the colours of the reader's light or dark scheme, and print in black on
// white. Every text colour keeps a contrast of at least 4.5:1 against what it stands on.
constexpr const char* style_sheet = R"css(
:root{--paper:#f3f4f6;--card:#ffffff;--ink:#111827;--muted:#4b5563;--line:#e5e7eb;--stripe:#f9fafb;
--accent:#1d4ed8;--gauge:#2563eb;--over:#b91c1c;color-scheme:light dark}
*{box-sizing:border-box}
body{margin:0;background:var(--paper);color:var(--ink);line-height:1.45;
font:16px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,"Noto Sans","DejaVu Sans",sans-serif}
header,main,footer{max-width:76rem;margin:0 auto;padding:0 1rem}
header{padding-top:1.25rem}
h1{font-size:1.6rem;margin:0 0 .75rem;overflow-wrap:anywhere}
h2{font-size:1.2rem;margin:0 0 .75rem}
.facts{display:grid;grid-template-columns:repeat(auto-fit,minmax(10rem,1fr));gap:.5rem 1.5rem;margin:0 0 1rem}
.facts div{min-width:0}
dt{color:var(--muted);font-size:.85rem}
dd{margin:0;overflow-wrap:anywhere}
section{background:var(--card);border:1px solid var(--line);border-radius:.5rem;padding:1rem;margin:0 0 1rem;min-width:0}
.tiles{display:grid;grid-template-columns:repeat(auto-fit,minmax(9rem,1fr));gap:.75rem;margin:0 0 1rem}
.tiles div{border:1px solid var(--line);border-radius:.4rem;padding:.5rem .75rem}
.tiles dd{font-size:1.3rem;font-variant-numeric:tabular-nums}
.tiles dd small{display:block;font-size:.85rem;color:var(--muted)}
.gauge{height:.6rem;border-radius:.3rem;background:var(--line);overflow:hidden;margin:0 0 1rem}
.gauge div{height:100%;background:var(--gauge)}
.gauge.over div{background:var(--over)}
p.note{color:var(--muted);margin:0 0 1rem;font-size:.9rem}
figure{margin:0 0 1rem;overflow-x:auto}
figure svg{display:block;max-width:100%;height:auto}
@media (max-width:48rem){figure svg{max-width:none}section{padding:.75rem}}
.scroll{overflow-x:auto;margin:0 0 .5rem}
table{border-collapse:collapse;font-variant-numeric:tabular-nums;width:100%}
caption{text-align:left;color:var(--muted);font-size:.9rem;padding:0 0 .4rem}
th,td{padding:.3rem .6rem;border-bottom:1px solid var(--line);white-space:nowrap}
td{text-align:right}
thead th{text-align:right;font-size:.85rem;color:var(--muted);font-weight:600}
thead th:first-child,tbody th,tfoot th{text-align:left}
tbody tr:nth-child(even){background:var(--stripe)}
tfoot th,tfoot td{font-weight:700;border-bottom:0}
.so-far{color:var(--muted);font-weight:400;font-size:.85rem}
footer{color:var(--muted);font-size:.85rem;padding-bottom:1.5rem}
@media screen and (prefers-color-scheme:dark){
:root{--paper:#0b1120;--card:#111827;--ink:#f3f4f6;--muted:#9ca3af;--line:#374151;--stripe:#172033;
--accent:#93c5fd;--gauge:#60a5fa;--over:#f87171}
)css";

// Starts with the brace that closes the dark-scheme block style_sheet leaves open, because
// html_page puts the charts' dark rules between the two. In another order those rules would fall
// outside the block and apply in the light scheme too. The dark block is limited to screens, so
// print starts from the light values and overrides only the ones named here.
constexpr const char* style_sheet_end = R"css(}
@media print{
:root{--paper:#ffffff;--card:#ffffff;--ink:#000000;--muted:#374151;--stripe:#ffffff}
section{border:0;padding:0;break-inside:avoid}
figure,.scroll{overflow:visible}
figure svg{max-width:100%}
}
)css";

// Names, paths and labels go through here before they join the markup. Passing ready markup
// through it would show the tags as text, and passing a name twice would show its entities.
std::string text(const std::string& raw) { return markup_text(raw, Markup::html); }

// A cell of bytes as people read them, with the exact count in its title.
std::string bytes_cell(uint64_t count, bool exact) {
    // The exact flag is for the visible text alone; the title carries the full count either way,
    // so rounding in the cell loses nothing.
    return "<td title=\"" + grouped(count) + " bytes\">" + bytes_text(count, exact) + "</td>";
}

std::string rate_cell(double rate, bool exact) {
    return "<td title=\"" + rate_decimal(rate) + " bytes per second\">" + rate_text(rate, exact) + "</td>";
}

std::string count_cell(uint64_t count) { return "<td>" + std::to_string(count) + "</td>"; }

std::string host_of(const StatsTable& table) { return table.host.empty() ? "this host" : table.host; }

// The end is exclusive: when now equals a row's end, that row is over and a row starting at that
// instant is the running one.
bool not_over(const StatsTable& table, const PeriodRow& row) { return row.start <= table.now && table.now < row.end; }

// A row of the combined figures, as --format json gives them; none for a period without a sample.
std::string combined_row(const StatsTable& table, const PeriodRow& row, const std::string& heading, bool exact) {
    // The heading goes in as it stands, so callers hand over markup that is already escaped; this
    // is what lets period_table add a span to a label.
    const InterfaceTotals t = combined_totals(table, row);
    std::string out = "<tr><th scope=\"row\">" + heading + "</th>";
    out += bytes_cell(t.rx_bytes, exact) + bytes_cell(t.tx_bytes, exact) + count_cell(t.samples) +
           count_cell(t.resets) + rate_cell(t.peak_rx_rate, exact) + rate_cell(t.peak_tx_rate, exact);
    return out + "</tr>\n";
}

// Which interfaces the combined row sums, for the captions.
std::string combined_words(const StatsTable& table) {
    // With eth0 and wlan0 combined and lo not, the result is "eth0, wlan0 (lo left out)". When
    // nothing is combined the second list is dropped and "no interface" stands alone. The names
    // are raw here: the callers escape the whole phrase.
    std::string names, left_out;
    for (size_t i = 0; i < table.interfaces.size(); ++i) {
        std::string& list = combines(table, i) ? names : left_out;
        list += (list.empty() ? "" : ", ") + table.interfaces[i];
    }
    if (names.empty()) return "no interface";
    return names + (left_out.empty() ? "" : " (" + left_out + " left out)");
}

std::string period_table(const StatsTable& table, const std::string& id, const std::string& caption,
                         const char* first_heading, bool exact) {
    // The caption is escaped here, so it must arrive raw; id and first_heading are written
    // unescaped and have to be plain literals or built from them.
    std::string out = "<div class=\"scroll\"><table id=\"" + id + "\">\n<caption>" + text(caption) + "</caption>\n";
    out += "<thead><tr><th scope=\"col\">" + std::string(first_heading) +
           "</th><th scope=\"col\">Received</th><th scope=\"col\">Sent</th><th scope=\"col\">Samples</th>"
           "<th scope=\"col\">Resets</th><th scope=\"col\">Peak received</th><th scope=\"col\">Peak sent</th>"
           "</tr></thead>\n<tbody>\n";
    for (const PeriodRow& row : table.rows) {
        // The span is added after the label has been escaped, otherwise its tags would appear as
        // text. The mark warns that the row's figures can still grow.
        const std::string so_far = not_over(table, row) ? " <span class=\"so-far\">so far</span>" : "";
        out += combined_row(table, row, text(row.label) + so_far, exact);
    }
    out += "</tbody>\n<tfoot>\n" + combined_row(table, table.total, "Total", exact) + "</tfoot>\n</table></div>\n";
    return out;
}

// A chart, then the table of its figures.
std::string period_section(const StatsTable& table, const std::string& id, const std::string& heading,
                           const char* first_heading, bool exact) {
    ChartPlace place;
    place.in_page = true;
    // Built from the section's id, which gives days-chart and months-chart beside the cap chart's
    // month-chart: ids must be unique within one document, and all the charts share this one.
    place.id = id + "-chart";
    place.note = "The table after the chart holds its figures";
    place.combined_row = true;
    std::string out = "<section aria-labelledby=\"" + id + "-heading\">\n<h2 id=\"" + id + "-heading\">" +
                      text(heading) + "</h2>\n";
    out += "<figure>\n" + svg_chart(table, exact, place) + "</figure>\n";
    // The range is taken from the total row, so the caption names the days the table's last line
    // sums.
    const std::string caption = heading + ", " + table.total.first_day + " to " + table.total.last_day +
                                ": received and sent by " + combined_words(table);
    return out + period_table(table, id + "-table", caption, first_heading, exact) + "</section>\n";
}

std::string fact(const std::string& term, const std::string& value) {
    return "<div><dt>" + term + "</dt><dd>" + value + "</dd></div>\n";
}

std::string header(const StatsTable& table, const std::string& generated) {
    std::string out = "<header>\n<h1>Traffic of " + text(host_of(table)) + "</h1>\n<dl class=\"facts\">\n";
    out += fact("Host", text(host_of(table)));
    out += fact("Log", text(table.log_path));
    out += fact("Time zone", text(table.zone) + " (UTC" + offset_text(table.utc_offset) + ")");
    // Ten characters from the start are the date and eight from index 11 the clock time, so
    // 2024-03-05T14:30:00+01:00 shows as 2024-03-05 14:30:00. The text must have this shape, since
    // substr throws when its start lies beyond the end; the datetime attribute keeps the whole of
    // it.
    out += fact("Made", "<time datetime=\"" + generated + "\">" + generated.substr(0, 10) + " " +
                            generated.substr(11, 8) + "</time>");
    // recorded_from is unset while the log has no sample, so it is tested before it is
    // dereferenced.
    out += fact("History from", table.recorded_from ? local_minute_text(*table.recorded_from) : "no sample yet");
    std::string settings;
    // Each path is escaped by itself and the separators are added afterwards, so the joined list
    // goes to fact() as finished markup.
    for (const std::string& file : table.settings_files) settings += (settings.empty() ? "" : ", ") + text(file);
    out += fact("Settings", settings.empty() ? "no settings file" : settings);
    return out + "</dl>\n</header>\n";
}

std::string tile(const std::string& term, const std::string& value, const std::string& small = "") {
    return "<div><dt>" + term + "</dt><dd>" + value + (small.empty() ? "" : "<small>" + small + "</small>") +
           "</dd></div>\n";
}

// The same pairing of readable text and exact title as bytes_cell, in a span because a tile
// supplies its own dd around it.
std::string bytes_figure(uint64_t count, bool exact) {
    return "<span title=\"" + grouped(count) + " bytes\">" + bytes_text(count, exact) + "</span>";
}

// The billing month against the cap: the figures month_cap gives every format, and the cap chart.
std::string month_section(const PageTables& tables, bool exact) {
    const StatsTable& table = tables.days;
    const MonthCap cap = month_cap(table);
    char percent[32];
    std::snprintf(percent, sizeof percent, "%.1f %%", cap.percent);
    // The reached case is tested first, so a projected date does not appear for a cap that is
    // already used up.
    const std::string reach = cap.reached          ? "the cap is reached"
                              : cap.reach_in_month ? "the cap is reached on " + iso_date(cap.reach_day)
                                                   : "the cap is not reached this month";
    // The rate's basis: the month so far, or the part of it the log covers.
    const std::string basis = cap.projected_from > table.this_month.start
                                  ? "since " + local_minute_text(cap.projected_from) + " (the log's first sample)"
                                  : "since the month's start";
    std::string out = "<section id=\"month\" aria-labelledby=\"month-heading\">\n<h2 id=\"month-heading\">"
                      "Billing month " + table.this_month.first_day + " to " + table.this_month.last_day + "</h2>\n";
    out += "<p class=\"note\">Against a cap of " + text(cap_words(table)) + ", counting " +
           cap_counts_words(table.cap_counts) + " of " + text(combined_words(table)) + ".</p>\n";
    out += "<dl class=\"tiles\">\n";
    out += tile("Used", bytes_figure(cap.used, exact), std::string(percent) + " of the cap");
    out += tile("Left", bytes_figure(cap.left, exact), bytes_text(cap.left_per_day, exact) + " a day");
    out += tile("Days left", std::to_string(cap.days_left), "today included");
    out += tile("Average a day", bytes_figure(cap.average_per_day, exact), basis);
    out += tile("Projected", bytes_figure(cap.projected, exact), "by the month's end at that rate; " + reach);
    out += "</dl>\n";
    // Once the cap is reached the note is left out, since that verdict rests on the use so far and
    // needs no projection.
    if (!cap.judged && !cap.reached) {
        out += "<p class=\"note\">The projection is not judged yet: a rate over less than a tenth of the month says "
               "little; <code>--alert</code> judges it from " + local_minute_text(cap.judged_from) + ".</p>\n";
    }
    // The bar stops at full width while the Used tile keeps the real figure: at 130 percent the
    // tile reads 130.0 % and the bar is 100.0 wide.
    const double shown = std::min(100.0, cap.percent);
    char width[32];
    std::snprintf(width, sizeof width, "%.1f", shown);
    // Any status but alert_status_under colours the bar, so a short bar can already be in the
    // warning colour when only the projection goes over. The bar is hidden from screen readers
    // because the tiles say the same in words.
    out += std::string("<div class=\"gauge") + (alert_status(cap) != alert_status_under ? " over" : "") +
           "\" aria-hidden=\"true\"><div style=\"width:" + width + "%\"></div></div>\n";
    ChartPlace place;
    place.in_page = true;
    place.id = "month-chart";
    place.note = "The figures above give the month's use, what is left and the projection";
    // Draws from month_days, not from days, whose rows may miss the month's first day.
    // build_page_tables fills that table only when a cap is set, and html_page calls this function
    // under the same condition.
    out += "<figure>\n" + svg_cap_chart(tables.month_days, exact, place) + "</figure>\n";
    return out + "</section>\n";
}

// Each interface over the 30 days and the 12 months, loopback included.
std::string interfaces_section(const PageTables& tables, bool exact) {
    const StatsTable& days = tables.days;
    const StatsTable& months = tables.months;
    std::string out = "<section aria-labelledby=\"interfaces-heading\">\n<h2 id=\"interfaces-heading\">"
                      "Each interface</h2>\n";
    out += "<div class=\"scroll\"><table id=\"interfaces-table\">\n<caption>Received and sent by each interface over "
           "the last " + std::to_string(page_days) + " days (" + days.total.first_day + " to " + days.total.last_day +
           ") and the last " + std::to_string(page_months) + " months (" + months.total.first_day + " to " +
           months.total.last_day + ")</caption>\n";
    out += "<thead><tr><th scope=\"col\">Interface</th><th scope=\"col\">Received, " + std::to_string(page_days) +
           " days</th><th scope=\"col\">Sent, " + std::to_string(page_days) +
           " days</th><th scope=\"col\">Received, " + std::to_string(page_months) + " months</th><th scope=\"col\">Sent, " +
           std::to_string(page_months) + " months</th></tr></thead>\n<tbody>\n";
    // The months table leads, as it covers the longer span: an interface that was last seen before
    // the 30 days still gets its row.
    for (size_t m = 0; m < months.interfaces.size(); ++m) {
        const InterfaceTotals& year = months.total.interfaces[m];
        if (year.samples == 0) continue;
        InterfaceTotals recent;
        // The two tables keep their own interface lists, so index m may mean another interface in
        // days; the name is what joins them. Without a match, recent stays as it was constructed.
        for (size_t d = 0; d < days.interfaces.size(); ++d) {
            if (days.interfaces[d] == months.interfaces[m]) recent = days.total.interfaces[d];
        }
        out += "<tr><th scope=\"row\">" + text(months.interfaces[m]) + "</th>" + bytes_cell(recent.rx_bytes, exact) +
               bytes_cell(recent.tx_bytes, exact) + bytes_cell(year.rx_bytes, exact) + bytes_cell(year.tx_bytes, exact) +
               "</tr>\n";
    }
    return out + "</tbody>\n</table></div>\n</section>\n";
}

// What `wiretally --today` shows: each interface's last sample of today minus its first.
std::string today_section(const StatsTable& table, bool exact) {
    std::string out = "<section aria-labelledby=\"today-heading\">\n<h2 id=\"today-heading\">Today, " +
                      table.today.first_day + "</h2>\n";
    // The rows are gathered before any table markup is written, so that a day without samples can
    // end in a plain note instead of a table with an empty body.
    std::string rows;
    // today_order holds indexes, not names: each one must be valid in interfaces, report_rx,
    // report_tx and today.interfaces alike, so these four have to stay parallel.
    for (const size_t i : table.today_order) {  // in `wiretally --today`'s order
        rows += "<tr><th scope=\"row\">" + text(table.interfaces[i]) + "</th>" + bytes_cell(table.report_rx[i], exact) +
                bytes_cell(table.report_tx[i], exact) + count_cell(table.today.interfaces[i].samples) + "</tr>\n";
    }
    if (rows.empty()) return out + "<p class=\"note\">No sample today yet.</p>\n</section>\n";
    out += "<div class=\"scroll\"><table id=\"today-table\">\n<caption>Today as <code>wiretally --today</code> shows "
           "it: each interface's last sample minus its first</caption>\n";
    out += "<thead><tr><th scope=\"col\">Interface</th><th scope=\"col\">Received today</th>"
           "<th scope=\"col\">Sent today</th><th scope=\"col\">Samples</th></tr></thead>\n<tbody>\n";
    return out + rows + "</tbody>\n</table></div>\n</section>\n";
}

}  // namespace

// The request's period, count, top and lifetime_sums are overridden, while its other settings
// carry over to every table. On false, tables may be partly filled and should not be rendered.
bool build_page_tables(const StatsRequest& request, long long now, PageTables& tables) {
    StatsRequest days = request;
    days.kind = PeriodKind::days;
    days.count = page_days;
    // A choice of the busiest days would drop rows and reorder the rest, but the chart needs the
    // full run of days, and the test on the front row below counts on date order.
    days.top = 0;
    days.lifetime_sums = false;
    // Copied after the overrides above, so the months inherit them and only the period and its
    // count need changing.
    StatsRequest months = days;
    months.kind = PeriodKind::months;
    months.count = page_months;
    if (!build_stats(days, now, tables.days) || !build_stats(months, now, tables.months)) return false;
    // Without a cap month_days is left as it came in; its one reader is the month's section, which
    // html_page then leaves out.
    if (request.cap_bytes == 0) return true;
    // The 30 days hold the billing month's days up to today but on the 31st day of a month of 31: the cap
    // chart finds its days among them, without a pass of its own.
    if (!tables.days.rows.empty() && tables.days.rows.front().first_day <= tables.days.this_month.first_day) {
        // The dates were compared as text, which gives calendar order as long as both are written
        // year first with padded fields. The copy may hold days before the billing month as well.
        tables.month_days = tables.days;
        return true;
    }
    // Reached on 31 May with a month from 1 May, for example: thirty days ending that day start on
    // 2 May, so the first one is missing. The request is derived from the finished days table,
    // which therefore has to be built first.
    return build_stats(month_days_request(days, tables.days), now, tables.month_days);
}

std::string html_page(const PageTables& tables, bool exact, const std::string& version) {
    const StatsTable& table = tables.days;
    // One text made from the table's now and offset serves both the title and the header, so the
    // two cannot name different moments even if rendering runs past midnight.
    const std::string generated = local_time_text(table.now, table.utc_offset);
    std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    // Nothing may be fetched: the page stands alone, wherever it is served from or opened.
    out += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n";
    out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    out += "<meta name=\"color-scheme\" content=\"light dark\">\n";
    out += "<meta name=\"generator\" content=\"wiretally-stats " + text(version) + "\">\n";
    out += "<title>Traffic of " + text(host_of(table)) + ", " + generated.substr(0, 10) + "</title>\n";
    // The policy above lets in inline styles and nothing else, which covers this block and the
    // gauge's width attribute. A linked style sheet, a script or an image added to the page would
    // be blocked by it.
    out += "<style>" + std::string(style_sheet) + chart_dark_rules() + "\n" + style_sheet_end + "</style>\n";
    out += "</head>\n<body>\n" + header(table, generated) + "<main>\n";
    // The same test on the cap as in build_page_tables, so the section appears only when its table
    // of days has been filled.
    if (table.cap_bytes > 0) out += month_section(tables, exact);
    out += period_section(tables.days, "days", "The last " + std::to_string(page_days) + " days", "Day", exact);
    // The heading names the starting day only when it is not the first: with month_start 15 it
    // ends in "billing months from day 15", with 1 it says plain "months".
    out += period_section(tables.months, "months",
                          "The last " + std::to_string(page_months) +
                              (table.month_start == 1 ? " months" : " billing months from day " + std::to_string(table.month_start)),
                          "Month", exact);
    out += interfaces_section(tables, exact);
    out += today_section(table, exact);
    out += "</main>\n<footer>\n<p>Made by wiretally-stats " + text(version) +
           ". Figures in steps of 1024; each cell's title holds its exact bytes. The combined rows sum the "
           "interfaces shown but " + std::string(loopback_interface) +
           ", as <code>--format json</code> does; a counter that went down (a reboot) counts its new value.</p>\n"
           "</footer>\n</body>\n</html>\n";
    return out;
}
