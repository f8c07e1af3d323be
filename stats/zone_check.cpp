#include "stats/zone_check.h"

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

    bool done() const { return at == text.size(); }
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
    // [+-]h[:m[:s]]; the library takes any digits and bounds the figures itself.
    bool offset() {
        if (!take('+')) take('-');
        if (!digits()) return false;
        for (int part = 0; part < 2 && take(':'); ++part) {
            if (!digits()) return false;
        }
        return true;
    }
};

}  // namespace

bool posix_zone_rule(const std::string& text) {
    Rule rule{text};
    if (!rule.name() || !rule.offset()) return false;
    // After the summer-time name the C library reads on without falling back to UTC.
    return rule.done() || rule.name();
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
