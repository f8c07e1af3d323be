#include "stats/set_pass.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/log_reader.h"
#include "stats/segment_stream.h"

namespace {

// A compressed segment, whole, into the pass.
bool read_gzip_segment(const Segment& segment, Pass& pass, ReadFailure& failure) {
    GzipStream stream;
    if (!open_gzip_stream(stream, segment.path.c_str())) {
        if (errno == ENOENT) return true;  // rotated away meanwhile
        failure = ReadFailure{segment.path, std::strerror(errno)};
        return false;
    }
    LogReader reader;
    open_source_reader(reader, gzip_source(stream), 0, UINT64_MAX);
    for_each_row_line(reader, [&](const char* line, size_t n) { add_row_line(pass, line, n); });
    close_log_reader(reader);
    const std::string reason = stream.reason;
    close_gzip_stream(stream);
    if (reason.empty()) return true;
    failure = ReadFailure{segment.path, reason};
    errno = EIO;
    return false;
}

// A segment that vanished meanwhile adds nothing; the log alone vanishing is no log yet.
bool read_segment(const Segment& segment, bool alone, int lock_wait_ms, Pass& pass, ReadFailure& failure) {
    if (segment.kind == SegmentKind::gzip) return read_gzip_segment(segment, pass, failure);
    // A recorder that opened the log before logrotate renamed it may still append to it: read under the
    // lock, as the log itself.
    if (read_sequentially(segment.path.c_str(), lock_wait_ms, pass)) return true;
    if (errno == ENOENT && !alone) return true;
    failure = ReadFailure{segment.path, errno == ENOENT ? "" : std::strerror(errno)};
    return false;
}

}  // namespace

bool read_history(const StatsRequest& request, IndexUse use, const Frame& frame, std::optional<Pass>& pass,
                  std::optional<long long>& recorded_from, ReadFailure& failure) {
    std::vector<Segment> set;
    if (!find_log_set(request.log_path, set, failure)) {
        errno = EIO;
        return false;
    }
    if (set.empty()) {
        failure = ReadFailure{request.log_path, ""};
        errno = ENOENT;
        return false;
    }
    // In reading order, which puts segments without rows first and then orders by first stamps.
    for (const Segment& segment : set) {
        if (segment.has_rows && !recorded_from) recorded_from = segment.first_stamp;
    }
    const bool alone = set.size() == 1 && set.front().live;
    if (alone && use == IndexUse::when_trusted && read_indexed(request.log_path.c_str(), request.lock_wait_ms, *pass))
        return true;
    pass.emplace(frame);  // afresh: an index may have been given up on after its blocks were looked at
    for (const Segment& segment : set) {
        if (!read_segment(segment, alone, request.lock_wait_ms, pass.value(), failure)) return false;
    }
    return true;
}
