// Running a piece of a test in a forked child: for what must not touch the test process (another user's
// identity, a seccomp filter) or may wait for ever (an alarm ends it).
#pragma once
#include <csignal>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// What body returns in the child; "ended by signal N" when the child died first (an alarm after seconds,
// when not 0). Both ends of the pipe stay open in the child, so every descriptor the body opens comes after
// the one its answer goes through.
inline std::string in_child(const std::function<std::string()>& body, unsigned seconds = 0) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        if (seconds > 0) alarm(seconds);
        const std::string text = body();
        [[maybe_unused]] const ssize_t written = write(fds[1], text.data(), text.size());
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    if (pid < 0) return "fork failed";
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status)) : text;
}
