// A UTC offset as people and ISO 8601 write it, and a local moment for people.
#pragma once
#include <string>

// "+01:00", "-03:30", "+05:45"; seconds only when there are some ("+14:58:47").
std::string offset_text(long seconds_east);

// A moment as local time to the minute, for people: "2027-01-03 10:00".
std::string local_minute_text(long long when);
