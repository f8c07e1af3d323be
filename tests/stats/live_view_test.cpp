// The live view: its tally of readings by hand, then the built program in a network namespace of the test's
// own, whose loopback carries only what the test sends: rates against a sender's known pace, the summary
// against the counters read here, and on a real pseudo-terminal the lines rewritten in place.
#include "stats/live_view.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "stats_tools.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace {

InterfaceCounters counters(const char* name, uint64_t rx, uint64_t tx) {
    InterfaceCounters c;
    std::strncpy(c.name, name, interface_name_max);
    c.rx_bytes = rx;
    c.tx_bytes = tx;
    return c;
}

const LiveInterface* find(const LiveTally& tally, const std::string& name) {
    for (const LiveInterface& i : tally.interfaces) {
        if (i.name == name) return &i;
    }
    return nullptr;
}

TEST(LiveTally, StepsRatesResetsAndInterfacesThatComeAndGo) {
    struct Reading {
        double seconds;
        std::vector<InterfaceCounters> counters;
    };
    const std::vector<Reading> readings = {
        {10.0, {counters("lo", 1000, 500), counters("eth0", 7, 7)}},
        {10.5, {counters("lo", 2000, 1500), counters("eth0", 7, 7)}},
        {11.5, {counters("lo", 2000, 4500), counters("eth0", 3, 9), counters("wg0", 100, 100)}},  // eth0's rx reset
        {12.0, {counters("lo", 3000, 4600), counters("wg0", 150, 300)}},                        // eth0 gone
    };
    struct Expected {
        const char* name;
        uint64_t rx_total, tx_total, resets;
        double rx_rate, tx_rate;  // of the last step
        bool present;
    };
    const Expected expected[] = {
        {"lo", 2000, 4100, 0, 2000, 200, true},
        {"eth0", 3, 2, 1, 3.0, 2.0, false},  // the reset counts the new value, 3 bytes in one second
        {"wg0", 50, 200, 0, 100, 400, true},
    };
    LiveTally tally;
    for (const Reading& r : readings) take_reading(tally, r.counters, r.seconds, 1767225600 + r.seconds, {});
    ASSERT_EQ(tally.interfaces.size(), 3u);
    for (const Expected& e : expected) {
        const LiveInterface* i = find(tally, e.name);
        ASSERT_NE(i, nullptr) << e.name;
        EXPECT_EQ(i->rx_total, e.rx_total) << e.name;
        EXPECT_EQ(i->tx_total, e.tx_total) << e.name;
        EXPECT_EQ(i->resets, e.resets) << e.name;
        EXPECT_DOUBLE_EQ(i->rx_rate, e.rx_rate) << e.name;
        EXPECT_DOUBLE_EQ(i->tx_rate, e.tx_rate) << e.name;
        EXPECT_EQ(i->present, e.present) << e.name;
    }
    EXPECT_EQ(tally.interfaces[1].name, "eth0") << "in the order they first appeared";
    EXPECT_DOUBLE_EQ(tally.last_seconds - tally.first_seconds, 2.0);
    // Lines only for the interfaces of the last reading; the summary for every one seen.
    const std::vector<std::string> lines = live_lines(tally, true);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("lo"), std::string::npos);
    EXPECT_NE(lines[0].find(" 2000/s"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(" 400/s"), std::string::npos) << lines[1];
    const std::string summary = live_summary(tally, true);
    EXPECT_NE(summary.find(": 2.0 s,"), std::string::npos) << summary;
    for (const char* row : {"lo", "eth0", "wg0"}) EXPECT_NE(summary.find("\n" + std::string(row) + " "), std::string::npos) << summary;

    // Only the interfaces asked for; a name's control bytes never reach the terminal.
    LiveTally some;
    for (const Reading& r : readings) take_reading(some, r.counters, r.seconds, r.seconds, {"wg0", "lo"});
    ASSERT_EQ(some.interfaces.size(), 2u);
    EXPECT_EQ(some.interfaces[0].name, "lo");
    LiveTally odd;
    take_reading(odd, {counters("e\x1b]0;x\x07", 1, 1)}, 0, 0, {});
    take_reading(odd, {counters("e\x1b]0;x\x07", 2, 2)}, 1, 1, {});
    EXPECT_NE(live_lines(odd, false)[0].find("e\\x1B]0;x\\x07"), std::string::npos);
    EXPECT_EQ(live_summary(odd, false).find('\x1b'), std::string::npos);
}

// Moves this test's process into a network namespace of its own and brings its loopback up: nothing but
// what the test does moves its counters. Empty when it worked, else why not.
std::string private_loopback() {
    if (unshare(CLONE_NEWNET) != 0) return std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    bool up = ioctl(s, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = up && ioctl(s, SIOCSIFFLAGS, &request) == 0;
    close(s);
    return up ? "" : std::string("bringing lo up: ") + std::strerror(errno);
}

#define REQUIRE_PRIVATE_LOOPBACK()                                                   \
    do {                                                                             \
        const std::string why = private_loopback();                                  \
        if (!why.empty()) {                                                          \
            if (running_on_ci()) FAIL() << why;                                      \
            GTEST_SKIP() << why << "; the live view's tests need a network namespace"; \
        }                                                                            \
    } while (0)

InterfaceCounters loopback_now() {
    const auto reading = read_interface_counters();
    for (const InterfaceCounters& c : reading.value_or(std::vector<InterfaceCounters>{})) {
        if (std::string(c.name) == "lo") return c;
    }
    return {};
}

double clock_seconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A child process that sends chunks of chunk_bytes over TCP on loopback, one every gap_seconds on a fixed
// grid, to itself, and reads them back; it exits 0 when all arrived.
pid_t start_sender(size_t chunks, size_t chunk_bytes, double gap_seconds) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        _exit(2);
    }
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(3);
    const int server = accept(listener, nullptr, nullptr);
    if (server < 0) _exit(4);
    std::vector<char> chunk(chunk_bytes, 'x'), back(chunk_bytes);
    const double start = clock_seconds();
    for (size_t k = 0; k < chunks; ++k) {
        const double due = start + gap_seconds * static_cast<double>(k);
        for (double now = clock_seconds(); now < due; now = clock_seconds()) usleep(static_cast<useconds_t>((due - now) * 1e6));
        for (size_t sent = 0; sent < chunk_bytes;) {
            const ssize_t n = send(client, chunk.data() + sent, chunk_bytes - sent, 0);
            if (n <= 0) _exit(5);
            sent += static_cast<size_t>(n);
        }
        for (size_t got = 0; got < chunk_bytes;) {
            const ssize_t n = recv(server, back.data(), chunk_bytes - got, 0);
            if (n <= 0) _exit(6);
            got += static_cast<size_t>(n);
        }
    }
    close(client);
    close(server);
    close(listener);
    _exit(0);
}

struct RateLine {
    uint64_t rx = 0;
    uint64_t tx = 0;
};

// The exact rates of lo in the live view's lines ("09:10:01.5  lo   123/s   456/s").
std::vector<RateLine> loopback_rates(const std::string& out) {
    std::vector<RateLine> found;
    for (const std::string& line : split_lines(out)) {
        char name[64];
        unsigned long long rx = 0, tx = 0;
        if (std::sscanf(line.c_str(), "%*d:%*d:%*d.%*d %63s %llu/s %llu/s", name, &rx, &tx) == 3 &&
            std::string(name) == "lo") {
            found.push_back({rx, tx});
        }
    }
    return found;
}

// The summary's row of lo: received, sent, resets.
bool summary_row(const std::string& out, uint64_t& rx, uint64_t& tx, uint64_t& resets) {
    const size_t summary = out.find("wiretally-stats --live: ");
    if (summary == std::string::npos) return false;
    for (const std::string& line : split_lines(out.substr(summary))) {
        unsigned long long r = 0, t = 0, n = 0;
        if (std::sscanf(line.c_str(), "lo %llu %llu %llu", &r, &t, &n) == 3) {
            rx = r;
            tx = t;
            resets = n;
            return true;
        }
    }
    return false;
}

TEST(LiveView, RatesFollowARealSenderAndTheSummaryIsExact) {
    REQUIRE_PRIVATE_LOOPBACK();
    ProcessSpec spec;
    spec.argv = {WIRETALLY_STATS_BIN, "--live", "0.5", "--bytes", "--interface", "lo"};
    TempDir home;  // where the default log would be: it stays empty
    spec.env = base_env(home.path);
    RunningProcess live = start_process(spec);
    ASSERT_GT(live.pid, 0);
    ASSERT_TRUE(wait_until([&] { poll_output(live); return live.out.find("TIME") != std::string::npos; },
                           "the heading, after the first reading"));
    const InterfaceCounters before = loopback_now();

    // 100 kB every 10 ms for 4 s: 10 MB/s of payload, 40 MB in all.
    constexpr size_t chunks = 400, chunk_bytes = 100000;
    constexpr double gap = 0.01, pace = chunk_bytes / gap;
    const pid_t sender = start_sender(chunks, chunk_bytes, gap);
    int sent_status = -1;
    ASSERT_EQ(waitpid(sender, &sent_status, 0), sender);
    ASSERT_TRUE(WIFEXITED(sent_status) && WEXITSTATUS(sent_status) == 0) << sent_status;
    // The connection's last packets settle, then the counters stand still.
    InterfaceCounters after = loopback_now();
    ASSERT_TRUE(wait_until([&] {
        usleep(200000);
        const InterfaceCounters again = loopback_now();
        const bool still = again.rx_bytes == after.rx_bytes && again.tx_bytes == after.tx_bytes;
        after = again;
        return still;
    }, "loopback standing still"));
    const size_t lines_then = loopback_rates(live.out).size();
    ASSERT_TRUE(wait_until([&] { poll_output(live); return loopback_rates(live.out).size() >= lines_then + 2; },
                           "two more lines"));
    kill(live.pid, SIGINT);
    const ProcessResult run = wait_process(live, wait_seconds);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << "no terminal: plain lines";
    EXPECT_FALSE(file_exists(home / ".cache")) << "the live view writes no log";

    uint64_t rx = 0, tx = 0, resets = 0;
    ASSERT_TRUE(summary_row(run.out, rx, tx, resets)) << run.out;
    EXPECT_EQ(rx, after.rx_bytes - before.rx_bytes) << run.out;
    EXPECT_EQ(tx, after.tx_bytes - before.tx_bytes) << run.out;
    EXPECT_EQ(resets, 0u);
    EXPECT_GE(rx, chunks * chunk_bytes) << "the payload and the packets' headers";

    // The lines while the sender ran, but the first and the last which it only partly covered.
    std::vector<uint64_t> busy;
    for (const RateLine& line : loopback_rates(run.out)) {
        EXPECT_EQ(line.rx, line.tx) << "loopback receives what it sends";
        if (line.rx > pace / 10) busy.push_back(line.rx);
    }
    ASSERT_GE(busy.size(), 6u) << run.out;
    busy.erase(busy.begin());
    busy.pop_back();
    std::sort(busy.begin(), busy.end());
    const double median = static_cast<double>(busy[busy.size() / 2]);
    EXPECT_NEAR(median, pace, pace * 0.04) << run.out;
}

// A tun interface that exists while this is open.
struct TunInterface {
    int fd = -1;
    explicit TunInterface(const char* name) {
        fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
        ifreq request{};
        std::strcpy(request.ifr_name, name);
        request.ifr_flags = IFF_TUN | IFF_NO_PI;
        if (fd >= 0 && ioctl(fd, TUNSETIFF, &request) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~TunInterface() { gone(); }
    void gone() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
};

// The program on the slave side of a new pseudo-terminal, its standard output and error there.
struct OnTerminal {
    pid_t pid = -1;
    int master = -1;
    std::string bytes;
    void read_some() {
        char buffer[4096];
        for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
    }
};

OnTerminal start_on_terminal(const std::vector<std::string>& args) {
    OnTerminal t;
    t.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (t.master < 0 || grantpt(t.master) != 0 || unlockpt(t.master) != 0) return t;
    const std::string slave = ptsname(t.master);
    t.pid = fork();
    if (t.pid == 0) {
        setsid();
        const int fd = open(slave.c_str(), O_RDWR);
        if (fd < 0) _exit(126);
        dup2(fd, 0);
        dup2(fd, 1);
        dup2(fd, 2);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        char tz[] = "TZ=UTC";
        char* env[] = {tz, nullptr};
        execve(argv[0], argv.data(), env);
        _exit(127);
    }
    fcntl(t.master, F_SETFL, fcntl(t.master, F_GETFL) | O_NONBLOCK);
    return t;
}

// What a terminal shows after the bytes: the cursor's moves up, carriage returns and clearing to the end of
// the line are obeyed, as the live view uses them.
std::vector<std::string> screen_of(const std::string& bytes) {
    std::vector<std::string> rows(1);
    size_t row = 0, column = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            size_t end = i + 2;
            int count = 0;
            while (end < bytes.size() && bytes[end] >= '0' && bytes[end] <= '9') count = count * 10 + (bytes[end++] - '0');
            if (end == bytes.size()) break;
            if (bytes[end] == 'A') row -= std::min<size_t>(row, static_cast<size_t>(std::max(count, 1)));
            if (bytes[end] == 'K') rows[row].resize(std::min(column, rows[row].size()));
            i = end;
        } else if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            if (++row == rows.size()) rows.emplace_back();
        } else {
            std::string& line = rows[row];
            if (line.size() <= column) line.resize(column + 1, ' ');
            line[column++] = c;
        }
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
}

size_t updates(const std::string& bytes) {
    size_t count = 0;
    for (size_t at = bytes.find("A\r\x1b[K"); at != std::string::npos; at = bytes.find("A\r\x1b[K", at + 1)) ++count;
    return count;
}

// An --interface that the counters do not hold is named once, at the first reading, and the run goes on
// (the interface may come later) with the interfaces it does hold, ending as ever with status 0.
TEST(LiveView, AnInterfaceTheCountersLackIsNamedOnceAndTheRunGoesOn) {
    ProcessSpec spec;
    spec.argv = {WIRETALLY_STATS_BIN, "--live", "0.1", "--bytes", "--interface", "nosuch", "--interface", "lo"};
    TempDir home;
    spec.env = base_env(home.path);
    RunningProcess live = start_process(spec);
    ASSERT_GT(live.pid, 0);
    EXPECT_TRUE(wait_until([&] { poll_output(live); return loopback_rates(live.out).size() >= 3; },
                           "three readings of lo"));  // and ended below either way
    kill(live.pid, SIGINT);
    const ProcessResult run = wait_process(live, wait_seconds);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "wiretally-stats: --interface nosuch: /proc/net/dev has no interface of that name (yet)\n");
    EXPECT_EQ(run.out.find("nosuch"), std::string::npos) << run.out;
    uint64_t rx = 0, tx = 0, resets = 0;
    EXPECT_TRUE(summary_row(run.out, rx, tx, resets)) << run.out;
}

TEST(LiveView, OnATerminalTheLinesAreRewrittenInPlace) {
    REQUIRE_PRIVATE_LOOPBACK();
    OnTerminal live = start_on_terminal({WIRETALLY_STATS_BIN, "--live=0.2"});
    ASSERT_GT(live.pid, 0) << std::strerror(errno);
    auto updates_reach = [&](size_t wanted) {
        return wait_until([&] { live.read_some(); return updates(live.bytes) >= wanted; },
                          std::to_string(wanted) + " updates");
    };
    ASSERT_TRUE(updates_reach(2));
    // An interface that comes lengthens the block; when it goes, its line is cleared.
    TunInterface tun("wtlive0");
    if (tun.fd < 0) {
        kill(live.pid, SIGKILL);
        waitpid(live.pid, nullptr, 0);
        if (running_on_ci()) FAIL() << "no tun device: " << std::strerror(errno);
        GTEST_SKIP() << "no tun device (/dev/net/tun): " << std::strerror(errno);
    }
    ASSERT_TRUE(wait_until([&] { live.read_some(); return live.bytes.find("wtlive0") != std::string::npos; },
                           "the new interface's line"));
    const size_t with_tun = updates(live.bytes);
    ASSERT_TRUE(updates_reach(with_tun + 2));
    tun.gone();
    const size_t without = updates(live.bytes);
    ASSERT_TRUE(updates_reach(without + 3));
    kill(live.pid, SIGTERM);
    int status = -1;
    ASSERT_TRUE(wait_until([&] { live.read_some(); return waitpid(live.pid, &status, WNOHANG) == live.pid; },
                           "the program's end"));
    live.read_some();
    close(live.master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    const std::vector<std::string> screen = screen_of(live.bytes);
    std::string shown;
    for (const std::string& line : screen) shown += line + "\n";
    ASSERT_GE(screen.size(), 6u) << shown;
    EXPECT_EQ(screen[0].rfind("TIME", 0), 0u) << shown;
    unsigned h = 0, m = 0, s = 0, tenths = 0;
    char name[32] = "";
    EXPECT_EQ(std::sscanf(screen[1].c_str(), "%u:%u:%u.%u %31s", &h, &m, &s, &tenths, name), 5) << shown;
    EXPECT_EQ(std::string(name), "lo") << shown;
    EXPECT_EQ(screen[2], "") << "the line of the interface that went, cleared:\n" << shown;
    EXPECT_EQ(screen[3].rfind("wiretally-stats --live: ", 0), 0u) << shown;
    EXPECT_EQ(screen[4].rfind("INTERFACE", 0), 0u) << shown;
    EXPECT_EQ(screen[5].rfind("lo ", 0), 0u) << shown;
    ASSERT_GE(screen.size(), 7u) << shown;
    EXPECT_EQ(screen[6].rfind("wtlive0 ", 0), 0u) << "the summary keeps every interface seen\n" << shown;
}

}  // namespace
