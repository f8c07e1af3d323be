// Cutting a log held in memory, whole or in chunks, gives exactly the pieces the core's reader gives for
// the file: lines longer than a piece, NUL bytes, a last line without its end, runs of line ends.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/core_test_support.h"
#include "core/line_pieces.h"
#include "stats/memory_pieces.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

// The reference result: the pieces the core's own reader gives for the file. Each one is copied
// out with its length, so that a NUL byte inside a piece doesn't cut it short in the comparison.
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

// Cuts the text at the edges, then splits each chunk with no knowledge of the one before it, as
// chunks handled independently would be. The pieces are appended in chunk order, so the result can
// be compared directly with a single pass over the file.
std::vector<std::string> chunked_pieces(const std::string& text, size_t chunk_bytes) {
    std::vector<std::string> pieces;
    std::vector<size_t> edges = chunk_edges(text.data(), text.size(), chunk_bytes);
    // The first and last edges, with the rising order checked below, prove that the chunks cover
    // the text without a gap or an overlap. An empty text has both at 0.
    EXPECT_EQ(edges.front(), 0u);
    EXPECT_EQ(edges.back(), text.size());
    for (size_t c = 0; c + 1 < edges.size(); ++c) {
        // Equal neighbours are allowed and make an empty chunk.
        EXPECT_LE(edges[c], edges[c + 1]);
        // An inner edge has to follow a line end, because a long line is cut by counting from its
        // start: a chunk opening inside one would shift its cuts. Edge 0 has no byte before it,
        // and the last edge is never reached here, so a text without a final line end passes.
        if (c > 0) {
            EXPECT_EQ(text[edges[c] - 1], '\n') << "an inner edge not after a line end";
        }
        for_each_memory_piece(text.data() + edges[c], text.data() + edges[c + 1],
                              [&](const char* p, size_t n) { pieces.emplace_back(p, n); });
    }
    return pieces;
}

std::string random_text(std::mt19937_64& rng) {
    std::string text;
    size_t lines = rng() % 40;
    for (size_t i = 0; i < lines; ++i) {
        size_t length = rng() % 5 == 0 ? 500 + rng() % 1200 : rng() % 60;  // some lines longer than a piece
        for (size_t k = 0; k < length; ++k) {
            // One byte in twenty is NUL and one is a carriage return; the other picks, 2 to 19,
            // give the letters c to t. A line feed is never drawn, so line ends come only from
            // below.
            unsigned pick = static_cast<unsigned>(rng() % 20);
            text += pick == 0 ? '\0' : pick == 1 ? '\r' : static_cast<char>('a' + pick);
        }
        // Only the last line can lose its line end, one time in eight.
        if (rng() % 8 != 0 || i + 1 < lines) text += '\n';
    }
    return text;
}

TEST(MemoryPieces, SameAsTheCoreReaderWholeAndInChunks) {
    TempDir dir;
    std::string path = dir / "t.csv";
    // The fixed seed makes the texts the same on each run, so a failure can be repeated.
    std::mt19937_64 rng(511);
    std::vector<std::string> texts = {"", "\n", "\n\n\n", "abc", std::string(511, 'x'), std::string(510, 'x') + "\n",
                                      std::string(511, 'x') + "\n", std::string(1022, 'x') + "\nend",
                                      std::string(600, '\0') + "\n" + std::string(3, '\0')};
    for (int k = 0; k < 200; ++k) texts.push_back(random_text(rng));
    for (const std::string& text : texts) {
        write_file(path, text);
        std::vector<std::string> expected = core_pieces(path);
        for (size_t chunk : {size_t(1), size_t(2), size_t(37), size_t(511), size_t(512), size_t(4096)})
            ASSERT_EQ(chunked_pieces(text, chunk), expected) << "chunks of " << chunk << ", text of " << text.size();
    }
}

}  // namespace
