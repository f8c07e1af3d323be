#include "shell/event_log.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "shell/parent_dirs.h"

EventLog event_log;
std::mutex event_log_mutex;

namespace {

void append_row(EventLog& log, const std::vector<std::string>& values, const std::string& event) {
    if (!log.file) return;
    char stamp[timestamp_buffer_size];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);  // the sampler and the exit handler may format on different threads
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::fprintf(log.file, "%s,%s,%s", stamp, log.app.c_str(), event.c_str());
    for (size_t i = 0; i < log.columns.size(); ++i)
        std::fprintf(log.file, ",%s", i < values.size() ? values[i].c_str() : "");
    std::fputc('\n', log.file);
    std::fflush(log.file);
}

// Shutdown row and close, without the lock: shared by the exit handler and the record's clean-up.
void write_shutdown_and_close(EventLog& log) {
    if (!log.file || log.closed) return;
    append_row(log, {}, "shutdown");
    std::fclose(log.file);
    log.file = nullptr;
    log.closed = true;
}

// The first line of an existing file without its line ending, or false when there is none.
bool read_first_line(const std::string& path, std::string& line) {
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return false;
    char buffer[header_line_max + 1];
    const bool got = std::fgets(buffer, sizeof buffer, file) != nullptr;
    std::fclose(file);
    if (!got) return false;
    line = buffer;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    return true;
}

}  // namespace

EventLog::~EventLog() { write_shutdown_and_close(*this); }

std::string event_log_header(const std::vector<std::string>& columns) {
    std::string header = "timestamp,app,event";
    for (const std::string& column : columns) header += "," + column;
    return header;
}

bool open_event_log(const std::string& path, const std::string& app, const std::vector<std::string>& columns,
                    std::string& error) {
    event_log.app = app;
    event_log.columns = columns;
    create_parent_directories(path);
    const std::string expected = event_log_header(columns);

    std::string first_line;
    const bool has_header = read_first_line(path, first_line);
    if (has_header && first_line != expected) {
        error = "logging file " + path + " exists with different header '" + first_line + "', expected '" +
                expected + "'; refusing to append/truncate";
        return false;
    }
    FILE* file = std::fopen(path.c_str(), "a");
    if (!file) {
        error = "cannot open logging file " + path + ": " + std::strerror(errno);
        return false;
    }
    event_log.file = file;
    event_log.closed = false;
    if (!has_header) {
        std::fprintf(file, "%s\n", expected.c_str());
        std::fflush(file);
    }
    return true;
}

void write_event_row(const std::vector<std::string>& values, const std::string& event) {
    append_row(event_log, values, event);
}

void close_event_log() {
    std::lock_guard<std::mutex> lock(event_log_mutex);
    write_shutdown_and_close(event_log);
}
