#include "core/traffic_log.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <csignal>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "core/parent_dirs.h"
#include "core_test_support.h"
#include "support/file_locks.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace {

const std::string header = "timestamp,interface,rx_bytes,tx_bytes";

std::vector<std::string> fields(const std::string& row) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t comma = row.find(',', start);
        out.push_back(row.substr(start, comma - start));
        if (comma == std::string::npos) return out;
        start = comma + 1;
    }
}

// record_once in a child, as a recorder process runs it: its result as text (the code, then O and E lines),
// or "still recording" when it has not finished within the deadline (then it is killed).
std::string recorded_within(const std::string& log, const std::string& counters, int lock_wait_ms,
                            double deadline_seconds) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        RunResult r = record_once(log, counters.c_str(), lock_wait_ms);
        std::string text = std::to_string(r.rc) + "\n";
        for (const std::string& line : r.out_lines) text += "O " + line + "\n";
        for (const std::string& line : r.err_lines) text += "E " + line + "\n";
        ssize_t ignored = write(fds[1], text.data(), text.size());
        (void)ignored;
        _exit(0);
    }
    close(fds[1]);
    const bool finished = static_cast<bool>(wait_until([&] { return waitpid(pid, nullptr, WNOHANG) == pid; }, "the recorder's end",
                                                        deadline_seconds));
    if (!finished) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(fds[0]);
        return "still recording";
    }
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    return text;
}

bool is_directory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(RecordOnce, CreatesMissingDirectoriesOfARelativePathAndWritesHeaderAndRows) {
    TempDir dir;
    ScopedWorkingDirectory cwd(dir.path);
    RunResult r = record_once("a/b/traffic.csv", fixture("proc_net_dev_typical").c_str());
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out_lines, (std::vector<std::string>{"wiretally: recorded 3 interface(s) to a/b/traffic.csv"}));
    EXPECT_TRUE(r.err_lines.empty());
    EXPECT_TRUE(is_directory(dir / "a/b"));
    auto lines = split_lines(read_file(dir / "a/b/traffic.csv"));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], header);
    const char* names[] = {"lo", "eth0", "wlan0"};
    std::string stamp = fields(lines[1])[0];
    long long now = time(nullptr);
    EXPECT_LE(std::llabs(std::stoll(stamp) - now), 5);
    for (int i = 0; i < 3; ++i) {
        auto f = fields(lines[1 + i]);
        ASSERT_EQ(f.size(), 4u);
        EXPECT_EQ(f[0], stamp);
        EXPECT_EQ(f[1], names[i]);
    }
    EXPECT_EQ(lines[2], stamp + ",eth0,123456789,98765432");
}

TEST(RecordOnce, CreatesEveryLevelOfAnAbsolutePath) {
    TempDir dir;
    std::string path = dir / "x/y/z/traffic.csv";
    EXPECT_EQ(record_once(path, fixture("proc_net_dev_typical").c_str()).rc, 0);
    EXPECT_TRUE(file_exists(path));
}

TEST(RecordOnce, SecondSampleAppendsWithoutAnotherHeader) {
    TempDir dir;
    std::string path = dir / "t.csv";
    ASSERT_EQ(record_once(path, fixture("proc_net_dev_typical").c_str()).rc, 0);
    // The next whole second, so that the second sample's stamp differs from the first one's.
    const long long first_stamp = std::stoll(fields(split_lines(read_file(path)).at(1))[0]);
    ASSERT_TRUE(wait_until([&] { return static_cast<long long>(std::time(nullptr)) > first_stamp; }, "next second"));
    ASSERT_EQ(record_once(path, fixture("proc_net_dev_long_name").c_str()).rc, 0);
    auto lines = split_lines(read_file(path));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], header);
    EXPECT_NE(fields(lines[1])[0], fields(lines[4])[0]);
    EXPECT_EQ(fields(lines[4])[0], fields(lines[5])[0]);
    EXPECT_EQ(fields(lines[4])[1], std::string(31, 'a'));
}

TEST(RecordOnce, HeaderOnlyWhenTheFileIsNewOrEmpty) {
    TempDir dir;
    write_file(dir / "empty.csv", "");
    write_file(dir / "other.csv", "something else\n");
    ASSERT_EQ(record_once(dir / "empty.csv", fixture("proc_net_dev_typical").c_str()).rc, 0);
    ASSERT_EQ(record_once(dir / "other.csv", fixture("proc_net_dev_typical").c_str()).rc, 0);
    auto empty_lines = split_lines(read_file(dir / "empty.csv"));
    auto other_lines = split_lines(read_file(dir / "other.csv"));
    ASSERT_EQ(empty_lines.size(), 4u);
    EXPECT_EQ(empty_lines[0], header);
    ASSERT_EQ(other_lines.size(), 4u);
    EXPECT_EQ(other_lines[0], "something else");
    EXPECT_EQ(fields(other_lines[1])[1], "lo");
}

// A last line without its line end is cut off only where it can only be what an interrupted recording
// left: in a file that starts with the log's header line, or that is all a shorter start of that line (an
// empty log then starts again with the header). Any other file keeps every byte, its last line ended.
TEST(RecordOnce, APartialLastLineIsCutOnlyInTheLog) {
    const std::string whole_row = "1700000000,eth0,12,34";
    struct Case {
        std::string before, kept;
    } cases[] = {
        // The log's torn tail: cut back to the line end before it.
        {header + "\n1700000000,eth0,12", header + "\n"},
        {header + "\n" + whole_row + "\n1700000000,et", header + "\n" + whole_row + "\n"},
        {header + "\n" + std::string(10000, '7'), header + "\n"},  // longer than one read of the tail
        {header + "\n" + std::string(4096, '7'), header + "\n"},   // the line end just before the last read
        // An interrupted first recording: a start of the header alone.
        {"timestamp,interf", header + "\n"},
        {"t", header + "\n"},
        {header, header + "\n"},
        // Whole files, nothing to settle.
        {header + "\n" + whole_row + "\n", header + "\n" + whole_row + "\n"},
        {"something else\n", "something else\n"},
        // Not the log: the last line is ended, never removed.
        {"1700000000,eth0,12", "1700000000,eth0,12\n"},
        {std::string(9000, '8'), std::string(9000, '8') + "\n"},
        {"notes\nlast line", "notes\nlast line\n"},
        {"timestamp,interface,rx_bytes,tx_bytesX\n12", "timestamp,interface,rx_bytes,tx_bytesX\n12\n"},
        {"timestamp,interfaceZ", "timestamp,interfaceZ\n"},
        {std::string("\x89PNG\r\n\x1a\n\0\0binary", 16), std::string("\x89PNG\r\n\x1a\n\0\0binary\n", 17)},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string path = dir / "t.csv";
        write_file(path, c.before);
        ASSERT_EQ(record_once(path, fixture("proc_net_dev_typical").c_str()).rc, 0);
        std::string after = read_file(path);
        const std::string what = "[" + c.before.substr(0, 80) + "] became [" + after.substr(0, 80) + "]";
        ASSERT_EQ(after.compare(0, c.kept.size(), c.kept), 0) << what;
        auto added = split_lines(after.substr(c.kept.size()));
        ASSERT_EQ(added.size(), 3u) << what;
        EXPECT_EQ(fields(added[0])[1], "lo") << what;
        EXPECT_EQ(fields(added[1]).size(), 4u) << what;
        EXPECT_EQ(after.back(), '\n');
    }
}

TEST(RecordOnce, HeaderOnlyCountersRecordNoRows) {
    TempDir dir;
    std::string path = dir / "t.csv";
    RunResult r = record_once(path, fixture("proc_net_dev_headers_only").c_str());
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out_lines, (std::vector<std::string>{"wiretally: recorded 0 interface(s) to " + path}));
    EXPECT_EQ(read_file(path), header + "\n");
}

// A host with many interfaces (containers, VLANs) has every one recorded, in the kernel's order.
TEST(RecordOnce, EveryInterfaceIsRecorded) {
    TempDir dir;
    std::string counters = "Inter-|   Receive |  Transmit\n face |bytes packets|bytes packets\n";
    constexpr int many = 1000;
    for (int i = 0; i < many; ++i) {
        counters += "veth" + std::to_string(i) + ": " + std::to_string(1000 + i) + " 2 0 0 0 0 0 0 " +
                    std::to_string(5000 + i) + " 3 0 0 0 0 0 0\n";
    }
    write_file(dir / "net_dev", counters);
    for (int n : {70, many}) {
        const std::string log = dir / ("t" + std::to_string(n) + ".csv");
        RunResult r = record_once(log, n == 70 ? fixture("proc_net_dev_70").c_str() : (dir / "net_dev").c_str());
        EXPECT_EQ(r.out_lines, (std::vector<std::string>{"wiretally: recorded " + std::to_string(n) +
                                                         " interface(s) to " + log}));
        auto lines = split_lines(read_file(log));
        ASSERT_EQ(lines.size(), 1u + n);
        if (n == many) {
            for (int i = 0; i < many; ++i) {
                auto f = fields(lines[1 + static_cast<size_t>(i)]);
                ASSERT_EQ(f.size(), 4u);
                EXPECT_EQ(f[1], "veth" + std::to_string(i));
                EXPECT_EQ(f[3], std::to_string(5000 + i));
            }
        } else {
            EXPECT_EQ(fields(lines.back())[1], "if69");
        }
    }
}

TEST(RecordOnce, MissingCountersTouchNothing) {
    TempDir dir;
    std::string path = dir / "new/dir/t.csv";
    RunResult r = record_once(path, "/nonexistent/net/dev");
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(r.out_lines.empty());
    EXPECT_EQ(r.err_lines, (std::vector<std::string>{"wiretally: cannot read /proc/net/dev"}));
    EXPECT_FALSE(file_exists(dir / "new"));
}

TEST(RecordOnce, UnopenableLogsReportTheSystemError) {
    TempDir dir;
    mkdir((dir / "adir").c_str(), 0755);
    write_file(dir / "plain", "x");
    struct Case {
        std::string path;
        std::string error;
    } cases[] = {
        {dir / "adir", "Is a directory"},
        {dir / "plain/t.csv", "Not a directory"},
    };
    for (const Case& c : cases) {
        RunResult r = record_once(c.path, fixture("proc_net_dev_typical").c_str());
        EXPECT_EQ(r.rc, 1) << c.path;
        EXPECT_TRUE(r.out_lines.empty()) << c.path;
        EXPECT_EQ(r.err_lines, (std::vector<std::string>{"wiretally: cannot open " + c.path + ": " + c.error}));
    }
}

// Only a regular file is a log: a FIFO would hold the recorder in its open for ever (cron runs pile up), a
// device or a socket keeps no rows. Each is refused at once, without blocking and without a byte written.
TEST(RecordOnce, AnythingButARegularFileIsRefused) {
    TempDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string socket_path = dir / "socket";
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string link_to_fifo = dir / "link";
    ASSERT_EQ(symlink(fifo.c_str(), link_to_fifo.c_str()), 0);
    auto refused = [&](const std::string& path) {
        EXPECT_EQ(recorded_within(path, fixture("proc_net_dev_typical"), recording_lock_wait_ms, 10),
                  "1\nE wiretally: cannot open " + path + ": not a regular file\n")
            << path;
    };
    for (const std::string& path : {fifo, link_to_fifo, socket_path, std::string("/dev/null"), std::string("/dev/full")})
        refused(path);
    // With a reader a FIFO opens at once even for a plain writer: the rows would go to whoever reads.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    refused(fifo);
    char byte;
    EXPECT_LE(read(reader, &byte, 1), 0);  // nothing reached it
    close(reader);
    close(listener);
}

// Anyone who can read the log can hold a lock on it for ever. A recorder waits for it a bounded time, then
// fails naming the log and writes nothing, so cron runs never pile up; once the lock is let go it records.
TEST(RecordOnce, GivesUpOnALockHeldLongerThanItsWait) {
    TempDir dir;
    const std::string path = dir / "t.csv";
    const std::string before = header + "\n1700000000,eth0,12,34\n";
    const std::string recorded = "0\nO wiretally: recorded 3 interface(s) to " + path + "\n";
    for (int held : {LOCK_SH, LOCK_EX}) {
        write_file(path, before);
        int holder = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(flock(holder, held), 0);
        EXPECT_EQ(recorded_within(path, fixture("proc_net_dev_typical"), 300, 30),
                  "1\nE wiretally: cannot lock " + path + ": another process holds its lock\n");
        EXPECT_EQ(read_file(path), before);
        close(holder);
        EXPECT_EQ(recorded_within(path, fixture("proc_net_dev_typical"), 300, 30), recorded);
    }
}

// Within its wait the recorder does wait: a lock let go meanwhile lets the sample through. The real binary,
// with its own bound, is caught waiting (the kernel lists it) and records once the holder lets go.
TEST(RecordOnce, WaitsForALockThatIsLetGo) {
    TempDir dir;
    const std::string path = dir / "t.csv";
    write_file(path, header + "\n");
    int holder = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(holder, LOCK_SH), 0);
    ProcessSpec spec;
    spec.argv = {WIRETALLY_BIN, "--once", "--file", path};
    spec.env = base_env(dir.path);
    RunningProcess recorder = start_process(spec);
    EXPECT_TRUE(wait_until([&] { return exclusive_lock_awaited(inode_of(path)); }, "the recorder waiting"));
    EXPECT_EQ(waitpid(recorder.pid, nullptr, WNOHANG), 0) << "the recorder gave up at once";
    EXPECT_EQ(split_lines(read_file(path)).size(), 1u);
    close(holder);
    ProcessResult r = wait_process(recorder, 30);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "wiretally: recorded " + std::to_string(read_interface_counters()->size()) +
                         " interface(s) to " + path + "\n");
}

// Recorders appending at the same time must leave whole samples: each sample's 70 rows stay together.
TEST(RecordOnce, ConcurrentRecordersNeverInterleaveRows) {
    TempDir dir;
    std::string path = dir / "t.csv";
    constexpr int writers = 6;
    constexpr int samples_each = 40;
    constexpr size_t interfaces = 70;
    std::vector<pid_t> children;
    for (int w = 0; w < writers; ++w) {
        pid_t pid = fork();
        if (pid == 0) {
            for (int s = 0; s < samples_each; ++s) record_once(path, fixture("proc_net_dev_70").c_str());
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) waitpid(pid, nullptr, 0);
    auto lines = split_lines(read_file(path));
    size_t headers = 0;
    size_t row = 0;
    for (const std::string& line : lines) {
        if (line == header) {
            ++headers;
            continue;
        }
        auto f = fields(line);
        ASSERT_EQ(f.size(), 4u) << "[" << line << "] at row " << row;
        char expected[8];
        snprintf(expected, sizeof expected, "if%02zu", row % interfaces);
        ASSERT_EQ(f[1], expected) << "row " << row;
        ++row;
    }
    EXPECT_EQ(headers, 1u);  // the first recorder alone saw an empty file
    EXPECT_EQ(row, static_cast<size_t>(writers * samples_each) * interfaces);
}

TEST(CreateParentDirectories, CreatesEachLevelAndIgnoresPlainNames) {
    TempDir dir;
    create_parent_directories(dir / "p/q/r/file.csv");
    EXPECT_TRUE(is_directory(dir / "p/q/r"));
    EXPECT_FALSE(file_exists(dir / "p/q/r/file.csv"));
    ScopedWorkingDirectory cwd(dir.path);
    create_parent_directories("plain.csv");  // no slash: nothing to create
    EXPECT_FALSE(file_exists(dir / "plain.csv"));
}

// A path is used in full, however long: its directories are made and its file written, and the readers
// find the rows there. A path the system refuses fails with the system's reason, and nothing is written
// anywhere else (once it was cut to 259 bytes and written there, with status 0).
TEST(RecordOnce, ALongPathIsUsedInFull) {
    TempDir dir;
    const std::string deep = dir / (std::string(200, 'a') + "/" + std::string(200, 'b') + "/t.csv");
    ASSERT_GE(deep.size(), 260u);
    RunResult r = record_once(deep, fixture("proc_net_dev_typical").c_str());
    EXPECT_EQ(r.rc, 0) << (r.err_lines.empty() ? "" : r.err_lines[0]);
    EXPECT_EQ(r.out_lines, (std::vector<std::string>{"wiretally: recorded 3 interface(s) to " + deep}));
    EXPECT_EQ(split_lines(read_file(deep)).size(), 4u);
    EXPECT_FALSE(file_exists(deep.substr(0, 259)));

    std::string too_long = dir.path;
    while (too_long.size() <= PATH_MAX) too_long += "/" + std::string(200, 'c');
    const struct {
        std::string path;
        int error;
    } refused[] = {
        {too_long + "/t.csv", ENAMETOOLONG},
        {dir / (std::string(NAME_MAX + 1, 'n') + ".csv"), ENAMETOOLONG},
    };
    for (const auto& c : refused) {
        RunResult refusal = record_once(c.path, fixture("proc_net_dev_typical").c_str());
        EXPECT_EQ(refusal.rc, 1);
        EXPECT_EQ(refusal.err_lines, (std::vector<std::string>{"wiretally: cannot open " + c.path + ": " +
                                                               std::strerror(c.error)}));
    }
}

}  // namespace
