// A second user for the traps only another user can lay (links and files planted in a shared directory):
// root switches a forked child to nobody. Without root such a test is skipped with a message, except under
// CI=true, where that is a failure.
#pragma once
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/in_child.h"
#include "support/xvfb.h"

inline constexpr uid_t other_uid = 65534;  // nobody
inline constexpr gid_t other_gid = 65534;

// Runs body as the other user in a forked child and returns what it returned, or why it could not run.
inline std::string as_other_user(const std::function<std::string()>& body) {
    return in_child([&] {
        if (setgroups(0, nullptr) == 0 && setgid(other_gid) == 0 && setuid(other_uid) == 0) return body();
        return std::string("could not become the other user");
    });
}

// As the other user, puts at path a link to link_to, or with link_to empty a file of theirs holding
// "planted\n" that anyone may write; "made", or why not.
inline std::string plant_as_other_user(const std::string& path, const std::string& link_to) {
    return as_other_user([&] {
        if (!link_to.empty()) return std::string(symlink(link_to.c_str(), path.c_str()) == 0 ? "made" : "no link");
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        const bool made = fd >= 0 && write(fd, "planted\n", 8) == 8 && fchmod(fd, 0666) == 0;
        if (fd >= 0) close(fd);
        return std::string(made ? "made" : "no file");
    });
}

// As the other user, puts at path a FIFO of theirs that anyone may open; "made", or why not.
inline std::string plant_fifo_as_other_user(const std::string& path) {
    return as_other_user([&] {
        return std::string(mkfifo(path.c_str(), 0666) == 0 && chmod(path.c_str(), 0666) == 0 ? "made" : "no fifo");
    });
}

#define REQUIRE_ROOT()                                                                  \
    do {                                                                                \
        if (geteuid() != 0) {                                                           \
            if (running_in_ci()) FAIL() << "CI runs as root: a second user is needed";  \
            GTEST_SKIP() << "needs root to act as a second user (nobody)";              \
        }                                                                               \
    } while (0)
