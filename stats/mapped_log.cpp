/*
 * Opens a log, takes the shared lock and then maps it, handing data, size and descriptor to the
 * caller as one unit. On failure the descriptor is closed and the struct stays at its defaults.
 * Between mapping and unmapping, readers can give back finished ranges.
 */
#include "stats/mapped_log.h"

#include "core/shared_lock.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

bool map_log(const char* path, int lock_wait_ms, MappedLog& log) {
    // Overwrites without unmapping, so a log still mapped must go through unmap_log first.
    log = MappedLog{};
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat about {};
    bool mapped = false;
    // Only a regular file is waited for and mapped; its size is read again once the lock is had.
    bool regular = fstat(fd, &about) == 0 && S_ISREG(about.st_mode);
    if (regular) lock_shared_within(fd, lock_wait_ms);
    if (regular && fstat(fd, &about) == 0 && about.st_size > 0) {
        size_t size = static_cast<size_t>(about.st_size);
        void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (data != MAP_FAILED) {
            madvise(data, size, MADV_WILLNEED);
            log.data = static_cast<const char*>(data);
            log.size = size;
            log.fd = fd;
            mapped = true;
        }
    }
    if (!mapped) close(fd);
    return mapped;
}

void unmap_log(MappedLog& log) {
    if (log.data) munmap(const_cast<char*>(log.data), log.size);
    if (log.fd >= 0) close(log.fd);
    log = MappedLog{};
}

void release_read(const MappedLog& log, size_t from, size_t to) {
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Rounded inward, so pages shared with a neighbouring range stay: with 4096-byte pages, 5000
    // to 20000 releases 8192 to 16384. A range within one page can put first above last, where the
    // subtraction would wrap.
    size_t first = (from + page - 1) / page * page;
    size_t last = to / page * page;
    if (first < last) madvise(const_cast<char*>(log.data) + first, last - first, MADV_DONTNEED);
}

size_t log_size(const char* path) {
    struct stat about {};
    if (stat(path, &about) != 0 || !S_ISREG(about.st_mode) || about.st_size < 0) return 0;
    return static_cast<size_t>(about.st_size);
}
