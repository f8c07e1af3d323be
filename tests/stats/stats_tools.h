// What the stats tests share: tables built by hand, the external programs that read the outputs (XML
// checker, SVG renderer, a PNG decoder that is not ours) and a skip that never happens on CI.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "stats/stats_table.h"

// The path of an installed tool, or "" when it is missing.
std::string find_tool(const std::string& name);

// Goes on when the tool is there; otherwise fails the test on CI (CI=true) and skips it elsewhere.
#define REQUIRE_TOOL(path, name)                                                        \
    do {                                                                                \
        if ((path).empty()) {                                                           \
            if (running_on_ci()) FAIL() << (name) << " is missing; scripts/deps.sh test"; \
            GTEST_SKIP() << (name) << " is missing; scripts/deps.sh test installs it";   \
        }                                                                               \
    } while (0)
bool running_on_ci();

// The source tree's top folder, for the files the tests hold the program to (the man page, the examples).
std::string repository_root();

// A days table whose rows carry, per interface, the given received and sent bytes.
struct RowBytes {
    std::vector<uint64_t> rx;
    std::vector<uint64_t> tx;
};
StatsTable days_table(const std::vector<std::string>& interfaces, const std::vector<RowBytes>& rows);

// The fields of the CSV output's "total" line for one interface, or none. Names here hold no quote or comma.
std::vector<std::string> csv_total_fields(const std::string& csv, const std::string& interface_name);

// xmllint's verdict on a document: empty when well-formed, its complaint otherwise.
std::string xml_problems(const std::string& document, const std::string& dir);

// A picture decoded to 8-bit RGBA, row by row from the top.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* at(int x, int y) const { return &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
};

// rsvg-convert turns the SVG file into a PNG, then Python's zlib decodes that. Empty when it worked.
std::string render_svg(const std::string& svg_path, const std::string& dir, Picture& picture);

// Horizontal runs of columns holding a pixel of exactly this colour at or below row from_y; per run its
// left column, width, and the extent of the colour in its middle column.
struct ColourRun {
    int left = 0;
    int width = 0;
    int height = 0;
    int bottom = 0;  // the lowest row holding the colour
};
std::vector<ColourRun> colour_runs(const Picture& picture, int from_y, uint8_t r, uint8_t g, uint8_t b);

// The numeric attribute NAME="..." of the first element that carries it, or -1.
double svg_attribute(const std::string& svg, const std::string& name);
