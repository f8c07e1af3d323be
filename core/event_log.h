// The CSV event logs of the console and of the GUI: a header "timestamp,app,event" with one field per value
// column, then one row per event, each ending in "\n". Each front end keeps one log for the life of its
// process; they differ in their columns and in how an existing file's first line is compared. Read
// open_event_log first.
#pragma once
#include <string>
#include <vector>

inline constexpr int header_line_max = 4095;  // bytes of an existing log's first line that are compared
inline constexpr int timestamp_buffer_size = 32;
// The longest wait for another writer's lock before a start is refused or a row left out: a row holds it for
// one write, so only a stuck program holds it longer, and a stop signal must still end the window promptly.
inline constexpr int event_log_lock_wait_ms = 1000;

// How an existing file's first line is cut before it is compared with the expected header.
enum class FirstLineCut {
    at_first_line_end,   // at the first "\r" or "\n" (the console)
    trailing_line_ends,  // every "\r" and "\n" at its end removed (the GUI)
};

struct EventLog {
    int fd = -1;  // the open log, or -1
    std::string path;
    std::string app;                   // the application id written into every row
    std::vector<std::string> columns;  // names of the value columns
    bool closed = true;                // true until opened, and again once the shutdown row is written
    std::string write_failure;         // why the first row that could not be written failed, or empty
    bool write_failure_told = false;   // a run reports it once, not once per row
    EventLog() = default;
    ~EventLog();  // a log still open at process end gets its shutdown row
    // One owner of the descriptor, so one shutdown row.
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;
};

// Why a log cannot be used: the message, and the system's reason when the file could not be opened.
struct EventLogRefusal {
    std::string message;
    std::string reason;
};

// "timestamp,app,event" and one field per column.
std::string event_log_header(const std::vector<std::string>& columns);

// Creates the directories above path, refuses a file that begins with another header, and opens it for
// appending, writing the header when it has none (checked and written under an exclusive lock, so programs
// starting together write it once). A log already open on the same path stays open; one open on another
// path gets its shutdown row first. Returns false with the refusal filled.
bool open_event_log(EventLog& log, const std::string& path, const std::string& app,
                    const std::vector<std::string>& columns, FirstLineCut cut, EventLogRefusal& refusal);

// Appends one row with the current UTC time if the log is open: the values fill the columns in order
// (empty when too few, surplus dropped). The row goes out whole or not at all; false when it did not.
bool write_event_row(EventLog& log, const std::vector<std::string>& values, const std::string& event);

// "cannot write logging file PATH: REASON" for the first row this log could not write, once per run; empty
// when no row failed or the failure was already told.
std::string untold_write_failure(EventLog& log);

// The shutdown row and the close, once; nothing when the log is not open.
void write_shutdown_and_close(EventLog& log);
