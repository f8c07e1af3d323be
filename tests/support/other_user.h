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

#include "support/xvfb.h"

inline constexpr uid_t other_uid = 65534;  // nobody
inline constexpr gid_t other_gid = 65534;

// Runs body as the other user in a forked child and returns what it returned, or why it could not run.
inline std::string as_other_user(const std::function<std::string()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string text = "could not become the other user";
        if (setgroups(0, nullptr) == 0 && setgid(other_gid) == 0 && setuid(other_uid) == 0) text = body();
        [[maybe_unused]] const ssize_t written = write(fds[1], text.data(), text.size());
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    return pid > 0 ? text : "fork failed";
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

#define REQUIRE_ROOT()                                                                  \
    do {                                                                                \
        if (geteuid() != 0) {                                                           \
            if (running_in_ci()) FAIL() << "CI runs as root: a second user is needed";  \
            GTEST_SKIP() << "needs root to act as a second user (nobody)";              \
        }                                                                               \
    } while (0)
