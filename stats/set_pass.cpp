#include "stats/set_pass.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <map>
#include <optional>
#include <unordered_set>

#include "core/log_index.h"
#include "core/log_reader.h"
#include "core/shared_lock.h"
#include "stats/lifetime_record.h"
#include "stats/segment_stream.h"
#include "stats/set_cache.h"

namespace {

// A compressed segment, whole, into the pass.
bool read_compressed_segment(const Segment& segment, Pass& pass, ReadFailure& failure) {
    CompressedStream stream;
    if (!open_compressed_stream(stream, segment.kind, segment.path.c_str())) {
        if (errno == ENOENT) return true;  // rotated away meanwhile
        failure = ReadFailure{segment.path, std::strerror(errno)};
        return false;
    }
    LogReader reader;
    open_source_reader(reader, compressed_source(stream), 0, UINT64_MAX);
    for_each_row_line(reader, [&](const char* line, size_t n) { add_row_line(pass, line, n); });
    close_log_reader(reader);
    const std::string reason = stream.reason;
    close_compressed_stream(stream);
    if (reason.empty()) return true;
    failure = ReadFailure{segment.path, reason};
    errno = EIO;
    return false;
}

// A segment that vanished meanwhile adds nothing; the log alone vanishing is no log yet.
bool read_segment(const Segment& segment, bool alone, int lock_wait_ms, Pass& pass, ReadFailure& failure) {
    if (segment.kind != SegmentKind::plain) return read_compressed_segment(segment, pass, failure);
    // A recorder that opened the log before logrotate renamed it may still append to it: read under the
    // lock, as the log itself.
    if (read_sequentially(segment.path.c_str(), lock_wait_ms, pass)) return true;
    if (errno == ENOENT && !alone) return true;
    failure = ReadFailure{segment.path, errno == ENOENT ? "" : std::strerror(errno)};
    return false;
}

// A segment open for a pass through its index: the descriptor (under a shared lock when plain, since a
// recorder that opened the log before logrotate renamed it may still append), and for a compressed one the
// stream its runs of blocks are read from, forward only.
struct SegmentFile {
    int fd = -1;
    bool compressed = false;
    CompressedStream stream;
};

bool open_segment(const Segment& segment, int lock_wait_ms, SegmentFile& file) {
    file.fd = open(segment.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file.fd < 0) return false;
    file.compressed = segment.kind != SegmentKind::plain;
    if (!file.compressed) lock_shared_within(file.fd, lock_wait_ms);
    return !file.compressed || open_compressed_stream_on(file.stream, segment.kind, file.fd);
}

void close_segment(SegmentFile& file) {
    close_compressed_stream(file.stream);
    if (file.fd >= 0) close(file.fd);
    file.fd = -1;
}

// Bytes [begin, end) of the segment's log into the pass; false when they cannot be read as asked.
bool read_range_into(SegmentFile& file, uint64_t begin, uint64_t end, Pass& pass) {
    LogReader reader;
    if (file.compressed) {
        if (file.stream.position > begin || !skip_compressed_to(file.stream, begin) || file.stream.position != begin) return false;
        open_source_reader(reader, compressed_source(file.stream), begin, end);
    } else {
        open_range_reader(reader, file.fd, begin, end);
    }
    for_each_row_line(reader, [&](const char* line, size_t n) { add_row_line(pass, line, n); });
    const bool read = !reader.failed && (!file.compressed || file.stream.reason.empty());
    close_log_reader(reader);
    return read;
}

// The segment's index, made first when a rotated segment has none that is trusted and we may write one.
bool trusted_index_of(const Segment& segment, SegmentFile& file, LogIndex& index) {
    if (load_trusted_index(segment.path, file.fd, index, file.compressed)) return true;
    if (segment.live) return false;  // the recorder keeps the log's own
    if (file.compressed) {
        CompressedStream whole;
        if (!open_compressed_stream_on(whole, segment.kind, file.fd)) return false;
        const ByteSource source = compressed_source(whole);
        const bool made = index_finished_file(segment.path, file.fd, &source) && whole.reason.empty();
        close_compressed_stream(whole);
        if (!made) return false;
    } else if (!index_finished_file(segment.path, file.fd, nullptr)) {
        return false;
    }
    index = LogIndex{};
    return load_trusted_index(segment.path, file.fd, index, file.compressed);
}

// Every interface as block b's end left it; its figures are read first.
bool resume_after(LogIndex& index, size_t b, Pass& pass) {
    if (!fill_block_figures(index, {b})) return false;
    resume_from(pass, index.blocks[b].state);
    return true;
}

bool holds_any(const Pass& pass, const std::vector<IndexedInterface>& state) {
    for (const IndexedInterface& saved : state) {
        auto found = pass.track_of_name.find(saved.name);
        if (found != pass.track_of_name.end() && !pass.tracks[static_cast<size_t>(found->second)].held.empty()) return true;
    }
    return false;
}

// The segment through its index, joined to what the pass read before it. A block is read when the periods
// need it, when it brings the first sample in this segment of an interface the segments before it had (its
// first step runs from their last sample, which the index of this segment alone cannot know), and after a
// block read whose interfaces still hold samples not judged (a drop near the edge); every other block adds
// its sums, and a run read after blocks left unread starts from the state saved before it. False when the
// index cannot be used: the segment is then read whole, by the caller, after the pass is made again.
bool read_through_index(SegmentFile& file, LogIndex& index, bool finished, Pass& pass) {
    std::unordered_set<std::string> known;
    for (const Track& track : pass.tracks)
        if (track.column >= 0 && track.have_previous) known.insert(track.name);
    const size_t count = index.blocks.size();
    auto first_new = [&](size_t b) { return b == 0 ? size_t(0) : index.blocks[b - 1].interfaces; };
    std::vector<size_t> wanted;
    for (size_t b = 0; b < count; ++b) {
        const IndexBlock& block = index.blocks[b];
        if ((!known.empty() && block.interfaces > first_new(b)) || (block.has_rows && pass.request.lifetime_sums) ||
            block_near(pass, block))
            wanted.push_back(b);
    }
    // The last block's state starts the next segment whenever that block is left unread: read with the rest.
    if (count > 0 && (wanted.empty() || wanted.back() != count - 1)) wanted.push_back(count - 1);
    if (!fill_block_figures(index, wanted)) return false;
    bool continuous = true;  // every row of the segment before the next block has been read
    bool read_last = false;
    for (size_t b = 0; b < count; ++b) {
        const IndexBlock& block = index.blocks[b];
        bool brings_known = false;
        for (size_t k = first_new(b); k < block.state.size() && !brings_known; ++k) brings_known = known.count(block.state[k].name) > 0;
        const bool unsettled = read_last && b > 0 && holds_any(pass, index.blocks[b - 1].state);
        Placement where;
        const bool needed = block_needed(pass, block, where);
        if (!(brings_known || unsettled || needed)) {
            add_unread_block(pass, block, where);
            continuous = false;
            read_last = false;
            continue;
        }
        if (!continuous && !resume_after(index, b - 1, pass)) return false;
        if (!read_range_into(file, block.begin, block.end, pass)) return false;
        continuous = true;
        read_last = true;
    }
    // The rows after the last block (the log's own tail, or a finished segment's when a drop was open at its
    // end), from the state at the last block's end, which is also where the next segment starts from.
    if (!continuous && count > 0 && !resume_after(index, count - 1, pass)) return false;
    if (finished && !index.tail.has_rows) return true;
    return read_range_into(file, index.indexed_end(), UINT64_MAX, pass);
}

// What the pass's lifetime sums hold now, per kept interface.
std::map<std::string, LifetimeSums> lifetime_now(const Pass& pass) {
    std::map<std::string, LifetimeSums> now;
    for (size_t c = 0; c < pass.columns.size(); ++c) {
        const Cell& cell = pass.columns[c].lifetime;
        now[pass.column_names[c]] = LifetimeSums{cell.rx_bytes, cell.tx_bytes, cell.resets};
    }
    return now;
}

// Where an interface's next step runs from, as the pass holds it.
struct TrackMark {
    long long stamp = 0;
    StepBase base;
    size_t held = 0;
    bool operator==(const TrackMark& other) const {
        return stamp == other.stamp && base.rx == other.base.rx && base.tx == other.base.tx &&
               base.rx_stamp == other.base.rx_stamp && base.tx_stamp == other.base.tx_stamp && held == other.held;
    }
};

// Every kept interface that has a sample, by its track.
std::map<int, TrackMark> marks_now(const Pass& pass) {
    std::map<int, TrackMark> marks;
    for (size_t t = 0; t < pass.tracks.size(); ++t) {
        const Track& track = pass.tracks[t];
        if (track.column >= 0 && track.have_previous)
            marks[static_cast<int>(t)] = TrackMark{track.previous_stamp, track.base, track.held.size()};
    }
    return marks;
}

LifetimeSums minus(const LifetimeSums& a, const LifetimeSums& b) {
    return {a.rx - b.rx, a.tx - b.tx, a.resets - b.resets};
}

// Notes what reading a rotated segment added to the lifetime sums, when they are summed; and, for the
// reach of the oldest segment, where each interface stood at its end and at the log's start.
struct SegmentNotes {
    bool wanted = false;
    std::map<std::string, LifetimeSums> at_start;
    std::vector<SegmentLifetime> segments;
    bool oldest_seen = false;   // the oldest segment with rows was read or skipped
    bool oldest_known = false;  // and its interfaces' marks at its end are known
    long long oldest_stamp = 0;
    std::map<int, TrackMark> at_oldest_end;
    std::map<int, TrackMark> at_log_start;
    void start(const Segment& segment, const Pass& pass) {
        if (!wanted) return;
        at_start = lifetime_now(pass);
        if (segment.live) at_log_start = marks_now(pass);
    }
    void end(const Segment& segment, const Pass& pass) {
        if (!wanted || segment.live) return;
        SegmentLifetime added{segment.first_stamp, {}, {}};
        for (const auto& [name, sums] : lifetime_now(pass)) {
            const LifetimeSums diff = minus(sums, at_start[name]);
            if (!(diff == LifetimeSums{})) added.added[name] = diff;
        }
        segments.push_back(std::move(added));
        if (segment.has_rows && !oldest_seen) oldest_at_end(segment.first_stamp, marks_now(pass));
    }
    void oldest_at_end(long long first_stamp, std::map<int, TrackMark> marks) {
        oldest_seen = oldest_known = true;
        oldest_stamp = first_stamp;
        at_oldest_end = std::move(marks);
    }
};

// Every interface as the pass stands at a segment's end: its last sample and its lifetime sums; settled
// when no sample is held and every counter's steps run from the last sample (the state a reader resuming
// there starts from).
std::vector<CachedInterface> interfaces_now(const Pass& pass, bool& settled) {
    settled = true;
    std::vector<CachedInterface> now;
    for (const Track& track : pass.tracks) {
        if (!track.have_previous || !track.held.empty() || track.base.rx_stamp != track.previous_stamp ||
            track.base.tx_stamp != track.previous_stamp)
            settled = false;
        CachedInterface i;
        i.last = IndexedInterface{track.name, track.previous_stamp,
                                  track.unconverted ? window_value(track.unconverted_rx) : track.base.rx,
                                  track.unconverted ? window_value(track.unconverted_tx) : track.base.tx};
        if (track.column >= 0) {
            const Cell& cell = pass.columns[static_cast<size_t>(track.column)].lifetime;
            i.lifetime = LifetimeSums{cell.rx_bytes, cell.tx_bytes, cell.resets};
        }
        now.push_back(std::move(i));
    }
    return now;
}

// The stretch of a segment's stamps, from its index.
void stamps_of(const LogIndex& index, long long& lowest, long long& highest) {
    bool any = false;
    auto take = [&](bool has_rows, long long low, long long high) {
        if (!has_rows) return;
        lowest = any ? std::min(lowest, low) : low;
        highest = any ? std::max(highest, high) : high;
        any = true;
    };
    for (const IndexBlock& block : index.blocks) take(block.has_rows, block.lowest, block.highest);
    take(index.tail.has_rows, index.tail.lowest, index.tail.highest);
}

std::string name_of(const Segment& segment) { return segment.path.substr(segment.path.rfind('/') + 1); }

bool describes(const CachedSegment& cached, const Segment& segment) {
    return !segment.live && segment.identified && cached.name == name_of(segment) && cached.identity == segment.identity;
}

// Lifetime sums per kept interface, by the names the table gives them, as lifetime_now has them.
std::map<std::string, LifetimeSums> kept_lifetime(Pass& pass, const std::vector<CachedInterface>& interfaces) {
    std::map<std::string, LifetimeSums> sums;
    for (const CachedInterface& i : interfaces) {
        const Track& track = pass.tracks[static_cast<size_t>(track_named(pass, i.last.name))];
        if (track.column >= 0) sums[pass.column_names[static_cast<size_t>(track.column)]] = i.lifetime;
    }
    return sums;
}

// How many segments at the set's start the cache describes as they are now: its entries hold that far.
size_t described_run(const std::vector<Segment>& set, const SetCache& cache) {
    size_t run = 0;
    while (run < set.size() && run < cache.segments.size() && describes(cache.segments[run], set[run])) ++run;
    return run;
}

// Whether every kept interface's next step runs from its last sample with nothing held: then the segments
// that follow, far from the periods, only move those samples on (and add to the lifetime sums).
bool holds_nothing(const Pass& pass) {
    for (const Track& track : pass.tracks) {
        if (track.column >= 0 && (!track.have_previous || !track.held.empty() || track.base.rx_stamp != track.previous_stamp ||
                                  track.base.tx_stamp != track.previous_stamp))
            return false;
    }
    return true;
}

// Where a run of segments from first on that the pass need not open ends (first when there is none):
// segments the cache describes, far from the periods, up to the last settled one; with lifetime sums,
// only those whose sums the cache has.
size_t far_run_end(const SetCache& cache, size_t run, size_t first, Pass& pass) {
    if (first > 0 && !holds_nothing(pass)) return first;
    size_t end = first;
    for (size_t k = first; k < run; ++k) {
        const CachedSegment& cached = cache.segments[k];
        IndexBlock stretch;
        stretch.has_rows = cached.has_rows;
        stretch.lowest = cached.lowest;
        stretch.highest = cached.highest;
        if ((pass.request.lifetime_sums && !cached.lifetime) || block_near(pass, stretch)) break;
        if (cached.settled) end = k + 1;
    }
    return end;
}

// The pass as reading segments [first, end) would leave it: every interface from the last one's entry,
// the lifetime sums too when summed, and notes gets what each of them added. False when an entry does not
// read.
bool skip_segments(const std::vector<Segment>& set, const SetCache& cache, size_t first, size_t end, Pass& pass,
                   SegmentNotes& notes) {
    const bool lifetime = pass.request.lifetime_sums;
    std::vector<std::vector<CachedInterface>> ends(end - first);
    for (size_t k = lifetime ? first : end - 1; k < end; ++k)
        if (!cached_interfaces(cache.segments[k], ends[k - first])) return false;
    std::map<std::string, LifetimeSums> at_start = notes.wanted ? lifetime_now(pass) : std::map<std::string, LifetimeSums>{};
    std::vector<IndexedInterface> samples;
    for (const CachedInterface& i : ends.back()) samples.push_back(i.last);
    resume_from(pass, samples);
    if (!lifetime) return true;
    for (const CachedInterface& i : ends.back()) {
        const Track& track = pass.tracks[static_cast<size_t>(track_named(pass, i.last.name))];
        if (track.column < 0) continue;
        Cell& cell = pass.columns[static_cast<size_t>(track.column)].lifetime;
        cell.rx_bytes = i.lifetime.rx;
        cell.tx_bytes = i.lifetime.tx;
        cell.resets = i.lifetime.resets;
    }
    if (!notes.wanted) return true;
    for (size_t k = first; k < end; ++k) {
        std::map<std::string, LifetimeSums> at_end = kept_lifetime(pass, ends[k - first]);
        SegmentLifetime added{set[k].first_stamp, {}, {}};
        for (const auto& [name, sums] : at_end) {
            const LifetimeSums diff = minus(sums, at_start[name]);
            if (!(diff == LifetimeSums{})) added.added[name] = diff;
        }
        notes.segments.push_back(std::move(added));
        at_start = std::move(at_end);
        if (!set[k].has_rows || notes.oldest_seen) continue;
        notes.oldest_seen = true;
        if (!cache.segments[k].settled) continue;  // its samples are not those a reader resumes from
        std::map<int, TrackMark> marks;
        for (const CachedInterface& i : ends[k - first]) {
            const int t = track_named(pass, i.last.name);
            if (pass.tracks[static_cast<size_t>(t)].column >= 0)
                marks[t] = TrackMark{i.last.stamp, StepBase{i.last.rx, i.last.tx, i.last.stamp, i.last.stamp}, 0};
        }
        notes.oldest_at_end(set[k].first_stamp, std::move(marks));
    }
    return true;
}

// The oldest segment's reach (stats/lifetime_record.h), from a pass over every interface, where the
// record is written: at the log's start, each interface that stands as at the oldest segment's end (no
// sample between) gets a shadow; what its steps in the log add beyond the shadow's is the reach.
void start_reach(SegmentNotes& notes, Pass& pass) {
    const StatsRequest& request = pass.request;
    if (!notes.wanted || !notes.oldest_known || !request.interfaces.empty() || !request.excluded.empty()) return;
    std::vector<int> reaching;
    for (const auto& [track, mark] : notes.at_log_start) {
        auto found = notes.at_oldest_end.find(track);
        if (found != notes.at_oldest_end.end() && found->second == mark) reaching.push_back(track);
    }
    start_shadows(pass, reaching);
}

void note_reach(SegmentNotes& notes, const Pass& pass) {
    auto oldest = std::find_if(notes.segments.begin(), notes.segments.end(),
                               [&](const SegmentLifetime& s) { return s.first_stamp == notes.oldest_stamp; });
    if (oldest == notes.segments.end()) return;
    for (const ShadowTrack& shadow : pass.shadows) {
        const Cell reach = shadow_reach(pass, shadow);
        const int column = pass.tracks[static_cast<size_t>(shadow.track)].column;
        if (reach.rx_bytes != 0 || reach.tx_bytes != 0 || reach.resets != 0)
            oldest->reach[pass.column_names[static_cast<size_t>(column)]] =
                LifetimeSums{reach.rx_bytes, reach.tx_bytes, reach.resets};
    }
}

// The whole set through the segments' indexes; false when one cannot be used (nothing is then trusted of
// what was read, and the caller reads the set in one plain pass). Runs of segments far from the periods
// that the cache answers for are not opened; fresh gets the cache as this reading found the set, as far
// as it can tell.
bool read_set_indexed(const std::vector<Segment>& set, const SetCache& cache, int lock_wait_ms, Pass& pass,
                      SegmentNotes& notes, SetCache& fresh) {
    const size_t run = described_run(set, cache);
    // What the cache holds of the segments read is rewritten only from a pass over every interface, and
    // only as a run from the set's start.
    bool noting = pass.request.interfaces.empty() && pass.request.excluded.empty();
    for (size_t k = 0; k < set.size();) {
        const size_t end = far_run_end(cache, run, k, pass);
        if (end > k) {
            if (!skip_segments(set, cache, k, end, pass, notes)) return false;
            if (noting) fresh.segments.insert(fresh.segments.end(), cache.segments.begin() + static_cast<long>(k),
                                              cache.segments.begin() + static_cast<long>(end));
            k = end;
            continue;
        }
        const Segment& segment = set[k++];
        notes.start(segment, pass);
        if (segment.live) start_reach(notes, pass);
        SegmentFile file;
        if (!open_segment(segment, lock_wait_ms, file)) {
            close_segment(file);
            if (errno == ENOENT) {
                noting = false;
                continue;
            }
            return false;
        }
        LogIndex index;
        bool read = false;
        const bool indexed = trusted_index_of(segment, file, index);
        if (indexed) {
            read = read_through_index(file, index, !segment.live, pass);
        } else {
            read = read_range_into(file, 0, UINT64_MAX, pass);
        }
        struct stat about {};
        noting = noting && indexed && !segment.live && segment.identified && fstat(file.fd, &about) == 0 &&
                 identity_of(about) == segment.identity;
        close_segment(file);
        if (!read) return false;
        notes.end(segment, pass);
        if (!noting) continue;
        // An entry still holds while the segments up to it are as it says; a pass that sums lifetimes notes
        // them where the entry has none.
        if (k - 1 < run && (cache.segments[k - 1].lifetime || !pass.request.lifetime_sums)) {
            fresh.segments.push_back(cache.segments[k - 1]);
            continue;
        }
        long long lowest = 0, highest = 0;
        stamps_of(index, lowest, highest);
        bool settled = false;
        const std::vector<CachedInterface> now = interfaces_now(pass, settled);
        fresh.segments.push_back(cached_segment(name_of(segment), segment.identity, segment.has_rows, segment.first_stamp,
                                                lowest, highest, settled, pass.request.lifetime_sums, now));
    }
    return true;
}

// Adds to the lifetime sums what rotated segments no longer there added (stats/lifetime_record.h), and
// keeps the record up to date where it may be written: only from runs that sum every interface, and only
// beside a log that is rotated (or was).
void carry_lifetime(const StatsRequest& request, const std::vector<Segment>& set, const SegmentNotes& notes, Pass& pass) {
    const std::string record_path = request.log_path + lifetime_record_suffix;
    const bool rotated = set.size() > 1 || (set.size() == 1 && !set.front().live);
    if (!rotated && access(record_path.c_str(), F_OK) != 0) return;
    const LifetimeRecord before = read_lifetime_record(request.log_path);
    const LifetimeRecord record = carried_forward(before, notes.segments);
    // Rewritten only when it changes (after a rotation), not by every minute's exporter run.
    if (request.interfaces.empty() && request.excluded.empty() &&
        lifetime_record_text(record) != lifetime_record_text(before))
        write_lifetime_record(request.log_path, record);
    for (size_t c = 0; c < pass.columns.size(); ++c) {
        auto found = record.carry.find(pass.column_names[c]);
        if (found == record.carry.end()) continue;
        Cell& lifetime = pass.columns[c].lifetime;
        lifetime.rx_bytes += found->second.rx;
        lifetime.tx_bytes += found->second.tx;
        lifetime.resets += found->second.resets;
    }
}

}  // namespace

bool read_history(const StatsRequest& request, IndexUse use, const Frame& frame, std::optional<Pass>& pass,
                  std::optional<long long>& recorded_from, std::vector<std::string>& foreign, ReadFailure& failure) {
    std::vector<Segment> set;
    const bool cached = use == IndexUse::when_trusted;
    const SetCache cache = cached ? read_set_cache(request.log_path) : SetCache{};
    foreign.clear();
    if (!find_log_set(request.log_path, set, failure, cached ? &cache : nullptr, &foreign)) {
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
    SegmentNotes notes;
    if (alone && use == IndexUse::when_trusted && read_indexed(request.log_path.c_str(), request.lock_wait_ms, *pass)) {
        if (request.lifetime_sums) carry_lifetime(request, set, notes, *pass);
        return true;
    }
    notes.wanted = request.lifetime_sums;
    SetCache fresh;
    if (!alone && use == IndexUse::when_trusted && read_set_indexed(set, cache, request.lock_wait_ms, *pass, notes, fresh)) {
        // Rewritten only when it changes (after a rotation), where this reader may write.
        if (!fresh.segments.empty() && set_cache_text(fresh) != set_cache_text(cache)) write_set_cache(request.log_path, fresh);
        note_reach(notes, *pass);
        if (request.lifetime_sums) carry_lifetime(request, set, notes, *pass);
        return true;
    }
    pass.emplace(frame);  // afresh: an index may have been given up on after its blocks were looked at
    notes = SegmentNotes{};
    notes.wanted = request.lifetime_sums;
    for (const Segment& segment : set) {
        notes.start(segment, *pass);
        if (segment.live) start_reach(notes, *pass);
        if (!read_segment(segment, alone, request.lock_wait_ms, pass.value(), failure)) return false;
        notes.end(segment, *pass);
    }
    note_reach(notes, *pass);
    if (request.lifetime_sums) carry_lifetime(request, set, notes, *pass);
    return true;
}
