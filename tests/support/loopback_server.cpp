/*
 * Gets a free port from the kernel, hands it to the command builder and asks the started child
 * over HTTP until it answers. LoopbackServer holds the port and the process record, so stop and
 * output act on the latest attempt. When an attempt fails, start reaps or stops its child before
 * it tries the next port.
 */
#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <cctype>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/wait.h"

namespace {

constexpr int start_attempts = 5;
constexpr int http_timeout_ms = 60 * 1000;
constexpr double stop_seconds = 30;
constexpr int ready_poll_ms = 20;

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

// Binding to port 0 makes the kernel pick a free port, and getsockname reads it back. Closing the
// socket releases the port, so another process can take it before the server does; start copes by
// trying again.
int free_loopback_port() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

// With HTTP/1.0 the server ends the body by closing the connection, so reading goes on until end
// of file, an error or a minute without data. An empty 200 body looks the same as a failure to the
// caller.
std::string http_get(int port, const std::string& path) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    std::string response;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (write(fd, request.data(), request.size()) == ssize_t(request.size())) {
            char buffer[65536];
            pollfd p{fd, POLLIN, 0};
            while (poll(&p, 1, http_timeout_ms) > 0) {
                const ssize_t n = read(fd, buffer, sizeof buffer);
                if (n <= 0) break;
                response.append(buffer, size_t(n));
            }
        }
    }
    close(fd);
    const size_t body = response.find("\r\n\r\n");
    // In "HTTP/1.1 200 OK" the text " 200 " begins at index 8. The limit of 12 rejects a match
    // further on, and also npos, which is larger than any index.
    if (response.rfind("HTTP/1.", 0) != 0 || response.find(" 200 ") > 12 || body == std::string::npos) return "";
    return response.substr(body + 4);
}

std::string url_encode(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // A space (0x20) becomes %20: the high four bits pick the first digit, the low four the
    // second. The unsigned type keeps bytes above 127 valid for isalnum and as indexes.
    for (const unsigned char c : text) {
        if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool LoopbackServer::start(const Command& command, const std::string& ready_path,
                           const std::map<std::string, std::optional<std::string>>& env) {
    for (int attempt = 0; attempt < start_attempts; ++attempt) {
        port = free_loopback_port();
        ProcessSpec spec;
        spec.argv = command(port);
        spec.env = env;
        spec.parent_death_signal = SIGTERM;
        process = start_process(spec);
        if (process.pid < 0) return false;
        const double until = monotonic_seconds() + wait_seconds;
        bool ended = false;
        while (!ended && monotonic_seconds() < until) {
            // Drained on each round, so that a talkative server does not fill its pipe and block
            // before it is ready.
            poll_output(process);
            if (!http_get(port, ready_path).empty()) return true;
            int status = 0;
            ended = waitpid(process.pid, &status, WNOHANG) == process.pid;
            if (!ended) poll(nullptr, 0, ready_poll_ms);
        }
        if (ended) {
            // Most likely the port was taken meanwhile: what it said is kept, and another port tried.
            poll_output(process);
            for (int* fd : {&process.out_fd, &process.err_fd}) {
                if (*fd >= 0) close(*fd);
                *fd = -1;
            }
            // The waitpid above has already reaped this child. With -1 here, stop does not signal
            // a pid that the kernel may have given to another process.
            process.pid = -1;
        }
        // Does its work when the wait ran out with the child still running.
        stop();
    }
    return false;
}

void LoopbackServer::stop() {
    if (process.pid > 0) {
        kill(process.pid, SIGTERM);
        wait_process(process, stop_seconds);
    }
    process.pid = -1;
}

std::string LoopbackServer::output() {
    poll_output(process);
    return process.out + process.err;
}
