#include "core/event_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/log_append.h"
#include "core/parent_dirs.h"

namespace {

// As an append stream creates it: the umask decides.
constexpr mode_t event_log_file_mode = 0666;
constexpr const char* lock_held = "another process holds its lock";

// The first line of an existing file cut as asked, or false when the file cannot be read or is empty.
bool read_first_line(const std::string& path, FirstLineCut cut, std::string& line) {
    std::string unread;
    const int fd = open_regular_log(path, O_RDONLY, 0, unread);
    if (fd < 0) return false;
    FILE* file = fdopen(fd, "r");
    if (!file) {
        close(fd);
        return false;
    }
    char buffer[header_line_max + 1] = {};
    const bool got = std::fgets(buffer, sizeof buffer, file) != nullptr;
    std::fclose(file);
    if (!got) return false;
    if (cut == FirstLineCut::at_first_line_end) buffer[std::strcspn(buffer, "\r\n")] = '\0';
    line = buffer;
    if (cut == FirstLineCut::trailing_line_ends) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    }
    return true;
}

std::string different_header(const std::string& path, const std::string& found, const std::string& expected) {
    return "logging file " + path + " exists with different header '" + found + "', expected '" + expected +
           "'; refusing to append/truncate";
}

std::string utc_timestamp() {
    char stamp[timestamp_buffer_size] = {};
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // The GUI's sampler and its exit handler may format on different threads.
    if (gmtime_r(&now, &utc)) std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return stamp;
}

}  // namespace

EventLog::~EventLog() { write_shutdown_and_close(*this); }

std::string event_log_header(const std::vector<std::string>& columns) {
    std::string header = "timestamp,app,event";
    for (const std::string& column : columns) header += "," + column;
    return header;
}

bool open_event_log(EventLog& log, const std::string& path, const std::string& app,
                    const std::vector<std::string>& columns, FirstLineCut cut, EventLogRefusal& refusal) {
    create_parent_directories(path);
    // Only a regular file is a log, as for the traffic log: a FIFO would hold the program in open or write,
    // and a device would swallow rows kept nowhere. A directory fails in the open below, with its reason.
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        refusal = {"cannot open logging file " + path, not_a_regular_file};
        return false;
    }
    const std::string expected = event_log_header(columns);
    std::string first_line;
    if (read_first_line(path, cut, first_line) && first_line != expected) {
        refusal = {different_header(path, first_line, expected), ""};
        return false;
    }
    if (log.fd >= 0 && !log.closed && log.path == path) return true;
    write_shutdown_and_close(log);
    log.app = app;
    log.columns = columns;

    std::string reason;
    int fd = open_regular_log(path, O_WRONLY | O_APPEND | O_CREAT, event_log_file_mode, reason);
    if (fd < 0) {
        refusal = {"cannot open logging file " + path, reason};
        return false;
    }
    bool refused = false, locked_out = false;
    {
        ExclusiveLock lock(fd, event_log_lock_wait_ms);
        locked_out = lock.timed_out;
        // Another program may have started the log between the look above and the lock.
        const bool has_header = !locked_out && read_first_line(path, cut, first_line);
        refused = has_header && first_line != expected;
        // A header that does not fit on the disk is taken back; the first row that fits writes it.
        if (!locked_out && !has_header) append_whole(fd, path, "", expected + "\n", PartialLastLine::end_it);
    }
    if (locked_out || refused) {
        refusal = locked_out ? EventLogRefusal{"cannot open logging file " + path, lock_held}
                             : EventLogRefusal{different_header(path, first_line, expected), ""};
        close(fd);
        return false;
    }
    log.fd = fd;
    log.path = path;
    log.closed = false;
    return true;
}

bool write_event_row(EventLog& log, const std::vector<std::string>& values, const std::string& event) {
    if (log.fd < 0 || log.closed) return false;
    std::string row = utc_timestamp() + "," + log.app + "," + event;
    for (size_t i = 0; i < log.columns.size(); ++i) {
        row += ',';
        if (i < values.size()) row += values[i];
    }
    row += '\n';
    bool written = false;
    {
        ExclusiveLock lock(log.fd, event_log_lock_wait_ms);
        written = !lock.timed_out &&
                  append_whole(log.fd, log.path, event_log_header(log.columns) + "\n", row, PartialLastLine::end_it);
        if (!written && log.write_failure.empty()) {
            log.write_failure =
                "cannot write logging file " + log.path + ": " + (lock.timed_out ? lock_held : std::strerror(errno));
        }
    }
    return written;
}

std::string untold_write_failure(EventLog& log) {
    // The text is kept after it is told: while it is non-empty, write_event_row records no later
    // failure.
    if (log.write_failure.empty() || log.write_failure_told) return "";
    log.write_failure_told = true;
    return log.write_failure;
}

void write_shutdown_and_close(EventLog& log) {
    if (log.fd < 0 || log.closed) return;
    // Comes before the close and before closed is set, since write_event_row refuses a closed log.
    // The log is closed even if this row fails.
    write_event_row(log, {}, "shutdown");
    close(log.fd);
    log.fd = -1;
    log.closed = true;
    log.path.clear();
}
