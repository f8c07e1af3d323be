/*
 * Puts the month's cap figures into a paragraph for people: the host, the billing month and the
 * verdict first, then the use and what is left, then the projection. The status picks the verdict
 * and decides whether there is any text at all. The figures come from the MonthCap passed in and
 * the names and dates from the table, so both must describe the same month.
 */
#include "stats/alert_text.h"

#include "core/byte_text.h"
#include "core/calendar.h"
#include "stats/combined.h"
#include "stats/offset_text.h"
#include "stats/size_text.h"
#include "stats/utf8_scan.h"

namespace {

// "537,000,000,000 bytes (500.12 GiB)": exact, and in the tables' units.
std::string amount(uint64_t bytes) {
    return grouped(bytes) + " bytes (" + byte_text(static_cast<double>(bytes), table_byte_units) + ")";
}

}  // namespace

std::string alert_text(const StatsTable& table, const MonthCap& cap, int status) {
    if (status != alert_status_reached && status != alert_status_projected_over) return "";
    const std::string host = table.host.empty() ? std::string("this host") : terminal_text(table.host);
    std::string out = "wiretally-stats: " + host + ", billing month " + table.this_month.first_day + " to " +
                      table.this_month.last_day + ": " +
                      (status == alert_status_reached ? "the cap is reached.\n" : "projected over the cap.\n");
    out += "  Used " + amount(cap.used) + ", " + cap_counts_words(table.cap_counts) + ", of a cap of " +
           cap_words(table) + "; left " + amount(cap.left) + ", " + std::to_string(cap.days_left) +
           (cap.days_left == 1 ? " day" : " days") + " to go, today included.\n";
    out += "  Projected " + amount(cap.projected) + " by the month's end at the rate since " +
           local_minute_text(cap.projected_from) +
           (cap.projected_from > table.this_month.start ? " (the log's first sample)" : "");
    // A date is given only while the cap is still ahead and the rate gets there within the month;
    // otherwise the sentence ends after the rate's basis.
    if (!cap.reached && cap.reach_in_month) out += "; the cap is reached on " + iso_date(cap.reach_day) + " at that rate";
    return out + ".\n";
}
