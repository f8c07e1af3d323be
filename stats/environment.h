// What the outputs say about where the figures were taken: the host's name and the time zone's.
#pragma once
#include <string>

std::string host_name();

// TZ as set (without a leading ':'), "UTC" when TZ is empty or names no zone (see unknown_zone), else the
// zone /etc/localtime links to, else the zone's abbreviation now.
std::string zone_name(long long now);

// TZ's value when it is set but names no zone the C library loads, so that the days are UTC; else empty.
std::string unknown_zone();
