#include "stats/interface_filter.h"

#include <algorithm>
#include <fnmatch.h>

namespace {

bool named(const StatsRequest& request, const std::string& name) {
    return std::find(request.interfaces.begin(), request.interfaces.end(), name) != request.interfaces.end();
}

}  // namespace

bool interface_kept(const StatsRequest& request, const std::string& name) {
    if (!request.interfaces.empty() && !named(request, name)) return false;
    for (const std::string& pattern : request.excluded) {
        if (fnmatch(pattern.c_str(), name.c_str(), 0) == 0) return false;
    }
    return true;
}

bool interface_combined(const StatsRequest& request, const std::string& name) {
    return name != loopback_interface || named(request, name);
}
