// The GUI's event log: the header rule, the rows and the single shutdown row.
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "shell/event_log.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

// Drives the event log through open, write, close and read-back on real files in a temporary
// directory. The log under test is one process-wide object, so a test opens it, writes rows under
// its mutex and closes it before counting lines, because closing adds the shutdown row. Refused
// and failed opens are checked by their exact error text.
const std::string header = "timestamp,app,event,rx_bytes,tx_bytes";
const std::vector<std::string> columns = {"rx_bytes", "tx_bytes"};

// A row is a UTC timestamp of the shape 2026-01-15T08:30:00Z, then the given fields.
bool is_row(const std::string& line, const std::string& fields) {
    // A 'd' stands for a digit and other characters for themselves. The shape is 20 characters
    // long, so the fields start at index 20.
    const std::string shape = "dddd-dd-ddTdd:dd:ddZ";
    // Checking the full length first keeps line[i] in range below and rejects a row with extra
    // fields.
    if (line.size() != shape.size() + fields.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        const bool digit = line[i] >= '0' && line[i] <= '9';
        if (shape[i] == 'd' ? !digit : line[i] != shape[i]) return false;
    }
    return line.compare(shape.size(), std::string::npos, fields) == 0;
}

void write_row(const std::vector<std::string>& values, const std::string& event) {
    std::lock_guard<std::mutex> lock(event_log_mutex);
    write_event_row(event_log, values, event);
}

// Each test leaves the process-wide log closed for the next.
struct EventLogTest : ::testing::Test {
    TempDir dir;
    // Runs while the TempDir member still exists, and also after a failed ASSERT. Tests that
    // closed the log themselves rely on a second close adding nothing.
    void TearDown() override { close_event_log(); }
};

}  // namespace

TEST(EventLogHeader, IsTheFixedColumnsThenTheValueColumns) {
    EXPECT_EQ(event_log_header(columns), header);
    EXPECT_EQ(event_log_header({}), "timestamp,app,event");
}

TEST_F(EventLogTest, NewFileInNewDirectoriesGetsHeaderRowsAndOneShutdown) {
    const std::string path = dir / "x/y/events.csv";
    std::string error;
    ASSERT_TRUE(open_gui_event_log(path, "wiretally", columns, error)) << error;
    EXPECT_EQ(read_file(path), header + "\n") << "the header is flushed at once";
    write_row({"123", "456"}, "sample");
    write_row({"7"}, "sample");                  // too few values: empty fields
    write_row({"1", "2", "3"}, "sample");        // surplus values dropped
    close_event_log();
    close_event_log();                           // the second call finds nothing to do
    write_row({"9", "9"}, "sample");             // after the shutdown row nothing is written

    const std::vector<std::string> lines = split_lines(read_file(path));
    // Header, three samples and one shutdown make 5; a repeated shutdown or the late sample would
    // make more. ASSERT stops the test before the indexing below can run past the end.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], header);
    EXPECT_TRUE(is_row(lines[1], ",wiretally,sample,123,456")) << lines[1];
    // One value for two columns gives "7,": the comma stays and tx_bytes is empty.
    EXPECT_TRUE(is_row(lines[2], ",wiretally,sample,7,")) << lines[2];
    EXPECT_TRUE(is_row(lines[3], ",wiretally,sample,1,2")) << lines[3];
    EXPECT_TRUE(is_row(lines[4], ",wiretally,shutdown,,")) << lines[4];
    EXPECT_TRUE(event_log.closed);
    EXPECT_EQ(event_log.fd, -1);
}

TEST_F(EventLogTest, ExistingHeaderIsKept) {
    // The same header with either line ending, and an empty file, which has no header yet.
    struct Case {
        // The content right after opening, before any row is added; it differs from the start only
        // for the empty file.
        std::string content, expected_after;
    };
    const Case cases[] = {
        {header + "\nold row\n", header + "\nold row\n"},
        {header + "\r\nold row\r\n", header + "\r\nold row\r\n"},
        {"", header + "\n"},
    };
    for (const Case& c : cases) {
        const std::string path = dir / "log.csv";
        write_file(path, c.content);
        std::string error;
        ASSERT_TRUE(open_gui_event_log(path, "wiretally", columns, error)) << error;
        EXPECT_EQ(read_file(path), c.expected_after);
        close_event_log();
        const std::string after = read_file(path);
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(after.rfind(c.expected_after, 0), 0u) << "rows are appended after what was there";
        EXPECT_EQ(split_lines(after).back().find(",wiretally,shutdown,,"), 20u) << after;
    }
}

TEST_F(EventLogTest, DifferentHeaderIsRefusedAndTheFileUntouched) {
    const std::string path = dir / "other.csv";
    const std::string content = "timestamp,app,event,rx_bytes\r\n1,2,3,4\n";
    write_file(path, content);
    std::string error;
    EXPECT_FALSE(open_gui_event_log(path, "wiretally", columns, error));
    EXPECT_EQ(error, "logging file " + path +
                         " exists with different header 'timestamp,app,event,rx_bytes', expected '" + header +
                         "'; refusing to append/truncate");
    EXPECT_EQ(read_file(path), content);
    EXPECT_TRUE(event_log.closed);
}

TEST_F(EventLogTest, UnopenableFileReportsTheSystemReason) {
    // A regular file used as a directory component makes the open fail with ENOTDIR.
    write_file(dir / "plain", "x");
    const std::string path = dir / "plain/log.csv";
    std::string error;
    EXPECT_FALSE(open_gui_event_log(path, "wiretally", columns, error));
    EXPECT_EQ(error, "cannot open logging file " + path + ": Not a directory");
}

TEST_F(EventLogTest, RelativePathCreatesItsDirectories) {
    // "./" and a leading component are walked like any other prefix.
    char* saved_cwd = getcwd(nullptr, 0);
    const std::string saved = saved_cwd;
    std::free(saved_cwd);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    std::string error;
    // The result is kept and asserted only after the working directory is restored, since an
    // ASSERT here would leave the whole process in the temporary directory.
    const bool opened = open_gui_event_log("./rel/logs/e.csv", "wiretally", columns, error);
    close_event_log();
    ASSERT_EQ(chdir(saved.c_str()), 0);
    ASSERT_TRUE(opened) << error;
    EXPECT_EQ(split_lines(read_file(dir / "rel/logs/e.csv")).size(), 2u);
}
