/*
 * Makes a log that can be read only once readable many times: spool_stream_log drains it to its
 * end into a nameless file, then hands back the descriptor and a /proc path to it. That path works
 * only while the descriptor is open, so close_log_spool must come after the last pass.
 */
#include "stats/log_spool.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "core/write_all.h"

namespace {

constexpr size_t copy_chunk = 1 << 16;
constexpr mode_t spool_mode = 0600;  // the log's figures are nobody else's business

// An unnamed file nobody else can open; where O_TMPFILE is not supported, a named one unlinked at once.
int unnamed_file() {
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string dir = tmpdir && *tmpdir ? tmpdir : "/tmp";
    int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, spool_mode);
    // Only the errors that mean O_TMPFILE is unsupported lead to the named file; others, such as a
    // missing folder, return -1 with errno kept.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    std::string name = dir + "/wiretally-stats-log.XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) unlink(name.c_str());
    return fd;
}

}  // namespace

bool spool_stream_log(const std::string& path, LogSpool& spool) {
    struct stat about {};
    if (stat(path.c_str(), &about) != 0 || !(S_ISFIFO(about.st_mode) || S_ISCHR(about.st_mode) || S_ISSOCK(about.st_mode))) {
        return true;
    }
    const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const int out = unnamed_file();
    bool ok = out >= 0;
    char buffer[copy_chunk];
    while (ok) {
        const ssize_t got = read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        ok = write_all(out, std::string_view(buffer, static_cast<size_t>(got)));
    }
    // close may overwrite errno, which the caller prints.
    const int saved = errno;
    close(in);
    if (!ok) {
        if (out >= 0) close(out);
        errno = saved;
        return false;
    }
    spool.fd = out;
    // Opening this path starts at byte 0 with an offset of its own, although out stands at the
    // end.
    spool.path = "/proc/self/fd/" + std::to_string(out);
    return true;
}

void close_log_spool(LogSpool& spool) {
    if (spool.fd >= 0) close(spool.fd);
    spool = LogSpool{};
}
