// Recorders killed with SIGKILL in the middle of their sample while others keep recording to the same log:
// a write cut short between two pages leaves a partial last line, which the next recorder must not turn into
// a row with a counter the kernel never reported. Every line that survives is the header or a whole row,
// and the report counts exactly the whole rows. The kill moments are drawn afresh; a failure names the seed.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "core/report.h"
#include "core/traffic_log.h"
#include "faults/log_check.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

// Enough kills that, without the cut, a torn line survives in nearly every run (the kill has to land in
// the microsecond between two pages of a 5.4 KB write: here once in 50 to 250 kills).
constexpr int victims = 1200;
constexpr int loopers = 3;
constexpr int max_kill_delay_us = 1000;  // a few samples of a recorder that does not pause
constexpr int looper_pause_us = 3000;    // the loopers keep appending without growing the log too far

// The largest sample there is: every slot taken, every name and counter at its longest, so each write
// spans two or three pages.
std::string widest_counters() {
    std::string text = "Inter-|   Receive |  Transmit\n face |bytes packets|bytes packets\n";
    for (int i = 0; i < max_interfaces; ++i) {
        char line[160];
        std::snprintf(line, sizeof line, "%s%03d: 1%019d 1 0 0 0 0 0 0 11%018d 2 0 0 0 0 0 0\n",
                      std::string(interface_name_max - 3, 'w').c_str(), i, i, i);
        text += line;
    }
    return text;
}

// A child that records in a loop until it is killed, pausing between samples or not; it dies with the
// test if the test dies first.
pid_t start_recorder(const std::string& log, const std::string& counters, int pause_us) {
    const pid_t test = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != test) _exit(1);
        for (;;) {
            record_once(log, counters.c_str());
            if (pause_us > 0) usleep(static_cast<useconds_t>(pause_us));
        }
    }
    return pid;
}

bool same_local_day(time_t a, time_t b) {
    std::tm ta{}, tb{};
    localtime_r(&a, &ta);
    localtime_r(&b, &tb);
    return ta.tm_year == tb.tm_year && ta.tm_yday == tb.tm_yday;
}

void kill_and_reap(pid_t pid) {
    if (pid <= 0) return;  // a failed fork: -1 would signal every process
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// The loopers, killed however the test ends.
struct Recorders {
    std::vector<pid_t> pids;
    ~Recorders() {
        for (pid_t pid : pids) kill_and_reap(pid);
    }
};

}  // namespace

TEST(KilledRecorders, LeaveOnlyWholeRowsBehind) {
    TempDir dir;
    const std::string log = dir / "traffic.csv";
    const std::string counters = dir / "net_dev";
    write_file(counters, widest_counters());
    auto entries = read_interface_counters(counters.c_str());
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), static_cast<size_t>(max_interfaces));
    // ",name,rx,tx" of every row a sample holds, to the interface's position.
    std::map<std::string, size_t> row_tails;
    for (size_t i = 0; i < entries->size(); ++i) {
        const InterfaceCounters& e = (*entries)[i];
        row_tails["," + std::string(e.name) + "," + std::to_string(e.rx_bytes) + "," + std::to_string(e.tx_bytes)] = i;
    }

    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delay_us(0, max_kill_delay_us);
    Recorders looping;
    for (int i = 0; i < loopers; ++i) {
        looping.pids.push_back(start_recorder(log, counters, looper_pause_us));
        ASSERT_GT(looping.pids.back(), 0);
    }
    for (int i = 0; i < victims; ++i) {
        pid_t victim = start_recorder(log, counters, 0);
        ASSERT_GT(victim, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        kill_and_reap(victim);
    }
    for (pid_t& pid : looping.pids) {
        kill_and_reap(pid);
        pid = 0;
    }
    // The loopers were killed as well; one more sample cuts whatever the last of them left.
    ASSERT_EQ(record_once(log, counters.c_str()).rc, 0);

    const std::string context = "seed " + std::to_string(seed);
    const time_t report_time = std::time(nullptr);
    const std::string text = read_file(log);
    ASSERT_FALSE(text.empty()) << context;
    EXPECT_EQ(text.back(), '\n') << context;
    std::vector<std::string> lines = split_lines(text);
    EXPECT_EQ(lines[0], traffic_log_header) << context;
    std::vector<int> samples(entries->size(), 0);
    std::map<time_t, bool> day_of_stamp;
    int torn = 0;
    std::string first_torn;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        size_t comma = line.find(',');
        auto tail = comma == std::string::npos ? row_tails.end() : row_tails.find(line.substr(comma));
        if (tail == row_tails.end() || !all_digits(line.substr(0, comma))) {
            if (torn++ == 0) first_torn = line;
            continue;
        }
        // A run across midnight: the report counts the rows of its own day only.
        const time_t stamp = static_cast<time_t>(std::stoll(line.substr(0, comma)));
        auto known = day_of_stamp.find(stamp);
        if (known == day_of_stamp.end()) known = day_of_stamp.emplace(stamp, same_local_day(stamp, report_time)).first;
        if (known->second) ++samples[tail->second];
    }
    EXPECT_EQ(torn, 0) << context << ": " << torn << " torn line(s), the first: " << first_torn;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(traffic_log_header)), 1) << context;

    // The report counts the whole rows and nothing else; the counters never move, so the traffic is 0.
    RunResult report = today_report_at(log, report_time);
    ASSERT_EQ(report.rc, 0) << context;
    ASSERT_EQ(report.out_lines.size(), 2u + entries->size()) << context;
    for (size_t i = 0; i < entries->size(); ++i) {
        char expected[256];
        std::snprintf(expected, sizeof expected, "%-16s %12s %12s %8d", (*entries)[i].name, human_bytes(0).c_str(),
                      human_bytes(0).c_str(), samples[i]);
        EXPECT_EQ(report.out_lines[2 + i], expected) << context;
    }
    size_t kept = lines.size() - 1 - static_cast<size_t>(torn);
    std::printf("kill test: seed %u, %d kills, %zu rows kept\n", seed, victims, kept);
}
