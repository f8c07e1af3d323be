#include "node_exporter.h"

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/wait.h"

namespace {

constexpr double exporter_wait_seconds = wait_seconds;

// A loopback port that was free a moment ago.
int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

}  // namespace

std::string http_get(int port, const std::string& path) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string response;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (write(fd, request.data(), request.size()) == ssize_t(request.size())) {
            char buffer[65536];
            pollfd p{fd, POLLIN, 0};
            while (poll(&p, 1, int(exporter_wait_seconds * 1000)) > 0) {
                const ssize_t n = read(fd, buffer, sizeof buffer);
                if (n <= 0) break;
                response.append(buffer, size_t(n));
            }
        }
    }
    close(fd);
    const size_t body = response.find("\r\n\r\n");
    if (response.rfind("HTTP/1.", 0) != 0 || response.find(" 200 ") > 12 || body == std::string::npos) return "";
    return response.substr(body + 4);
}

bool Exporter::start(const std::string& binary, const std::string& textfile_dir) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        port = free_port();
        ProcessSpec spec;
        spec.argv = {binary,
                     "--web.listen-address=127.0.0.1:" + std::to_string(port),
                     "--collector.disable-defaults",
                     "--collector.textfile",
                     "--collector.textfile.directory=" + textfile_dir,
                     "--web.disable-exporter-metrics"};
        spec.env = base_env(textfile_dir);
        process = start_process(spec);
        if (process.pid < 0) return false;
        const double until = monotonic_seconds() + exporter_wait_seconds;
        while (monotonic_seconds() < until) {
            poll_output(process);
            if (!http_get(port, "/metrics").empty()) return true;
            int status = 0;
            if (waitpid(process.pid, &status, WNOHANG) == process.pid) {
                // It ended, most likely because the port was taken meanwhile: try another one.
                poll_output(process);
                for (int* fd : {&process.out_fd, &process.err_fd}) {
                    if (*fd >= 0) close(*fd);
                    *fd = -1;
                }
                process.pid = -1;
                break;
            }
            poll(nullptr, 0, 20);
        }
        stop();
    }
    return false;
}

void Exporter::stop() {
    if (process.pid <= 0) return;
    kill(process.pid, SIGTERM);
    wait_process(process, exporter_wait_seconds);
    process.pid = -1;
}

std::string sample_value(const std::string& exposition, const std::string& series) {
    for (const std::string& line : split_lines(exposition)) {
        if (line.size() > series.size() && line.compare(0, series.size(), series) == 0 && line[series.size()] == ' ') {
            return line.substr(series.size() + 1);
        }
    }
    return "";
}

