#include "stats/zone_check.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr const char* default_zone_dir = "/usr/share/zoneinfo";
constexpr const char zone_file_magic[] = "TZif";
constexpr size_t zone_name_min = 3;   // letters of a zone abbreviation

// A file that starts like a compiled zone.
bool zone_file(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char magic[sizeof zone_file_magic - 1] = {};
    const bool is_zone = read(fd, magic, sizeof magic) == static_cast<ssize_t>(sizeof magic) &&
                         std::memcmp(magic, zone_file_magic, sizeof magic) == 0;
    close(fd);
    return is_zone;
}

bool digit(char c) { return c >= '0' && c <= '9'; }
bool letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The reading of a rule, left to right; every piece consumes what it matched or fails.
struct Rule {
    const std::string& text;
    size_t at = 0;

    bool take(char c) {
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }
    bool digits() {
        const size_t start = at;
        while (at < text.size() && digit(text[at])) ++at;
        return at > start;
    }
    // "EST", or quoted "<+0330>".
    bool name() {
        const size_t start = at;
        if (take('<')) {
            while (at < text.size() && (letter(text[at]) || digit(text[at]) || text[at] == '+' || text[at] == '-')) ++at;
            return at - start - 1 >= zone_name_min && take('>');
        }
        while (at < text.size() && letter(text[at])) ++at;
        return at - start >= zone_name_min;
    }
    // The start of an offset, [+-]h: what the library needs to keep the name. It reads the hours with
    // scanf, which takes blanks and a second sign before the digits too.
    bool offset() {
        if (at == text.size() || !(text[at] == '+' || text[at] == '-' || digit(text[at]))) return false;
        if (!take('+')) take('-');
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
        if (!take('+')) take('-');
        return digits();
    }
};

}  // namespace

bool posix_zone_rule(const std::string& text) {
    Rule rule{text};
    return rule.name() && rule.offset();
}

bool known_zone(const std::string& tz) {
    const bool file_only = !tz.empty() && tz[0] == ':';
    const std::string name = file_only ? tz.substr(1) : tz;
    if (name.empty()) return true;
    if (name[0] == '/') {
        if (zone_file(name)) return true;
    } else {
        const char* dir = std::getenv("TZDIR");
        if (zone_file(std::string(dir && *dir ? dir : default_zone_dir) + "/" + name)) return true;
    }
    return !file_only && posix_zone_rule(name);
}
