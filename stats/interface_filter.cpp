/*
 * Judges one interface name at a time against the exact names and the glob patterns of the
 * request.
 */
#include "stats/interface_filter.h"

#include <algorithm>
#include <fnmatch.h>

namespace {

bool named(const StatsRequest& request, const std::string& name) {
    return std::find(request.interfaces.begin(), request.interfaces.end(), name) != request.interfaces.end();
}

}  // namespace

bool interface_excluded(const StatsRequest& request, const std::string& name) {
    for (const std::string& pattern : request.excluded) {
        if (fnmatch(pattern.c_str(), name.c_str(), 0) == 0) return true;
    }
    return false;
}

bool interface_kept(const StatsRequest& request, const std::string& name) {
    // An exclusion wins even over an interface that is also named.
    return (request.interfaces.empty() || named(request, name)) && !interface_excluded(request, name);
}

bool interface_combined(const StatsRequest& request, const std::string& name) {
    // Does not look at the exclusions, so it is only meaningful for names interface_kept accepts.
    return name != loopback_interface || named(request, name);
}
