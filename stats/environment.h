// What the outputs say about where the figures were taken: the host's name and the time zone's.
#pragma once
#include <string>

std::string host_name();

// TZ as set (without a leading ':'), else the zone /etc/localtime links to, else the zone's abbreviation now.
std::string zone_name(long long now);
