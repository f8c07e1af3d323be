#include "stats/log_set.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "core/beside_log.h"
#include "core/log_reader.h"
#include "core/traffic_row.h"
#include "stats/segment_stream.h"

namespace {

constexpr const char* gzip_suffix = ".gz";
constexpr const char* zstd_suffix = ".zst";
constexpr const char* backup_suffix = ".backup";
constexpr size_t date_digits = 8;       // logrotate's dateext: -%Y%m%d
constexpr size_t backup_digits = 10;    // its backup of a log in the way: -%Y%m%d%H
constexpr size_t number_digits_max = 9;  // rotate counts beyond this are no real set
constexpr uint64_t probe_bytes = 4096;   // where a segment's first row is looked for first

bool all_digits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The folder of a path as it starts the path ("" for none, so that names stay as short as the log's),
// and the file name.
void split_path(const std::string& path, std::string& prefix, std::string& name) {
    const size_t slash = path.rfind('/');
    prefix = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// The first row's stamp of an open reader's bytes; the reading stops there.
void first_stamp_of(LogReader& reader, Segment& segment) {
    for_each_row_line(reader, [&](const char* line, size_t length) {
        TrafficRow row;
        if (segment.has_rows || !parse_row(line, length, row)) return;
        segment.has_rows = true;
        segment.first_stamp = row.stamp;
        reader.limit = reader.offset;  // no more reads
    });
}

std::string system_reason(int error) { return std::strerror(error); }

// Reads the segment's first stamp; false with failure when it cannot be read, or vanished (failure empty).
bool probe(Segment& segment, ReadFailure& failure) {
    LogReader reader;
    if (segment.kind != SegmentKind::plain) {
        // As for a plain segment below: its first kilobytes, then the rest only when they hold no row.
        for (uint64_t look : {probe_bytes, UINT64_MAX}) {
            CompressedStream stream;
            if (!open_compressed_stream(stream, segment.kind, segment.path.c_str())) {
                if (errno != ENOENT) failure = ReadFailure{segment.path, system_reason(errno)};
                return false;
            }
            open_source_reader(reader, compressed_source(stream), 0, look);
            first_stamp_of(reader, segment);
            const bool more = !segment.has_rows && reader.offset == look;
            close_log_reader(reader);
            const std::string reason = stream.reason;
            close_compressed_stream(stream);
            if (!reason.empty()) {
                failure = ReadFailure{segment.path, reason};
                return false;
            }
            if (!more) break;
        }
        return true;
    }
    int fd = open(segment.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT) failure = ReadFailure{segment.path, system_reason(errno)};
        return false;
    }
    // The first row lies in the first few kilobytes but for a log that starts with junk: read those first.
    int error = 0;
    for (uint64_t look : {probe_bytes, UINT64_MAX}) {
        open_range_reader(reader, fd, 0, look);
        first_stamp_of(reader, segment);
        error = reader.failed ? reader.error : 0;
        const bool ended = reader.cut_short || reader.offset < look;
        close_log_reader(reader);
        if (segment.has_rows || error != 0 || ended) break;
    }
    close(fd);
    if (error != 0) failure = ReadFailure{segment.path, system_reason(error)};
    return error == 0;
}

// Takes the rotated segment's identity, and its first stamp from the cache when that describes it as it is.
bool known_to(const SetCache& cache, Segment& segment) {
    struct stat about {};
    if (stat(segment.path.c_str(), &about) != 0 || !S_ISREG(about.st_mode)) return false;
    segment.identified = true;
    segment.identity = identity_of(about);
    const std::string name = segment.path.substr(segment.path.rfind('/') + 1);
    for (const CachedSegment& cached : cache.segments) {
        if (cached.name != name || !(cached.identity == segment.identity)) continue;
        segment.has_rows = cached.has_rows;
        segment.first_stamp = cached.first_stamp;
        return true;
    }
    return false;
}

}  // namespace

bool NameOrder::operator<(const NameOrder& other) const {
    if (scheme != other.scheme) return scheme < other.scheme;
    if (value != other.value) return value < other.value;
    return kind_rank < other.kind_rank;
}

bool rotated_name(const std::string& base, const std::string& name, SegmentKind& kind, NameOrder& order) {
    if (name.size() <= base.size() + 1 || name.compare(0, base.size(), base) != 0) return false;
    std::string rest = name.substr(base.size() + 1);
    const char mark = name[base.size()];
    if (mark == '-' && ends_with(rest, backup_suffix)) {
        rest.resize(rest.size() - std::strlen(backup_suffix));
        if (rest.size() != backup_digits || !all_digits(rest)) return false;
        kind = SegmentKind::plain;
        order = NameOrder{1, std::stoll(rest), 1};
        return true;
    }
    kind = SegmentKind::plain;
    for (const auto& [suffix, compressed] : {std::pair{gzip_suffix, SegmentKind::gzip}, std::pair{zstd_suffix, SegmentKind::zstd}}) {
        const std::string end = suffix;
        if (!ends_with(rest, end)) continue;
        kind = compressed;
        rest = rest.substr(0, rest.size() - end.size());
        break;
    }
    if (!all_digits(rest)) return false;
    if (mark == '.' && rest.size() <= number_digits_max && rest[0] != '0') {
        order = NameOrder{0, -std::stoll(rest), 0};
        return true;
    }
    if (mark == '-' && rest.size() == date_digits) {
        order = NameOrder{1, std::stoll(rest) * 100, 0};
        return true;
    }
    return false;
}

bool find_log_set(const std::string& log_path, std::vector<Segment>& set, ReadFailure& failure, const SetCache* cache,
                  std::vector<std::string>* foreign) {
    set.clear();
    struct stat about {};
    const bool live = stat(log_path.c_str(), &about) == 0;
    if (!live && errno != ENOENT) {  // a path that cannot lead to a log (through a file, or no permission)
        failure = ReadFailure{log_path, system_reason(errno)};
        return false;
    }
    if (live) set.push_back(Segment{log_path, SegmentKind::plain, true, false, 0, NameOrder{2, 0, 0}, false, LogIdentity{}});
    // A stream or device given as the log is read alone, as it always was.
    if (live && !S_ISREG(about.st_mode)) return true;
    std::string prefix, base;
    split_path(log_path, prefix, base);
    const std::string folder = prefix.empty() ? "." : prefix;
    struct stat folder_about {};
    const bool owner_known = live || stat(folder.c_str(), &folder_about) == 0;
    const uid_t log_owner = live ? about.st_uid : folder_about.st_uid;
    std::vector<Segment> rotated;
    std::set<std::string> plain_names;
    if (DIR* listing = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(listing)) {
            Segment segment;
            const std::string name = entry->d_name;
            if (!rotated_name(base, name, segment.kind, segment.order)) continue;
            segment.path = prefix + name;
            struct stat entry_about {};
            if (lstat(segment.path.c_str(), &entry_about) != 0) continue;  // gone meanwhile
            if (!owner_known || !trusted_owner(entry_about.st_uid, log_owner)) {
                if (foreign) foreign->push_back(segment.path);
                continue;
            }
            if (segment.kind == SegmentKind::plain) plain_names.insert(name);
            rotated.push_back(std::move(segment));
        }
        closedir(listing);
    }
    if (foreign) std::sort(foreign->begin(), foreign->end());
    for (Segment& segment : rotated) {
        const std::string name = segment.path.substr(segment.path.rfind('/') + 1);
        const size_t suffix = name.rfind('.');
        const bool being_compressed = segment.kind != SegmentKind::plain && suffix != std::string::npos &&
                                      plain_names.count(name.substr(0, suffix)) > 0;
        if (!being_compressed) set.push_back(std::move(segment));
    }
    if (set.size() <= 1) {
        // One file is read as the log alone always was; its first stamp is where the history starts. What cannot
        // be read here fails the pass, which names it.
        ReadFailure ignored;
        if (!set.empty()) probe(set.front(), ignored);
        return true;
    }
    std::vector<Segment> found;
    for (Segment& segment : set) {
        if (cache && !segment.live && known_to(*cache, segment)) {
            found.push_back(std::move(segment));
        } else if (probe(segment, failure)) {
            found.push_back(std::move(segment));
        } else if (!failure.path.empty()) {
            return false;
        }
    }
    // Segments without rows add nothing wherever they go: first.
    std::stable_sort(found.begin(), found.end(), [](const Segment& a, const Segment& b) {
        if (a.has_rows != b.has_rows) return !a.has_rows;
        if (a.has_rows && a.first_stamp != b.first_stamp) return a.first_stamp < b.first_stamp;
        return a.order < b.order;
    });
    set = std::move(found);
    return true;
}
