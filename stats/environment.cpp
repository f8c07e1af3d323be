/*
 * Finds the host and zone names to print, falling back step by step so that host_name and
 * zone_name return a fixed word when the system gives no answer.
 */
#include "stats/environment.h"

#include <climits>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

#include "stats/zone_check.h"

namespace {

constexpr const char* zoneinfo_marker = "zoneinfo/";

}  // namespace

std::string host_name() {
    // gethostname need not terminate a name it cuts short, so the last zero byte is kept out of
    // its reach.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "localhost";
    return name;
}

std::string unknown_zone() {
    const char* tz = std::getenv("TZ");
    return tz && !known_zone(tz) ? std::string(tz) : std::string();
}

std::string zone_name(long long now) {
    if (const char* tz = std::getenv("TZ")) {
        // An empty TZ, and one the C library cannot load, mean UTC.
        const std::string name = *tz == ':' ? std::string(tz + 1) : std::string(tz);
        return name.empty() || !known_zone(tz) ? "UTC" : name;
    }
    char target[PATH_MAX] = {};
    // readlink adds no terminator, hence the explicit length. A link to
    // /usr/share/zoneinfo/Europe/Paris gives Europe/Paris.
    ssize_t length = readlink("/etc/localtime", target, sizeof target - 1);
    if (length > 0) {
        std::string link(target, static_cast<size_t>(length));
        size_t at = link.find(zoneinfo_marker);
        if (at != std::string::npos) return link.substr(at + std::string(zoneinfo_marker).size());
    }
    time_t t = static_cast<time_t>(now);
    struct tm local {};
    if (localtime_r(&t, &local) && local.tm_zone) return local.tm_zone;
    return "UTC";
}
