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

size_t log_size(const char* path) {
    struct stat about {};
    if (stat(path, &about) != 0 || !S_ISREG(about.st_mode) || about.st_size < 0) return 0;
    return static_cast<size_t>(about.st_size);
}
