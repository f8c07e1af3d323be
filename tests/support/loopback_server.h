// Servers a test starts on loopback ports chosen free at run time (a node exporter, a Prometheus server),
// stopped by their pid, and the plain HTTP GETs that read them.
#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/process.h"

// A loopback port that was free a moment ago, or -1.
int free_loopback_port();

// GET http://127.0.0.1:PORT/PATH over HTTP/1.0: the body of a 200 answer, or "" for anything else.
std::string http_get(int port, const std::string& path);

// TEXT with everything but unreserved characters percent-encoded, for a URL's query.
std::string url_encode(const std::string& text);

// A server on a free loopback port, up once GET ready_path answers 200 within a bounded wait. It is
// started again on another port should it end first (another process took the port meanwhile), and
// stopped (SIGTERM, then a bounded wait and SIGKILL) by stop(), by its destructor, or when the test dies.
struct LoopbackServer {
    RunningProcess process;
    int port = -1;

    using Command = std::function<std::vector<std::string>(int port)>;
    bool start(const Command& command, const std::string& ready_path,
               const std::map<std::string, std::optional<std::string>>& env);
    void stop();
    // What the server printed so far, for failure messages.
    std::string output();
    LoopbackServer() = default;
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;
    ~LoopbackServer() { stop(); }
};
