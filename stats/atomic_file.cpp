#include "stats/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t file_mode = 0644;
constexpr int name_attempts = 100;        // unique names tried before giving up on EEXIST
constexpr size_t kept_name_bytes = 200;   // of the target's own name in the temporary's, under NAME_MAX

std::string failure(const std::string& path, int error_number) {
    return path + ": " + std::strerror(error_number);
}

// "DIR/.NAME.tmp-PID-N": beside the target so the rename stays on one file system, hidden, and not ending
// in the target's suffix so that a collector that reads "*.prom" never picks it up half written.
std::string temporary_name(const std::string& path, unsigned serial) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.size() > kept_name_bytes) name.resize(kept_name_bytes);
    return dir + "." + name + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(serial);
}

bool write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool write_file_atomically(const std::string& path, const std::string& text, std::string& error) {
    static std::atomic<unsigned> serial{0};
    if (path.empty()) {
        error = failure(path, ENOENT);
        return false;
    }
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < name_attempts && fd < 0; ++attempt) {
        temporary = temporary_name(path, serial++);
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, file_mode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error = failure(path, errno);
        return false;
    }
    // fsync before the rename: otherwise a crash can leave the new name pointing at an empty file.
    bool written = write_all(fd, text) && fsync(fd) == 0;
    int saved = errno;
    if (close(fd) != 0 && written) {
        written = false;
        saved = errno;
    }
    if (written && rename(temporary.c_str(), path.c_str()) == 0) return true;
    if (written) saved = errno;
    unlink(temporary.c_str());
    error = failure(path, saved);
    return false;
}
