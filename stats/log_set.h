// The log set: the log together with its rotated predecessors beside it, found by the names logrotate
// gives them (LOG.1, LOG.2.gz, ..., LOG-YYYYMMDD, LOG-YYYYMMDD.gz, .zst for zstd, and LOG-YYYYMMDDHH.backup, where
// logrotate's `create` puts a log a recorder made in the instant between its rename and its create), and
// read by wiretally-stats as one log in the order of their first rows' stamps. While logrotate compresses
// X into X.gz (or X.zst) both exist: X is read then, never both. Only wiretally-stats reads the set; wiretally reads
// its one file.
#pragma once
#include <string>
#include <vector>

#include "core/log_index.h"
#include "stats/set_cache.h"

enum class SegmentKind { plain, gzip, zstd };

// Where segments with equal first stamps (or without rows) go: older names first, the log itself last.
struct NameOrder {
    int scheme = 0;        // 0 numbered, 1 dated, 2 the log itself
    long long value = 0;   // -N for LOG.N, YYYYMMDD00 or YYYYMMDDHH for the dated ones
    int kind_rank = 0;     // a dated segment before the backup of the same hour
    bool operator<(const NameOrder& other) const;
};

struct Segment {
    std::string path;
    SegmentKind kind = SegmentKind::plain;
    bool live = false;           // the log itself
    bool has_rows = false;
    long long first_stamp = 0;   // of its first row
    NameOrder order;
    bool identified = false;  // identity holds the rotated segment's as the listing found it
    LogIdentity identity;
};

// Which file of the set could not be read, and why (a system error's text, or what is wrong with a
// compressed stream).
struct ReadFailure {
    std::string path;
    std::string reason;
};

// Whether name (a file name in the log's folder) is a rotated segment of the log named base, and how.
bool rotated_name(const std::string& base, const std::string& name, SegmentKind& kind, NameOrder& order);

// The set of the log at log_path, in reading order, each segment's first stamp read; empty when there is
// neither log nor segment. A segment that vanishes meanwhile is left out; false, with failure, when one
// that is there cannot be read. With a cache, each rotated segment's identity is taken, and a segment the
// cache describes as it is now is not opened: its first stamp is the cache's. A rotated segment is taken
// only from the log's owner (the folder's, while there is no log), root or us, as the caches beside the
// log are: anyone else's, planted in a shared folder, could add any figures. Those go to foreign.
bool find_log_set(const std::string& log_path, std::vector<Segment>& set, ReadFailure& failure,
                  const SetCache* cache = nullptr, std::vector<std::string>* foreign = nullptr);
