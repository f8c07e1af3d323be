#include "stats/mapped_log.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

bool map_log(const char* path, MappedLog& log) {
    log = MappedLog{};
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat about {};
    bool mapped = false;
    if (fstat(fd, &about) == 0 && S_ISREG(about.st_mode) && about.st_size > 0) {
        size_t size = static_cast<size_t>(about.st_size);
        void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (data != MAP_FAILED) {
            madvise(data, size, MADV_WILLNEED);
            log.data = static_cast<const char*>(data);
            log.size = size;
            mapped = true;
        }
    }
    close(fd);  // the mapping keeps the file
    return mapped;
}

void unmap_log(MappedLog& log) {
    if (log.data) munmap(const_cast<char*>(log.data), log.size);
    log = MappedLog{};
}

void release_read(const MappedLog& log, size_t from, size_t to) {
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t first = (from + page - 1) / page * page;
    size_t last = to / page * page;
    if (first < last) madvise(const_cast<char*>(log.data) + first, last - first, MADV_DONTNEED);
}

size_t log_size(const char* path) {
    struct stat about {};
    if (stat(path, &about) != 0 || !S_ISREG(about.st_mode) || about.st_size < 0) return 0;
    return static_cast<size_t>(about.st_size);
}
