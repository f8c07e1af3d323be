/*
 * Starts an Xvfb child process, learns its display number through a pipe and ends it by pid. A
 * start that fails leaves display empty and the reason in problem, so callers test display rather
 * than catch an exception. The accessors at the end share one lazily built server, and the first
 * call to either of them may therefore block while it starts.
 */
#include "xvfb.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* xvfb_path = "/usr/bin/Xvfb";
constexpr int report_wait_ms = 15000;

}  // namespace

XvfbProcess::XvfbProcess(const std::string& screen, const std::vector<std::string>& extra) {
    if (access(xvfb_path, X_OK) != 0) {
        problem = "Xvfb is not installed (Debian package xvfb)";
        return;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        problem = "pipe failed";
        return;
    }
    pid = fork();
    if (pid == 0) {
        close(fds[0]);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        std::string fd = std::to_string(fds[1]);
        std::vector<const char*> argv = {"Xvfb",     "-displayfd", fd.c_str(), "-screen", "0",
                                         screen.c_str(), "-noreset", "-nolisten", "tcp"};
        for (const std::string& word : extra) argv.push_back(word.c_str());
        argv.push_back(nullptr);
        execv(xvfb_path, const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    // With the parent's write end closed, a child that dies before reporting gives end of file, so
    // the read loop ends at once instead of waiting out the timeout.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        problem = "fork failed";
        return;
    }
    std::string number;
    // The timeout applies to each byte, not to the whole number.
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, report_wait_ms) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
        problem = "Xvfb did not report a display";
        stop(SIGKILL);
        return;
    }
    display = ":" + number;
}

void XvfbProcess::stop(int signal) {
    // Makes a repeated stop harmless, as when the destructor follows an explicit one.
    if (pid <= 0) return;
    kill(pid, signal);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

XvfbProcess::~XvfbProcess() { stop(); }

namespace {

// The one server a test program shares, started on first use and stopped when the program exits.
XvfbProcess& server() {
    static XvfbProcess instance("1280x1024x24");
    return instance;
}

}  // namespace

const std::string& test_display() { return server().display; }
const std::string& test_display_problem() { return server().problem; }

bool running_in_ci() {
    const char* ci = std::getenv("CI");
    return ci && std::strcmp(ci, "true") == 0;
}
