// Many recorders on one log while traffic flows: the real wiretally started again and again by several
// loops at once, real bytes over a loopback TCP connection, and the history read back by the real
// wiretally-stats. A recorder that waited for the lock must never write counters older than the sample
// before it: each counter only grows in the log, and the history's sum for lo is its last counter minus its
// first, with no reset.
#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <ctime>
#include <map>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "stats_tools.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace {

constexpr double crowd_seconds = 1.5;
constexpr size_t chunk_bytes = 64 * 1024;

// Bytes going round the loopback interface for the life of the record: a sender and a reader thread on
// the two ends of one TCP connection on 127.0.0.1.
struct LoopbackTraffic {
    int listener = -1, sender = -1, receiver = -1;
    std::atomic<bool> stop{false};
    std::thread send_thread, receive_thread;

    bool start() {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        sender = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (sender < 0 || connect(sender, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
        receiver = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (receiver < 0) return false;
        send_thread = std::thread([this] {
            const std::string chunk(chunk_bytes, 'w');
            while (!stop && send(sender, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
            }
        });
        receive_thread = std::thread([this] {
            std::vector<char> buffer(chunk_bytes);
            while (recv(receiver, buffer.data(), buffer.size(), 0) > 0) {
            }
        });
        return true;
    }

    ~LoopbackTraffic() {
        stop = true;
        if (sender >= 0) shutdown(sender, SHUT_RDWR);
        if (send_thread.joinable()) send_thread.join();
        if (receiver >= 0) shutdown(receiver, SHUT_RDWR);
        if (receive_thread.joinable()) receive_thread.join();
        for (int fd : {listener, sender, receiver})
            if (fd >= 0) close(fd);
    }
};

// A loop that starts `wiretally --once --file log` again as soon as the last one ended, until the time is up.
pid_t start_recorder_loop(const std::string& log, double seconds) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    const double end = monotonic_seconds() + seconds;
    while (monotonic_seconds() < end) {
        pid_t once = fork();
        if (once == 0) {
            execl(WIRETALLY_BIN, WIRETALLY_BIN, "--once", "--file", log.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        if (once < 0 || waitpid(once, &status, 0) != once || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            _exit(1);
    }
    _exit(0);
}

struct Counters {
    unsigned long long rx = 0, tx = 0;
};

void run_crowd(int loops) {
    TempDir home;
    const std::string log = home / "traffic.csv";
    LoopbackTraffic traffic;
    ASSERT_TRUE(traffic.start()) << "no loopback TCP connection";

    std::vector<pid_t> children;
    for (int i = 0; i < loops; ++i) children.push_back(start_recorder_loop(log, crowd_seconds));
    bool all_recorded = true;
    for (pid_t pid : children) {
        int status = 0;
        all_recorded = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && all_recorded;
    }
    ASSERT_TRUE(all_recorded) << "a recording failed";

    // In the log: per interface, counters and times never go down.
    std::map<std::string, Counters> first, last;
    std::map<std::string, long long> last_stamp;
    std::map<std::string, int> samples;
    const std::vector<std::string> lines = split_lines(read_file(log));
    ASSERT_GT(lines.size(), 1u);
    for (size_t i = 1; i < lines.size(); ++i) {
        char name[64] = {};
        long long stamp = 0;
        Counters now;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "%lld,%63[^,],%llu,%llu", &stamp, name, &now.rx, &now.tx), 4)
            << lines[i];
        if (samples[name]++ == 0) {
            first[name] = now;
        } else {
            ASSERT_GE(stamp, last_stamp[name]) << "line " << i + 1 << ": " << lines[i];
            ASSERT_GE(now.rx, last[name].rx) << "received counter went down at line " << i + 1 << ": " << lines[i];
            ASSERT_GE(now.tx, last[name].tx) << "sent counter went down at line " << i + 1 << ": " << lines[i];
        }
        last[name] = now;
        last_stamp[name] = stamp;
    }
    ASSERT_GE(samples["lo"], 2 * loops) << "too few samples to mean anything";
    ASSERT_GT(last["lo"].rx, first["lo"].rx) << "no traffic on lo while recording";

    // In the history: the sum of lo's steps over every day of the log.
    const time_t first_stamp = static_cast<time_t>(std::stoll(lines[1].substr(0, lines[1].find(','))));
    std::tm day{};
    gmtime_r(&first_stamp, &day);
    char from[16];
    std::strftime(from, sizeof from, "%Y-%m-%d", &day);
    ProcessSpec spec;
    spec.argv = {WIRETALLY_STATS_BIN, "--file", log, "--from", from, "--bytes", "--format", "csv"};
    spec.env = base_env(home.path);  // TZ=UTC, as the day above
    ProcessResult stats = run_process(spec);
    ASSERT_EQ(stats.status, 0) << stats.err;
    const std::vector<std::string> total = csv_total_fields(stats.out, "lo");
    ASSERT_FALSE(total.empty()) << stats.out;
    EXPECT_EQ(total[4], std::to_string(last["lo"].rx - first["lo"].rx)) << "received, " << samples["lo"] << " samples";
    EXPECT_EQ(total[5], std::to_string(last["lo"].tx - first["lo"].tx)) << "sent";
    EXPECT_EQ(total[6], std::to_string(samples["lo"]));
    EXPECT_EQ(total[7], "0") << "resets";
}

TEST(RecorderCrowd, TwoLoopsKeepTheKernelsOrder) { run_crowd(2); }

TEST(RecorderCrowd, SixteenLoopsKeepTheKernelsOrder) { run_crowd(16); }

}  // namespace
