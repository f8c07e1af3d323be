/*
 * Prepares runs of the GUI on a chosen X display, checks whether its window is up, and checks the
 * lines of its event log. The process spec is only filled in here; starting it is left to the
 * caller. Log lines go through a strict row check that first tests the timestamp's shape and then
 * the fields the event allows.
 */
#include "faults/gui_faults.h"
#include "faults/log_check.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <cctype>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/x_windows.h"

ProcessSpec gui_process(const std::vector<std::string>& args, const std::string& display, const std::string& home) {
    ProcessSpec spec;
    spec.argv.push_back(WIRETALLY_BIN);
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.env = base_env(home);
    // Set after base_env, so it replaces any DISPLAY found there.
    spec.env["DISPLAY"] = display;
    spec.cwd = home;
    spec.timeout_seconds = gui_wait_seconds;
    return spec;
}

bool gui_window_shown(const std::string& display_name) {
    // Each call opens and closes its own connection, so this can be polled while the server is
    // still starting: no connection just means false.
    Display* display = XOpenDisplay(display_name.c_str());
    if (!display) return false;
    const bool found = find_window_by_title(display) != 0;
    XCloseDisplay(display);
    return found;
}

namespace {

// "%Y-%m-%dT%H:%M:%SZ": digits everywhere but at the separators.
bool is_utc_stamp(const std::string& s) {
    static const std::string shape = "dddd-dd-ddTdd:dd:ddZ";
    if (s.size() != shape.size()) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        // Only the shape is checked, so 9999-99-99T99:99:99Z passes. The cast matters because
        // isdigit is undefined for negative char values.
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(s[i])) : s[i] != shape[i]) return false;
    }
    return true;
}

bool is_event_row(const std::string& line) {
    std::vector<std::string> f = split_commas(line);
    if (f.size() != 5 || !is_utc_stamp(f[0]) || f[1] != "wiretally") return false;
    if (f[2] == "sample") return all_digits(f[3]) && all_digits(f[4]);
    return f[2] == "shutdown" && f[3].empty() && f[4].empty();
}

}  // namespace

std::string malformed_event_line(const std::vector<std::string>& lines) {
    for (size_t i = 0; i < lines.size(); ++i) {
        // The header is accepted only as the first line but is not required; a repeated one
        // further down is reported as malformed.
        if (i == 0 && lines[i] == "timestamp,app,event,rx_bytes,tx_bytes") continue;
        if (!is_event_row(lines[i])) return lines[i].empty() ? "(empty line)" : lines[i];
    }
    return "";
}

size_t count_lines_with(const std::vector<std::string>& lines, const std::string& part) {
    size_t n = 0;
    for (const std::string& line : lines)
        if (line.find(part) != std::string::npos) ++n;
    return n;
}

