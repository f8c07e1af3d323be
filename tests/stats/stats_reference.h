// wiretally-stats written plainly, line by line: fgets into a 512-byte buffer (a last piece without a line
// end at the file's end left out), sscanf, localtime_r per row, dates compared as text, periods laid out
// with timegm; local hours found by stepping back a minute at a time, the month's edges a second at a time;
// all rows held, so a drop is judged by looking at the rows after it. The one-pass engine must give the same figures on every input; the differential test and the
// fuzz harness compare against this.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fnmatch.h>
#include <map>
#include <string>
#include <vector>

#include "stats/stats_table.h"
#include "tests/support/plain_rows.h"

namespace reference {

struct Request {
    PeriodKind kind = PeriodKind::days;
    int count = 7;
    int month_start = 1;
    std::string from, to;              // the range, YYYY-MM-DD
    std::vector<std::string> interfaces;
    std::vector<std::string> excluded;  // fnmatch patterns
    int top = 0;
    uint64_t cap = 0;
    CapCounts counts = CapCounts::both;
};

struct Period {
    std::string first_day, last_day;
    std::vector<InterfaceTotals> interfaces;
    std::string hour;  // rows of local hours: YYYY-MM-DDTHH:MM of its first minute and the offset
};

// The billing month's figures against the cap, worked out from this month's combined row.
struct Cap {
    uint64_t used = 0, left = 0, projected = 0, average_per_day = 0, left_per_day = 0;
    long long days_left = 0, month_start = 0, month_end = 0;
    long long projected_from = 0;  // the rate's start: the month's, or the log's first row when later
    bool judged = false;           // the rate spans a tenth of the month
    bool reached = false;
    std::string reach_date;  // empty when not reached within the month at the rate so far
};

struct Result {
    bool log_found = false;
    std::vector<std::string> interfaces;
    std::vector<Period> rows;
    Period total, today, this_month;
    std::vector<uint64_t> report_rx, report_tx;
    std::vector<InterfaceTotals> lifetime;  // every step since the log's first sample
    std::vector<bool> combined;
    Cap cap;
    bool recorded = false;  // the log has a row, and the first one's stamp
    long long recorded_from = 0;
};

inline bool date_of(time_t when, std::string& date) {
    struct tm local {};
    if (!localtime_r(&when, &local)) return false;
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    date = text;
    return true;
}

// The date of a calendar day given as year, month (0-based, may overflow) and day (may be 0 or overflow).
inline std::string normalized_date(int year, int month, int day) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month;
    t.tm_mday = day;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    timegm(&t);  // the calendar alone, no zone
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d", &t);
    return text;
}

inline int days_in(int year, int month) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month + 1;
    t.tm_mday = 0;  // the last day of month
    t.tm_hour = 12;
    timegm(&t);
    return t.tm_mday;
}

// The day of month (0-based, may overflow) that a billing month starting on start begins on: start, or the
// month's last day when it is shorter.
inline int begin_day(int year, int month, int start) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month;
    t.tm_mday = 1;
    t.tm_hour = 12;
    timegm(&t);
    return std::min(start, days_in(t.tm_year + 1900, t.tm_mon));
}

inline void month_holding(int year, int month, int day, int start, Period& p, int back) {
    if (normalized_date(year, month, day) < normalized_date(year, month, begin_day(year, month, start))) --month;
    month -= back;
    p.first_day = normalized_date(year, month, begin_day(year, month, start));
    p.last_day = normalized_date(year, month + 1, begin_day(year, month + 1, start) - 1);
}

// A local hour: date, hour and offset; the label of its first minute.
inline std::string hour_key(time_t when) {
    struct tm local {};
    if (!localtime_r(&when, &local)) return "";
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d %ld", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_gmtoff);
    return text;
}

inline std::string hour_label(time_t first_minute) {
    struct tm local {};
    localtime_r(&first_minute, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M", &local);
    long off = local.tm_gmtoff;
    char zone[32];
    long a = off < 0 ? -off : off;
    if (a % 60) std::snprintf(zone, sizeof zone, "%c%02ld:%02ld:%02ld", off < 0 ? '-' : '+', a / 3600, a / 60 % 60, a % 60);
    else std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", off < 0 ? '-' : '+', a / 3600, a / 60 % 60);
    return std::string(text) + zone;
}

// The first second whose local date is date or later.
inline long long local_start(const std::string& date) {
    int y = 0, m = 0, d = 0;
    std::sscanf(date.c_str(), "%d-%d-%d", &y, &m, &d);
    struct tm t {};
    t.tm_year = y - 1900;
    t.tm_mon = m - 1;
    t.tm_mday = d;
    t.tm_isdst = -1;
    long long when = static_cast<long long>(mktime(&t));
    std::string at;
    while (date_of(static_cast<time_t>(when - 1), at) && at >= date) --when;
    while (date_of(static_cast<time_t>(when), at) && at < date) ++when;
    return when;
}

inline uint64_t counted(const InterfaceTotals& t, CapCounts counts) {
    if (counts == CapCounts::rx) return t.rx_bytes;
    if (counts == CapCounts::tx) return t.tx_bytes;
    return t.rx_bytes > UINT64_MAX - t.tx_bytes ? UINT64_MAX : t.rx_bytes + t.tx_bytes;
}

inline uint64_t combined_counted(const Result& result, const Period& p, CapCounts counts) {
    uint64_t sum = 0;
    for (size_t i = 0; i < p.interfaces.size(); ++i) {
        if (!result.combined[i]) continue;
        uint64_t c = counted(p.interfaces[i], counts);
        sum = sum > UINT64_MAX - c ? UINT64_MAX : sum + c;
    }
    return sum;
}

inline void add(uint64_t& into, uint64_t value) { into = into > UINT64_MAX - value ? UINT64_MAX : into + value; }

inline Result stats(const std::string& path, const Request& request, time_t now) {
    Result result;
    struct tm today_tm {};
    localtime_r(&now, &today_tm);
    int year = today_tm.tm_year + 1900, month = today_tm.tm_mon, day = today_tm.tm_mday;
    std::string today = normalized_date(year, month, day);
    if (request.kind == PeriodKind::days) {
        for (int back = request.count - 1; back >= 0; --back) {
            std::string d = normalized_date(year, month, day - back);
            result.rows.push_back(Period{d, d, {}, ""});
        }
    } else if (request.kind == PeriodKind::months) {
        for (int back = request.count - 1; back >= 0; --back) {
            Period p;
            month_holding(year, month, day, request.month_start, p, back);
            result.rows.push_back(p);
        }
    } else if (request.kind == PeriodKind::years) {
        for (int back = request.count - 1; back >= 0; --back) {
            result.rows.push_back(Period{normalized_date(year - back, 0, 1), normalized_date(year - back, 11, 31), {}, ""});
        }
    } else if (request.kind == PeriodKind::hours) {
        // Back from now a minute at a time: every change of date, hour or offset starts another hour.
        std::string key = hour_key(now);
        long long first_minute = now - now % 60;
        for (long long t = first_minute - 60; static_cast<int>(result.rows.size()) < request.count; t -= 60) {
            std::string k = hour_key(static_cast<time_t>(t));
            if (k == key) {
                first_minute = t;
                continue;
            }
            std::string d;
            date_of(static_cast<time_t>(first_minute), d);
            result.rows.push_back(Period{d, d, {}, key});
            result.rows.back().hour = key + "|" + hour_label(static_cast<time_t>(first_minute));
            key = k;
            first_minute = t;
        }
        std::reverse(result.rows.begin(), result.rows.end());
    } else if (request.top > 0) {
        for (std::string d = request.from; d <= request.to;) {
            result.rows.push_back(Period{d, d, {}, ""});
            int y = 0, m = 0, dd = 0;
            std::sscanf(d.c_str(), "%d-%d-%d", &y, &m, &dd);
            d = normalized_date(y, m - 1, dd + 1);
        }
    } else {
        result.rows.push_back(Period{request.from, request.to, {}, ""});
    }
    result.today = Period{today, today, {}, ""};
    month_holding(year, month, day, request.month_start, result.this_month, 0);

    struct State {
        bool kept = false;
        int column = -1;
        bool have_previous = false;
        long long stamp = 0;                        // the previous sample's
        unsigned long long rx = 0, tx = 0;          // each counter's base: where its next step starts
        long long rx_stamp = 0, tx_stamp = 0;
        bool base_set = false;
        unsigned long long base_rx = 0, base_tx = 0, report_rx = 0, report_tx = 0;
    };
    std::map<std::string, State> states;

    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return result;
    result.log_found = true;
    // Each column: one Totals per row, then today, then the month.
    std::vector<std::vector<InterfaceTotals>> columns;
    std::vector<std::string> order;
    struct Row {
        long long stamp;
        std::string name;
        unsigned long long rx, tx;
    };
    std::vector<Row> rows;
    for_each_plain_row(file, [&](long long stamp, const char* name, unsigned long long rx, unsigned long long tx) {
        // The log writes an interface's comma as ':'.
        std::string own = name;
        std::replace(own.begin(), own.end(), ':', ',');
        rows.push_back(Row{stamp, own, rx, tx});
    });
    std::fclose(file);
    if (!rows.empty()) {
        result.recorded = true;
        result.recorded_from = rows.front().stamp;
    }
    enum Judged { rising, reset, stale };
    // A counter below its base is a stale sample when a later sample of the interface, before any that
    // starts over and stamped at most 60 s after the base, is back at the base or above; else a reset.
    auto judge = [&](size_t i, unsigned long long Row::*counter, long long base_stamp, unsigned long long base) {
        if (rows[i].*counter >= base) return rising;
        long long before = rows[i].stamp;
        for (size_t j = i + 1; j < rows.size(); ++j) {
            if (rows[j].name != rows[i].name) continue;
            if (rows[j].stamp < before) return reset;
            if (static_cast<unsigned long long>(rows[j].stamp) - static_cast<unsigned long long>(base_stamp) > 60) return reset;
            if (rows[j].*counter >= base) return stale;
            before = rows[j].stamp;
        }
        return reset;
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const long long stamp = rows[i].stamp;
        const char* name = rows[i].name.c_str();
        const unsigned long long rx = rows[i].rx, tx = rows[i].tx;
        auto found = states.find(name);
        if (found == states.end()) {
            State fresh;
            bool named = std::find(request.interfaces.begin(), request.interfaces.end(), name) !=
                         request.interfaces.end();
            fresh.kept = request.interfaces.empty() || named;
            for (const std::string& pattern : request.excluded) {
                if (fnmatch(pattern.c_str(), name, 0) == 0) fresh.kept = false;
            }
            if (fresh.kept) {
                result.combined.push_back(std::string(name) != "lo" || named);
                fresh.column = static_cast<int>(columns.size());
                columns.emplace_back(result.rows.size() + 3);
                order.push_back(name);
            }
            found = states.emplace(name, fresh).first;
        }
        State& s = found->second;
        if (!s.kept) continue;
        std::vector<InterfaceTotals*> cells;
        std::string date;
        bool is_today = false;
        if (date_of(static_cast<time_t>(stamp), date)) {
            std::vector<InterfaceTotals>& column = columns[static_cast<size_t>(s.column)];
            const std::string key = request.kind == PeriodKind::hours ? hour_key(static_cast<time_t>(stamp)) : "";
            for (size_t r = 0; r < result.rows.size(); ++r) {
                bool in = request.kind == PeriodKind::hours
                              ? result.rows[r].hour.compare(0, key.size() + 1, key + "|") == 0
                              : date >= result.rows[r].first_day && date <= result.rows[r].last_day;
                if (in) cells.push_back(&column[r]);
            }
            is_today = date == today;
            if (is_today) cells.push_back(&column[result.rows.size()]);
            if (date >= result.this_month.first_day && date <= result.this_month.last_day) {
                cells.push_back(&column[result.rows.size() + 1]);
            }
        }
        for (InterfaceTotals* c : cells) ++c->samples;
        cells.push_back(&columns[static_cast<size_t>(s.column)][result.rows.size() + 2]);  // the lifetime's
        if (s.have_previous && stamp >= s.stamp) {
            Judged jrx = judge(i, &Row::rx, s.rx_stamp, s.rx);
            Judged jtx = judge(i, &Row::tx, s.tx_stamp, s.tx);
            bool reset = jrx == Judged::reset || jtx == Judged::reset;
            unsigned long long drx = jrx == stale ? 0 : rx >= s.rx ? rx - s.rx : rx;
            unsigned long long dtx = jtx == stale ? 0 : tx >= s.tx ? tx - s.tx : tx;
            // The difference of two timestamps can pass the largest long long, never the unsigned one.
            unsigned long long rx_seconds =
                static_cast<unsigned long long>(stamp) - static_cast<unsigned long long>(s.rx_stamp);
            unsigned long long tx_seconds =
                static_cast<unsigned long long>(stamp) - static_cast<unsigned long long>(s.tx_stamp);
            for (InterfaceTotals* c : cells) {
                add(c->rx_bytes, drx);
                add(c->tx_bytes, dtx);
                if (reset) ++c->resets;
                if (jrx != stale && rx_seconds > 0 && rx_seconds <= 600)
                    c->peak_rx_rate = std::max(c->peak_rx_rate, static_cast<double>(drx) / static_cast<double>(rx_seconds));
                if (jtx != stale && tx_seconds > 0 && tx_seconds <= 600)
                    c->peak_tx_rate = std::max(c->peak_tx_rate, static_cast<double>(dtx) / static_cast<double>(tx_seconds));
            }
            if (jrx != stale) s.rx = rx, s.rx_stamp = stamp;
            if (jtx != stale) s.tx = tx, s.tx_stamp = stamp;
        } else {
            s.rx = rx, s.rx_stamp = stamp;
            s.tx = tx, s.tx_stamp = stamp;
        }
        s.have_previous = true;
        s.stamp = stamp;
        if (is_today) {
            if (!s.base_set) {
                s.base_set = true;
                s.base_rx = rx;
                s.base_tx = tx;
            }
            s.report_rx = rx >= s.base_rx ? rx - s.base_rx : 0;
            s.report_tx = tx >= s.base_tx ? tx - s.base_tx : 0;
        }
    }

    result.interfaces = order;
    result.total = Period{result.rows.front().first_day, result.rows.back().last_day, {}, ""};
    for (size_t c = 0; c < columns.size(); ++c) {
        InterfaceTotals total;
        for (size_t r = 0; r < result.rows.size(); ++r) {
            const InterfaceTotals& t = columns[c][r];
            result.rows[r].interfaces.push_back(t);
            add(total.rx_bytes, t.rx_bytes);
            add(total.tx_bytes, t.tx_bytes);
            total.samples += t.samples;
            total.resets += t.resets;
            total.peak_rx_rate = std::max(total.peak_rx_rate, t.peak_rx_rate);
            total.peak_tx_rate = std::max(total.peak_tx_rate, t.peak_tx_rate);
        }
        result.total.interfaces.push_back(total);
        result.today.interfaces.push_back(columns[c][result.rows.size()]);
        result.this_month.interfaces.push_back(columns[c][result.rows.size() + 1]);
        result.lifetime.push_back(columns[c][result.rows.size() + 2]);
        const State& s = states.at(order[c]);
        result.report_rx.push_back(s.report_rx);
        result.report_tx.push_back(s.report_tx);
    }
    for (Period& p : result.rows) {
        if (!p.hour.empty()) p.hour = p.hour.substr(p.hour.find('|') + 1);
    }
    if (request.top > 0) {
        // By the combined row, then by every interface shown, then the earlier day.
        Result every = result;
        every.combined.assign(result.combined.size(), true);
        std::vector<Period> ordered = result.rows;
        std::stable_sort(ordered.begin(), ordered.end(), [&](const Period& a, const Period& b) {
            uint64_t ca = combined_counted(result, a, request.counts), cb = combined_counted(result, b, request.counts);
            if (ca != cb) return ca > cb;
            return combined_counted(every, a, request.counts) > combined_counted(every, b, request.counts);
        });
        if (ordered.size() > static_cast<size_t>(request.top)) ordered.resize(static_cast<size_t>(request.top));
        result.rows = ordered;
    }

    Cap& cap = result.cap;
    __extension__ typedef unsigned __int128 wide;
    cap.used = combined_counted(result, result.this_month, request.counts);
    cap.month_start = local_start(result.this_month.first_day);
    int y = 0, m = 0, d = 0;
    std::sscanf(result.this_month.last_day.c_str(), "%d-%d-%d", &y, &m, &d);
    cap.month_end = local_start(normalized_date(y, m - 1, d + 1));
    // The rate is the one over the part of the month from the log's first row, judged after a tenth of it.
    cap.projected_from = cap.month_start;
    if (result.recorded && result.recorded_from > cap.month_start) cap.projected_from = result.recorded_from;
    if (cap.projected_from > static_cast<long long>(now)) cap.projected_from = static_cast<long long>(now);
    cap.judged = static_cast<long long>(now) - cap.projected_from >= (cap.month_end - cap.month_start) / 10;
    long long elapsed = std::max(1LL, static_cast<long long>(now) - cap.projected_from);
    auto held = [](wide v) { return v > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(v); };
    cap.projected = held(wide(cap.used) * wide(std::max(elapsed, cap.month_end - cap.projected_from)) / wide(elapsed));
    cap.average_per_day = held(wide(cap.used) * 86400 / wide(elapsed));
    for (std::string left = today; left <= result.this_month.last_day;) {
        ++cap.days_left;
        std::sscanf(left.c_str(), "%d-%d-%d", &y, &m, &d);
        left = normalized_date(y, m - 1, d + 1);
    }
    if (request.cap > 0) {
        cap.reached = cap.used >= request.cap;
        cap.left = cap.reached ? 0 : request.cap - cap.used;
        cap.left_per_day = cap.left / static_cast<uint64_t>(cap.days_left);
        if (!cap.reached && cap.used > 0) {
            // The first whole second at which the rate so far has added what is left.
            wide seconds = wide(cap.left) * wide(elapsed) / wide(cap.used);
            if (wide(cap.used) * seconds < wide(cap.left) * wide(elapsed)) ++seconds;
            if (seconds < wide(cap.month_end - static_cast<long long>(now))) date_of(static_cast<time_t>(now + static_cast<long long>(seconds)), cap.reach_date);
        }
    }
    return result;
}

}  // namespace reference
