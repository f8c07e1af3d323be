// Helpers for the end-to-end tests of the sampler and the screenshot: the program started on the test X
// server with only common options, its event log and PNG files read back.
#pragma once
#include <csignal>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/x_windows.h"
#include "support/xvfb.h"

namespace sampler_support {

inline ProcessSpec gui_spec(const std::vector<std::string>& args, const std::string& home) {
    ProcessSpec spec;
    spec.argv.push_back(WIRETALLY_BIN);
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.env = base_env(home);
    spec.env["DISPLAY"] = test_display();
    spec.cwd = home;
    spec.timeout_seconds = wait_seconds;
    return spec;
}

inline ProcessResult run_gui(const std::vector<std::string>& args, const TempDir& home) {
    return run_process(gui_spec(args, home.path));
}

inline std::vector<std::string> log_lines(const std::string& path) { return split_lines(read_file(path)); }

inline size_t count_events(const std::vector<std::string>& lines, const std::string& event) {
    size_t n = 0;
    for (const std::string& line : lines)
        if (line.find(",wiretally," + event + ",") != std::string::npos) ++n;
    return n;
}

// A PNG of the writer's own layout (stored blocks) reduced to its size and RGB pixels; empty on a file
// of another shape. The writer itself is checked against independent decoders in its own tests.
struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    bool empty() const { return rgb.empty(); }
    std::vector<int> at(int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

inline uint32_t be32_at(const std::string& b, size_t at) {
    auto u = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(b[at + i])); };
    return u(0) << 24 | u(1) << 16 | u(2) << 8 | u(3);
}

inline Image read_png(const std::string& path) {
    const std::string file = read_file(path);
    Image image;
    if (file.size() < 8 + 25 + 12 + 12) return image;
    std::string idat;
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = be32_at(file, at);
        const std::string type = file.substr(at + 4, 4);
        if (type == "IHDR") {
            image.width = static_cast<int>(be32_at(file, at + 8));
            image.height = static_cast<int>(be32_at(file, at + 12));
        }
        if (type == "IDAT") idat = file.substr(at + 8, length);
        at += 12 + length;
    }
    std::string raw;
    for (size_t at = 2; at + 5 <= idat.size();) {
        const size_t len = static_cast<uint8_t>(idat[at + 1]) | size_t(static_cast<uint8_t>(idat[at + 2])) << 8;
        raw += idat.substr(at + 5, len);
        const bool final_block = idat[at] & 1;
        at += 5 + len;
        if (final_block) break;
    }
    const size_t stride = 1 + 3 * static_cast<size_t>(image.width);
    if (raw.size() != stride * static_cast<size_t>(image.height)) return image;
    for (int y = 0; y < image.height; ++y)
        image.rgb.insert(image.rgb.end(), raw.begin() + static_cast<long>(y * stride + 1),
                         raw.begin() + static_cast<long>((y + 1) * stride));
    return image;
}

}  // namespace sampler_support
