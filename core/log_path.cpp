/*
 * Joins the home directory and a fixed suffix as plain strings, so a HOME set but empty gives
 * /.cache/wiretally/traffic.csv, not the /root path.
 */
#include "core/log_path.h"

#include <cstdlib>

namespace {

constexpr const char* home_without_home = "/root";
constexpr const char* default_log_below_home = "/.cache/wiretally/traffic.csv";

}  // namespace

std::string traffic_log_path(const std::optional<std::string>& given) {
    if (given) return *given;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : home_without_home) + default_log_below_home;
}
