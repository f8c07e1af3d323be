// What readers of the log set keep of its rotated segments, so that a question opens only the segments
// that meet its periods. NAME.segments beside the log lists the rotated segments in reading order, each
// with its file name and identity (device, inode, size, change and modification times, as the index
// trusts a log), whether it has rows, its first, lowest and highest stamps, and, when no sample was held
// at its end, every interface's last sample as the set read from its start stood there (in order of first
// appearance): where a reader that skips the segments up to it resumes; and, from a run that summed them,
// every interface's lifetime sums up to its end, which such a reader takes instead. Each entry depends on
// every segment before it, so the entries hold as a run from the set's start only: a dropped, renamed or
// changed segment ends the run, and what follows is read as if there were no cache and written again.
// Trusted by the owner rule of stats/beside_log.h; a cache, so written without a flush.
#pragma once
#include <string>
#include <vector>

#include "core/log_index.h"
#include "stats/lifetime_record.h"

inline constexpr const char* set_cache_suffix = ".segments";

// One interface at a segment's end, by the name rows give it.
struct CachedInterface {
    IndexedInterface last;  // when the segment is settled
    LifetimeSums lifetime;  // when the segment has lifetime sums
};

struct CachedSegment {
    std::string name;  // in the log's folder
    LogIdentity identity;
    bool has_rows = false;
    long long first_stamp = 0;
    long long lowest = 0;  // of its rows' stamps
    long long highest = 0;
    bool settled = false;  // nothing held at its end: its samples are where a reader resumes
    bool lifetime = false;  // its interfaces' lifetime sums are there
    std::string text;       // its lines in the cache; the interfaces are read from there when used
    size_t interfaces_at = 0;
    size_t interface_count = 0;
};

struct SetCache {
    std::vector<CachedSegment> segments;
};

CachedSegment cached_segment(const std::string& name, const LogIdentity& identity, bool has_rows, long long first_stamp,
                             long long lowest, long long highest, bool settled, bool lifetime,
                             const std::vector<CachedInterface>& interfaces);
// The interfaces at the segment's end; false when its lines do not read.
bool cached_interfaces(const CachedSegment& segment, std::vector<CachedInterface>& interfaces);

std::string set_cache_text(const SetCache& cache);
bool parse_set_cache(const std::string& text, SetCache& cache);

// The cache beside the log, when there is one we trust; an empty one otherwise.
SetCache read_set_cache(const std::string& log_path);
bool write_set_cache(const std::string& log_path, const SetCache& cache);
