#include "core/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/write_all.h"

namespace {

constexpr size_t kept_name_bytes = 200;   // of the target's name in a temporary's, well under NAME_MAX
constexpr size_t random_hex_digits = 16;  // 64 random bits
constexpr int name_attempts = 16;         // random names tried before giving up on EEXIST
constexpr mode_t temporary_mode = 0600;
constexpr mode_t new_file_mode = 0666;    // what fopen creates, less the umask
constexpr const char* temporary_infix = ".tmp-";

// The target as the directory that holds it (opened once, so every step acts in the same directory
// whatever happens to the path meanwhile) and its name in there.
struct Target {
    std::string path;
    std::string dir;   // "." for a bare name
    std::string name;  // the last component
    int dir_fd = -1;   // O_PATH
    struct stat dir_stat {};
    bool flush = true;  // to disk before the rename
    int stop_fd = -1;   // readable: give up a wait on a device or FIFO
    mode_t mode_most = 07777;  // the file's mode keeps no other bits
};

std::string failure(const std::string& path, const std::string& reason) { return path + ": " + reason; }
std::string failure(const std::string& path, int error_number) { return failure(path, std::strerror(error_number)); }

// Closes fd; false (errno set) when the close reports a late write error.
bool close_checked(int fd) { return close(fd) == 0; }

std::string temporary_prefix(const std::string& target_name) {
    std::string prefix(1, '.');
    prefix.append(target_name, 0, kept_name_bytes);
    prefix.append(temporary_infix);
    return prefix;
}

bool random_temporary_name(const std::string& target_name, std::string& name) {
    unsigned char bits[random_hex_digits / 2];
    size_t got = 0;
    while (got < sizeof bits) {
        const ssize_t n = getrandom(bits + got, sizeof bits - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        got += static_cast<size_t>(n);
    }
    static constexpr char digits[] = "0123456789abcdef";
    name = temporary_prefix(target_name);
    for (unsigned char b : bits) {
        name += digits[b >> 4];
        name += digits[b & 15];
    }
    return true;
}

// The umask read without setting it, so that a file another thread creates meanwhile never gets a
// changed mask; set and restored only where /proc is missing.
mode_t current_umask() {
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found) return static_cast<mode_t>(mask) & 0777;
    }
    const mode_t mask = umask(022);
    umask(mask);
    return mask;
}

// Put there by someone else: owned by neither us nor the directory's owner, in a directory that others
// than its owner may write. Its mode and owner are not ours to keep.
bool planted(const struct stat& file, const Target& t) {
    return file.st_uid != geteuid() && file.st_uid != t.dir_stat.st_uid &&
           (t.dir_stat.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// A link or special file is written through only when root or we own it (/dev/null, /dev/stdout, a FIFO of
// ours): another account's, even in a directory of its own, could lead into a terminal or a FIFO that never
// drains.
bool ours_to_write_through(const struct stat& file) { return file.st_uid == 0 || file.st_uid == geteuid(); }

constexpr int reader_poll_ms = 50;  // between tries to open a FIFO that has no reader yet

// The device or FIFO opened for writing. With a stop descriptor the open never blocks: a FIFO's reader is
// waited for in short steps, each ended by the stop; without one a FIFO waits for its reader.
int open_stream(const Target& t, bool follow_link) {
    const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW) | (t.stop_fd >= 0 ? O_NONBLOCK : 0);
    for (;;) {
        const int fd = openat(t.dir_fd, t.name.c_str(), flags);
        if (fd >= 0 || errno != ENXIO || t.stop_fd < 0) return fd;
        struct stat about {};
        if (fstatat(t.dir_fd, t.name.c_str(), &about, follow_link ? 0 : AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISFIFO(about.st_mode)) {
            errno = ENXIO;  // a socket, which no open takes
            return -1;
        }
        if (!wait_ready_unless_stopped(-1, 0, t.stop_fd, reader_poll_ms)) return -1;
    }
}

bool is_stream(mode_t mode) { return S_ISCHR(mode) || S_ISFIFO(mode) || S_ISSOCK(mode); }

enum class Through { written, failed, not_special };

// Writes straight into a device, FIFO or socket; not_special (nothing written) when what opened is a
// regular file after all, which is then replaced instead.
Through write_through(const Target& t, bool follow_link, std::string_view bytes, std::string& error) {
    const int fd = open_stream(t, follow_link);
    if (fd < 0) {
        error = failure(t.path, errno);
        return Through::failed;
    }
    struct stat opened {};
    if (fstat(fd, &opened) != 0 || S_ISREG(opened.st_mode)) {
        close(fd);
        return Through::not_special;
    }
    bool written = write_all(fd, bytes, t.stop_fd);
    int saved = errno;
    if (!close_checked(fd) && written) {
        written = false;
        saved = errno;
    }
    if (!written) error = failure(t.path, saved);
    return written ? Through::written : Through::failed;
}

// The replaced file's mode, and as root its owner and group (as another user, its group when we are in
// it); a new file's mode otherwise. The owner goes first: a change of owner clears set-id bits.
bool set_attributes(int fd, const struct stat* kept, mode_t mode_most) {
    if (!kept) return fchmod(fd, new_file_mode & ~current_umask() & mode_most) == 0;
    if (geteuid() == 0) {
        if (fchown(fd, kept->st_uid, kept->st_gid) != 0) return false;
    } else if (kept->st_gid != getegid()) {
        // Refused unless we are in that group: the new file then has ours, as any file we make would.
        [[maybe_unused]] const int group_kept = fchown(fd, static_cast<uid_t>(-1), kept->st_gid);
    }
    return fchmod(fd, kept->st_mode & 07777 & mode_most) == 0;
}

// The bytes, the attributes and a flush to disk: a crash after the rename must not leave an empty file.
bool fill(const Target& t, int fd, std::string_view bytes, const struct stat* kept) {
    // Room taken before the bytes go in: a file system that defers allocation (ext4) would otherwise start
    // writing an unflushed temporary back when it is renamed over the target, which halves the cost of a
    // recording's index. Where it is refused, the write goes on as it would.
    if (!t.flush && !bytes.empty()) fallocate(fd, 0, 0, static_cast<off_t>(bytes.size()));
    return write_all(fd, bytes) && set_attributes(fd, kept, t.mode_most) && (!t.flush || fsync(fd) == 0);
}

// Makes the rename itself durable; a directory that cannot be flushed costs only that.
void sync_directory(const Target& t) {
    if (!t.flush) return;
    const int fd = openat(t.dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// Named temporaries of ours that a killed run left: our pattern, a regular file owned by us, untouched for
// longer than any run takes. Anything else under such a name is not provably ours and stays.
void remove_stale_temporaries(const Target& t) {
    const int list_fd = openat(t.dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (list_fd < 0) return;
    DIR* dir = fdopendir(list_fd);
    if (!dir) {
        close(list_fd);
        return;
    }
    const time_t now = time(nullptr);
    std::vector<std::string> stale;
    while (const dirent* entry = readdir(dir)) {
        if (!is_our_temporary_name(entry->d_name, t.name)) continue;
        struct stat about {};
        if (fstatat(list_fd, entry->d_name, &about, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(about.st_mode) &&
            about.st_uid == geteuid() && now - about.st_mtime > stale_temporary_seconds)
            stale.push_back(entry->d_name);
    }
    for (const std::string& name : stale) unlinkat(list_fd, name.c_str(), 0);
    closedir(dir);
}

// The reason to give when no temporary could be made beside an existing target: what stops us writing the
// target itself if anything does, else that its directory takes no new file.
std::string creation_failure(const Target& t, bool target_exists, int error_number) {
    if (!target_exists) return failure(t.path, error_number);
    if (faccessat(t.dir_fd, t.name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) return failure(t.path, errno);
    // ENOENT here comes from a file system that makes no files (/proc), not from the target.
    if (error_number == ENOENT) return failure(t.path, "cannot be replaced: no new file can be made in " + t.dir);
    return failure(t.path, std::string(std::strerror(error_number)) + " (no new file can be made in " + t.dir + ")");
}

// Renames the temporary over the target; on failure the temporary goes.
bool rename_over(const Target& t, const std::string& temporary, std::string& error) {
    if (renameat(t.dir_fd, temporary.c_str(), t.dir_fd, t.name.c_str()) == 0) {
        sync_directory(t);
        return true;
    }
    error = failure(t.path, errno);
    unlinkat(t.dir_fd, temporary.c_str(), 0);
    return false;
}

// Gives the unnamed file fd the name NAME in the target's directory, never over an existing one.
bool link_unnamed(int fd, const Target& t, const std::string& name) {
    if (linkat(fd, "", t.dir_fd, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno == EEXIST) return false;
    // AT_EMPTY_PATH needs a capability most users lack; the descriptor's /proc link needs none.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, self.c_str(), t.dir_fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

enum class Unnamed { done, failed, unavailable };

// The way through O_TMPFILE: the file has no name until it is whole, so a killed run leaves nothing.
// unavailable when the file system has no such files or the file cannot be linked.
Unnamed replace_by_unnamed(const Target& t, bool target_exists, const struct stat* kept, std::string_view bytes,
                           std::string& error) {
    const int fd = openat(t.dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, temporary_mode);
    if (fd < 0) return Unnamed::unavailable;
    if (!fill(t, fd, bytes, kept)) {
        error = failure(t.path, errno);
        close(fd);
        return Unnamed::failed;
    }
    // A new name appears whole at once; an existing target is renamed over from a name no one can guess.
    Unnamed outcome = Unnamed::unavailable;
    if (!target_exists && link_unnamed(fd, t, t.name)) {
        sync_directory(t);
        outcome = Unnamed::done;
    } else if (target_exists || errno == EEXIST) {
        std::string temporary;
        for (int attempt = 0; attempt < name_attempts; ++attempt) {
            if (!random_temporary_name(t.name, temporary)) break;
            if (link_unnamed(fd, t, temporary)) {
                outcome = rename_over(t, temporary, error) ? Unnamed::done : Unnamed::failed;
                break;
            }
            if (errno != EEXIST) break;
        }
    }
    close(fd);
    return outcome;
}

// The way through a named temporary, made with O_EXCL|O_NOFOLLOW under a random name.
bool replace_by_named(const Target& t, bool target_exists, const struct stat* kept, std::string_view bytes,
                      std::string& error) {
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < name_attempts && fd < 0; ++attempt) {
        if (!random_temporary_name(t.name, temporary)) break;
        fd = openat(t.dir_fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, temporary_mode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error = creation_failure(t, target_exists, errno);
        return false;
    }
    bool written = fill(t, fd, bytes, kept);
    int saved = errno;
    if (!close_checked(fd) && written) {
        written = false;
        saved = errno;
    }
    if (!written) {
        unlinkat(t.dir_fd, temporary.c_str(), 0);
        error = failure(t.path, saved);
        return false;
    }
    return rename_over(t, temporary, error);
}

bool replace(const Target& t, bool target_exists, const struct stat* kept, std::string_view bytes, TemporaryKind kind,
             std::string& error) {
    // Named ones are left by kills in a named write, and in the unnamed way between link and rename.
    remove_stale_temporaries(t);
    if (kind == TemporaryKind::unnamed_first) {
        const Unnamed outcome = replace_by_unnamed(t, target_exists, kept, bytes, error);
        if (outcome != Unnamed::unavailable) return outcome == Unnamed::done;
    }
    return replace_by_named(t, target_exists, kept, bytes, error);
}

bool write_into_directory(Target& t, std::string_view bytes, TemporaryKind kind, std::string& error) {
    if (fstat(t.dir_fd, &t.dir_stat) != 0) {
        error = failure(t.path, errno);
        return false;
    }
    struct stat target {};
    if (fstatat(t.dir_fd, t.name.c_str(), &target, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) {
            error = failure(t.path, errno);
            return false;
        }
        return replace(t, false, nullptr, bytes, kind, error);
    }
    if (S_ISDIR(target.st_mode)) {
        error = failure(t.path, EISDIR);
        return false;
    }
    if (S_ISREG(target.st_mode)) return replace(t, true, planted(target, t) ? nullptr : &target, bytes, kind, error);
    if (ours_to_write_through(target)) {
        struct stat followed {};
        const bool link_to_stream = S_ISLNK(target.st_mode) && fstatat(t.dir_fd, t.name.c_str(), &followed, 0) == 0 &&
                                    is_stream(followed.st_mode);
        if (link_to_stream || !S_ISLNK(target.st_mode)) {
            const Through through = write_through(t, link_to_stream, bytes, error);
            if (through != Through::not_special) return through == Through::written;
        }
    }
    // Another's link or special file, or a link of ours to no stream: the name gets a new file, and what was
    // there is never written.
    return replace(t, true, nullptr, bytes, kind, error);
}

}  // namespace

bool is_our_temporary_name(const std::string& name, const std::string& target_name) {
    const std::string prefix = temporary_prefix(target_name);
    if (name.size() != prefix.size() + random_hex_digits || name.compare(0, prefix.size(), prefix) != 0) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool write_file_atomically(const std::string& path, std::string_view bytes, std::string& error, TemporaryKind kind,
                           Durability durability, int stop_fd, mode_t mode_most) {
    if (path.empty()) {
        error = failure(path, ENOENT);
        return false;
    }
    // "DIR/" names a directory, whether or not it exists, as it does for open with O_CREAT.
    if (path.back() == '/') {
        error = failure(path, EISDIR);
        return false;
    }
    Target t;
    t.path = path;
    t.flush = durability == Durability::flushed;
    t.stop_fd = stop_fd;
    t.mode_most = mode_most;
    const size_t slash = path.rfind('/');
    t.dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    t.name = slash == std::string::npos ? path : path.substr(slash + 1);
    t.dir_fd = open(t.dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (t.dir_fd < 0) {
        error = failure(path, errno);
        return false;
    }
    const bool written = write_into_directory(t, bytes, kind, error);
    close(t.dir_fd);
    return written;
}
