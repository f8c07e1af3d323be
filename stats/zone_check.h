// Whether TZ names a time zone: the C library falls back to UTC without a word when it does not, so the
// days of every output would silently be UTC days.
#pragma once
#include <string>

// True when tz (TZ's value, a leading ':' included) is a zone the C library loads: a zone file (a path, or a
// name under TZDIR, else /usr/share/zoneinfo) or, without the ':', a POSIX TZ rule such as "EST5EDT",
// "UTC0" or "CET-1CEST,M3.5.0,M10.5.0/3". An empty value (or ":") is UTC by the library's own rule.
bool known_zone(const std::string& tz);

// True when text starts a POSIX TZ rule as the C library needs it not to fall back to UTC: a name of three
// letters or more (or quoted, as <+0330>) and an offset's hours. What follows (a summer-time name, its
// offset, the dates of the changes) the library reads as far as it can; a fault there gives odd offsets,
// which the outputs then show, but no silent UTC.
bool posix_zone_rule(const std::string& text);
