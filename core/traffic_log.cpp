#include "core/traffic_log.h"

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

constexpr mode_t log_file_mode = 0644;
// One row: a 20-digit timestamp, a 31-byte name, two 20-digit counters, three commas and the line end.
constexpr size_t row_bytes_max = 20 + interface_name_max + 20 + 20 + 4;

}  // namespace

RunResult record_once(const std::string& log_path, const char* counters_path) {
    RunResult result;
    auto entries = read_interface_counters(counters_path);
    if (!entries) {
        result.err_lines.push_back(format_line("wiretally: cannot read /proc/net/dev"));
        result.rc = 1;
        return result;
    }
    // Only the first 259 bytes name directories, as the path is formatted into a fixed buffer elsewhere.
    create_parent_directories(std::string(log_path.c_str()).substr(0, path_buffer_size - 1));

    int fd = open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, log_file_mode);
    if (fd < 0) {
        result.err_lines.push_back(format_line("wiretally: cannot open %s: %s", log_path.c_str(), std::strerror(errno)));
        result.rc = 1;
        return result;
    }

    // The whole sample goes out in one write on the append descriptor, so concurrent recorders never
    // interleave or tear each other's rows. Under the lock no other recorder is half way through a write,
    // so a last line without its line end is what a killed recorder left: it is cut off, never completed
    // into a row with a shortened counter. The time is read under the lock too, so rows stay in time order.
    bool written = false;
    int write_errno = 0;
    {
        ExclusiveLock lock(fd);
        std::string sample;
        sample.reserve(entries->size() * row_bytes_max);
        long long now = static_cast<long long>(std::time(nullptr));
        for (const InterfaceCounters& entry : *entries) {
            char row[row_bytes_max + 1];
            int n = std::snprintf(row, sizeof row, "%lld,%s,%llu,%llu\n", now, entry.name,
                                  static_cast<unsigned long long>(entry.rx_bytes),
                                  static_cast<unsigned long long>(entry.tx_bytes));
            sample.append(row, static_cast<size_t>(n));
        }
        written = append_whole(fd, log_path, std::string(traffic_log_header) + "\n", sample,
                               PartialLastLine::cut_it);
        write_errno = errno;
    }
    if (close(fd) != 0 && written) {
        written = false;
        write_errno = errno;
    }
    if (!written) {
        result.err_lines.push_back(
            format_line("wiretally: cannot write %s: %s", log_path.c_str(), std::strerror(write_errno)));
        result.rc = 1;
        return result;
    }
    result.out_lines.push_back(format_line("wiretally: recorded %d interface(s) to %s",
                                           static_cast<int>(entries->size()), log_path.c_str()));
    return result;
}
