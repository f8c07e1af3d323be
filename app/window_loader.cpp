#include "app/window_loader.h"

#include <dlfcn.h>
#include <fcntl.h>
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

std::string mode_text(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Why a file (the module, or its folder) may not be trusted with this process, or empty: the module's
// constructor runs as whoever starts the program, so only root or that user may own it, and no one else may
// write it or put another file in its place.
std::string distrust(const struct stat& about, const std::string& what) {
    if (about.st_uid != 0 && about.st_uid != geteuid()) {
        return what + " belongs to uid " + std::to_string(about.st_uid) + ", neither root nor you";
    }
    if ((about.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return what + " may be written by other users (mode " + mode_text(about.st_mode) + ")";
    }
    return "";
}

// The module's folder, opened once it and the module in it pass; -1 after saying why not (the exit status in
// status). The module is loaded by its name in that descriptor's folder: only root or this user can put
// another file there, and no rename of a folder above can put another folder in its place.
int open_trusted_folder(const std::filesystem::path& path, int& status) {
    const std::string folder = path.parent_path();
    const int folder_fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat folder_about {}, module_about {};
    const bool seen = folder_fd >= 0 && fstat(folder_fd, &folder_about) == 0 &&
                      fstatat(folder_fd, path.filename().c_str(), &module_about, AT_SYMLINK_NOFOLLOW) == 0;
    if (!seen) {
        if (folder_fd >= 0) close(folder_fd);
        status = missing(path, module_package);
        return -1;
    }
    std::string why = S_ISREG(module_about.st_mode) ? distrust(module_about, "it") : "it is not a regular file";
    if (why.empty()) why = distrust(folder_about, "its folder " + folder);
    if (!why.empty()) {
        close(folder_fd);
        status = cannot_open(path.string() + " is not loaded: " + why);
        return -1;
    }
    return folder_fd;
}

}  // namespace

int run_window(const CommonOptions& given) {
    const std::string path = module_path();
    if (path.empty()) return cannot_open("the program's own path is unknown (/proc/self/exe)");
    int status = 0;
    const int folder_fd = open_trusted_folder(path, status);
    if (folder_fd < 0) return status;
    // Loaded here first only to tell its absence apart; the module's own dependency then finds it loaded.
    if (!dlopen(x11_library, RTLD_NOW | RTLD_LOCAL)) {
        close(folder_fd);
        return missing(x11_library, x11_package);
    }
    const std::string in_folder =
        "/proc/self/fd/" + std::to_string(folder_fd) + "/" + std::filesystem::path(path).filename().string();
    void* module = dlopen(in_folder.c_str(), RTLD_NOW | RTLD_LOCAL);
    close(folder_fd);
    if (!module) return cannot_open(dlerror());
    const auto entry = reinterpret_cast<WindowEntry>(dlsym(module, window_entry_name));
    if (!entry) return cannot_open(dlerror());
    return entry(&given);
}
