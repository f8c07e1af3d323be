#pragma once
#include <csignal>
#include <string>
#include <vector>

// An Xvfb of one's own: started with -displayfd on a free display, never resetting when its last client
// leaves (a probe closing its connection must not refuse the next one), stopped by its pid.
struct XvfbProcess {
    int pid = -1;
    std::string display;  // ":N"; empty when it could not be started
    std::string problem;  // why not
    // Extra arguments go after the usual ones (a font path, for instance).
    explicit XvfbProcess(const std::string& screen = "1024x768x24", const std::vector<std::string>& extra = {});
    ~XvfbProcess();
    // Sends the signal and waits for the server to end (SIGKILL: it goes away without cleaning up).
    void stop(int signal = SIGTERM);
    XvfbProcess(const XvfbProcess&) = delete;
    XvfbProcess& operator=(const XvfbProcess&) = delete;
};

