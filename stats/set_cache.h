// What readers of the log set keep of its rotated segments, so that a question opens only the segments
// that meet its periods. NAME.segments beside the log lists the rotated segments in reading order, each
// with its file name and identity (device, inode, size, change and modification times, as the index
// trusts a log), whether it has rows, its first, lowest and highest stamps, and, when no sample was held
// at its end, every interface's last sample as the set read from its start stood there (in order of first
// appearance): where a reader that skips the segments up to it resumes. Each entry's samples depend on
// every segment before it, so the entries hold as a run from the set's start only: a dropped, renamed or
// changed segment ends the run, and what follows is read as if there were no cache and written again.
// Trusted by the owner rule of stats/beside_log.h; a cache, so written without a flush.
#pragma once
#include <string>
#include <vector>

#include "core/log_index.h"

inline constexpr const char* set_cache_suffix = ".segments";

struct CachedSegment {
    std::string name;  // in the log's folder
    LogIdentity identity;
    bool has_rows = false;
    long long first_stamp = 0;
    long long lowest = 0;  // of its rows' stamps
    long long highest = 0;
    bool settled = false;  // nothing held at its end: its samples are where a reader resumes
    std::string text;      // its lines in the cache; the samples are read from there when used
    size_t samples_at = 0;
    size_t sample_count = 0;
};

struct SetCache {
    std::vector<CachedSegment> segments;
};

CachedSegment cached_segment(const std::string& name, const LogIdentity& identity, bool has_rows, long long first_stamp,
                             long long lowest, long long highest, const std::vector<IndexedInterface>* samples);
// The samples at the segment's end; false when its lines do not read.
bool cached_samples(const CachedSegment& segment, std::vector<IndexedInterface>& samples);

std::string set_cache_text(const SetCache& cache);
bool parse_set_cache(const std::string& text, SetCache& cache);

// The cache beside the log, when there is one we trust; an empty one otherwise.
SetCache read_set_cache(const std::string& log_path);
bool write_set_cache(const std::string& log_path, const SetCache& cache);
