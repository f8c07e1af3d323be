#include "stats/live_view.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <unistd.h>

#include "stats/standard_output.h"
#include "stats/table_format.h"
#include "stats/utf8_scan.h"

namespace {

constexpr int clock_width = 10;  // "HH:MM:SS.t"
constexpr const char* clear_line = "\r\033[K";

volatile sig_atomic_t stop_asked = 0;

void ask_stop(int) { stop_asked = 1; }

double steady_seconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double epoch_seconds() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Local time of day with tenths, as the lines show when their reading was taken.
std::string clock_text(double when) {
    const time_t whole = static_cast<time_t>(std::floor(when));
    tm local{};
    char text[32] = "??:??:??";
    if (localtime_r(&whole, &local)) std::strftime(text, sizeof text, "%H:%M:%S", &local);
    const int tenths = std::min(9, static_cast<int>((when - std::floor(when)) * 10));
    return std::string(text) + "." + std::to_string(tenths);
}

// The step from the last reading to value; a counter that went down (a reset) counts its new value.
uint64_t step(uint64_t last, uint64_t value) { return value >= last ? value - last : value; }

int figure_width(bool exact) { return exact ? exact_width : count_width; }

}  // namespace

void take_reading(LiveTally& tally, const std::vector<InterfaceCounters>& reading, double seconds, double time,
                  const std::vector<std::string>& shown) {
    const double elapsed = seconds - tally.last_seconds;
    for (LiveInterface& known : tally.interfaces) known.present = false;
    for (const InterfaceCounters& entry : reading) {
        const std::string name = entry.name;
        if (!shown.empty() && std::find(shown.begin(), shown.end(), name) == shown.end()) continue;
        auto known = std::find_if(tally.interfaces.begin(), tally.interfaces.end(),
                                  [&](const LiveInterface& i) { return i.name == name; });
        if (known == tally.interfaces.end()) {
            // Seen for the first time: its first reading is where its totals start.
            LiveInterface fresh;
            fresh.name = name;
            fresh.rx = entry.rx_bytes;
            fresh.tx = entry.tx_bytes;
            fresh.present = true;
            tally.interfaces.push_back(fresh);
            continue;
        }
        const uint64_t rx_step = step(known->rx, entry.rx_bytes);
        const uint64_t tx_step = step(known->tx, entry.tx_bytes);
        if (entry.rx_bytes < known->rx || entry.tx_bytes < known->tx) ++known->resets;  // one per step
        known->rx_total += rx_step;
        known->tx_total += tx_step;
        known->rx_rate = elapsed > 0 ? static_cast<double>(rx_step) / elapsed : 0;
        known->tx_rate = elapsed > 0 ? static_cast<double>(tx_step) / elapsed : 0;
        known->rx = entry.rx_bytes;
        known->tx = entry.tx_bytes;
        known->present = true;
    }
    if (tally.readings == 0) {
        tally.first_seconds = seconds;
        tally.first_time = time;
    }
    tally.last_seconds = seconds;
    tally.last_time = time;
    ++tally.readings;
}

std::string live_heading(bool exact) {
    const int width = figure_width(exact) + rate_suffix_width;
    return pad("TIME", clock_width + 2) + pad("INTERFACE", interface_column_min) + right("RX", width) + " " +
           right("TX", width) + "\n";
}

std::vector<std::string> live_lines(const LiveTally& tally, bool exact) {
    std::vector<std::string> lines;
    const int width = figure_width(exact) + rate_suffix_width;
    for (const LiveInterface& i : tally.interfaces) {
        if (!i.present) continue;
        lines.push_back(pad(clock_text(tally.last_time), clock_width + 2) +
                        pad(terminal_text(i.name), interface_column_min) + right(rate_text(i.rx_rate, exact), width) +
                        " " + right(rate_text(i.tx_rate, exact), width));
    }
    return lines;
}

std::string live_summary(const LiveTally& tally, bool exact) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", tally.last_seconds - tally.first_seconds);
    std::string out = "wiretally-stats --live: " + std::string(seconds) + " s, " + clock_text(tally.first_time) +
                      " to " + clock_text(tally.last_time) + ", totals over the run:\n";
    const int width = figure_width(exact);
    out += pad("INTERFACE", interface_column_min) + right("RX", width) + " " + right("TX", width) + " " +
           right("RESETS", resets_width) + "\n";
    for (const LiveInterface& i : tally.interfaces) {
        out += pad(terminal_text(i.name), interface_column_min) + right(bytes_text(i.rx_total, exact), width) + " " +
               right(bytes_text(i.tx_total, exact), width) + " " + right(std::to_string(i.resets), resets_width) +
               "\n";
    }
    return out;
}

int run_live(const LiveRequest& request) {
    // The signals that end the run are blocked but while waiting, so none is lost between two readings.
    sigset_t ending, during_wait;
    sigemptyset(&ending);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGTERM);
    sigprocmask(SIG_BLOCK, &ending, &during_wait);
    sigdelset(&during_wait, SIGINT);
    sigdelset(&during_wait, SIGTERM);
    struct sigaction action {};
    action.sa_handler = ask_stop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    LiveTally tally;
    auto read_now = [&]() {
        const auto reading = read_interface_counters(request.counters_path);
        if (!reading) {
            std::fprintf(stderr, "wiretally-stats: %s: %s\n", request.counters_path, std::strerror(errno));
            return false;
        }
        take_reading(tally, *reading, steady_seconds(), epoch_seconds(), request.interfaces);
        return true;
    };
    if (!read_now()) return 1;
    // Named once, at the first reading, as the history names them; the interface may still come.
    for (const std::string& name : request.interfaces) {
        const bool seen = std::any_of(tally.interfaces.begin(), tally.interfaces.end(),
                                      [&](const LiveInterface& i) { return i.name == name; });
        if (!seen) {
            std::fprintf(stderr, "wiretally-stats: --interface %s: %s has no interface of that name (yet)\n",
                         terminal_text(name).c_str(), request.counters_path);
        }
    }
    const bool terminal = isatty(STDOUT_FILENO) == 1;
    if (!write_out(live_heading(request.exact_bytes))) return 1;

    size_t block = 0;  // lines the terminal shows of the last update
    for (long long tick = 1; !stop_asked; ++tick) {
        // Readings on a fixed grid from the first, so the intervals do not drift; a late one skips ahead.
        const double now = steady_seconds();
        const double due = tally.first_seconds + request.interval_seconds * static_cast<double>(tick);
        if (due < now) {
            tick = static_cast<long long>((now - tally.first_seconds) / request.interval_seconds);
            continue;  // on to the first beat still ahead
        }
        const double wait = due - now;
        timespec timeout{};
        timeout.tv_sec = static_cast<time_t>(wait);
        timeout.tv_nsec = static_cast<long>((wait - static_cast<double>(timeout.tv_sec)) * 1e9);
        if (ppoll(nullptr, 0, &timeout, &during_wait) < 0 && errno != EINTR) break;
        if (stop_asked) break;
        if (!read_now()) return 1;
        const std::vector<std::string> lines = live_lines(tally, request.exact_bytes);
        std::string out;
        if (terminal) {
            // Up to the first line of the last update, then each line rewritten; a shorter update clears the rest.
            if (block > 0) out += "\033[" + std::to_string(block) + "A";
            for (const std::string& line : lines) out += clear_line + line + "\n";
            for (size_t extra = lines.size(); extra < block; ++extra) out += std::string(clear_line) + "\n";
            block = std::max(block, lines.size());
        } else {
            for (const std::string& line : lines) out += line + "\n";
        }
        if (!write_out(out)) return 1;
    }
    // The run ends now: one more reading, so the totals hold everything up to the signal.
    if (!read_now()) return 1;
    // On a terminal the line is cleared of the "^C" it echoed.
    return write_out((terminal ? clear_line : "") + live_summary(tally, request.exact_bytes)) ? 0 : 1;
}
