// What the exporter's lifetime counters (wiretally_*_bytes_total) keep of rotated segments that are gone:
// retention drops the oldest segments, and a counter that went down would read as a reset to Prometheus.
// NAME.lifetime beside the log holds, from the last run that could write it, what each rotated segment
// added to every interface's lifetime sums while the set was read (keyed by the segment's first stamp,
// which no rename changes), and the carry: what segments no longer there added. A run adds to the carry
// what a vanished segment added, and the change in what a remaining one adds (the first remaining
// segment's first step ran from the last sample of the dropped one), so that the counters read as if no
// segment had gone. Trusted only when it belongs to the log's owner, to root or to the reader.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

inline constexpr const char* lifetime_record_suffix = ".lifetime";

struct LifetimeSums {
    uint64_t rx = 0;
    uint64_t tx = 0;
    uint64_t resets = 0;
    bool operator==(const LifetimeSums&) const = default;
};

// What reading one rotated segment added, per interface; and for the oldest, its reach: what the log's
// rows add from its interfaces' last samples where no other segment holds a sample between (an interface
// back after being away from every segment since), which the log's rows would not add once it is gone.
struct SegmentLifetime {
    long long first_stamp = 0;
    std::map<std::string, LifetimeSums> added;
    std::map<std::string, LifetimeSums> reach;
};

struct LifetimeRecord {
    std::vector<SegmentLifetime> segments;
    std::map<std::string, LifetimeSums> carry;
};

std::string lifetime_record_text(const LifetimeRecord& record);
bool parse_lifetime_record(const std::string& text, LifetimeRecord& record);

// The record beside the log, when there is one we trust; an empty one otherwise.
LifetimeRecord read_lifetime_record(const std::string& log_path);
// Replaces it (atomically, never more readable than the log); false when it cannot be written.
bool write_lifetime_record(const std::string& log_path, const LifetimeRecord& record);

// The record after a run whose rotated segments added now: the carry grows by what vanished segments
// added and reached, and by what remaining ones added before and no longer do (modulo 2^64, as the sums it
// restores).
LifetimeRecord carried_forward(const LifetimeRecord& before, const std::vector<SegmentLifetime>& now);
