#include "app/window_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/window_entry.h"

namespace {

// Debian's names for what the window needs beyond this program.
constexpr const char* module_package = "wiretally-gui";
constexpr const char* x11_library = "libX11.so.6";
constexpr const char* x11_package = "libx11-6";

bool exists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

// A build tree keeps the module beside the program. Installed, it sits where the install rules put it,
// found relative to the program's own folder so that an unpacked or moved tree works as well. Empty when
// the program cannot see its own path.
std::string module_path() {
    char program[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    if (length <= 0) return {};
    program[length] = '\0';
    const std::filesystem::path folder = std::filesystem::path(program).parent_path();
    const std::filesystem::path beside = folder / window_module_file;
    if (exists(beside)) return beside;
    return (folder / WIRETALLY_MODULE_FROM_BINDIR).lexically_normal();
}

int cannot_open(const std::string& reason) {
    std::fprintf(stderr, "wiretally: cannot open the window: %s\n", reason.c_str());
    return 1;
}

int missing(const std::string& what, const char* package) {
    return cannot_open(what + " is missing (install the package " + package + ")");
}

}  // namespace

int run_window(const CommonOptions& given) {
    const std::string path = module_path();
    if (path.empty()) return cannot_open("the program's own path is unknown (/proc/self/exe)");
    if (!exists(path)) return missing(path, module_package);
    // Loaded here first only to tell its absence apart; the module's own dependency then finds it loaded.
    if (!dlopen(x11_library, RTLD_NOW | RTLD_LOCAL)) return missing(x11_library, x11_package);
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return cannot_open(dlerror());
    const auto entry = reinterpret_cast<WindowEntry>(dlsym(module, window_entry_name));
    if (!entry) return cannot_open(dlerror());
    return entry(&given);
}
