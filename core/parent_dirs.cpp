#include "core/parent_dirs.h"

#include <sys/stat.h>

namespace {

constexpr mode_t created_directory_mode = 0755;

}  // namespace

void create_parent_directories(const std::string& path) {
    size_t last_slash = path.rfind('/');
    // A path without "/" or with its only "/" at the start lives in an existing directory.
    if (last_slash == std::string::npos || last_slash == 0) return;
    const std::string dir = path.substr(0, last_slash);
    for (size_t i = 0; i <= dir.size(); ++i) {
        if (i < dir.size() && dir[i] != '/') continue;
        const std::string prefix = dir.substr(0, i);
        if (prefix.empty() || prefix == ".") continue;
        mkdir(prefix.c_str(), created_directory_mode);
    }
}
