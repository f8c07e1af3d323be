/*
 * Loads settings from text files and works out which files to look at by default. Each file is
 * read whole into memory under a size limit, then cut into lines, and each line that holds a
 * setting is appended to the caller's list with its file and line number. Which keys exist is not
 * decided here. The reason for a failed read travels through errno from the reader to the message.
 */
#include "stats/settings_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t settings_bytes_max = size_t(1) << 20;  // far more than a hand-written file holds

// Carriage return counts as blank, so lines ending in CR LF parse like plain ones.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string trimmed(const std::string& text) {
    size_t first = 0, last = text.size();
    while (first < last && blank(text[first])) ++first;
    while (last > first && blank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

// The whole file, or false with errno.
bool read_whole(const std::string& path, std::string& text) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat about {};
    // Opening a directory read-only succeeds, so it has to be refused here. When fstat itself
    // fails, about is still zeroed, the directory test is false and errno is kept.
    if (fstat(fd, &about) != 0 || S_ISDIR(about.st_mode)) {
        const int error = S_ISDIR(about.st_mode) ? EISDIR : errno;
        close(fd);
        // close may change errno, so the reason is saved before it and put back after.
        errno = error;
        return false;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // Tested before appending: exactly 1048576 bytes pass, one more gives EFBIG.
        if (got < 0 || text.size() + static_cast<size_t>(got) > settings_bytes_max) {
            const int error = got < 0 ? errno : EFBIG;
            close(fd);
            errno = error;
            return false;
        }
        if (got == 0) break;
        text.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return true;
}

}  // namespace

std::vector<std::string> default_settings_paths() {
    std::vector<std::string> paths = {system_settings_path};
    // An unset, empty or relative value falls through to HOME; with neither usable, only the
    // system path is returned.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // A relative XDG_CONFIG_HOME is to be ignored, as the base directory rules say.
    if (config && config[0] == '/') paths.push_back(std::string(config) + "/wiretally/stats.conf");
    else if (home && home[0] != '\0') paths.push_back(std::string(home) + "/.config/wiretally/stats.conf");
    return paths;
}

bool read_settings_file(const std::string& path, bool must_exist, std::vector<Setting>& into, bool& read,
                        std::string& error) {
    read = false;
    std::string text;
    if (!read_whole(path, text)) {
        // read stays false here, which is how the caller tells an absent file from an empty one.
        if (errno == ENOENT && !must_exist) return true;
        error = path + ": " + std::strerror(errno);
        return false;
    }
    read = true;
    int number = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = trimmed(text.substr(at, end - at));
        // Steps over the newline; a last line without one puts at past the end, which ends the
        // loop.
        at = end + 1;
        ++number;
        // Only a leading # makes a comment: "cap = 5 # x" has the value "5 # x".
        if (line.empty() || line[0] == '#') continue;
        const size_t equals = line.find('=');
        // The first = splits the line, so a value may itself contain =.
        const std::string key = trimmed(line.substr(0, equals == std::string::npos ? line.size() : equals));
        // A word of visible ASCII is a key, known or not ("cap_counts", "Cap": an unknown key, which the
        // caller names); an option's dashes, blanks inside or other bytes make the line no setting.
        const bool named = !key.empty() && key[0] != '-' &&
                           std::all_of(key.begin(), key.end(), [](char c) { return c > ' ' && c < 0x7F; });
        if (equals == std::string::npos || !named) {
            // Settings from earlier lines have already been added to into when this fails.
            error = path + ":" + std::to_string(number) + ": not a setting (key = value), a # comment or a blank line";
            return false;
        }
        into.push_back(Setting{key, trimmed(line.substr(equals + 1)), path, number});
    }
    return true;
}
