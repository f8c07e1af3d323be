#include "core/traffic_log.h"

#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "core/parent_dirs.h"
#include "core_test_support.h"
#include "support/process.h"
#include "support/temp_dir.h"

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
    sleep(1);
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

// A last line without its line end is what an interrupted write left: it is cut off, never completed into
// a row with a shortened counter; with no line end at all the file starts again with the header.
TEST(RecordOnce, APartialLastLineIsCutBeforeTheNewSample) {
    const std::string whole_row = "1700000000,eth0,12,34";
    struct Case {
        std::string before, kept;
    } cases[] = {
        {header + "\n1700000000,eth0,12", header + "\n"},
        {header + "\n" + whole_row + "\n1700000000,et", header + "\n" + whole_row + "\n"},
        {"1700000000,eth0,12", header + "\n"},
        {"timestamp,interf", header + "\n"},
        {header + "\n" + whole_row + "\n", header + "\n" + whole_row + "\n"},
        {"something else\n", "something else\n"},
        // Longer than one read of the tail, and with the line end just before the last read.
        {header + "\n" + std::string(10000, '7'), header + "\n"},
        {header + "\n" + std::string(4096, '7'), header + "\n"},
        {std::string(9000, '8'), header + "\n"},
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
        EXPECT_EQ(fields(added[0])[1], "lo");
        EXPECT_EQ(fields(added[1]).size(), 4u);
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

TEST(RecordOnce, SeventyInterfacesRecordTheFirstSixtyFour) {
    TempDir dir;
    RunResult r = record_once(dir / "t.csv", fixture("proc_net_dev_70").c_str());
    EXPECT_EQ(r.out_lines, (std::vector<std::string>{"wiretally: recorded 64 interface(s) to " + dir / "t.csv"}));
    EXPECT_EQ(split_lines(read_file(dir / "t.csv")).size(), 65u);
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

TEST(RecordOnce, AFailedWriteIsAFailureNotASuccess) {
    RunResult r = record_once("/dev/full", fixture("proc_net_dev_typical").c_str());
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(r.out_lines.empty());
    EXPECT_EQ(r.err_lines, (std::vector<std::string>{"wiretally: cannot write /dev/full: No space left on device"}));
}

// Recorders appending at the same time must leave whole samples: each sample's 64 rows stay together.
TEST(RecordOnce, ConcurrentRecordersNeverInterleaveRows) {
    TempDir dir;
    std::string path = dir / "t.csv";
    constexpr int writers = 6;
    constexpr int samples_each = 40;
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
        snprintf(expected, sizeof expected, "if%02zu", row % max_interfaces);
        ASSERT_EQ(f[1], expected) << "row " << row;
        ++row;
    }
    EXPECT_EQ(headers, 1u);  // the first recorder alone saw an empty file
    EXPECT_EQ(row, static_cast<size_t>(writers * samples_each * max_interfaces));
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

// Only the first 259 bytes of the path name directories: a level beyond them is not created.
TEST(CreateParentDirectories, LooksAtTheFirst259BytesOnly) {
    TempDir dir;
    std::string first = dir / std::string(200, 'a');
    std::string second = first + "/" + std::string(200, 'b');
    ASSERT_LT(first.size() + 1, static_cast<size_t>(path_buffer_size - 1));
    ASSERT_GT(second.size(), static_cast<size_t>(path_buffer_size - 1));
    RunResult r = record_once(second + "/t.csv", fixture("proc_net_dev_typical").c_str());
    EXPECT_TRUE(is_directory(first));
    EXPECT_FALSE(file_exists(second));
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err_lines,
              (std::vector<std::string>{"wiretally: cannot open " + second + "/t.csv: No such file or directory"}));
}

}  // namespace
