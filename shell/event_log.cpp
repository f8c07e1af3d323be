#include "shell/event_log.h"

EventLog event_log;
std::mutex event_log_mutex;

bool open_gui_event_log(const std::string& path, const std::string& app, const std::vector<std::string>& columns,
                        std::string& error) {
    EventLogRefusal refusal;
    if (open_event_log(event_log, path, app, columns, FirstLineCut::trailing_line_ends, refusal)) return true;
    error = refusal.reason.empty() ? refusal.message : refusal.message + ": " + refusal.reason;
    return false;
}

void close_event_log() {
    std::lock_guard<std::mutex> lock(event_log_mutex);
    write_shutdown_and_close(event_log);
}
