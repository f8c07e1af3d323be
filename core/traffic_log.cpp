#include "core/traffic_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t directory_mode = 0755;
constexpr mode_t log_file_mode = 0644;
// One row: a 20-digit timestamp, a 31-byte name, two 20-digit counters, three commas and the line end.
constexpr size_t row_bytes_max = 20 + interface_name_max + 20 + 20 + 4;

// A row torn by an earlier crash or a full disk must not swallow the first row of this sample.
bool ends_without_newline(const std::string& path, off_t size) {
    if (size <= 0) return false;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char last = '\n';
    ssize_t n = pread(fd, &last, 1, size - 1);
    close(fd);
    return n == 1 && last != '\n';
}

// Writes everything or reports why not; a regular file takes it in one call unless the disk fills up.
bool write_all(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

void create_log_directories(const std::string& path) {
    char copy[path_buffer_size];
    std::snprintf(copy, sizeof copy, "%s", path.c_str());
    char* last_slash = std::strrchr(copy, '/');
    if (!last_slash) return;
    *last_slash = '\0';
    // From the second character on, so the root of an absolute path never becomes an empty name.
    for (char* p = copy + 1; *p; ++p) {
        if (*p != '/') continue;
        *p = '\0';
        mkdir(copy, directory_mode);
        *p = '/';
    }
    mkdir(copy, directory_mode);
}

RunResult record_once(const std::string& log_path, const char* counters_path) {
    RunResult result;
    auto entries = read_interface_counters(counters_path);
    if (!entries) {
        result.err_lines.push_back(format_line("wiretally: cannot read /proc/net/dev"));
        result.rc = 1;
        return result;
    }
    create_log_directories(log_path);

    int fd = open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, log_file_mode);
    if (fd < 0) {
        result.err_lines.push_back(format_line("wiretally: cannot open %s: %s", log_path.c_str(), std::strerror(errno)));
        result.rc = 1;
        return result;
    }

    // The whole sample goes out in one write on the append descriptor, so concurrent recorders never
    // interleave or tear each other's rows. The lock keeps the size and last-byte checks from seeing another
    // recorder's write half done (the file grows page by page during a write); without it we still append.
    flock(fd, LOCK_EX);
    std::string sample;
    sample.reserve(entries->size() * row_bytes_max + 64);
    struct stat info {};
    bool have_size = fstat(fd, &info) == 0;
    if (!have_size || info.st_size == 0) {
        sample += traffic_log_header;
        sample += '\n';
    } else if (ends_without_newline(log_path, info.st_size)) {
        sample += '\n';
    }
    long long now = static_cast<long long>(std::time(nullptr));
    for (const InterfaceCounters& entry : *entries) {
        char row[row_bytes_max + 1];
        int n = std::snprintf(row, sizeof row, "%lld,%s,%llu,%llu\n", now, entry.name,
                              static_cast<unsigned long long>(entry.rx_bytes),
                              static_cast<unsigned long long>(entry.tx_bytes));
        sample.append(row, static_cast<size_t>(n));
    }

    bool written = write_all(fd, sample);
    int write_errno = errno;
    // A sample cut short by a full disk would leave a torn row that a later line end turns into a row with
    // a shortened counter; take the file back to where this sample began (still under the lock).
    if (!written && have_size && S_ISREG(info.st_mode)) {
        int truncated = ftruncate(fd, info.st_size);
        (void)truncated;  // the failure is reported either way
    }
    // Closing releases the lock.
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
