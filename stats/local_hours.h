// Local hours as rows: the moments that share a local date, hour and UTC offset. A day that springs
// forward has 23 of them, one that falls back 25, its repeated hour told apart by its offset in the label.
#pragma once
#include <vector>

#include "stats/stats_table.h"

struct LocalHour {
    PeriodRow row;   // label YYYY-MM-DDTHH:MM+HH:MM (the first minute and the offset), start, end, the date
    long long day = 0;
};

// The last count local hours up to the one holding now, oldest first.
std::vector<LocalHour> last_local_hours(long long now, int count);
