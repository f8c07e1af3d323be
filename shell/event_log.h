// The GUI's CSV event log: a header, "sample" rows with the counter totals and one "shutdown" row.
// Rows are written by the sampler thread and by the exit handler, always under event_log_mutex.
#pragma once
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

inline constexpr int header_line_max = 4095;  // bytes of an existing log's first line that are compared
inline constexpr int timestamp_buffer_size = 32;

struct EventLog {
    FILE* file = nullptr;
    std::string app;
    std::vector<std::string> columns;
    bool closed = true;
    ~EventLog();  // a log still open at process end gets its shutdown row
};

extern EventLog event_log;
extern std::mutex event_log_mutex;

// "timestamp,app,event" and one field per column.
std::string event_log_header(const std::vector<std::string>& columns);

bool open_event_log(const std::string& path, const std::string& app, const std::vector<std::string>& columns,
                    std::string& error);
// Appends one row if the log is open; the caller holds event_log_mutex.
void write_event_row(const std::vector<std::string>& values, const std::string& event);
// The exit handler: the shutdown row and the close, once, under event_log_mutex.
void close_event_log();
