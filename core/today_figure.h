// Today's figure as the daily report gives it: the interface's last sample of the day minus its first,
// each counter alone, 0 when it went down. It leaves out the step from yesterday and all before a reset.
#pragma once
#include <cstdint>

struct TodayFigure {
    bool have_first = false;
    uint64_t first_rx = 0;
    uint64_t first_tx = 0;
    uint64_t last_rx = 0;
    uint64_t last_tx = 0;

    void add(uint64_t rx, uint64_t tx) {
        if (!have_first) {
            have_first = true;
            first_rx = rx;
            first_tx = tx;
        }
        last_rx = rx;
        last_tx = tx;
    }
    // The samples of later, which come after these.
    void add(const TodayFigure& later) {
        if (!later.have_first) return;
        add(later.first_rx, later.first_tx);
        last_rx = later.last_rx;
        last_tx = later.last_tx;
    }
    uint64_t rx() const { return last_rx >= first_rx ? last_rx - first_rx : 0; }
    uint64_t tx() const { return last_tx >= first_tx ? last_tx - first_tx : 0; }
};
