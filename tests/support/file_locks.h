// What the kernel says of a file's flock locks, so a test can see a reader waiting for a writer's lock.
#pragma once
#include <fstream>
#include <string>
#include <sys/stat.h>

// The inode of path, or 0.
inline ino_t inode_of(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// True when /proc/locks lists a shared flock on the file with this inode: one waited for (waiting) or held.
inline bool shared_lock_on(ino_t inode, bool waiting) {
    std::ifstream locks("/proc/locks");
    const std::string suffix = ":" + std::to_string(inode) + " ";
    for (std::string line; std::getline(locks, line);) {
        bool is_waiter = line.find("-> FLOCK") != std::string::npos;
        if (line.find("FLOCK") != std::string::npos && is_waiter == waiting &&
            line.find("READ") != std::string::npos && line.find(suffix) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// True when /proc/locks lists someone waiting for an exclusive flock on the file with this inode.
inline bool exclusive_lock_awaited(ino_t inode) {
    std::ifstream locks("/proc/locks");
    const std::string suffix = ":" + std::to_string(inode) + " ";
    for (std::string line; std::getline(locks, line);) {
        if (line.find("-> FLOCK") != std::string::npos && line.find("WRITE") != std::string::npos &&
            line.find(suffix) != std::string::npos) {
            return true;
        }
    }
    return false;
}
