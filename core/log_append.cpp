#include "core/log_append.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/shared_lock.h"
#include "core/write_all.h"

namespace {

constexpr size_t scan_chunk_bytes = 4096;

// The position just after the last "\n" before size, 0 when there is none, or -1 when the file cannot be
// read (a log may be writable only): then nothing is known of its last line, and it is left as it is.
off_t end_of_last_line(int fd, off_t size) {
    char chunk[scan_chunk_bytes];
    off_t end = size;
    while (end > 0) {
        off_t start = end > static_cast<off_t>(sizeof chunk) ? end - static_cast<off_t>(sizeof chunk) : 0;
        ssize_t n = pread(fd, chunk, static_cast<size_t>(end - start), start);
        if (n != end - start) return -1;
        for (off_t i = n; i > 0; --i)
            if (chunk[i - 1] == '\n') return start + i;
        end = start;
    }
    return 0;
}

// Whether the file starts with header_line, or all of it (size bytes) is a shorter start of that line.
bool starts_as_log(int fd, off_t size, const std::string& header_line) {
    if (header_line.empty()) return false;
    const size_t compared =
        size < static_cast<off_t>(header_line.size()) ? static_cast<size_t>(size) : header_line.size();
    std::string head(compared, '\0');
    return pread(fd, head.data(), compared, 0) == static_cast<ssize_t>(compared) &&
           std::memcmp(head.data(), header_line.data(), compared) == 0;
}

// A second descriptor that reads the file fd appends to, or -1. It never blocks in open, and a file put in
// the path's place since fd was opened is not taken for it.
int open_reader_of(int fd, const std::string& path) {
    int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (reader < 0) return -1;
    struct stat ours {}, theirs {};
    if (fstat(fd, &ours) != 0 || fstat(reader, &theirs) != 0 || ours.st_dev != theirs.st_dev ||
        ours.st_ino != theirs.st_ino) {
        close(reader);
        return -1;
    }
    return reader;
}

}  // namespace

int open_regular_log(const std::string& path, int flags, mode_t mode, std::string& reason) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        reason = not_a_regular_file;
        return -1;
    }
    const int fd = open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0) {
        reason = std::strerror(errno);
        return -1;
    }
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        reason = not_a_regular_file;
        return -1;
    }
    return fd;
}

ExclusiveLock::ExclusiveLock(int descriptor, int wait_ms)
    : fd(descriptor), timed_out(lock_polled_within(descriptor, LOCK_EX, wait_ms) == LockWait::timed_out) {}

ExclusiveLock::~ExclusiveLock() {
    if (!timed_out) flock(fd, LOCK_UN);
}

bool append_whole(int fd, const std::string& path, const std::string& header_line, const std::string& bytes,
                  PartialLastLine partial) {
    struct stat info {};
    const bool have_size = fstat(fd, &info) == 0;
    const bool regular = have_size && S_ISREG(info.st_mode);
    off_t size = have_size ? info.st_size : 0;
    std::string out;
    if (regular && size > 0) {
        // The append descriptor may not read; a second one looks at the tail, and at the head when a torn
        // tail would be cut: only in the log itself, never in a file that merely was given as the log.
        int reader = open_reader_of(fd, path);
        off_t line_end = reader >= 0 ? end_of_last_line(reader, size) : -1;
        const bool torn = line_end >= 0 && line_end < size && partial == PartialLastLine::cut_it &&
                          starts_as_log(reader, size, header_line);
        if (reader >= 0) close(reader);
        if (line_end >= 0 && line_end < size) {
            if (torn && ftruncate(fd, line_end) == 0) {
                size = line_end;
            } else {
                out += '\n';
            }
        }
    }
    if (!have_size || size == 0) out.insert(0, header_line);
    out += bytes;
    // A regular file takes it in one call unless the disk fills up or a fatal signal arrives between pages.
    if (write_all(fd, out)) return true;
    const int write_errno = errno;
    if (regular) {
        int truncated = ftruncate(fd, size);
        (void)truncated;  // the failure is reported either way
    }
    errno = write_errno;
    return false;
}
