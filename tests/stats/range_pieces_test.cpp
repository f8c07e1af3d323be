// A file cut into chunks at line ends and read chunk by chunk gives exactly the pieces the core's reader
// gives for it: lines longer than a piece or than a read, NUL bytes, a last line without its end (whose
// last piece both leave out), runs of line ends, the header piece skipped.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/core_test_support.h"
#include "core/line_pieces.h"
#include <fcntl.h>
#include <unistd.h>

#include "stats/range_pieces.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

std::vector<std::string> core_pieces(const std::string& path) {
    std::vector<std::string> pieces;
    PieceReader reader;
    EXPECT_TRUE(open_piece_reader(reader, path.c_str()));
    const char* piece = nullptr;
    size_t length = 0;
    while (next_piece(reader, piece, length)) pieces.emplace_back(piece, length);
    close_piece_reader(reader);
    return pieces;
}

std::vector<std::string> chunked_pieces(const std::string& path, size_t size, size_t chunk_bytes, bool skip_first) {
    std::vector<std::string> pieces;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    std::vector<size_t> edges;
    EXPECT_TRUE(file_chunk_edges(fd, size, chunk_bytes, edges));
    std::string text(size, '\0');
    size_t got = 0;
    EXPECT_TRUE(read_range(fd, 0, text.data(), size, got));
    EXPECT_EQ(edges.front(), 0u);
    EXPECT_EQ(edges.back(), size);
    for (size_t c = 0; c + 1 < edges.size(); ++c) {
        EXPECT_LE(edges[c], edges[c + 1]);
        if (c > 0) {
            EXPECT_EQ(text[edges[c] - 1], '\n') << "an inner edge not after a line end";
        }
        EXPECT_TRUE(for_each_range_piece(fd, edges[c], edges[c + 1], skip_first && c == 0,
                                         [&](const char* p, size_t n) { pieces.emplace_back(p, n); }));
    }
    close(fd);
    return pieces;
}

std::string random_text(std::mt19937_64& rng) {
    std::string text;
    size_t lines = rng() % 40;
    for (size_t i = 0; i < lines; ++i) {
        size_t length = rng() % 5 == 0 ? 500 + rng() % 1200 : rng() % 60;  // some lines longer than a piece
        if (rng() % 50 == 0) length = 65536 + rng() % 70000;                 // and than a read
        for (size_t k = 0; k < length; ++k) {
            unsigned pick = static_cast<unsigned>(rng() % 20);
            text += pick == 0 ? '\0' : pick == 1 ? '\r' : static_cast<char>('a' + pick);
        }
        if (rng() % 8 != 0 || i + 1 < lines) text += '\n';
    }
    return text;
}

TEST(RangePieces, SameAsTheCoreReaderWholeAndInChunks) {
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
        std::vector<std::string> expected = core_pieces(path);
        std::string joined;
        for (const std::string& piece : expected) joined += piece;
        bool ended = text.empty() || text.back() == '\n';
        ASSERT_EQ(joined, text.substr(0, joined.size()));
        ASSERT_EQ(joined.size() == text.size(), ended) << "a last piece without a line end, " << text.size() << " bytes";
        for (bool skip_first : {false, true}) {
            std::vector<std::string> wanted = expected;
            if (skip_first && !wanted.empty()) wanted.erase(wanted.begin());
            for (size_t chunk : {size_t(1), size_t(2), size_t(37), size_t(511), size_t(512), size_t(70000)})
                ASSERT_EQ(chunked_pieces(path, text.size(), chunk, skip_first), wanted)
                    << "chunks of " << chunk << ", text of " << text.size();
        }
    }
}

// A file shorter than the range asked for is a failure, never fewer pieces taken as all of them.
TEST(RangePieces, FileShorterThanTheRangeFails) {
    TempDir dir;
    std::string path = dir / "t.csv";
    write_file(path, "a\nb\n");
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(for_each_range_piece(fd, 0, 10, false, [](const char*, size_t) {}));
    EXPECT_TRUE(for_each_range_piece(fd, 0, 4, false, [](const char*, size_t) {}));
    close(fd);
}

}  // namespace
