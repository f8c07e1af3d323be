// The GUI's CSV event log: a header, "sample" rows with the counter totals and one "shutdown" row.
#pragma once
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

struct EventLog {
    FILE* file = nullptr;
    std::string app;
    std::vector<std::string> columns;
    bool closed = true;
    ~EventLog();  // a log still open at process end gets its shutdown row
};

extern EventLog event_log;
extern std::mutex event_log_mutex;

bool open_event_log(const std::string& path, const std::string& app, const std::vector<std::string>& columns,
                    std::string& error);
void write_event_row(const std::vector<std::string>& values, const std::string& event);
void close_event_log();
