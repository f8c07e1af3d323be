/*
 * Reads and replaces small files next to the log, with the log's own owner and mode as the
 * measure. Reading checks the descriptor it has opened, so the checks and the bytes concern one
 * file; writing looks at the path first, then leaves the replacement to the atomic writer.
 */
#include "stats/beside_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/beside_log.h"

bool read_beside_log(const std::string& log_path, const std::string& path, size_t bytes_most, std::string& text) {
    text.clear();
    struct stat log {}, about {};
    if (stat(log_path.c_str(), &log) != 0) log.st_uid = geteuid();
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, which the
    // S_ISREG test then turns away.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    bool read = false;
    if (fstat(fd, &about) == 0 && S_ISREG(about.st_mode) && static_cast<size_t>(about.st_size) <= bytes_most &&
        trusted_owner(about.st_uid, log.st_uid)) {
        text.resize(static_cast<size_t>(about.st_size));
        // A file that shrank since fstat gives a short read: that counts as a failure.
        read = pread(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
        if (!read) text.clear();
    }
    close(fd);
    return read;
}

bool write_beside_log(const std::string& log_path, const std::string& path, const std::string& text,
                      Durability durability) {
    struct stat log {}, existing {};
    mode_t most = beside_log_mode(0644);
    if (stat(log_path.c_str(), &log) == 0) most = beside_log_mode(log.st_mode);
    // Only a file we would take is replaced: one someone else planted is left alone.
    if (lstat(path.c_str(), &existing) == 0 &&
        (!S_ISREG(existing.st_mode) || !trusted_owner(existing.st_uid, log.st_uid)))
        return false;
    std::string error;
    return write_file_atomically(path, text, error, TemporaryKind::unnamed_first, durability, -1, most);
}
