// The GUI's CSV event log: a header, "sample" rows with the counter totals and one "shutdown" row.
// Rows are written by the sampler thread and by the exit handler, always under event_log_mutex; the file
// format and the writing are the core's event log (core/event_log.h).
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "core/event_log.h"

extern EventLog event_log;
extern std::mutex event_log_mutex;

// Opens event_log for the GUI; false with the message the GUI prints after "error: ".
bool open_gui_event_log(const std::string& path, const std::string& app, const std::vector<std::string>& columns,
                        std::string& error);
// With event_log_mutex held by the caller: a sample row with the values, and the first row that could not be written (a full
// disk) said on standard error, once per run.
void write_gui_sample_row(const std::vector<std::string>& values);
// The exit handler: the shutdown row and the close, once, under event_log_mutex.
void close_event_log();
