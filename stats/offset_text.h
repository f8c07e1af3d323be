// A UTC offset, and a moment in local time, as people and ISO 8601 write them.
#pragma once
#include <string>

// "+01:00", "-03:30", "+05:45"; seconds only when there are some ("+14:58:47").
std::string offset_text(long seconds_east);

// "2026-12-25T18:30:00+01:00": when in the local zone, whose offset then was offset.
std::string local_time_text(long long when, long offset);

// A moment as local time to the minute, for people: "2027-01-03 10:00".
std::string local_minute_text(long long when);
