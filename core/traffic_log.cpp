#include "core/traffic_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/interface_name.h"
#include "core/log_append.h"
#include "core/log_index.h"
#include "core/parent_dirs.h"
#include "core/shared_lock.h"

namespace {

constexpr mode_t log_file_mode = 0644;
// One row: a 20-digit timestamp, a 31-byte name, two 20-digit counters, three commas and the line end.
constexpr size_t row_bytes_max = 20 + interface_name_max + 20 + 20 + 4;

// The log opened for appending, created when missing; -1 with the reason otherwise.
int open_log(const std::string& path, std::string& reason) {
    return open_regular_log(path, O_WRONLY | O_APPEND | O_CREAT, log_file_mode, reason);
}

// One row per interface, all with the same time.
std::string sample_rows(const std::vector<InterfaceCounters>& entries, long long now) {
    std::string sample;
    sample.reserve(entries.size() * row_bytes_max);
    for (const InterfaceCounters& entry : entries) {
        char row[row_bytes_max + 1];
        int n = std::snprintf(row, sizeof row, "%lld,%s,%llu,%llu\n", now, name_for_log(entry.name).c_str(),
                              static_cast<unsigned long long>(entry.rx_bytes),
                              static_cast<unsigned long long>(entry.tx_bytes));
        sample.append(row, static_cast<size_t>(n));
    }
    return sample;
}

RunResult failure(std::string line) {
    RunResult result;
    result.err_lines.push_back(std::move(line));
    result.rc = 1;
    return result;
}

}  // namespace

RunResult record_once(const std::string& log_path, const char* counters_path, int lock_wait_ms) {
    // Opened now, so that nothing is touched when it cannot be read; read only under the lock.
    FILE* counters = open_interface_counters(counters_path);
    if (!counters) return failure(format_line("wiretally: cannot read /proc/net/dev"));
    create_parent_directories(log_path);
    std::string reason;
    int fd = open_log(log_path, reason);
    if (fd < 0) {
        std::fclose(counters);
        return failure(format_line("wiretally: cannot open %s: %s", log_path.c_str(), reason.c_str()));
    }

    // A file system without locks still takes the append, as plain append mode. A lock held for longer
    // than the wait (a reader that never lets go) fails this recording instead of stalling every later one.
    if (lock_within(fd, LOCK_EX, lock_wait_ms) == LockWait::timed_out) {
        std::fclose(counters);
        close(fd);
        return failure(format_line("wiretally: cannot lock %s: another process holds its lock", log_path.c_str()));
    }
    // Under the lock, the counters and the clock are read together: a recorder that waited for the lock
    // never writes counters older than the sample before it under a later time. The whole sample goes out
    // in one write on the append descriptor, so concurrent recorders never interleave or tear each other's
    // rows; a torn last line of the log can then only be what a killed recorder left, and is cut off.
    const std::vector<InterfaceCounters> entries = read_open_interface_counters(counters);
    const long long now = static_cast<long long>(std::time(nullptr));
    struct stat before {};  // the log as its index knew it, if nothing else wrote to it
    fstat(fd, &before);
    bool written = append_whole(fd, log_path, std::string(traffic_log_header) + "\n", sample_rows(entries, now),
                                PartialLastLine::cut_it);
    int write_errno = errno;
    // Still under the lock, so that no recording comes between the append and the index that describes it;
    // a long cut (a rebuild) goes on after the lock, so that no one waits for it.
    const bool cut_after = written && update_log_index(log_path, fd, before);
    // The lock goes with the descriptor.
    if (close(fd) != 0 && written) {
        written = false;
        write_errno = errno;
    }
    if (!written) {
        return failure(format_line("wiretally: cannot write %s: %s", log_path.c_str(), std::strerror(write_errno)));
    }
    if (cut_after) continue_log_index(log_path);
    RunResult result;
    result.out_lines.push_back(format_line("wiretally: recorded %d interface(s) to %s",
                                           static_cast<int>(entries.size()), log_path.c_str()));
    return result;
}
