/*
 * Builds statistics tables from bare byte counts and turns finished outputs into values a test can
 * compare. An SVG goes through render_svg, which has it drawn as a PNG and unpacked to raw RGBA;
 * colour_runs then scans the resulting Picture for bars. XML goes to an external checker, while
 * CSV lines and SVG attributes are found by plain text search. The two functions that run tools
 * return "" for success and look the tools up themselves, so a test must establish first that they
 * are installed.
 */
#include "stats_tools.h"

#include <cstdlib>
#include <ctime>
#include <unistd.h>

#include "support/process.h"

// The folders are tried in this order and PATH is not consulted, so a copy in /usr/bin wins over
// one in /usr/local/bin.
std::string find_tool(const std::string& name) {
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
        const std::string path = dir + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return "";
}

bool running_on_ci() {
    // getenv gives null for an unset variable, which must be ruled out before a std::string is
    // built from it. CI=1 does not count.
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

StatsTable days_table(const std::vector<std::string>& interfaces, const std::vector<RowBytes>& rows) {
    StatsTable table;
    table.kind = PeriodKind::days;
    table.host = "testhost";
    table.zone = "UTC";
    table.interfaces = interfaces;
    const long long first = 1767225600;  // 2026-01-01 00:00 UTC
    for (size_t r = 0; r < rows.size(); ++r) {
        PeriodRow row;
        // Row 2 starts 172800 seconds after the first and is labelled 2026-01-03. Formatting with
        // gmtime_r keeps labels independent of the machine's time zone.
        row.start = first + 86400LL * static_cast<long long>(r);
        const time_t start = static_cast<time_t>(row.start);
        tm utc{};
        gmtime_r(&start, &utc);
        char day[32];
        std::strftime(day, sizeof day, "%Y-%m-%d", &utc);
        row.label = row.first_day = row.last_day = day;
        row.end = row.start + 86400;
        for (size_t i = 0; i < interfaces.size(); ++i) {
            InterfaceTotals totals;
            // at() throws when a row has fewer counts than there are interfaces; surplus counts
            // are ignored.
            totals.rx_bytes = rows[r].rx.at(i);
            totals.tx_bytes = rows[r].tx.at(i);
            totals.samples = 1440;
            row.interfaces.push_back(totals);
        }
        table.rows.push_back(row);
    }
    if (!table.rows.empty()) table.today = table.rows.back();
    // One hour into the last row, so that day is still running. A test that needs every day
    // finished must move now to the row's end.
    table.now = table.today.start + 3600;
    return table;
}

std::string xml_problems(const std::string& document, const std::string& dir) {
    const std::string path = dir + "/checked.xml";
    write_file(path, document);
    ProcessSpec spec;
    spec.argv = {find_tool("xmllint"), "--noout", path};
    const ProcessResult result = run_process(spec);
    // Any error output counts as a problem, even with exit status 0.
    if (result.status == 0 && result.err.empty()) return "";
    return "xmllint status " + std::to_string(result.status) + ": " + result.err;
}

std::string render_svg(const std::string& svg_path, const std::string& dir, Picture& picture) {
    const std::string png = dir + "/rendered.png";
    const std::string raw = dir + "/rendered.rgba";
    ProcessSpec render;
    render.argv = {find_tool("rsvg-convert"), "-f", "png", "-o", png, svg_path};
    const ProcessResult rendered = run_process(render);
    if (rendered.status != 0) return "rsvg-convert failed: " + rendered.err;

    // Undoes the five PNG filters of 8-bit RGB or RGBA rows; prints width and height, writes RGBA.
    const std::string script = R"PY(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n'
at, idat = 8, b''
while at < len(data):
    n, kind = struct.unpack('>I4s', data[at:at + 8])
    body = data[at + 8:at + 8 + n]
    if kind == b'IHDR': w, h, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
    if kind == b'IDAT': idat += body
    at += 12 + n
assert depth == 8 and colour in (2, 6) and interlace == 0, (depth, colour, interlace)
bpp = 4 if colour == 6 else 3
raw = zlib.decompress(idat)
stride = w * bpp
prev = bytearray(stride)
out = bytearray()
for y in range(h):
    kind = raw[y * (stride + 1)]
    line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a = line[i - bpp] if i >= bpp else 0
        b = prev[i]
        c = prev[i - bpp] if i >= bpp else 0
        if kind == 1: line[i] = (line[i] + a) & 255
        elif kind == 2: line[i] = (line[i] + b) & 255
        elif kind == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif kind == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
            line[i] = (line[i] + pred) & 255
    prev = line
    if bpp == 4: out += line
    else:
        for i in range(0, stride, 3): out += line[i:i + 3] + b'\xff'
open(sys.argv[2], 'wb').write(out)
print(w, h)
)PY";
    // After -c, png arrives as sys.argv[1] and raw as sys.argv[2]. A failed assert in the script
    // gives a non-zero status, reported below.
    ProcessSpec decode;
    decode.argv = {find_tool("python3"), "-c", script, png, raw};
    const ProcessResult decoded = run_process(decode);
    if (decoded.status != 0) return "decoding the PNG failed: " + decoded.err;
    if (std::sscanf(decoded.out.c_str(), "%d %d", &picture.width, &picture.height) != 2) return "no size";
    const std::string pixels = read_file(raw);
    // Four bytes a pixel even for an RGB PNG, since the script adds an alpha of 255. Picture::at
    // checks no bounds and relies on this size.
    if (pixels.size() != size_t(picture.width) * size_t(picture.height) * 4) return "short pixel data";
    picture.rgba.assign(pixels.begin(), pixels.end());
    return "";
}

std::vector<ColourRun> colour_runs(const Picture& picture, int from_y, uint8_t r, uint8_t g, uint8_t b) {
    auto matches = [&](int x, int y) {
        const uint8_t* p = picture.at(x, y);
        // Blended edge pixels do not match, so a run can be narrower than the shape drawn.
        return p[0] == r && p[1] == g && p[2] == b && p[3] == 255;
    };
    // One flag a column first; the second pass joins neighbouring flags, so touching shapes of one
    // colour become a single run.
    std::vector<bool> column(size_t(picture.width), false);
    for (int x = 0; x < picture.width; ++x) {
        for (int y = from_y; y < picture.height && !column[size_t(x)]; ++y) column[size_t(x)] = matches(x, y);
    }
    std::vector<ColourRun> runs;
    for (int x = 0; x < picture.width;) {
        if (!column[size_t(x)]) {
            ++x;
            continue;
        }
        ColourRun run;
        run.left = x;
        while (x < picture.width && column[size_t(x)]) ++x;
        run.width = x - run.left;
        // Left 10 and width 5 give column 12. Gaps in that column count towards the height;
        // without a match there, height and bottom stay 0.
        const int middle = run.left + run.width / 2;
        int top = -1;
        for (int y = from_y; y < picture.height; ++y) {
            if (!matches(middle, y)) continue;
            if (top < 0) top = y;
            run.bottom = y;
        }
        run.height = top < 0 ? 0 : run.bottom - top + 1;
        runs.push_back(run);
    }
    return runs;
}

double svg_attribute(const std::string& svg, const std::string& name) {
    // The leading space keeps "width" from matching inside "stroke-width". The pattern is three
    // characters longer than the name, hence the + 3 below.
    const size_t at = svg.find(" " + name + "=\"");
    if (at == std::string::npos) return -1;
    return std::atof(svg.c_str() + at + name.size() + 3);
}

std::vector<std::string> csv_total_fields(const std::string& csv, const std::string& interface_name) {
    size_t line_start = 0;
    while (line_start < csv.size()) {
        size_t line_end = csv.find('\n', line_start);
        if (line_end == std::string::npos) line_end = csv.size();
        const std::string line = csv.substr(line_start, line_end - line_start);
        line_start = line_end + 1;
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
            fields.push_back(line.substr(start, comma - start));
        fields.push_back(line.substr(start));
        // The size test comes first so that index 3 exists; it also lets callers read fields 0 to
        // 7 of a non-empty result.
        if (fields.size() >= 8 && fields[0] == "total" && fields[3] == interface_name) return fields;
    }
    return {};
}

std::string repository_root() {
    std::string path = __FILE__;  // .../tests/stats/stats_tools.cpp
    // Three cuts drop the file name, stats and tests, so the count depends on where this file
    // lies.
    for (int up = 0; up < 3; ++up) path = path.substr(0, path.rfind('/'));
    return path;
}
