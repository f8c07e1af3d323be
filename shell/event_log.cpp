/*
 * Keeps the GUI's one event log and its mutex, and passes opening, sample rows and shutdown to the
 * core's log, turning its failures into printable messages.
 */
#include "shell/event_log.h"

#include <cstdio>

EventLog event_log;
std::mutex event_log_mutex;

bool open_gui_event_log(const std::string& path, const std::string& app, const std::vector<std::string>& columns,
                        std::string& error) {
    EventLogRefusal refusal;
    if (open_event_log(event_log, path, app, columns, FirstLineCut::trailing_line_ends, refusal)) return true;
    error = refusal.reason.empty() ? refusal.message : refusal.message + ": " + refusal.reason;
    return false;
}

namespace {

// The caller holds event_log_mutex.
void tell_write_failure() {
    const std::string failure = untold_write_failure(event_log);
    if (!failure.empty()) std::fprintf(stderr, "error: %s\n", failure.c_str());
}

}  // namespace

void write_gui_sample_row(const std::vector<std::string>& values) {
    write_event_row(event_log, values, "sample");
    tell_write_failure();
}

void close_event_log() {
    // Held over both the shutdown row and the close, so a sampler row cannot land between them.
    std::lock_guard<std::mutex> lock(event_log_mutex);
    write_shutdown_and_close(event_log);
    tell_write_failure();
}
