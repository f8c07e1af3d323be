// The piece reader against fgets itself: the same pieces, byte for byte, for files that end on or beside
// every edge the reader has (64-byte blocks, listed stretches, pages, reads), for a pipe, and for files
// that grow or are cut short while they are read. One difference, and only one: when the last piece fgets
// returns has no line end, the reader leaves it out.
#include "core/line_pieces.h"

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

using Pieces = std::vector<std::string>;

// What fgets into a line_buffer_size buffer returns, with each piece's length taken from the file position
// so that NUL bytes inside a piece count.
Pieces fgets_pieces(const std::string& path) {
    Pieces pieces;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return pieces;
    char line[line_buffer_size];
    long before = 0;
    while (std::fgets(line, sizeof line, file)) {
        long after = std::ftell(file);
        pieces.emplace_back(line, static_cast<size_t>(after - before));
        before = after;
    }
    std::fclose(file);
    return pieces;
}

// What the reader hands out: fgets's pieces but a last one without a line end.
Pieces counted_pieces(const std::string& path) {
    Pieces pieces = fgets_pieces(path);
    if (!pieces.empty() && pieces.back().back() != '\n') pieces.pop_back();
    return pieces;
}

// The pieces of the string itself, as the reader should cut it.
Pieces pieces_of(const std::string& text, const std::string& scratch) {
    write_file(scratch, text);
    return counted_pieces(scratch);
}

// The first piece by next_piece, the rest by for_each_piece, as the report reads.
Pieces reader_pieces(const std::string& path) {
    Pieces pieces;
    PieceReader reader;
    if (!open_piece_reader(reader, path.c_str())) return pieces;
    const char* piece = nullptr;
    size_t length = 0;
    if (next_piece(reader, piece, length)) {
        pieces.emplace_back(piece, length);
        for_each_piece(reader, [&](const char* p, size_t n) { pieces.emplace_back(p, n); });
    }
    close_piece_reader(reader);
    return pieces;
}

Pieces next_piece_pieces(const std::string& path) {
    Pieces pieces;
    PieceReader reader;
    if (!open_piece_reader(reader, path.c_str())) return pieces;
    const char* piece = nullptr;
    size_t length = 0;
    while (next_piece(reader, piece, length)) pieces.emplace_back(piece, length);
    close_piece_reader(reader);
    return pieces;
}

// Repeats pattern up to exactly size bytes.
std::string filled(const std::string& pattern, size_t size) {
    std::string text;
    text.reserve(size);
    while (text.size() < size) text += pattern;
    text.resize(size);
    return text;
}

TEST(LinePieces, SameAsFgetsForFilesEndingOnAndBesideEveryEdge) {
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
        {"one 512-byte line: two pieces", std::string(511, 'x') + "\n"},
        {"lines of 600 bytes", std::string(599, 'y') + "\n"},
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
            std::string text = filled(pattern.text, size);
            write_file(path, text);
            Pieces expected = counted_pieces(path);
            std::string what = std::string(pattern.what) + ", " + std::to_string(size) + " bytes";
            ASSERT_EQ(reader_pieces(path), expected) << what;
            ASSERT_EQ(next_piece_pieces(path), expected) << what;
        }
    }
}

// A whole log of random lines across many reads, line ends placed at random against every edge.
TEST(LinePieces, SameAsFgetsForRandomLinesOverManyReads) {
    TempDir dir;
    std::string path = dir / "f.csv";
    std::mt19937_64 rng(1212);
    for (int round = 0; round < 8; ++round) {
        std::string text;
        size_t target = 3 * read_chunk_size + static_cast<size_t>(rng() % 5000);
        while (text.size() < target) {
            size_t length = rng() % 8 == 0 ? rng() % 1200 : 20 + rng() % 60;
            text += std::string(length, static_cast<char>('a' + rng() % 26));
            if (rng() % 50 != 0) text += '\n';
        }
        write_file(path, text);
        Pieces expected = counted_pieces(path);
        ASSERT_EQ(reader_pieces(path), expected) << "round " << round;
        ASSERT_EQ(next_piece_pieces(path), expected) << "round " << round;
    }
}

// The piece left out, spelled out: the remains after the last line end at most a piece long, or the last
// piece of a longer unended line, whether it ends at the end of a read or before it.
TEST(LinePieces, LastPieceWithoutALineEndIsLeftOut) {
    TempDir dir;
    std::string path = dir / "f.csv";
    const std::string x511(511, 'x');
    const std::string torn_tail = filled("1766400000,eth0,1,2\n", read_chunk_size - 5) + "17664";
    struct Case {
        std::string text;
        Pieces expected;
    } cases[] = {
        {"h\n1766400000,w056,10000000000000000056,10", {"h\n"}},
        {std::string("h\nr\n\0", 5), {"h\n", "r\n"}},  // a NUL byte is no line end
        {"z", {}},
        {x511, {}},
        {x511 + "x", {x511}},
        {x511 + x511, {x511}},
        {x511 + x511 + "\n", {x511, x511, "\n"}},
        {"a\n" + x511, {"a\n"}},
        {torn_tail, pieces_of(torn_tail.substr(0, read_chunk_size - 5), dir / "copy")},
    };
    for (const Case& c : cases) {
        write_file(path, c.text);
        EXPECT_EQ(reader_pieces(path), c.expected) << c.text.size() << " bytes";
        EXPECT_EQ(next_piece_pieces(path), c.expected) << c.text.size() << " bytes";
    }
}

TEST(LinePieces, PipeGivesTheSamePiecesAsTheFile) {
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
    Pieces from_pipe = reader_pieces(fifo);
    writer.join();
    EXPECT_EQ(from_pipe, pieces_of(text, dir / "copy"));
}

TEST(LinePieces, EmptyAndSpecialFiles) {
    TempDir dir;
    write_file(dir / "empty", "");
    EXPECT_TRUE(reader_pieces(dir / "empty").empty());
    EXPECT_TRUE(reader_pieces("/dev/null").empty());
    PieceReader reader;
    EXPECT_FALSE(open_piece_reader(reader, (dir / "absent").c_str()));
    close_piece_reader(reader);
}

// Bytes appended while the reader is in the middle of the file (finishing its unterminated last line) are
// read as fgets would read them: the pieces are those of the file as it ends up.
TEST(LinePieces, FileGrowingWhileReadGivesThePiecesOfTheGrownFile) {
    TempDir dir;
    std::string path = dir / "f.csv";
    for (size_t size : {size_t(1000), read_chunk_size, 2 * read_chunk_size + 100}) {
        std::string text = filled("1766400000,eth0,1,2\n", size) + "1766400060,eth0,3";  // unterminated
        const std::string more = ",4\n1766400120,eth0,5,6\n";
        write_file(path, text);
        Pieces pieces;
        PieceReader reader;
        ASSERT_TRUE(open_piece_reader(reader, path.c_str()));
        bool appended = false;
        for_each_piece(reader, [&](const char* p, size_t n) {
            pieces.emplace_back(p, n);
            if (appended) return;
            appended = true;
            int fd = open(path.c_str(), O_WRONLY | O_APPEND);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
            close(fd);
        });
        close_piece_reader(reader);
        EXPECT_EQ(pieces, pieces_of(text + more, dir / "copy")) << size;
    }
}

// A file cut short under the reader ends the pieces without inventing any: what comes is the pieces of a
// prefix of the file as it was, at least up to the piece being read when it was cut.
TEST(LinePieces, FileCutShortWhileReadGivesAPrefixOfTheOldPieces) {
    TempDir dir;
    std::string path = dir / "f.csv";
    const std::string text = filled("1766400000,eth0,1,2\n", 3 * read_chunk_size + 10);
    for (off_t cut_to : {off_t(0), off_t(100), static_cast<off_t>(read_chunk_size + 5)}) {
        write_file(path, text);
        std::string seen;
        size_t seen_at_cut = 0;
        int count = 0;
        PieceReader reader;
        ASSERT_TRUE(open_piece_reader(reader, path.c_str()));
        for_each_piece(reader, [&](const char* p, size_t n) {
            seen.append(p, n);
            if (++count == 10) {
                ASSERT_EQ(truncate(path.c_str(), cut_to), 0);
                seen_at_cut = seen.size();
            }
        });
        close_piece_reader(reader);
        ASSERT_GE(seen.size(), seen_at_cut) << cut_to;
        EXPECT_EQ(seen, text.substr(0, seen.size())) << cut_to;
        EXPECT_LT(seen.size(), text.size()) << cut_to;
    }
}

}  // namespace
