// The event log shared by the console and the GUI: how each compares an existing first line, the header
// and the line end it restores, the open log that is kept or replaced, and several programs on one new log.
#include "core/event_log.h"

#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/temp_dir.h"

namespace {

struct Kind {
    const char* name;
    std::vector<std::string> columns;
    FirstLineCut cut;
};
const Kind console_kind = {"console", {"rx_bytes", "tx_bytes", "rx_packets", "tx_packets"},
                           FirstLineCut::at_first_line_end};
const Kind gui_kind = {"gui", {"rx_bytes", "tx_bytes"}, FirstLineCut::trailing_line_ends};
const Kind kinds[] = {console_kind, gui_kind};

bool open_as(EventLog& log, const Kind& kind, const std::string& path, EventLogRefusal& refusal) {
    return open_event_log(log, path, "wiretally", kind.columns, kind.cut, refusal);
}

// The part of a row after its 20-byte timestamp.
std::string after_stamp(const std::string& line) { return line.size() > 20 ? line.substr(20) : line; }

}  // namespace

TEST(EventLogFirstLine, EachKindCutsItsOwnWay) {
    // Accepted (true) or refused, with the first line the refusal quotes.
    struct Case {
        const Kind& kind;
        std::string tail;  // what follows the expected header on the first line
        bool accepted;
        std::string quoted;
    };
    const std::string gui_header = event_log_header(gui_kind.columns);
    const Case cases[] = {
        {console_kind, "\r\n", true, ""},
        {console_kind, "\rmore words\n", true, ""},
        {console_kind, "\r\r\n", true, ""},
        {console_kind, ",x\n", false, event_log_header(console_kind.columns) + ",x"},
        {gui_kind, "\r\n", true, ""},
        {gui_kind, "\r\r\n", true, ""},
        {gui_kind, "\rmore words\n", false, gui_header + "\rmore words"},
        {gui_kind, ",x\r\n", false, gui_header + ",x"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir / "events.csv";
        const std::string content = event_log_header(c.kind.columns) + c.tail;
        write_file(path, content);
        EventLog log;
        EventLogRefusal refusal;
        EXPECT_EQ(open_as(log, c.kind, path, refusal), c.accepted) << c.kind.name << " [" << c.tail << "]";
        if (c.accepted) continue;
        EXPECT_EQ(refusal.message, "logging file " + path + " exists with different header '" + c.quoted +
                                       "', expected '" + event_log_header(c.kind.columns) +
                                       "'; refusing to append/truncate");
        EXPECT_EQ(refusal.reason, "");
        EXPECT_EQ(read_file(path), content);
    }
}

// A header (or a row) without its line end must not have the next row glued to it, or every later run
// refuses the file; a file emptied while open gets the header back with the next row.
TEST(EventLogRows, StartOnALineOfTheirOwnUnderTheHeader) {
    for (const Kind& kind : kinds) {
        const std::string header = event_log_header(kind.columns);
        const std::string empty_values(kind.columns.size(), ',');
        struct Case {
            std::string before;
            std::string kept;  // what precedes the new rows afterwards
        } cases[] = {
            {header, header + "\n"},
            {header + "\n", header + "\n"},
            {header + "\nold row", header + "\nold row\n"},
        };
        for (const Case& c : cases) {
            TempDir dir;
            const std::string path = dir / "events.csv";
            write_file(path, c.before);
            EventLog log;
            EventLogRefusal refusal;
            ASSERT_TRUE(open_as(log, kind, path, refusal)) << refusal.message;
            EXPECT_EQ(read_file(path), c.before) << "a file with its header gets no second one";
            ASSERT_TRUE(write_event_row(log, {}, "sample"));
            write_shutdown_and_close(log);
            const std::string after = read_file(path);
            ASSERT_EQ(after.compare(0, c.kept.size(), c.kept), 0) << kind.name << ": " << after;
            std::vector<std::string> added = split_lines(after.substr(c.kept.size()));
            ASSERT_EQ(added.size(), 2u) << kind.name << ": " << after;
            EXPECT_EQ(after_stamp(added[0]), ",wiretally,sample" + empty_values);
            EXPECT_EQ(after_stamp(added[1]), ",wiretally,shutdown" + empty_values);
            EventLog next_run;
            EXPECT_TRUE(open_as(next_run, kind, path, refusal)) << kind.name << ": " << refusal.message;
        }

        TempDir dir;
        const std::string path = dir / "events.csv";
        EventLog log;
        EventLogRefusal refusal;
        ASSERT_TRUE(open_as(log, kind, path, refusal));
        EXPECT_EQ(read_file(path), header + "\n");
        ASSERT_EQ(truncate(path.c_str(), 0), 0);
        ASSERT_TRUE(write_event_row(log, {}, "sample"));
        std::vector<std::string> lines = split_lines(read_file(path));
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], header);
    }
}

// The same path keeps the open log; another path gets the old log's shutdown row first.
TEST(EventLogOpen, KeepsTheOpenLogOrClosesItForAnother) {
    TempDir dir;
    const std::string first = dir / "a.csv", second = dir / "b.csv";
    EventLog log;
    EventLogRefusal refusal;
    ASSERT_TRUE(open_as(log, console_kind, first, refusal));
    const int fd = log.fd;
    ASSERT_TRUE(open_as(log, console_kind, first, refusal));
    EXPECT_EQ(log.fd, fd);
    EXPECT_EQ(split_lines(read_file(first)).size(), 1u);
    ASSERT_TRUE(open_as(log, console_kind, second, refusal));
    EXPECT_EQ(log.path, second);
    std::vector<std::string> old_lines = split_lines(read_file(first));
    ASSERT_EQ(old_lines.size(), 2u);
    EXPECT_EQ(after_stamp(old_lines[1]), ",wiretally,shutdown,,,,");
    write_shutdown_and_close(log);
    EXPECT_TRUE(log.closed);
    EXPECT_EQ(log.fd, -1);
    EXPECT_FALSE(write_event_row(log, {}, "sample"));
    EXPECT_EQ(split_lines(read_file(second)).size(), 2u);
}
