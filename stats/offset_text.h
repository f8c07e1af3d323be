// A UTC offset as people and ISO 8601 write it.
#pragma once
#include <string>

// "+01:00", "-03:30", "+05:45"; seconds only when there are some ("+14:58:47").
std::string offset_text(long seconds_east);
