// wiretally-stats written plainly, line by line: fgets into a 512-byte buffer (a last piece without a line
// end at the file's end left out), sscanf, localtime_r per row, dates compared as text, periods laid out
// with mktime; all rows held, so a drop is judged by looking at the rows after it. The one-pass engine must give the same figures on every input; the differential test and the
// fuzz harness compare against this.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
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
};

struct Period {
    std::string first_day, last_day;
    std::vector<InterfaceTotals> interfaces;
};

struct Result {
    bool log_found = false;
    std::vector<std::string> interfaces;
    std::vector<Period> rows;
    Period total, today, this_month;
    std::vector<uint64_t> report_rx, report_tx;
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

inline void month_holding(int year, int month, int day, int start, Period& p, int back) {
    if (day < start) --month;
    month -= back;
    p.first_day = normalized_date(year, month, start);
    p.last_day = normalized_date(year, month + 1, start - 1);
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
            result.rows.push_back(Period{d, d, {}});
        }
    } else if (request.kind == PeriodKind::months) {
        for (int back = request.count - 1; back >= 0; --back) {
            Period p;
            month_holding(year, month, day, request.month_start, p, back);
            result.rows.push_back(p);
        }
    } else {
        result.rows.push_back(Period{request.from, request.to, {}});
    }
    result.today = Period{today, today, {}};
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
        rows.push_back(Row{stamp, name, rx, tx});
    });
    std::fclose(file);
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
            fresh.kept = request.interfaces.empty() ||
                         std::find(request.interfaces.begin(), request.interfaces.end(), name) !=
                             request.interfaces.end();
            if (fresh.kept) {
                fresh.column = static_cast<int>(columns.size());
                columns.emplace_back(result.rows.size() + 2);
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
            for (size_t r = 0; r < result.rows.size(); ++r) {
                if (date >= result.rows[r].first_day && date <= result.rows[r].last_day) cells.push_back(&column[r]);
            }
            is_today = date == today;
            if (is_today) cells.push_back(&column[result.rows.size()]);
            if (date >= result.this_month.first_day && date <= result.this_month.last_day) {
                cells.push_back(&column[result.rows.size() + 1]);
            }
        }
        for (InterfaceTotals* c : cells) ++c->samples;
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
    result.total = Period{result.rows.front().first_day, result.rows.back().last_day, {}};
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
        const State& s = states.at(order[c]);
        result.report_rx.push_back(s.report_rx);
        result.report_tx.push_back(s.report_tx);
    }
    return result;
}

}  // namespace reference
