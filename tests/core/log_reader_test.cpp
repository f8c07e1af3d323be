// The log reader against the plain rule, spelled out with fgets: after the header line, the row lines are
// the pieces fgets returns whole (they end with the line end and start a line) into a line_buffer_size
// buffer. Checked for files that end on or beside every edge the reader has (64-byte blocks, listed
// stretches, reads), for a pipe, for files that grow or are cut short while they are read, and for byte
// ranges of a file cut at line ends, which together give the lines of the whole.
#include "core/log_reader.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using Lines = std::vector<std::string>;

// The plain rule: fgets pieces, each piece's length taken from the file position so that NUL bytes count.
Lines plain_row_lines(const std::string& path) {
    Lines lines;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return lines;
    char line[line_buffer_size];
    long before = 0;
    bool header = true, starts_line = true;
    while (std::fgets(line, sizeof line, file)) {
        long after = std::ftell(file);
        std::string piece(line, static_cast<size_t>(after - before));
        before = after;
        bool ends_line = piece.back() == '\n';
        if (!header && starts_line && ends_line) lines.push_back(piece);
        if (ends_line) header = false;
        starts_line = ends_line;
    }
    std::fclose(file);
    return lines;
}

Lines lines_of(const std::string& text, const std::string& scratch) {
    write_file(scratch, text);
    return plain_row_lines(scratch);
}

Lines reader_lines(const std::string& path) {
    Lines lines;
    LogReader reader;
    if (!open_log_reader(reader, path.c_str())) return lines;
    for_each_row_line(reader, [&](const char* p, size_t n) { lines.emplace_back(p, n); });
    close_log_reader(reader);
    return lines;
}

// The file cut into ranges at line ends, about chunk_bytes each (as the index's blocks are), each read as
// a range.
Lines chunked_lines(const std::string& path, uint64_t chunk_bytes) {
    Lines lines;
    const std::string text = read_file(path);
    std::vector<uint64_t> edges = {0};
    for (uint64_t nominal = chunk_bytes; nominal < text.size() && edges.back() < text.size(); nominal += chunk_bytes) {
        const size_t end = text.find('\n', std::max<uint64_t>(nominal - 1, edges.back()));
        edges.push_back(end == std::string::npos ? text.size() : end + 1);
    }
    if (edges.back() != text.size()) edges.push_back(text.size());
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    for (size_t c = 0; c + 1 < edges.size(); ++c) {
        LogReader reader;
        open_range_reader(reader, fd, edges[c], edges[c + 1]);
        for_each_row_line(reader, [&](const char* p, size_t n) { lines.emplace_back(p, n); });
        EXPECT_FALSE(reader.failed || reader.cut_short);
        close_log_reader(reader);
    }
    close(fd);
    return lines;
}

// Repeats pattern up to exactly size bytes.
std::string filled(const std::string& pattern, size_t size) {
    std::string text;
    text.reserve(size);
    while (text.size() < size) text += pattern;
    text.resize(size);
    return text;
}

TEST(LogReader, SameAsThePlainRuleForFilesEndingOnAndBesideEveryEdge) {
    TempDir dir;
    std::string path = dir / "f.csv";
    const std::string row = "1766400000,eth0,123456789012,98765432\n";  // 38 bytes
    struct Pattern {
        const char* what;
        std::string text;
    } patterns[] = {
        {"rows", row},
        {"short lines", "a\nbc\n\n"},  // more line ends in a block than are taken without a branch
        {"line ends only", "\n"},
        {"one 511-byte line and a row", std::string(510, 'x') + "\n" + row},
        {"one 512-byte line: no row", std::string(511, 'x') + "\n"},
        {"lines of 600 bytes", std::string(599, 'y') + "\n" + row},
        {"no line end at all", "z"},
        {"NUL bytes", std::string("17664\0000,eth0,1,1\n\0\n", 19)},
    };
    const size_t edges[] = {64, 4096, 8 * 1024, read_chunk_size, 2 * read_chunk_size + 4096};
    std::vector<size_t> sizes = {0, 1, 37, 38, 39, 510, 511, 512, 1023};
    for (size_t edge : edges) {
        for (long delta : {-39L, -2L, -1L, 0L, 1L, 2L, 511L}) sizes.push_back(edge + static_cast<size_t>(delta));
    }
    for (const Pattern& pattern : patterns) {
        for (size_t size : sizes) {
            write_file(path, filled(pattern.text, size));
            ASSERT_EQ(reader_lines(path), plain_row_lines(path)) << pattern.what << ", " << size << " bytes";
        }
    }
}

// Random lines across many reads, long ones among them, line ends placed at random against every edge.
TEST(LogReader, SameAsThePlainRuleForRandomLinesOverManyReads) {
    TempDir dir;
    std::string path = dir / "f.csv";
    std::mt19937_64 rng(1212);
    for (int round = 0; round < 8; ++round) {
        std::string text;
        size_t target = 3 * read_chunk_size + static_cast<size_t>(rng() % 5000);
        while (text.size() < target) {
            size_t length = rng() % 8 == 0 ? rng() % 1200 : 20 + rng() % 60;
            if (rng() % 200 == 0) length = read_chunk_size + rng() % 70000;  // longer than a read
            text += std::string(length, static_cast<char>('a' + rng() % 26));
            if (rng() % 50 != 0) text += '\n';
        }
        write_file(path, text);
        ASSERT_EQ(reader_lines(path), plain_row_lines(path)) << "round " << round;
    }
}

// What is no row, spelled out: the header however long, a last line without its end, and every line
// longer than 511 bytes with its end, whether it ends inside a read or across one.
TEST(LogReader, WhatIsNoRow) {
    TempDir dir;
    std::string path = dir / "f.csv";
    const std::string x510(510, 'x');
    struct Case {
        std::string text;
        Lines expected;
    } cases[] = {
        {"h\n1766400000,w056,10000000000000000056,10", {}},
        {std::string("h\nr\n\0", 5), {"r\n"}},  // a NUL byte is no line end
        {"z", {}},
        {"z\nrow\n", {"row\n"}},
        {x510 + "xx\nrow\n", {"row\n"}},                        // a long header is all header
        {"h\n" + x510 + "\n", {x510 + "\n"}},                   // 511 bytes: a row line
        {"h\n" + x510 + "x\nrow\n", {"row\n"}},                 // 512 bytes: none, nor its tail
        {"h\n" + x510 + x510 + "\nrow\n", {"row\n"}},
        {"h\n" + filled("y", read_chunk_size + 10) + "\nrow\n", {"row\n"}},
        {"h\na\n" + x510, {"a\n"}},
    };
    for (const Case& c : cases) {
        write_file(path, c.text);
        EXPECT_EQ(reader_lines(path), c.expected) << c.text.size() << " bytes";
        EXPECT_EQ(plain_row_lines(path), c.expected) << c.text.size() << " bytes";
    }
}

TEST(LogReader, PipeGivesTheLinesOfTheFile) {
    TempDir dir;
    std::string fifo = dir / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string text = filled("1766400000,wlan0,1,2\n" + std::string(700, 'p') + "\nshort\n", 3 * read_chunk_size + 77);
    // Small writes, so the reader gets its bytes in many short reads.
    std::thread writer([&] {
        int fd = open(fifo.c_str(), O_WRONLY);
        if (fd < 0) return;
        for (size_t at = 0; at < text.size(); at += 1000) {
            size_t n = std::min<size_t>(1000, text.size() - at);
            if (write(fd, text.data() + at, n) != static_cast<ssize_t>(n)) break;
        }
        close(fd);
    });
    Lines from_pipe = reader_lines(fifo);
    writer.join();
    EXPECT_EQ(from_pipe, lines_of(text, dir / "copy"));
}

TEST(LogReader, EmptyAndSpecialFiles) {
    TempDir dir;
    write_file(dir / "empty", "");
    EXPECT_TRUE(reader_lines(dir / "empty").empty());
    EXPECT_TRUE(reader_lines("/dev/null").empty());
    LogReader reader;
    EXPECT_FALSE(open_log_reader(reader, (dir / "absent").c_str()));
    close_log_reader(reader);
}

// Bytes appended while the reader is in the middle of the file (finishing its unterminated last line) are
// read as fgets would read them: the lines are those of the file as it ends up.
TEST(LogReader, FileGrowingWhileReadGivesTheLinesOfTheGrownFile) {
    TempDir dir;
    std::string path = dir / "f.csv";
    for (size_t size : {size_t(1000), read_chunk_size, 2 * read_chunk_size + 100}) {
        std::string text = filled("1766400000,eth0,1,2\n", size) + "1766400060,eth0,3";  // unterminated
        const std::string more = ",4\n1766400120,eth0,5,6\n";
        write_file(path, text);
        Lines lines;
        LogReader reader;
        ASSERT_TRUE(open_log_reader(reader, path.c_str()));
        bool appended = false;
        for_each_row_line(reader, [&](const char* p, size_t n) {
            lines.emplace_back(p, n);
            if (appended) return;
            appended = true;
            int fd = open(path.c_str(), O_WRONLY | O_APPEND);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
            close(fd);
        });
        close_log_reader(reader);
        EXPECT_EQ(lines, lines_of(text + more, dir / "copy")) << size;
    }
}

// A file cut short under the reader ends the lines without inventing any: a prefix of the old lines.
TEST(LogReader, FileCutShortWhileReadGivesAPrefixOfTheOldLines) {
    TempDir dir;
    std::string path = dir / "f.csv";
    const std::string text = filled("1766400000,eth0,1,2\n", 3 * read_chunk_size + 10);
    for (off_t cut_to : {off_t(0), off_t(100), static_cast<off_t>(read_chunk_size + 5)}) {
        write_file(path, text);
        Lines old_lines = plain_row_lines(path);
        Lines seen;
        LogReader reader;
        ASSERT_TRUE(open_log_reader(reader, path.c_str()));
        for_each_row_line(reader, [&](const char* p, size_t n) {
            seen.emplace_back(p, n);
            if (seen.size() == 10) {
                ASSERT_EQ(truncate(path.c_str(), cut_to), 0);
            }
        });
        close_log_reader(reader);
        ASSERT_GE(seen.size(), 10u) << cut_to;
        ASSERT_LT(seen.size(), old_lines.size()) << cut_to;
        EXPECT_EQ(seen, Lines(old_lines.begin(), old_lines.begin() + static_cast<long>(seen.size()))) << cut_to;
    }
}

std::string random_text(std::mt19937_64& rng) {
    std::string text;
    size_t lines = rng() % 40;
    for (size_t i = 0; i < lines; ++i) {
        size_t length = rng() % 5 == 0 ? 500 + rng() % 1200 : rng() % 60;  // some lines longer than a row
        if (rng() % 50 == 0) length = 65536 + rng() % 70000;                 // and than a read
        for (size_t k = 0; k < length; ++k) {
            unsigned pick = static_cast<unsigned>(rng() % 20);
            text += pick == 0 ? '\0' : pick == 1 ? '\r' : static_cast<char>('a' + pick);
        }
        if (rng() % 8 != 0 || i + 1 < lines) text += '\n';
    }
    return text;
}

// Ranges cut at line ends, read one by one, give the lines of the whole file in order.
TEST(LogReader, RangesGiveTheLinesOfTheWhole) {
    TempDir dir;
    std::string path = dir / "t.csv";
    std::mt19937_64 rng(511);
    std::vector<std::string> texts = {"", "\n", "\n\n\n", "abc", std::string(511, 'x'), std::string(510, 'x') + "\n",
                                      std::string(511, 'x') + "\n", std::string(1022, 'x') + "\nend",
                                      std::string(600, '\0') + "\n" + std::string(3, '\0'),
                                      std::string(65536 + 300, 'y') + "\n" + std::string(65535, 'z'),
                                      "h\n1766400000,w056,10000000000000000056,10"};
    for (int k = 0; k < 200; ++k) texts.push_back(random_text(rng));
    for (const std::string& text : texts) {
        write_file(path, text);
        Lines expected = plain_row_lines(path);
        ASSERT_EQ(reader_lines(path), expected) << text.size();
        for (uint64_t chunk : {uint64_t(1), uint64_t(2), uint64_t(37), uint64_t(511), uint64_t(512), uint64_t(70000)})
            ASSERT_EQ(chunked_lines(path, chunk), expected) << "chunks of " << chunk << ", text of " << text.size();
    }
}

// A file shorter than the range asked for says so, never taking fewer lines as all of them.
TEST(LogReader, RangeBeyondTheFileIsCutShort) {
    TempDir dir;
    std::string path = dir / "t.csv";
    write_file(path, "h\na\nb\n");
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (uint64_t end : {uint64_t(6), uint64_t(10)}) {
        LogReader reader;
        open_range_reader(reader, fd, 0, end);
        Lines lines;
        for_each_row_line(reader, [&](const char* p, size_t n) { lines.emplace_back(p, n); });
        EXPECT_EQ(lines, (Lines{"a\n", "b\n"}));
        EXPECT_EQ(reader.cut_short, end > 6) << end;
        close_log_reader(reader);
    }
    close(fd);
}

}  // namespace
