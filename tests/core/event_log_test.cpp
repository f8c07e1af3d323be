// The event log shared by the console and the GUI: how each compares an existing first line, the header
// and the line end it restores, the open log that is kept or replaced, and several programs on one new log.
#include "core/event_log.h"

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/in_child.h"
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

namespace {

std::string refusal_text(const Kind& kind, const std::string& path) {
    EventLog log;
    EventLogRefusal refusal;
    if (open_as(log, kind, path, refusal)) return "opened";
    return refusal.message + ": " + refusal.reason;
}

}  // namespace

// Only a regular file is a log: a FIFO would hold the open for ever, a device would swallow the rows.
TEST(EventLogOpen, AnythingButARegularFileIsRefusedAtOnce) {
    TempDir dir;
    const std::string fifo = dir / "fifo.csv", socket_path = dir / "socket.csv";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    for (const Kind& kind : kinds) {
        for (const std::string& path : {fifo, std::string("/dev/null"), socket_path}) {
            EXPECT_EQ(in_child([&] { return refusal_text(kind, path); }, 5),
                      "cannot open logging file " + path + ": not a regular file")
                << kind.name;
        }
    }
    close(listener);
}

// Another program holding the lock for good delays a start or a row by a bounded wait only: the start is
// refused, the row left out and its failure told once; the next row after the holder let go is written.
TEST(EventLogLock, AHeldLockIsWaitedForBoundedly) {
    TempDir dir;
    const std::string path = dir / "events.csv";
    const int holder = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    EXPECT_EQ(in_child([&] { return refusal_text(console_kind, path); }, 10),
              "cannot open logging file " + path + ": another process holds its lock");
    ASSERT_EQ(flock(holder, LOCK_UN), 0);

    EXPECT_EQ(in_child([&] {
                  EventLog log;
                  EventLogRefusal refusal;
                  if (!open_as(log, gui_kind, path, refusal)) return "refused: " + refusal.message;
                  if (flock(holder, LOCK_EX) != 0) return std::string("no lock");
                  std::string seen = write_event_row(log, {"1", "2"}, "sample") ? "written" : "left out";
                  seen += "; " + untold_write_failure(log);
                  seen += "; " + untold_write_failure(log);
                  flock(holder, LOCK_UN);
                  seen += write_event_row(log, {"3", "4"}, "sample") ? "; then written" : "; then left out";
                  return seen;
              }, 10),
              "left out; cannot write logging file " + path + ": another process holds its lock; ; then written");
    const std::vector<std::string> lines = split_lines(read_file(path));
    ASSERT_EQ(lines.size(), 3u) << read_file(path);
    EXPECT_EQ(after_stamp(lines[1]), ",wiretally,sample,3,4");
    EXPECT_EQ(after_stamp(lines[2]), ",wiretally,shutdown,,");
    close(holder);
}
